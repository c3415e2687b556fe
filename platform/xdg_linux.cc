/*
 * Resolves the user's home, data, config, runtime and desktop folders from the environment on each
 * call, accepting only absolute paths. The home folder falls back to the password entry of the
 * real uid. The desktop folder is read from user-dirs.dirs, opened only as a regular file, before
 * it falls back to Desktop under home.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>

#include "platform/fd_io.h"
#include "platform/owned_file.h"
#include "platform/scoped_fd.h"
#include "platform/xdg.h"

namespace platform {
namespace {

std::optional<std::string> HomeDir() {
  const char* home = std::getenv("HOME");
  // A relative or empty HOME is ignored, as the XDG variables are.
  if (home != nullptr && home[0] == '/') return std::string(home);
  struct passwd entry {};
  struct passwd* found = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return std::string(found->pw_dir);
  }
  return std::nullopt;
}

std::optional<std::string> FromEnvOrHome(const char* variable, const char* underHome) {
  const char* value = std::getenv(variable);
  if (value != nullptr && value[0] == '/') return std::string(value);  // relative ones are invalid
  auto home = HomeDir();
  if (!home) return std::nullopt;
  return *home + underHome;
}

}  // namespace

std::optional<std::string> UserDataDir() { return FromEnvOrHome("XDG_DATA_HOME", "/.local/share"); }

std::optional<std::string> UserConfigDir() { return FromEnvOrHome("XDG_CONFIG_HOME", "/.config"); }

std::optional<std::string> UserRuntimeDir() {
  const char* value = std::getenv("XDG_RUNTIME_DIR");
  // There is no fallback under home, because the runtime folder has no default location.
  if (value != nullptr && value[0] == '/') return std::string(value);
  return std::nullopt;
}

namespace {

// The first 64 KiB of a regular file; empty for anything else (a FIFO there must not hang us).
std::string ReadSmallRegularFile(const std::string& path) {
  ScopedFd fd(OpenRegularFile(path));
  std::string content;
  // A read error keeps what came before it, as a short file would.
  if (fd.get() >= 0) ReadAll(fd.get(), content, 64 * 1024);
  return content;
}

}  // namespace

std::optional<std::string> UserDesktopDir() {
  auto home = HomeDir();
  auto config = UserConfigDir();
  if (config) {
    // A missing or unreadable file gives an empty stream, so the loop is skipped and the default
    // under home is used.
    std::istringstream dirs(ReadSmallRegularFile(*config + "/user-dirs.dirs"));
    std::string line;
    while (std::getline(dirs, line)) {
      const std::string key = "XDG_DESKTOP_DIR=";
      if (line.compare(0, key.size(), key) != 0) continue;
      std::string value = line.substr(key.size());
      // A quoted value such as "$HOME/Desk" becomes $HOME/Desk, and then /home/a/Desk when home is
      // /home/a.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
        value = value.substr(1, value.size() - 2);
      }
      if (value.compare(0, 5, "$HOME") == 0) {
        // A $HOME value with no known home ends the search, since the fallback needs home as well.
        if (!home) return std::nullopt;
        value = *home + value.substr(5);
      }
      // A relative value is skipped, and a later XDG_DESKTOP_DIR line may still match.
      if (!value.empty() && value[0] == '/') return value;
    }
  }
  if (!home) return std::nullopt;
  return *home + "/Desktop";
}

}  // namespace platform
