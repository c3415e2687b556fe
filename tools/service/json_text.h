// JSON text of the service: compact output, strict input.
#pragma once

#include <json/json.h>

#include <string>

std::string CompactJson(const Json::Value& value);
// False (and the parser's message) for anything but one well-formed JSON value.
bool ParseJsonStrict(const std::string& text, Json::Value& value, std::string& error);
