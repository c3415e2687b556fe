// The text form of the per-user registry store, apart from any file handling:
//
//   ; comment lines and blank lines are ignored
//   [HKEY_CURRENT_USER\Software\Velkora]
//   "pv"="120.0.6099.5"
//   "InstallerResult"=dword:00000001
//
// Names and string values are quoted; inside the quotes a backslash escapes "\\", "\"", "\n",
// "\r", "\t" and "\xHH" (any other control byte), so no value can end a line, a quote or open a
// section. Bytes from 0x80 up stand as they are (UTF-8). Anything else is a damaged store.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Utils {

struct RegistryValue {
  std::string name;
  bool isDword = false;
  uint32_t dword = 0;
  std::string text;
};

struct RegistrySection {
  std::string keyPath;
  std::vector<RegistryValue> values;
};

struct RegistryDocument {
  std::vector<RegistrySection> sections;

  // Key paths and value names compare without regard to ASCII case, as on Windows.
  RegistrySection* FindSection(const std::string& keyPath);
  const RegistrySection* FindSection(const std::string& keyPath) const;
};

const RegistryValue* FindValue(const RegistrySection& section, const std::string& name);
RegistryValue* FindValue(RegistrySection& section, const std::string& name);

// A key path is usable when it is not empty, has no empty component, no leading or trailing
// backslash and no control character (a section header must stay on one line).
bool IsValidKeyPath(const std::string& keyPath);

// False with a description of the first fault when `text` is not a well-formed store; a
// duplicate section or value name is a fault too (the writer never makes one).
bool ParseRegistryDocument(const std::string& text, RegistryDocument& document, std::string& error);
std::string SerializeRegistryDocument(const RegistryDocument& document);

// Cuts `text` to at most `maxBytes` bytes without splitting a UTF-8 character.
std::string CutAtUtf8Boundary(const std::string& text, size_t maxBytes);

}  // namespace Utils
