/*
 * Creates folder chains component by component, and finds the running executable through
 * /proc/self/exe; GetModuleName then strips the folder and, when asked, the extension.
 */
#include "utils/system/module.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace Utils {

// Writes no log entry: the operation is silent, its failures included.
void CreateDirectories(const std::string& path) {
  if (path.empty() || path[0] != '/') return;
  std::string current;
  size_t at = 1;
  while (at <= path.size()) {
    size_t next = path.find('/', at);
    if (next == std::string::npos) next = path.size();
    // Empty components are skipped, so "/a//b/" creates "/a" and then "/a/b"; the access check
    // leaves existing folders untouched.
    if (next > at) {
      current.append("/").append(path, at, next - at);
      if (access(current.c_str(), F_OK) != 0) mkdir(current.c_str(), 0777);
    }
    at = next + 1;
  }
}

std::string GetModulePath() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return "";
    // readlink writes no terminator and truncates without warning, so a result that fills the
    // whole buffer may be cut; the buffer is then doubled and the read retried.
    if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), n);
    buffer.resize(buffer.size() * 2);  // never cut a long path
  }
}

std::string GetModuleName(bool keepExtension) {
  std::string name = GetModulePath();
  const size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name.erase(0, slash + 1);
  if (!keepExtension) {
    // The search for a dot runs after the folder part is removed, so "/opt/x.d/setup" yields
    // "setup".
    const size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
  }
  return name;
}

}  // namespace Utils
