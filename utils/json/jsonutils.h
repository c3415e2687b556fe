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

std::string JsonErrorToStringA(int code);
// JSON_OK or JSON_ERROR_PARSE; reader at jsoncpp's default settings.
int JsonParse(const std::string& text, Json::Value& out);
// One line, members sorted, non-ASCII as \u escapes, precision 15. Always JSON_OK.
int JsonStringify(const Json::Value& value, std::string& out);
// JSON_OK, JSON_ERROR_FILE_OPEN, JSON_ERROR_FILE_READ or JSON_ERROR_PARSE.
int JsonReadFile(const std::string& path, Json::Value& out);

}  // namespace Utils
