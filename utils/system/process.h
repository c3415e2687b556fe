// Starting programs.
#pragma once

#include <string>

namespace Utils {

// Logs, prints "程序自动重启中.... \n" and opens `path` without waiting: a regular file with
// execute permission is started detached (its own session; a background thread collects it, so
// it never stays a zombie), anything else (a web address, a document) goes to the desktop's
// default handler through GIO. The path is used whole. Failures are not noticed: always true.
bool StartPrcess(const std::string& path);

// Starts `exe` with argv = {exe} + SplitCommandLine(args) (nothing more for an empty text),
// without a shell and without inheriting descriptors beyond 0-2, waits for it and returns its
// exit status (128 + signal number when killed). When it cannot be started (missing, not
// executable, a text beyond the kernel's limits, a NUL inside a text): -1, errno set, and the
// error entry "CreateProcessA failed, strExe:<exe>,strArgv:<args>\n<system error>". Nothing is
// ever cut to a fixed size.
int ExecutExeAtNewProcess(const std::string& exe, const std::string& args);

}  // namespace Utils
