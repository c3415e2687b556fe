// A program for the process tests. It reports, as JSON lines, its pid and session, every argv
// entry (as hex, so that any byte survives) and every descriptor it was started with, then exits
// with a chosen code or signal. Environment:
//   VELKORA_CHILD_REPORT  file to write the report to (written whole, then renamed into place);
//                         standard output when unset
//   VELKORA_CHILD_EXIT    exit code (default 0)
//   VELKORA_CHILD_SIGNAL  signal to raise instead of exiting
// It links nothing of the project, so it stays small: the version-block tests rewrite it often.
#include <dirent.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : bytes) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// Descriptors open at start, without the one used to list them.
std::vector<std::pair<int, std::string>> OpenDescriptors() {
  std::vector<std::pair<int, std::string>> found;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return found;
  const int own = dirfd(dir);
  while (const dirent* entry = readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    const int fd = atoi(entry->d_name);
    if (fd == own) continue;
    char target[4096];
    const std::string link = std::string("/proc/self/fd/") + entry->d_name;
    const ssize_t n = readlink(link.c_str(), target, sizeof target);
    found.emplace_back(fd, n > 0 ? std::string(target, static_cast<size_t>(n)) : "");
  }
  closedir(dir);
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  const auto descriptors = OpenDescriptors();  // first, before this program opens anything

  std::string report =
      "{\"pid\":" + std::to_string(getpid()) + ",\"sid\":" + std::to_string(getsid(0)) +
      ",\"pgid\":" + std::to_string(getpgrp()) + "}\n";
  for (int i = 0; i < argc; ++i) {
    report += "{\"arg\":" + std::to_string(i) + ",\"hex\":\"" + Hex(argv[i]) + "\"}\n";
  }
  for (const auto& descriptor : descriptors) {
    report += "{\"fd\":" + std::to_string(descriptor.first) + ",\"hex\":\"" +
              Hex(descriptor.second) + "\"}\n";
  }

  const char* path = getenv("VELKORA_CHILD_REPORT");
  if (path != nullptr && *path != '\0') {
    const std::string partial = std::string(path) + ".part";
    FILE* out = fopen(partial.c_str(), "we");
    if (out == nullptr) return 120;
    fwrite(report.data(), 1, report.size(), out);
    if (fclose(out) != 0 || rename(partial.c_str(), path) != 0) return 121;
  } else {
    fwrite(report.data(), 1, report.size(), stdout);
    fflush(stdout);
  }

  const char* signalText = getenv("VELKORA_CHILD_SIGNAL");
  if (signalText != nullptr && *signalText != '\0') {
    const int number = atoi(signalText);
    signal(number, SIG_DFL);
    raise(number);
  }
  const char* code = getenv("VELKORA_CHILD_EXIT");
  return code != nullptr ? atoi(code) : 0;
}
