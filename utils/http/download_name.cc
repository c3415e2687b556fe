// Choice of the name a download is saved under.
#include "utils/http/download_target.h"

std::string ChooseDownloadName(const std::string& url, const httplib::Response& response) {
  std::string name;
  bool fromHeader = false;
  // Only a quoted filename is taken; filename*=UTF-8''x has no quote after it, so the URL is used,
  // unless a later parameter holds a quote.
  if (response.has_header("Content-Disposition")) {
    const std::string value = response.get_header_value("Content-Disposition");
    // Exact case; "filename*" (the extended form) matches too.
    const size_t key = value.find("filename");
    if (key != std::string::npos) {
      const size_t open = value.find('"', key);
      if (open != std::string::npos) {
        const size_t close = value.find('"', open + 1);
        // Without a closing quote, the rest of the header is taken.
        name = value.substr(open + 1,
                            close == std::string::npos ? std::string::npos : close - open - 1);
        fromHeader = true;
      }
    }
  }
  if (!fromHeader) {
    const size_t slash = url.rfind('/');
    name = slash == std::string::npos ? url : url.substr(slash + 1);  // query included
  }
  // Cuts any path off either source, so a header filename of ../../x becomes x; a bare ".."
  // survives and is refused when the file is opened.
  const size_t separator = name.find_last_of("/\\");
  if (separator != std::string::npos) name.erase(0, separator + 1);
  return name;
}
