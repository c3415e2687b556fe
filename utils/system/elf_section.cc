#include "utils/system/elf_section.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/fd_io.h"

namespace Utils {

namespace {

constexpr unsigned char kElfMagic[4] = {0x7f, 'E', 'L', 'F'};
constexpr int kClass32 = 1, kClass64 = 2;
constexpr int kDataLittle = 1, kDataBig = 2;
constexpr uint32_t kSectionNoBits = 8;            // SHT_NOBITS: occupies no bytes in the file
constexpr uint32_t kSectionIndexEscape = 0xffff;  // SHN_XINDEX: real index in section 0
// More sections than a linker ever writes; a larger count is a hostile file.
constexpr uint64_t kMaxSections = 1u << 16;

class ReadOnlyFile {
 public:
  explicit ReadOnlyFile(const std::string& path)
      // O_NONBLOCK: opening a FIFO must not hang; only regular files are read anyway.
      : fd_(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {
    struct stat status {};
    if (fd_ >= 0 && fstat(fd_, &status) == 0 && S_ISREG(status.st_mode)) {
      size_ = static_cast<uint64_t>(status.st_size);
      regular_ = true;
    }
  }
  ~ReadOnlyFile() {
    if (fd_ >= 0) close(fd_);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  bool usable() const { return regular_; }
  uint64_t size() const { return size_; }

  // Exactly `length` bytes at `offset`, all of them inside the file, or false.
  bool Read(uint64_t offset, size_t length, void* out) const {
    if (offset > size_ || length > size_ - offset) return false;
    return platform::PreadExact(fd_, out, length, offset);  // false: the file shrank or failed
  }

 private:
  int fd_;
  uint64_t size_ = 0;
  bool regular_ = false;
};

// Field access in the file's own byte order.
class Fields {
 public:
  explicit Fields(bool bigEndian) : big_(bigEndian) {}
  uint64_t Get(const unsigned char* at, int bytes) const {
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
      const int index = big_ ? i : bytes - 1 - i;
      value = (value << 8) | at[index];
    }
    return value;
  }

 private:
  bool big_;
};

// Where the fields sit in the two classes of ELF.
struct Layout {
  size_t headerSize;
  size_t shoff, shoffBytes, shentsize, shnum, shstrndx;
  size_t sectionSize;  // minimum section header size
  size_t name, type, offset, size, link, addressBytes;
};

constexpr Layout kLayout32 = {52, 0x20, 4, 0x2e, 0x30, 0x32, 40, 0, 4, 16, 20, 24, 4};
constexpr Layout kLayout64 = {64, 0x28, 8, 0x3a, 0x3c, 0x3e, 64, 0, 4, 24, 32, 40, 8};

struct Section {
  uint32_t name = 0;
  uint32_t type = 0;
  uint64_t offset = 0;
  uint64_t size = 0;
  uint32_t link = 0;
};

class ElfReader {
 public:
  ElfReader(const ReadOnlyFile& file, const Layout& layout, Fields fields)
      : file_(file), layout_(layout), fields_(fields) {}

  bool ReadHeader() {
    unsigned char header[64];
    if (!file_.Read(0, layout_.headerSize, header)) return false;
    shoff_ = fields_.Get(header + layout_.shoff, static_cast<int>(layout_.shoffBytes));
    entrySize_ = fields_.Get(header + layout_.shentsize, 2);
    count_ = fields_.Get(header + layout_.shnum, 2);
    uint64_t names = fields_.Get(header + layout_.shstrndx, 2);
    if (shoff_ == 0 || entrySize_ < layout_.sectionSize) return false;

    // Large files keep the real count and string-table index in section 0.
    if (count_ == 0 || names == kSectionIndexEscape) {
      Section first;
      if (!ReadSection(0, first, /*checkCount=*/false)) return false;
      if (count_ == 0) count_ = first.size;
      if (names == kSectionIndexEscape) names = first.link;
    }
    if (count_ == 0 || count_ > kMaxSections) return false;
    // The whole table must lie inside the file.
    if (shoff_ > file_.size() || count_ > (file_.size() - shoff_) / entrySize_) return false;
    if (names >= count_) return false;
    return ReadSection(names, names_, /*checkCount=*/true) && names_.type != kSectionNoBits &&
           Inside(names_);
  }

  // The header of the first section called `name`; false when there is none.
  bool Find(const std::string& name, Section& found) const {
    std::string candidate(name.size() + 1, '\0');
    for (uint64_t index = 0; index < count_; ++index) {
      Section section;
      if (!ReadSection(index, section, /*checkCount=*/true)) return false;
      // The name and its terminator must lie inside the section-name table.
      if (section.name > names_.size || names_.size - section.name < candidate.size()) continue;
      if (!file_.Read(names_.offset + section.name, candidate.size(), candidate.data())) {
        continue;
      }
      if (candidate.compare(0, name.size(), name) == 0 && candidate[name.size()] == '\0') {
        found = section;
        return true;
      }
    }
    return false;
  }

  bool Inside(const Section& section) const {
    return section.offset <= file_.size() && section.size <= file_.size() - section.offset;
  }

 private:
  bool ReadSection(uint64_t index, Section& section, bool checkCount) const {
    if (checkCount && index >= count_) return false;
    if (index > (UINT64_MAX - shoff_) / entrySize_) return false;
    unsigned char entry[64];
    if (!file_.Read(shoff_ + index * entrySize_, layout_.sectionSize, entry)) return false;
    const int address = static_cast<int>(layout_.addressBytes);
    section.name = static_cast<uint32_t>(fields_.Get(entry + layout_.name, 4));
    section.type = static_cast<uint32_t>(fields_.Get(entry + layout_.type, 4));
    section.offset = fields_.Get(entry + layout_.offset, address);
    section.size = fields_.Get(entry + layout_.size, address);
    section.link = static_cast<uint32_t>(fields_.Get(entry + layout_.link, 4));
    return true;
  }

  const ReadOnlyFile& file_;
  const Layout& layout_;
  Fields fields_;
  uint64_t shoff_ = 0;
  uint64_t entrySize_ = 0;
  uint64_t count_ = 0;
  Section names_;
};

}  // namespace

bool ReadElfSection(const std::string& path, const std::string& name, size_t maxSize,
                    std::string& content) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  ReadOnlyFile file(path);
  if (!file.usable()) return false;

  unsigned char ident[6];
  if (!file.Read(0, sizeof ident, ident) || std::memcmp(ident, kElfMagic, 4) != 0) return false;
  const int elfClass = ident[4];
  const int data = ident[5];
  if ((elfClass != kClass32 && elfClass != kClass64) || (data != kDataLittle && data != kDataBig)) {
    return false;
  }

  ElfReader reader(file, elfClass == kClass64 ? kLayout64 : kLayout32, Fields(data == kDataBig));
  Section section;
  if (!reader.ReadHeader() || !reader.Find(name, section)) return false;
  if (section.type == kSectionNoBits || section.size > maxSize || !reader.Inside(section)) {
    return false;
  }
  std::string bytes(static_cast<size_t>(section.size), '\0');
  if (!file.Read(section.offset, bytes.size(), bytes.data())) return false;
  content = std::move(bytes);
  return true;
}

}  // namespace Utils
