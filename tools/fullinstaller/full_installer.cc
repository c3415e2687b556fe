/*
 * Does the full installer's work: it compares dotted versions, logs the argv it received, reads
 * and writes the browser's key in the registry store, and installs the embedded browser program.
 * Install writes the program and then config.ini through ReplaceFile, which writes a temporary
 * file beside each target and renames it over the target. Only after both files are in place does
 * it record the version under "pv" and set "InstallerResult" to 0. SetInstallerResult and
 * RecordedVersion read and write that same key.
 */
#include "full_installer.h"

#include <errno.h>
#include <fcntl.h>
#include <json/json.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "embedded_browser.h"
#include "platform/fd_io.h"
#include "platform/scoped_fd.h"
#include "services/installer_launch.h"
#include "services/services.h"
#include "utils/system/module.h"
#include "utils/system/registry_store.h"

namespace full_installer {
namespace {

using platform::ScopedFd;

// Writes `data` beside `path` and renames it into place, so a reader (or a running copy of the
// browser) never meets a half-written file.
bool ReplaceFile(const std::string& path, std::string_view data, mode_t mode, std::string& error) {
  // mkostemp replaces the six X characters in place, so afterwards `temporary` holds the real name
  // used by rename and unlink. Creating it in the target's own folder keeps the rename within one
  // filesystem.
  std::string temporary = path + ".XXXXXX";
  ScopedFd fd(mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) {
    error = "cannot create a file beside " + path + ": " + std::strerror(errno);
    return false;
  }
  // The order matters: the mode is set and the data synced before closing, and the rename comes
  // last, so the final name only ever appears with complete contents. The first failing step stops
  // the chain.
  if (!platform::WriteAll(fd.get(), data) || fchmod(fd.get(), mode) != 0 || fsync(fd.get()) != 0 ||
      close(fd.release()) != 0 || rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

// Produces a single line with no indentation and keeps non-ASCII text as UTF-8 instead of escapes.
// AppendArgvLog relies on this single-line output.
std::string Compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

// Accepts only decimal groups joined by single dots, so "1.20.3" gives {1,20,3}, while "", "1.",
// ".1", "1..2" and "1.a" fail. Groups longer than 18 digits are refused so that stoull cannot
// overflow.
bool ParseVersion(const std::string& text, std::vector<unsigned long long>& parts) {
  parts.clear();
  size_t at = 0;
  while (true) {
    size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    if (end == at || end - at > 18) return false;
    parts.push_back(std::stoull(text.substr(at, end - at)));
    if (end == text.size()) return true;
    if (text[end] != '.') return false;
    at = end + 1;
  }
}

}  // namespace

// The shorter version is padded with zeros, so "1.2" against "1.2.0" gives 0 and "1.10" against
// "1.9" gives 1 at index 1. An unparsable side, including the "" from RecordedVersion, gives
// nullopt.
std::optional<int> CompareVersions(const std::string& a, const std::string& b) {
  std::vector<unsigned long long> left, right;
  if (!ParseVersion(a, left) || !ParseVersion(b, right)) return std::nullopt;
  const size_t count = std::max(left.size(), right.size());
  for (size_t i = 0; i < count; ++i) {
    const unsigned long long x = i < left.size() ? left[i] : 0;
    const unsigned long long y = i < right.size() ? right[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  return 0;
}

bool AppendArgvLog(const std::string& path, const std::vector<std::string>& argv) {
  Json::Value array(Json::arrayValue);
  for (const std::string& arg : argv) array.append(arg);
  const std::string line = Compact(array) + "\n";
  // The 0600 mode applies only when the file is created here; an existing log keeps its mode.
  ScopedFd fd(open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
  if (fd.get() < 0) return false;
  flock(fd.get(), LOCK_EX);  // one whole line per run, also when several runs log at once
  return platform::WriteAll(fd.get(), line);
}

bool SetInstallerResult(const std::string& text) {
  Utils::RegistryKey key;
  return key.Create(kVelkoraRegistryKey) == Utils::REG_RESULT_OK &&
         key.SetDword("InstallerResult", 1) == Utils::REG_RESULT_OK &&
         key.SetString("InstallerResultUIString", text) == Utils::REG_RESULT_OK;
}

// Any failure, whether the key is missing or "pv" is absent, yields "".
std::string RecordedVersion() {
  Utils::RegistryKey key;
  std::string version;
  if (key.Open(kVelkoraRegistryKey, Utils::RegistryAccess::kRead) != Utils::REG_RESULT_OK ||
      key.QueryString("pv", version) != Utils::REG_RESULT_OK) {
    return "";
  }
  return version;
}

bool Install(const std::string& version, const std::optional<std::string>& uuid,
             std::string& error) {
  const std::string folder = GetInstallDir();
  if (folder.empty()) {
    error = "the installation folder is unknown (no XDG data home)";
    return false;
  }
  // The result of CreateDirectories is not used; the stat below decides, so a folder that already
  // existed passes as well.
  Utils::CreateDirectories(folder);
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
    error = "cannot create the installation folder " + folder;
    return false;
  }
  if (!ReplaceFile(folder + "/" + kBrowserProgramName, EmbeddedBrowserProgram(), 0755, error)) {
    return false;
  }

  const std::string configPath = folder + "/config.ini";
  // Starts from an empty object. An unreadable, malformed or non-object file is replaced and its
  // parse errors are discarded. For example, an existing {"a":1,"guid":"x"} with uuid "y" becomes
  // {"a":1,"guid":"y"}; without a uuid, "guid" stays "x".
  Json::Value config(Json::objectValue);
  {
    std::ifstream in(configPath, std::ios::binary);
    Json::Value existing;
    Json::CharReaderBuilder reader;
    std::string ignored;
    if (in && Json::parseFromStream(reader, in, &existing, &ignored) && existing.isObject()) {
      config = existing;
    }
  }
  if (uuid) config["guid"] = *uuid;
  if (!ReplaceFile(configPath, Compact(config) + "\n", 0644, error)) return false;

  Utils::RegistryKey key;
  // Each step runs only after the previous one succeeded, so `result` ends up holding the first
  // failing code, which the message reports.
  int32_t result = key.Create(kVelkoraRegistryKey);
  if (result == Utils::REG_RESULT_OK) result = key.SetString("pv", version);
  if (result == Utils::REG_RESULT_OK) result = key.SetDword("InstallerResult", 0);
  if (result != Utils::REG_RESULT_OK) {
    error = "cannot record the version in the registry store (" + std::to_string(result) + ")";
    return false;
  }
  return true;
}

}  // namespace full_installer
