/*
 * Tests how Utils reads a version block from an ELF section named ".velkora_version", looking up a
 * string in the table chosen by the block's first translation. The inputs are the build's test
 * child program and ELF images that ElfImage builds from a list of sections and that Save writes
 * to a temporary directory, in both classes and both byte orders. A lookup that fails returns
 * false and leaves the caller's string as it was. A name missing from an existing table returns
 * true and also leaves it alone. Corrupt, truncated or oversized inputs must give false, and each
 * public call logs an INFO entry with its own name.
 */
#include "utils/system/version_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/child_report.h"
#include "support/elf_fixture.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "utils/system/elf_section.h"
#include "utils/system/version_block.h"

namespace {

using testing_support::ElfImage;
using testing_support::EncodeVersionBlock;
using testing_support::VersionBlockSpec;

// A block as the build writes it: translation 0x0804/1200, table "080404b0".
VersionBlockSpec ChineseBlock() {
  // The table key is the translation's locale and code page as eight hex digits: 0x0804 gives
  // "0804", and 1200 is 0x04b0, giving "04b0".
  VersionBlockSpec spec;
  spec.translations = {{0x0804, 1200}};
  spec.tables = {{"080404b0",
                  {{"FileVersion", "23.2.0.13"},
                   {"ProductVersion", "23.2.0.13"},
                   {"FileDescription", "Velkora浏览器安装程序"}}}};
  return spec;
}

// The version section is the second listed section. RejectsCorruptFiles passes index 2 for it,
// which counts a leading header that ElfImage presumably adds at index 0.
std::vector<std::pair<std::string, std::string>> SectionsWith(const std::string& block) {
  return {{".text", std::string(100, '\x90')},
          {".velkora_version", block},
          {".comment", "GCC: (Debian) 12\0"}};
}

class VersionInfoTest : public ::testing::Test {
 protected:
  // Each call writes a new numbered file, so paths saved earlier in the same test stay valid while
  // later images are saved.
  std::string Save(const ElfImage& image) {
    const std::string path = dir_.Join("file" + std::to_string(++saved_));
    image.Save(path);
    return path;
  }

