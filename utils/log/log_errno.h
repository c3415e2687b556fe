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

// errno as it is when the entry is written: the pieces are evaluated first, in order, and
// errno is read after them, so a piece must not be a call that may change errno.
#define PLOG_ERROR(...) LOG_ERROR_CODE(errno, __VA_ARGS__)
#define PLOG_ERROR_AS(scope, ...) LOG_ERROR_CODE_AS(scope, errno, __VA_ARGS__)
