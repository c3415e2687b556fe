// Parsers for two identification sources: SMBIOS memory-device structures and os-release.
#include <cstdint>

#include "utils/system/identification_sources.h"

namespace identification_internal {
namespace {

// SMBIOS memory device (type 17): header, then the formatted area, then the string set.
constexpr uint8_t kMemoryDeviceType = 17;
constexpr size_t kHeaderLength = 4;         // type, length, handle
constexpr size_t kSizeOffset = 0x0C;        // WORD; 0 means no device installed in the slot
constexpr size_t kPartNumberOffset = 0x1A;  // BYTE: string number, 0 for none

uint8_t ByteAt(std::string_view raw, size_t offset) { return static_cast<uint8_t>(raw[offset]); }

// The unquoted value of a shell-style assignment's right-hand side.
std::string Unquote(std::string_view value) {
  if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'') {
    return std::string(value.substr(1, value.size() - 2));
  }
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
    std::string text;
    const std::string_view inner = value.substr(1, value.size() - 2);
    for (size_t i = 0; i < inner.size(); ++i) {
      const char c = inner[i];
      if (c == '\\' && i + 1 < inner.size()) {
        const char next = inner[i + 1];
        if (next == '"' || next == '\\' || next == '$' || next == '`') {
          text += next;
          ++i;
          continue;
        }
      }
      text += c;
    }
    return text;
  }
  return std::string(value);
}

}  // namespace

std::optional<std::string> MemoryPartNumberFromSmbios(std::string_view raw) {
  if (raw.size() < kHeaderLength || ByteAt(raw, 0) != kMemoryDeviceType) return std::nullopt;
  const size_t formatted = ByteAt(raw, 1);
  if (formatted < kHeaderLength || formatted > raw.size()) return std::nullopt;
  if (formatted >= kSizeOffset + 2 && ByteAt(raw, kSizeOffset) == 0 &&
      ByteAt(raw, kSizeOffset + 1) == 0) {
    return std::nullopt;  // an empty slot: no module to describe
  }
  if (formatted <= kPartNumberOffset) return std::nullopt;  // too old a structure to have it
  const unsigned wanted = ByteAt(raw, kPartNumberOffset);
  if (wanted == 0) return std::nullopt;
  size_t at = formatted;
  for (unsigned number = 1; at < raw.size(); ++number) {
    const size_t end = raw.find('\0', at);
    if (end == std::string_view::npos) return std::nullopt;  // unterminated string
    if (end == at) return std::nullopt;                      // end of the string set
    if (number == wanted) return std::string(raw.substr(at, end - at));
    at = end + 1;
  }
  return std::nullopt;
}

std::optional<std::string> NameFromOsRelease(std::string_view content) {
  std::optional<std::string> pretty;
  std::optional<std::string> name;
  size_t at = 0;
  while (at < content.size()) {
    size_t end = content.find('\n', at);
    if (end == std::string_view::npos) end = content.size();
    std::string_view line = content.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, equals);
    if (key == "PRETTY_NAME") pretty = Unquote(line.substr(equals + 1));
    if (key == "NAME") name = Unquote(line.substr(equals + 1));
  }
  if (pretty && !pretty->empty()) return pretty;
  if (name && !name->empty()) return name;
  return std::nullopt;
}

}  // namespace identification_internal