  // Captures the log for the fixture's whole lifetime; tests compare its entries in order or
  // search them for a prefix.
  testing_support::LogCapture log_;
  testing_support::ScopedTempDir dir_;
  int saved_ = 0;
};

// The test child was built with a block whose values come from the VELKORA_TEST_CHILD_* macros, so
// the expected strings follow the build's settings.
TEST_F(VersionInfoTest, ReadsTheBlockTheBuildEmbedded) {
  const std::string child = testing_support::TestChildPath();
  std::string version = "untouched";
  EXPECT_TRUE(Utils::GetProductVersion(child, version));
  EXPECT_EQ(version, VELKORA_TEST_CHILD_PRODUCT_VERSION);

  struct Case {
    const char* name;
    std::string expected;
  };
  // CompanyName shows that a name missing from the table still gives true but leaves the caller's
  // value unchanged.
  const Case cases[] = {
      {"FileVersion", VELKORA_TEST_CHILD_FILE_VERSION},
      {"FileDescription", VELKORA_TEST_CHILD_DESCRIPTION},
      {"InternalName", "velkora_test_child"},
      {"CompanyName", "untouched"},  // not given to the build: true, output left alone
  };
  for (const Case& c : cases) {
    std::string value = "untouched";
    EXPECT_TRUE(Utils::QueryValue(c.name, child, value)) << c.name;
    EXPECT_EQ(value, c.expected) << c.name;
  }
  // Six entries: GetProductVersion logs its own name plus a QueryValue entry, and the loop's four
  // QueryValue calls add one each.
  EXPECT_EQ(log_.Messages(),
            (std::vector<std::string>{"INFO:Utils::GetProductVersion", "INFO:Utils::QueryValue",
                                      "INFO:Utils::QueryValue", "INFO:Utils::QueryValue",
                                      "INFO:Utils::QueryValue", "INFO:Utils::QueryValue"}));
}

// Reads the raw section with a size limit of kMaxSize and parses it directly, which checks what
// the build wrote rather than what the lookup returns.
TEST_F(VersionInfoTest, TheBuildWritesTheNumericVersionsAndOneTranslation) {
  std::string bytes;
  ASSERT_TRUE(Utils::ReadElfSection(testing_support::TestChildPath(), ".velkora_version",
                                    Utils::version_block::kMaxSize, bytes));
  Utils::version_block::Block block;
  ASSERT_TRUE(Utils::version_block::Parse(bytes, block));
  // VELKORA_TEST_CHILD_FILE_VERSION "1.2.3.4", VELKORA_TEST_CHILD_PRODUCT_VERSION "9.8.7.6".
  EXPECT_EQ(std::vector<uint16_t>(block.fileVersion, block.fileVersion + 4),
            (std::vector<uint16_t>{1, 2, 3, 4}));
  EXPECT_EQ(std::vector<uint16_t>(block.productVersion, block.productVersion + 4),
            (std::vector<uint16_t>{9, 8, 7, 6}));
  // The build writes exactly one translation, and its table key matches the translation
  // 0x0804/1200.
  ASSERT_EQ(block.translations.size(), 1u);
  EXPECT_EQ(block.translations[0].locale, 0x0804);
  EXPECT_EQ(block.translations[0].codePage, 1200);
  ASSERT_EQ(block.tables.size(), 1u);
  EXPECT_EQ(block.tables[0].key, "080404b0");
}

// All four class and byte-order combinations embed the same block bytes; only the ELF headers
// around them change.
TEST_F(VersionInfoTest, ReadsBothClassesInBothByteOrders) {
  for (bool is64 : {false, true}) {
    for (bool big : {false, true}) {
      const std::string path =
          Save(ElfImage(is64, big, SectionsWith(EncodeVersionBlock(ChineseBlock()))));
      std::string value;
      EXPECT_TRUE(Utils::GetProductVersion(path, value)) << is64 << big;
      EXPECT_EQ(value, "23.2.0.13") << is64 << big;
      EXPECT_TRUE(Utils::QueryValue("FileDescription", path, value));
      EXPECT_EQ(value, "Velkora浏览器安装程序");
    }
  }
}

// Three tables exist, and the first translation alone picks which one is read; the order of the
// translations decides.
TEST_F(VersionInfoTest, UsesTheTableOfTheFirstTranslation) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint16_t, uint16_t>> translations;
    std::string expected;
  };
  VersionBlockSpec spec;
  spec.tables = {{"040904e4", {{"ProductVersion", "english"}}},
                 {"080404b0", {{"ProductVersion", "chinese"}}},
                 {"00010002", {{"ProductVersion", "leading zeros"}}}};
  // {1, 2} pads to "0001" and "0002", giving "00010002". 0x0411/932 would need "041103a4" (932 is
  // 0x03a4), and no table has that key, so the call is true but the output is untouched.
  const Case cases[] = {
      {"0x0804/1200 gives 080404b0", {{0x0804, 1200}, {0x0409, 1252}}, "chinese"},
      {"0x0409/1252 gives 040904e4", {{0x0409, 1252}, {0x0804, 1200}}, "english"},
      {"eight digits with leading zeros", {{1, 2}}, "leading zeros"},
      {"no table for the translation", {{0x0411, 932}}, "untouched"},
  };
  for (const Case& c : cases) {
    // The same spec is reused, and only its translations change from case to case.
    spec.translations = c.translations;
    const std::string path = Save(ElfImage(true, false, SectionsWith(EncodeVersionBlock(spec))));
    std::string value = "untouched";
    EXPECT_TRUE(Utils::GetProductVersion(path, value)) << c.name;
    EXPECT_EQ(value, c.expected) << c.name;
  }
}

// Each case must give false and leave the output as "untouched", whether the file, the section,
// the translations, the name or the path is missing.
TEST_F(VersionInfoTest, FalseWithoutABlockOrWithoutATranslationTable) {
  VersionBlockSpec noTranslations = ChineseBlock();
  noTranslations.translations.clear();
  const std::string elfWithoutBlock =
      Save(ElfImage(true, false, {{".text", "code"}, {".data", "data"}}));
  const std::string elfWithoutTranslations =
      Save(ElfImage(true, false, SectionsWith(EncodeVersionBlock(noTranslations))));
  const std::string textFile = dir_.Join("text.txt");
  testing_support::WriteFile(textFile, "ProductVersion 23.2.0.13\n");
  const std::string emptyFile = dir_.Join("empty");
  testing_support::WriteFile(emptyFile, "");
  const std::string valid =
      Save(ElfImage(true, false, SectionsWith(EncodeVersionBlock(ChineseBlock()))));

  struct Case {
    const char* what;
    std::string name, path;
  };
  const Case cases[] = {
      {"ELF without the section", "ProductVersion", elfWithoutBlock},
      {"block without translations", "ProductVersion", elfWithoutTranslations},
      {"not an ELF file", "ProductVersion", textFile},
      {"empty file", "ProductVersion", emptyFile},
      {"missing file", "ProductVersion", dir_.Join("missing")},
      {"a folder", "ProductVersion", dir_.path()},
      {"empty name", "", valid},
      {"empty path", "ProductVersion", ""},
  };
  for (const Case& c : cases) {
    std::string value = "untouched";
    EXPECT_FALSE(Utils::QueryValue(c.name, c.path, value)) << c.what;
    EXPECT_EQ(value, "untouched") << c.what;
  }
  // A file without a block, or an unusable path, is logged as no error at all.
  EXPECT_FALSE(log_.Contains("ERROR:"));  // a missing block is no error
}

