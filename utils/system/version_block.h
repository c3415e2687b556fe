// The version block's layout, written by velkora_version_block() (cmake/VersionBlock.cmake) and
// read by Utils::QueryValue. All integers are little-endian whatever the target; texts are UTF-8
// with their byte length in front and no terminator.
//
//   offset  size  field
//   0       8     magic "VELKVER1"
//   8       4     u32 size of the whole block in bytes (magic included), at most 64 KiB
//   12      8     numeric file version: 4 x u16 (major, minor, build, revision)
//   20      8     numeric product version: 4 x u16
//   28      2     u16 number of translations T, then T x (u16 locale, u16 code page)
//           2     u16 number of string tables S, then S x string table:
//                   text key (u16 length + bytes): locale * 65536 + code page as "%08lx"
//                   u16 number of strings N, then N x (text name, text value)
//
// A block is valid only when every field lies inside the given size and the fields end exactly
// at that size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Utils {
namespace version_block {

inline constexpr char kSectionName[] = ".velkora_version";
inline constexpr char kMagic[] = "VELKVER1";  // 8 bytes, no terminator in the block
inline constexpr size_t kMagicSize = 8;
inline constexpr size_t kMaxSize = 64 * 1024;

struct Translation {
  uint16_t locale = 0;
  uint16_t codePage = 0;
};

struct StringTable {
  std::string key;
  std::vector<std::pair<std::string, std::string>> strings;  // name, value
};

struct Block {
  uint16_t fileVersion[4] = {};
  uint16_t productVersion[4] = {};
  std::vector<Translation> translations;
  std::vector<StringTable> tables;

  // The value of `name` in the table called `key`, or nullptr.
  const std::string* Find(std::string_view key, std::string_view name) const;
};

// Parses `bytes` (a section's content; it may be longer than the block). False when the bytes
// are not a well-formed block.
bool Parse(std::string_view bytes, Block& block);

}  // namespace version_block
}  // namespace Utils
