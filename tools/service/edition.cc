/*
 * Validates an edition given as a parsed JSON value or as a file, and builds the answer to an
 * edition request from it. LoadEditionFile reads and strictly parses the file, then relies on
 * EditionFromJson for the checks. EditionAnswer substitutes `base` into every URL.
 */
#include "edition.h"

#include <fstream>
#include <sstream>

#include "json_text.h"

namespace {

std::string WithBase(std::string text, const std::string& base) {
  const std::string marker = "{base}";
  for (size_t at = text.find(marker); at != std::string::npos;
       at = text.find(marker, at + base.size())) {
    text.replace(at, marker.size(), base);
  }
  return text;
}

bool OptionalString(const Json::Value& value, const char* name, std::optional<std::string>& out,
                    std::string& error) {
  if (!value.isMember(name)) return true;
  if (!value[name].isString()) {
    error = std::string("\"") + name + "\" must be a string";
    return false;
  }
  out = value[name].asString();
  return true;
}

}  // namespace

bool EditionFromJson(const Json::Value& value, Edition& edition, std::string& error) {
  if (!value.isObject() || !value["installDownpath"].isString()) {
    error = "an edition is an object with a string \"installDownpath\"";
    return false;
  }
  // Fills a local copy first, so `edition` is left unchanged when an optional member has the wrong
  // type.
  Edition parsed;
  parsed.installDownpath = value["installDownpath"].asString();
  if (!OptionalString(value, "config", parsed.config, error) ||
      !OptionalString(value, "Everything.exe", parsed.everything, error)) {
    return false;
  }
  edition = parsed;
  return true;
}

bool LoadEditionFile(const std::string& path, Edition& edition, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  Json::Value value;
  if (!ParseJsonStrict(text.str(), value, error)) {
    error = path + ": " + error;
    return false;
  }
  return EditionFromJson(value, edition, error);
}

Json::Value EditionAnswer(const Edition& edition, const std::string& base) {
  Json::Value answer(Json::objectValue);
  answer["code"] = 0;
  answer["msg"] = "ok";
  // "installDownpath" goes under "data", while "config" and "Everything.exe" sit at the top level
  // and appear only when set.
  answer["data"]["installDownpath"] = WithBase(edition.installDownpath, base);
  if (edition.config) answer["config"] = WithBase(*edition.config, base);
  if (edition.everything) answer["Everything.exe"] = WithBase(*edition.everything, base);
  return answer;
}
