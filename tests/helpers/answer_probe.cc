// Sends one request the way the installer does and prints the result code, so that a test can
// measure what a hostile answer costs a fresh process (its peak memory, the log it leaves in its
// temporary folder):
//   velkora_answer_probe edition URL   the edition request (POST, answer check, log)
//   velkora_answer_probe download URL  a download into a fresh folder under TMP
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "services/services.h"
#include "utils/http/http.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s edition|download URL\n", argv[0]);
    return 2;
  }
  int code = -1;
  if (strcmp(argv[1], "edition") == 0) {
    std::string installer, config, everything;
    code = Services::RequestDownloadUrl(argv[2], DeviceInfo{}, installer, config, everything);
  } else if (strcmp(argv[1], "download") == 0) {
    const char* tmp = getenv("TMP");
    std::string name, error;
    code = Utils::HttpDownload(-1, argv[2], "", nullptr, std::string(tmp ? tmp : "/tmp") + "/dl/",
                               name, error);
  }
  printf("%d\n", code);
  return 0;
}