// Corrupt and hostile files: every one gives false, never a crash or a read past the data.
TEST_F(VersionInfoTest, RejectsCorruptFiles) {
  // corrupt edits a valid image in place; is64 chooses the class, so field widths differ between
  // cases (8 bytes for 64-bit, 4 or 2 for 32-bit).
  struct Case {
    const char* what;
    bool is64;
    // Changes the valid image; `version` is the version section's index.
    void (*corrupt)(ElfImage& image, size_t version);
  };
  const Case cases[] = {
      {"section table past the end", true,
       [](ElfImage& e, size_t) { e.Put(e.fields().shoff, e.bytes().size() + 8, 8); }},
      {"section table offset overflows", true,
       [](ElfImage& e, size_t) { e.Put(e.fields().shoff, 0xfffffffffffffff0ull, 8); }},
      {"section count runs past the end", false,
       [](ElfImage& e, size_t) { e.Put(e.fields().shnum, 0xfff0, 2); }},
      {"entry size smaller than a section header", true,
       [](ElfImage& e, size_t) { e.Put(e.fields().shentsize, 1, 2); }},
      {"name table index out of range", true,
       [](ElfImage& e, size_t) { e.Put(e.fields().shstrndx, 200, 2); }},
      {"name table past the end", true,
       [](ElfImage& e, size_t) {
         // Moves the name table's content offset far beyond the file, so the reader cannot find
         // section names.
         e.Put(e.SectionHeaderAt(e.NamesIndex()) + e.fields().offset, 1u << 30, 8);
       }},
      {"name table of huge size", false,
       [](ElfImage& e, size_t) {
         // A 32-bit image, so the size field is 4 bytes wide.
         e.Put(e.SectionHeaderAt(e.NamesIndex()) + e.fields().size, 0xffffffff, 4);
       }},
      {"name offset past the name table", true,
       [](ElfImage& e, size_t v) { e.Put(e.SectionHeaderAt(v) + e.fields().name, 1u << 31, 4); }},
      {"name without its terminator", true,
       [](ElfImage& e, size_t) {
         // Cut the name table just before the last name's terminator, leaving ".shstrtab" open;
         // then point the version section's name there.
         const size_t header = e.SectionHeaderAt(e.NamesIndex());
         // The table is cut at ".shstrtab", and nameAt is measured from the table's start, so it
         // is the offset inside the table.
         std::string& b = e.bytes();
         const size_t tableAt = e.ContentAt(e.NamesIndex());
         const std::string table = b.substr(tableAt, b.find(".shstrtab", tableAt) - tableAt);
         const size_t nameAt = table.find(".velkora_version");
         // ".velkora_version" has 16 characters, so a size of nameAt + 16 ends the table on the
         // name's last letter, just before its terminator.
         e.Put(header + e.fields().size, nameAt + 16, 8);  // ends right after the name's letters
       }},
      {"only a longer name matches the prefix", true,
       [](ElfImage& e, size_t) {
         std::string& b = e.bytes();
         // Overwrites the terminator after the name, so the section's name becomes a longer string
         // that merely starts with ".velkora_version".
         b[b.find(".velkora_version", e.ContentAt(e.NamesIndex())) + 16] = 'X';
       }},
      {"version section past the end", true,
       [](ElfImage& e, size_t v) {
         // An offset this close to 2^64 makes offset plus size wrap around.
         e.Put(e.SectionHeaderAt(v) + e.fields().offset, 0xfffffffffffffffcull, 8);
       }},
      {"version section of huge size", true,
       [](ElfImage& e, size_t v) {
         e.Put(e.SectionHeaderAt(v) + e.fields().size, 0xffffffffffffffffull, 8);
       }},
      {"version section beyond the end by one byte", false,
       [](ElfImage& e, size_t v) {
         // Worked example: in a file of N bytes, offset N-10 with size 11 ends at byte N, which is
         // one byte past the last one.
         e.Put(e.SectionHeaderAt(v) + e.fields().offset, e.bytes().size() - 10, 4);
         e.Put(e.SectionHeaderAt(v) + e.fields().size, 11, 4);
       }},
      {"version section without bytes (NOBITS)", true,
       [](ElfImage& e, size_t v) { e.Put(e.SectionHeaderAt(v) + e.fields().type, 8, 4); }},
      {"block size larger than the section", true,
       [](ElfImage& e, size_t v) { e.bytes()[e.ContentAt(v) + 9] = 0x7f; }},
      {"block size smaller than its fields", true,
       [](ElfImage& e, size_t v) { e.bytes()[e.ContentAt(v) + 8] = 30; }},
      {"wrong magic", true, [](ElfImage& e, size_t v) { e.bytes()[e.ContentAt(v) + 7] = '2'; }},
      {"translation count past the block", true,
       [](ElfImage& e, size_t v) {
         // Sets both bytes of the translation count, at offsets 28 and 29, to 0xff, claiming more
         // entries than the block holds.
         e.bytes()[e.ContentAt(v) + 28] = '\xff';
         e.bytes()[e.ContentAt(v) + 29] = '\xff';
       }},
      {"text length past the block", true,
       [](ElfImage& e, size_t v) {
         e.bytes()[e.ContentAt(v) + 36] = '\xff';  // length of the first table's key
       }},
      {"ELF class unknown", true, [](ElfImage& e, size_t) { e.bytes()[4] = 3; }},
      {"byte order unknown", true, [](ElfImage& e, size_t) { e.bytes()[5] = 0; }},
  };
  // Encoded once and copied into a fresh image for each case.
  const std::string block = EncodeVersionBlock(ChineseBlock());
  for (const Case& c : cases) {
    ElfImage image(c.is64, false, SectionsWith(block));
    c.corrupt(image, 2);
    std::string value = "untouched";
    EXPECT_FALSE(Utils::GetProductVersion(Save(image), value)) << c.what;
    EXPECT_EQ(value, "untouched") << c.what;
  }
}

