// The choice of servers: release servers, or the test server (replaceable from the command line).
#include "services/services.h"

namespace {

// The report path is appended to every chosen base server address to build the report URLs.
const char* const kReportPath = "/browser/c/boostrap/report";
const char* const kEditionPath = "/browser/c/boostrap/getEdition";

std::vector<std::string> ReleaseServers() {
  return {std::string("https://") + VELKORA_RELEASE_HOST,
          std::string("https://") + VELKORA_ALTERNATE_HOST + ":443"};
}

std::vector<std::string> TestServers() {
  return {std::string("http://") + VELKORA_TEST_HOST + ":90"};
}

}  // namespace

// Release mode is the default. Only a first argument of exactly "--test" switches to the test
// servers. In that case, each later argument that begins with "http" (which includes "https")
// replaces the built-in test server list, keeping its order.
void InitServerUrls(const std::vector<std::string>& args) {
  Services::ReleaseMode = true;
  std::vector<std::string> testServers = TestServers();
  if (!args.empty() && args[0] == "--test") {
    Services::ReleaseMode = false;
    std::vector<std::string> given;
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i].compare(0, 4, "http") == 0) given.push_back(args[i]);
    }
    // If no argument matched, the built-in test server stays. For example, {"--test", "foo"} still
    // uses it.
    if (!given.empty()) testServers = given;
  }
  const std::vector<std::string> bases = Services::ReleaseMode ? ReleaseServers() : testServers;
  // Both lists are cleared so that a repeated call replaces them instead of appending. Each base
  // then adds one entry at the same index in both lists.
  Services::ReportUrls.clear();
  Services::EditionUrls.clear();
  for (const std::string& base : bases) {
    Services::ReportUrls.push_back(base + kReportPath);
    Services::EditionUrls.push_back(base + kEditionPath);
  }
}
