// The WMI getters: one query each, one row taken, one text form.
#include "utils/system/identification.h"

#include <cerrno>
#include <optional>
#include <regex>

#include "utils/log/log.h"
#include "utils/log/log_errno.h"
#include "utils/string/string_utils.h"
#include "utils/string/stringconversion.h"

namespace {

enum class RowChoice { kFirstNonEmpty, kFirstEvenIfEmpty };

// Runs the query, logs a failure, and gives the chosen row in the narrow form ("" if none).
int QueryRow(const char16_t* cls, const char16_t* property, const char16_t* filter,
             RowChoice choice, const char* scope, std::string& row) {
  std::vector<std::u16string> values;
  const int result = GetWmiValue(cls, property, filter, values);
  if (result != WMI_OK) {
    const int error = errno;
    LOG_ERROR_CODE_AS(scope, error, "GetWmiValue failed ret:", std::to_string(result));
    return result;
  }
  for (const std::u16string& value : values) {
    if (choice == RowChoice::kFirstEvenIfEmpty || !value.empty()) {
      row = Utils::WideToAnsi(value);
      break;
    }
  }
  return WMI_OK;
}

// The first group of a full match of `pattern` against `text`, or nullopt when it does not match.
// std::regex has no UTF-16 support, so the patterns run over the UTF-8 form. For these patterns
// that is the same match: their literals ("|", ".", digits) are ASCII, and ASCII bytes never occur
// inside a multi-byte UTF-8 sequence.
std::optional<std::string> FirstGroupOfFullMatch(const std::string& text, const char* pattern) {
  const std::regex expression(pattern, std::regex::ECMAScript);
  std::smatch match;
  if (!std::regex_match(text, match, expression)) return std::nullopt;
  return match[1].str();
}

}  // namespace

namespace Utils {

int GetMainboardUUID(std::string& out) {
  LOG_SCOPE_ENTRY();
  out.clear();
  return QueryRow(u"Win32_ComputerSystemProduct", u"UUID", u"", RowChoice::kFirstNonEmpty,
                  "Utils::GetMainboardUUID", out);
}

int GetBiosID(std::string& out) {
  LOG_SCOPE_ENTRY();
  out.clear();
  return QueryRow(u"Win32_BIOS", u"SerialNumber", u"", RowChoice::kFirstNonEmpty,
                  "Utils::GetBiosID", out);
}

int GetDiskID(std::string& out) {
  LOG_SCOPE_ENTRY();
  out.clear();
  std::string row;
  const int result = QueryRow(u"Win32_DiskDrive", u"SerialNumber", u"", RowChoice::kFirstNonEmpty,
                              "Utils::GetDiskID", row);
  // Serial numbers come padded with blanks and control characters; none of them count.
  for (char c : row) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x01 || byte > 0x20) out += c;
  }
  return result;
}

int GetMemoryID(std::string& out) {
  LOG_SCOPE_ENTRY();
  out.clear();
  return QueryRow(u"Win32_PhysicalMemory", u"PartNumber", u"", RowChoice::kFirstNonEmpty,
                  "Utils::GetMemoryID", out);
}

int GetMac(std::string& out) {
  LOG_SCOPE_ENTRY();
  out.clear();
  const int result =
      QueryRow(u"Win32_NetworkAdapterConfiguration", u"MACAddress", u"WHERE IPEnabled = 'TRUE'",
               RowChoice::kFirstNonEmpty, "Utils::GetMac", out);
  Utils::ReplaceAll(out, ":", "-");
  return result;
}

int GetOSVersion(std::string& out) {
  LOG_SCOPE_ENTRY();
  out.clear();
  std::string row;
  const int result = QueryRow(u"win32_operatingsystem", u"Version", u"",
                              RowChoice::kFirstEvenIfEmpty, "Utils::GetOSVersion", row);
  if (auto version = FirstGroupOfFullMatch(row, R"((\d+\.\d+)(.*))")) out = *version;
  return result;
}

int GetOSFullName(std::string& out) {
  LOG_SCOPE_ENTRY();
  out.clear();
  std::string row;
  const int result = QueryRow(u"win32_operatingsystem", u"name", u"", RowChoice::kFirstEvenIfEmpty,
                              "Utils::GetOSFullName", row);
  out = row;
  if (auto name = FirstGroupOfFullMatch(row, R"((.*?)(\|.*))")) out = *name;
  return result;
}

}  // namespace Utils
