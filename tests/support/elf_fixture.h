// Hand-made ELF files and version blocks for the version-block reader's tests: both classes,
// both byte orders, and every field reachable for corruption.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testing_support {

struct VersionBlockSpec {
  std::vector<std::pair<uint16_t, uint16_t>> translations;  // locale, code page
  struct Table {
    std::string key;
    std::vector<std::pair<std::string, std::string>> strings;  // name, value
  };
  std::vector<Table> tables;
};

// The block in the layout that cmake/VersionBlock.cmake writes (written here independently).
std::string EncodeVersionBlock(const VersionBlockSpec& spec);

// Offsets (in bytes) of fields inside an ELF header and a section header.
struct ElfFields {
  size_t shoff, shentsize, shnum, shstrndx;  // in the file header
  size_t name, type, offset, size, link;     // in a section header
  int addressBytes;                          // 4 or 8
};

// Layout: file header, each section's content, the section-name table, then the section headers
// (index 0 is the null section, then the given sections, then ".shstrtab").
class ElfImage {
 public:
  ElfImage(bool is64, bool bigEndian,
           const std::vector<std::pair<std::string, std::string>>& sections);

  std::string& bytes() { return bytes_; }
  const std::string& bytes() const { return bytes_; }
  const ElfFields& fields() const { return fields_; }
  size_t SectionHeaderAt(size_t index) const { return shoff_ + index * entrySize_; }
  size_t ContentAt(size_t index) const { return contentAt_[index]; }
  size_t NamesIndex() const { return contentAt_.size() - 1; }

  // Writes `value` as a `width`-byte number in the image's byte order.
  void Put(size_t at, uint64_t value, int width);
  void Save(const std::string& path) const;

 private:
  bool big_;
  ElfFields fields_;
  size_t shoff_ = 0;
  size_t entrySize_ = 0;
  std::vector<size_t> contentAt_;  // per section index (0 unused)
  std::string bytes_;
};

}  // namespace testing_support
