// The edition the service hands out: where the full installer, its configuration file and
// Everything.exe are fetched from.
#pragma once

#include <json/json.h>

#include <optional>
#include <string>

struct Edition {
  std::string installDownpath;
  std::optional<std::string> config;
  std::optional<std::string> everything;  // "Everything.exe"
};

// {"installDownpath": URL, "config": URL, "Everything.exe": URL}; the last two are optional.
bool EditionFromJson(const Json::Value& value, Edition& edition, std::string& error);
bool LoadEditionFile(const std::string& path, Edition& edition, std::string& error);
// The answer to an edition request, with every "{base}" replaced by `base`.
Json::Value EditionAnswer(const Edition& edition, const std::string& base);
