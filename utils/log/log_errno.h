// Error entries that end with the system's text for an error number: the caller's pieces, a
// line break, then SystemErrorToString(code) ("13,Permission denied"). The macros only add the
// tail; file, scope and line come from LOG_ERROR / LOG_ERROR_AS as usual, and an empty piece
// still ends the message there (the tail included).
#pragma once

#include <cerrno>
#include <cstdint>

#include "utils/log/log.h"
#include "utils/string/stringconversion.h"

// For an error number saved before other calls could overwrite errno.
#define LOG_ERROR_CODE(code, ...) \
  LOG_ERROR(__VA_ARGS__, "\n", SystemErrorToString(static_cast<uint32_t>(code)))
#define LOG_ERROR_CODE_AS(scope, code, ...) \
  LOG_ERROR_AS(scope, __VA_ARGS__, "\n", SystemErrorToString(static_cast<uint32_t>(code)))

// errno as it was when the statement began: it is saved before the scope name and the pieces
// are built, since any of them may allocate or call into the system and overwrite it.
#define PLOG_ERROR(...)                             \
  do {                                              \
    const int plog_saved_errno_ = errno;            \
    LOG_ERROR_CODE(plog_saved_errno_, __VA_ARGS__); \
  } while (0)
#define PLOG_ERROR_AS(scope, ...)                             \
  do {                                                        \
    const int plog_saved_errno_ = errno;                      \
    LOG_ERROR_CODE_AS(scope, plog_saved_errno_, __VA_ARGS__); \
  } while (0)
