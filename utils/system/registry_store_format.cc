/*
 * Converts between the text form of the registry store and a RegistryDocument, and finds sections
 * and values in it. ParseRegistryDocument splits the text into lines. It turns "[path]" lines into
 * sections and quoted name lines into values of the latest section. ReadQuoted undoes the escapes
 * that AppendQuoted writes for SerializeRegistryDocument. Key paths and names match through
 * SameName's ASCII case folding, so lookups and the parser's duplicate checks agree.
 * CutAtUtf8Boundary stands apart and shortens text for fixed-size buffers.
 */
#include "utils/system/registry_store_format.h"

#include <cstdio>

namespace Utils {
namespace {

// Starts every serialized store; its leading semicolon makes the parser skip it as a comment line.
const char kHeader[] = "; Velkora per-user registry store. One section per key path.\n";

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Only A to Z fold, so bytes from 0x80 up must match exactly; a differing length fails at once.
bool SameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

// DEL counts as control as well as 0x00 to 0x1F; bytes from 0x80 up do not, so UTF-8 passes
// through unescaped.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

void AppendQuoted(std::string& out, const std::string& text) {
  out.push_back('"');
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        // Any other control byte becomes four characters, e.g. 0x01 gives \x01; the five-byte
        // buffer holds those and the terminator.
        if (IsControl(c)) {
          char escaped[5];
          std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
          out += escaped;
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads a quoted text starting at line[at] == '"'; leaves `at` after the closing quote.
bool ReadQuoted(const std::string& line, size_t& at, std::string& out, std::string& error) {
  out.clear();
  if (at >= line.size() || line[at] != '"') {
    error = "a quote was expected";
    return false;
  }
  ++at;
  while (at < line.size()) {
    const char ch = line[at++];
    if (ch == '"') return true;
    if (IsControl(static_cast<unsigned char>(ch))) {
      error = "a control character stands unescaped";
      return false;
    }
    if (ch != '\\') {
      out.push_back(ch);
      continue;
    }
    // A backslash as the last byte leaves the loop, and the text is reported as not closed.
    if (at >= line.size()) break;
    const char escape = line[at++];
    switch (escape) {
      case '\\':
        out.push_back('\\');
        break;
      case '"':
        out.push_back('"');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'x': {
        // Exactly two hex digits must follow the x; the bound check keeps both reads inside the
        // line.
        if (at + 2 > line.size() || HexDigit(line[at]) < 0 || HexDigit(line[at + 1]) < 0) {
          error = "a bad \\x escape";
          return false;
        }
        out.push_back(static_cast<char>(HexDigit(line[at]) * 16 + HexDigit(line[at + 1])));
        at += 2;
        break;
      }
      default:
        error = "an unknown escape";
        return false;
    }
  }
  error = "a quoted text is not closed";
  return false;
}

bool ParseDword(const std::string& digits, uint32_t& value) {
  // Exactly eight digits with nothing after them, so "dword:1" and "dword:0000000100" both fail;
  // eight digits cannot overflow 32 bits.
  if (digits.size() != 8) return false;
  value = 0;
  for (const char c : digits) {
    const int d = HexDigit(c);
    if (d < 0) return false;
    value = value * 16 + static_cast<uint32_t>(d);
  }
  return true;
}

bool ParseValueLine(const std::string& line, RegistryValue& value, std::string& error) {
  size_t at = 0;
  if (!ReadQuoted(line, at, value.name, error)) return false;
  if (at >= line.size() || line[at] != '=') {
    error = "\"=\" was expected after the value name";
    return false;
  }
  ++at;
  const std::string dwordPrefix = "dword:";
  // Here at is at most line.size(), which compare accepts; a value without this prefix must be a
  // quoted text that ends the line.
  if (line.compare(at, dwordPrefix.size(), dwordPrefix) == 0) {
    value.isDword = true;
    if (!ParseDword(line.substr(at + dwordPrefix.size()), value.dword)) {
      error = "a number value needs eight hexadecimal digits";
      return false;
    }
    return true;
  }
  value.isDword = false;
  if (!ReadQuoted(line, at, value.text, error)) return false;
  if (at != line.size()) {
    error = "text follows the value";
    return false;
  }
  return true;
}

}  // namespace

// Linear search for the first section whose path matches without regard to ASCII case; the pointer
// lasts only until sections is resized.
RegistrySection* RegistryDocument::FindSection(const std::string& keyPath) {
  for (RegistrySection& section : sections) {
    if (SameName(section.keyPath, keyPath)) return &section;
  }
  return nullptr;
}

const RegistrySection* RegistryDocument::FindSection(const std::string& keyPath) const {
  // Reuses the non-const search and hands back a const pointer, so nothing is changed through it.
  return const_cast<RegistryDocument*>(this)->FindSection(keyPath);
}

RegistryValue* FindValue(RegistrySection& section, const std::string& name) {
  for (RegistryValue& value : section.values) {
    if (SameName(value.name, name)) return &value;
  }
  return nullptr;
}

const RegistryValue* FindValue(const RegistrySection& section, const std::string& name) {
  return FindValue(const_cast<RegistrySection&>(section), name);
}

bool IsValidKeyPath(const std::string& keyPath) {
  // A leading or trailing backslash fails here and a doubled one on the next check, so no
  // component of the path is empty.
  if (keyPath.empty() || keyPath.front() == '\\' || keyPath.back() == '\\') return false;
  if (keyPath.find("\\\\") != std::string::npos) return false;
  for (const char c : keyPath) {
    if (IsControl(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

bool ParseRegistryDocument(const std::string& text, RegistryDocument& document,
                           std::string& error) {
  // The document is cleared first; on failure it keeps the sections and values read before the
  // faulty line.
  document.sections.clear();
  size_t lineStart = 0;
  int lineNumber = 0;
  while (lineStart < text.size()) {
    size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    const std::string line = text.substr(lineStart, lineEnd - lineStart);
    // After the last newline lineStart reaches the size and the loop ends, so a final newline adds
    // no empty line; empty text gives an empty document and true.
    lineStart = lineEnd + 1;
    ++lineNumber;
    const std::string where = "line " + std::to_string(lineNumber) + ": ";

    // Only a semicolon in the first column marks a comment.
    if (line.empty() || line[0] == ';') continue;
    if (line[0] == '[') {
      if (line.size() < 2 || line.back() != ']') {
        error = where + "a section header is not closed";
        return false;
      }
      // "[A\B]" gives the path "A\B"; "[]" gives an empty path, which IsValidKeyPath refuses.
      const std::string keyPath = line.substr(1, line.size() - 2);
      if (!IsValidKeyPath(keyPath)) {
        error = where + "a bad key path";
        return false;
      }
      // Duplicates are found without regard to case, so "[a]" after "[A]" is refused.
      if (document.FindSection(keyPath) != nullptr) {
        error = where + "the key appears twice";
        return false;
      }
      document.sections.push_back(RegistrySection{keyPath, {}});
      continue;
    }
    if (line[0] != '"') {
      error = where + "neither a section nor a value";
      return false;
    }
    // Values belong to the last section opened, so a value line before any header has no owner.
    if (document.sections.empty()) {
      error = where + "a value outside any section";
      return false;
    }
    RegistryValue value;
    std::string detail;
    if (!ParseValueLine(line, value, detail)) {
      error = where + detail;
      return false;
    }
    RegistrySection& section = document.sections.back();
    // The same case-insensitive check as for sections, limited to the current section.
    if (FindValue(section, value.name) != nullptr) {
      error = where + "the value appears twice";
      return false;
    }
    section.values.push_back(std::move(value));
  }
  return true;
}

std::string SerializeRegistryDocument(const RegistryDocument& document) {
  // Each section follows a blank line. Key paths are written raw, and IsValidKeyPath keeps them on
  // one line. Names and texts are quoted so that the parser reads them back unchanged.
  std::string out = kHeader;
  for (const RegistrySection& section : document.sections) {
    out += "\n[" + section.keyPath + "]\n";
    for (const RegistryValue& value : section.values) {
      AppendQuoted(out, value.name);
      out.push_back('=');
      if (value.isDword) {
        char digits[16];
        // Six prefix characters, eight digits and the terminator fit in sixteen bytes; 1 becomes
        // dword:00000001.
        std::snprintf(digits, sizeof digits, "dword:%08X", value.dword);
        out += digits;
      } else {
        AppendQuoted(out, value.text);
      }
      out.push_back('\n');
    }
  }
  return out;
}

std::string CutAtUtf8Boundary(const std::string& text, size_t maxBytes) {
  // Text that fits is returned whole; otherwise text[maxBytes] exists, so the reads below stay in
  // range.
  if (text.size() <= maxBytes) return text;
  // For "a" followed by bytes C3 A9 and maxBytes 2, text[2] is A9, a continuation, so cut steps to
  // 1, where C3 leads, and "a" is returned.
  size_t cut = maxBytes;
  // text[cut] is the first byte left out. When it continues a character, that character would be
  // split: step back to its lead byte (at most three steps; longer runs are not UTF-8 anyway).
  for (int steps = 0; steps < 3 && cut > 0; ++steps) {
    if ((static_cast<unsigned char>(text[cut]) & 0xC0) != 0x80) break;
    --cut;
  }
  // A continuation byte still at cut after three steps means no lead byte lay within reach, so the
  // cut falls back to maxBytes; with maxBytes 0 the result is empty either way.
  if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut = maxBytes;  // not UTF-8
  return text.substr(0, cut);
}

}  // namespace Utils