// A big-endian 32-bit image. The first call proves the whole file reads correctly before it is
// cut.
TEST_F(VersionInfoTest, TruncatedFilesGiveFalse) {
  const ElfImage image(false, true, SectionsWith(EncodeVersionBlock(ChineseBlock())));
  const std::string whole = image.bytes();
  std::string value;
  ASSERT_TRUE(Utils::GetProductVersion(Save(image), value));
  // The section headers are at the end: every shorter file loses them.
  for (size_t length = 0; length < whole.size(); length += 7) {
    // The same path is overwritten each round.
    const std::string path = dir_.Join("cut");
    testing_support::WriteFile(path, whole.substr(0, length));
    value = "untouched";
    EXPECT_FALSE(Utils::GetProductVersion(path, value)) << length;
    EXPECT_EQ(value, "untouched");
  }
}

// ChineseBlock plus 60000 and 10000 bytes of padding strings puts the block over its size limit,
// so the whole block is refused even though ProductVersion is present.
TEST_F(VersionInfoTest, BlocksOver64KiBAreRefused) {
  VersionBlockSpec spec = ChineseBlock();
  spec.tables[0].strings.emplace_back("Padding", std::string(60000, 'p'));
  spec.tables[0].strings.emplace_back("Padding2", std::string(10000, 'p'));
  const std::string path = Save(ElfImage(true, false, SectionsWith(EncodeVersionBlock(spec))));
  std::string value = "untouched";
  EXPECT_FALSE(Utils::GetProductVersion(path, value));
  EXPECT_EQ(value, "untouched");
}

// The three log entries show that GetSelfVersion goes through GetProductVersion and then
// QueryValue, and the empty result comes from that chain.
TEST(SelfVersion, EmptyWhenTheProgramCarriesNoBlock) {
  testing_support::LogCapture log;
  // This test program carries no block (the probe program's copies cover the other case).
  EXPECT_EQ(Utils::GetSelfVersion(), "");
  EXPECT_EQ(log.Messages(),
            (std::vector<std::string>{"INFO:Utils::GetSelfVersion", "INFO:Utils::GetProductVersion",
                                      "INFO:Utils::QueryValue"}));
}

}  // namespace
