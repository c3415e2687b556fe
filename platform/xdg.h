// XDG base and user folders, read from the environment at each call (so tests can move them).
#pragma once

#include <optional>
#include <string>

namespace platform {

// $XDG_DATA_HOME if absolute, else $HOME/.local/share. Empty optional when neither is known.
std::optional<std::string> UserDataDir();
// $XDG_CONFIG_HOME if absolute, else $HOME/.config.
std::optional<std::string> UserConfigDir();
// $XDG_RUNTIME_DIR if absolute, else nothing.
std::optional<std::string> UserRuntimeDir();
// XDG_DESKTOP_DIR from <config>/user-dirs.dirs ("$HOME/..." or absolute), else $HOME/Desktop.
std::optional<std::string> UserDesktopDir();

}  // namespace platform
