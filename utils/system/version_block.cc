/*
 * Parses a version block from raw bytes into a Block and looks strings up in its tables. Parse
 * checks the magic and the declared size. It then walks a Cursor, limited to that size, over the
 * versions, the translations and the string tables, and requires the fields to end exactly at the
 * size. The caller's Block is replaced only when the whole parse succeeds.
 */
#include "utils/system/version_block.h"

#include <cstring>

namespace Utils {
namespace version_block {

namespace {

// Reads little-endian fields from a byte range; every read is checked against the end.
class Cursor {
 public:
  explicit Cursor(std::string_view bytes) : bytes_(bytes) {}

  bool U16(uint16_t& value) {
    // at_ never passes the size, so this subtraction cannot wrap; bytes 34 12 read as 0x1234.
    if (bytes_.size() - at_ < 2) return false;
    value = static_cast<uint16_t>(Byte(at_) | (Byte(at_ + 1) << 8));
    at_ += 2;
    return true;
  }
  bool U32(uint32_t& value) {
    if (bytes_.size() - at_ < 4) return false;
    value = Byte(at_) | (Byte(at_ + 1) << 8) | (Byte(at_ + 2) << 16) |
            (static_cast<uint32_t>(Byte(at_ + 3)) << 24);
    at_ += 4;
    return true;
  }
  bool Text(std::string& text) {
    uint16_t length = 0;
    // The length is checked before substr, so a length running past the end fails instead of
    // reading short.
    if (!U16(length) || bytes_.size() - at_ < length) return false;
    text.assign(bytes_.substr(at_, length));
    at_ += length;
    return true;
  }
  bool Skip(size_t count) {
    if (bytes_.size() - at_ < count) return false;
    at_ += count;
    return true;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  uint32_t Byte(size_t at) const { return static_cast<unsigned char>(bytes_[at]); }

  std::string_view bytes_;
  size_t at_ = 0;
};

}  // namespace

// Tables that share a key are all searched in order, and the first exactly matching name wins.
const std::string* Block::Find(std::string_view key, std::string_view name) const {
  for (const StringTable& table : tables) {
    if (table.key != key) continue;
    for (const auto& entry : table.strings) {
      if (entry.first == name) return &entry.second;
    }
  }
  return nullptr;
}

bool Parse(std::string_view bytes, Block& block) {
  if (bytes.size() < kMagicSize + 4 || std::memcmp(bytes.data(), kMagic, kMagicSize) != 0) {
    return false;
  }
  uint32_t size = 0;
  Cursor head(bytes.substr(kMagicSize, 4));
  // size counts from the start of bytes and must cover the magic and the size field itself; bytes
  // beyond it are ignored.
  if (!head.U32(size) || size < kMagicSize + 4 || size > kMaxSize || size > bytes.size()) {
    return false;
  }

  Block parsed;
  Cursor cursor(bytes.substr(0, size));
  // Cannot fail, since size is at least twelve.
  cursor.Skip(kMagicSize + 4);
  for (uint16_t& part : parsed.fileVersion) {
    if (!cursor.U16(part)) return false;
  }
  for (uint16_t& part : parsed.productVersion) {
    if (!cursor.U16(part)) return false;
  }
  // Counts are checked item by item against the bytes that are left, so a hostile count costs
  // no more than the block's own size.
  uint16_t count = 0;
  if (!cursor.U16(count)) return false;
  for (uint16_t i = 0; i < count; ++i) {
    Translation translation;
    if (!cursor.U16(translation.locale) || !cursor.U16(translation.codePage)) return false;
    parsed.translations.push_back(translation);
  }
  if (!cursor.U16(count)) return false;
  for (uint16_t i = 0; i < count; ++i) {
    StringTable table;
    uint16_t strings = 0;
    if (!cursor.Text(table.key) || !cursor.U16(strings)) return false;
    for (uint16_t j = 0; j < strings; ++j) {
      std::string name;
      std::string value;
      if (!cursor.Text(name) || !cursor.Text(value)) return false;
      table.strings.emplace_back(std::move(name), std::move(value));
    }
    parsed.tables.push_back(std::move(table));
  }
  if (!cursor.AtEnd()) return false;
  block = std::move(parsed);
  return true;
}

}  // namespace version_block
}  // namespace Utils
