/*
 * Builds test inputs byte by byte: a version block in its own little-endian layout, and a minimal
 * ELF image holding named sections. The image's header fields can be rewritten afterwards through
 * Put, at the offsets ElfFields records.
 */
#include "support/elf_fixture.h"

#include "support/temp_dir.h"

namespace testing_support {

namespace {

// Writes the low 16 bits little-endian, whatever byte order an ElfImage uses.
void U16(std::string& out, uint32_t value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
}

void Text(std::string& out, const std::string& text) {
  U16(out, static_cast<uint32_t>(text.size()));
  out += text;
}

}  // namespace

// The body holds the numbers 1 to 8, then the translation count and its pairs, then the table
// count and each table's key, string count and name/value texts. The 12-byte prefix is the magic
// and a 32-bit little-endian size that counts the prefix too, so an empty spec gives a 20-byte
// body and size 32.
std::string EncodeVersionBlock(const VersionBlockSpec& spec) {
  std::string body;
  for (int i = 0; i < 8; ++i) U16(body, static_cast<uint32_t>(i + 1));  // numeric versions
  U16(body, static_cast<uint32_t>(spec.translations.size()));
  for (const auto& translation : spec.translations) {
    U16(body, translation.first);
    U16(body, translation.second);
  }
  U16(body, static_cast<uint32_t>(spec.tables.size()));
  for (const auto& table : spec.tables) {
    Text(body, table.key);
    U16(body, static_cast<uint32_t>(table.strings.size()));
    for (const auto& entry : table.strings) {
      Text(body, entry.first);
      Text(body, entry.second);
    }
  }
  const uint32_t size = static_cast<uint32_t>(12 + body.size());
  std::string block = "VELKVER1";
  for (int shift = 0; shift < 32; shift += 8) block += static_cast<char>((size >> shift) & 0xff);
  return block + body;
}

ElfImage::ElfImage(bool is64, bool bigEndian,
                   const std::vector<std::pair<std::string, std::string>>& sections)
    : big_(bigEndian) {
  // Offsets of e_shoff, e_shentsize, e_shnum, e_shstrndx and of sh_name, sh_type, sh_offset,
  // sh_size, sh_link, for ELF64 and for ELF32.
  fields_ = is64 ? ElfFields{0x28, 0x3a, 0x3c, 0x3e, 0, 4, 24, 32, 40, 8}
                 : ElfFields{0x20, 0x2e, 0x30, 0x32, 0, 4, 16, 20, 24, 4};
  const size_t headerSize = is64 ? 64 : 52;
  entrySize_ = is64 ? 64 : 40;

  bytes_.assign(headerSize, '\0');
  bytes_[0] = 0x7f;
  bytes_[1] = 'E';
  bytes_[2] = 'L';
  bytes_[3] = 'F';
  bytes_[4] = is64 ? 2 : 1;
  bytes_[5] = bigEndian ? 2 : 1;
  bytes_[6] = 1;  // EI_VERSION

  // Names start after a leading empty name, so index 0, the null section, gets name offset 0.
  // contentAt_ keeps the file offset of each section's content by index.
  std::string names(1, '\0');
  std::vector<uint32_t> nameAt(1, 0);
  contentAt_.assign(1, 0);
  for (const auto& section : sections) {
    nameAt.push_back(static_cast<uint32_t>(names.size()));
    names += section.first;
    names += '\0';
    contentAt_.push_back(bytes_.size());
    bytes_ += section.second;
  }
  nameAt.push_back(static_cast<uint32_t>(names.size()));
  names += ".shstrtab";
  names += '\0';
  contentAt_.push_back(bytes_.size());
  bytes_ += names;

  while (bytes_.size() % 8 != 0) bytes_ += '\0';
  shoff_ = bytes_.size();
  // Counts the null section, the given ones and .shstrtab: two given sections make count 4 and
  // e_shstrndx 3.
  const size_t count = sections.size() + 2;
  bytes_.append(count * entrySize_, '\0');

  Put(16, 2, 2);              // e_type: executable
  Put(18, is64 ? 62 : 3, 2);  // e_machine
  Put(20, 1, 4);              // e_version
  Put(fields_.shoff, shoff_, fields_.addressBytes);
  Put(is64 ? 0x34 : 0x28, headerSize, 2);  // e_ehsize
  Put(fields_.shentsize, entrySize_, 2);
  Put(fields_.shnum, count, 2);
  Put(fields_.shstrndx, count - 1, 2);

  for (size_t index = 1; index < count; ++index) {
    const size_t header = SectionHeaderAt(index);
    const bool isNames = index == count - 1;
    const size_t size = isNames ? names.size() : sections[index - 1].second.size();
    Put(header + fields_.name, nameAt[index], 4);
    Put(header + fields_.type, isNames ? 3 : 1, 4);  // SHT_STRTAB or SHT_PROGBITS
    Put(header + fields_.offset, contentAt_[index], fields_.addressBytes);
    Put(header + fields_.size, size, fields_.addressBytes);
  }
}

void ElfImage::Put(size_t at, uint64_t value, int width) {
  for (int i = 0; i < width; ++i) {
    // Big-endian puts the most significant byte first: 0x1234 at width 2 becomes 12 34, and
    // little-endian gives 34 12.
    const int shift = 8 * (big_ ? width - 1 - i : i);
    bytes_[at + static_cast<size_t>(i)] = static_cast<char>((value >> shift) & 0xff);
  }
}

void ElfImage::Save(const std::string& path) const { WriteFile(path, bytes_); }

}  // namespace testing_support
