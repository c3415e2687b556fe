/*
 * Locates the helper programs in the build's binary folder and reads the report each one writes
 * into a ChildReport. The report has one JSON object per line, with any text carried as hex. Small
 * file helpers wait for such a report to appear and copy a helper to an executable file of its
 * own.
 */
#include "support/child_report.h"

#include <json/json.h>
#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <memory>
#include <sstream>

#include "support/temp_dir.h"

namespace testing_support {

namespace {

// Decodes two hex digits per byte. An odd length, or any pair that strtol does not consume whole,
// fails; empty input gives empty bytes.
bool FromHex(const std::string& hex, std::string& bytes) {
  if (hex.size() % 2 != 0) return false;
  bytes.clear();
  for (size_t i = 0; i < hex.size(); i += 2) {
    char* end = nullptr;
    const std::string pair = hex.substr(i, 2);
    const long value = std::strtol(pair.c_str(), &end, 16);
    if (end != pair.c_str() + 2) return false;
    bytes += static_cast<char>(value);
  }
  return true;
}

}  // namespace

std::string TestChildPath() { return std::string(VELKORA_BIN_DIR) + "/velkora_test_child"; }
std::string ModuleProbePath() { return std::string(VELKORA_BIN_DIR) + "/velkora_module_probe"; }

bool ReadChildReport(const std::string& path, ChildReport& report) {
  if (!Exists(path)) return false;
  std::istringstream lines(ReadFile(path));
  std::unique_ptr<Json::CharReader> reader(Json::CharReaderBuilder().newCharReader());
  ChildReport parsed;
  std::string line;
  // A line's decoded "hex" text is shared by whichever of arg, fd and key that line carries. The
  // result is built in a local copy, so `report` stays as it was whenever false is returned.
  while (std::getline(lines, line)) {
    Json::Value value;
    std::string errors;
    if (!reader->parse(line.data(), line.data() + line.size(), &value, &errors)) return false;
    std::string text;
    if (value.isMember("hex") && !FromHex(value["hex"].asString(), text)) return false;
    if (value.isMember("pid")) parsed.pid = value["pid"].asInt();
    if (value.isMember("sid")) parsed.sid = value["sid"].asInt();
    if (value.isMember("pgid")) parsed.pgid = value["pgid"].asInt();
    if (value.isMember("arg")) {
      if (value["arg"].asUInt() != parsed.argv.size()) return false;  // in order, none missing
      parsed.argv.push_back(text);
    }
    if (value.isMember("fd")) parsed.descriptors.emplace_back(value["fd"].asInt(), text);
    if (value.isMember("key")) parsed.values[value["key"].asString()] = text;
  }
  report = std::move(parsed);
  return true;
}

bool WaitForFile(const std::string& path, int timeoutMs) {
  // Checks every 10 ms; the check after the loop means a timeout of 0 still looks once.
  for (int waited = 0; waited < timeoutMs; waited += 10) {
    if (Exists(path)) return true;
    const struct timespec step = {0, 10 * 1000 * 1000};
    nanosleep(&step, nullptr);
  }
  return Exists(path);
}

void CopyExecutable(const std::string& from, const std::string& to) {
  WriteFile(to, ReadFile(from));
  chmod(to.c_str(), 0755);
}

}  // namespace testing_support
