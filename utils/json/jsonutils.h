// JSON helpers over jsoncpp.
#pragma once

#include <json/json.h>

#include <string>

enum JsonErrorCode : int {
  JSON_OK = 0,
  JSON_ERROR_UNKNOWN = 1,
  JSON_ERROR_PARSE = 2,
  JSON_ERROR_FILE_OPEN = 3,
  JSON_ERROR_FILE_READ = 4,
  JSON_ERROR_FILE_WRITE = 5,
};

namespace Utils {

// Parse, stringify and read let no exception out: input the library cannot take (nesting
// deeper than its limit, a text or value too large for memory) ends in a result code and an
// error entry.

// The value's name; JSON_ERROR_UNKNOWN for a value outside the enumeration.
std::string JsonErrorToStringA(int code);
// JSON_OK or JSON_ERROR_PARSE; reader at jsoncpp's default settings. `out` may hold part of
// the value after a failed parse.
int JsonParse(const std::string& text, Json::Value& out);
// One line, members sorted, non-ASCII as \u escapes, precision 15. JSON_OK, or
// JSON_ERROR_UNKNOWN with `out` emptied when memory runs out while writing.
int JsonStringify(const Json::Value& value, std::string& out);
// JSON_OK, JSON_ERROR_FILE_OPEN, JSON_ERROR_FILE_READ or JSON_ERROR_PARSE.
int JsonReadFile(const std::string& path, Json::Value& out);

}  // namespace Utils
