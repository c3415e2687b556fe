/*
 * Converts between Json::Value and text. CompactJson writes a value with no indentation.
 * ParseJsonStrict accepts exactly one value, refuses trailing text and duplicate object keys, and
 * turns a jsoncpp exception into a false result with the exception's message.
 */
#include "json_text.h"

#include <memory>

std::string CompactJson(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

bool ParseJsonStrict(const std::string& text, Json::Value& value, std::string& error) {
  Json::CharReaderBuilder builder;
  builder["failIfExtra"] = true;
  builder["rejectDupKeys"] = true;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  error.clear();
  try {
    return reader->parse(text.data(), text.data() + text.size(), &value, &error);
  } catch (const Json::Exception& e) {  // jsoncpp throws for nesting beyond its stack limit
    error = e.what();
    return false;
  }
}
