// Starting programs.
#pragma once

#include <string>

namespace Utils {

// Opens `path` without waiting: an executable file is started detached (never left a zombie),
// anything else (a web address, a document) goes to the desktop's default handler. Always true.
bool StartPrcess(const std::string& path);

// Starts `exe` with argv = {exe} + SplitCommandLine(args), without a shell and without inheriting
// descriptors, waits for it and returns its exit status (128 + signal number when killed), or -1
// with an error entry when it cannot be started.
int ExecutExeAtNewProcess(const std::string& exe, const std::string& args);

}  // namespace Utils
