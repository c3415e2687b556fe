// Folder chains and the installer's own executable.
#pragma once

#include <string>

namespace Utils {

// Creates every missing folder along the absolute path `path`, the last component included.
// Failures are ignored (later components then fail too). A relative path creates nothing.
void CreateDirectories(const std::string& path);

// Full path of the running executable (/proc/self/exe), or "" when it cannot be read.
std::string GetModulePath();

// The executable's file name; without the extension (cut before the last dot) when
// `keepExtension` is false. A name without a dot stays whole.
std::string GetModuleName(bool keepExtension);

}  // namespace Utils
