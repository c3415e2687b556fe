// Outside texts (answer bodies, messages a server sends) go into the log only as an excerpt: a
// server must not be able to fill the disk, nor push the useful lines out of the log tail that
// the next report uploads.
#pragma once

#include <cstddef>
#include <string>

constexpr size_t kLogExcerptBytes = 4096;

// `text` itself when it has at most kLogExcerptBytes bytes; otherwise its first bytes (at most
// kLogExcerptBytes, never ending inside a UTF-8 sequence) followed by " ...(N bytes)" with the
// full length N.
std::string LogExcerpt(const std::string& text);
