/*
 * Tests RegistryKey, a registry-style key kept in a text store file, by writing values through one
 * key object, reading the raw file and reading the values back through another key. Each test gets
 * a fresh private home from the fixture, so RegistryStorePath() at first names a store that does
 * not exist yet. Create makes the key and writes it to the file. Open finds an existing key, and
 * its access mode decides whether reads or writes are allowed. The tests cover round trips of
 * awkward text, access and case rules, cutting text to a byte buffer, refusing damaged or
 * non-regular stores, and several forked processes writing and reading one store at once.
 */
#include "utils/system/registry_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/private_homes.h"
#include "support/temp_dir.h"
#include "utils/system/registry_store_format.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;
using Utils::RegistryAccess;
using Utils::RegistryKey;

// Key path used by most tests; the store writes it as a bracketed section header, which the first
// test looks for in the raw file.
const char kKey[] = "HKEY_CURRENT_USER\\Software\\Velkora";

class RegistryStoreTest : public ::testing::Test {
 protected:
  // Every test starts from no store at all, of its own.
  testing_support::ScopedPrivateHomes homes_;
  // Collects log output so tests can check the messages logged about damaged or non-regular
  // stores.
  testing_support::LogCapture log_;
};

// Each case's text holds characters that a plain line-based format could misread: section
// brackets, quote-equals pairs, backslashes, CR/LF, a NUL byte and multi-byte UTF-8. The test
// passes only if the store escapes them and gives back the exact bytes.
TEST_F(RegistryStoreTest, ValuesRoundTripThroughTheFile) {
  struct Case {
    const char* name;
    std::string text;
  };
  // The last case puts the awkward characters in the value name instead of the text.
  const std::vector<Case> cases = {
      {"empty", ""},
      {"plain", "120.0.6099.5"},
      {"newlines", "line one\nline two\r\n"},
      {"looks like a section", "]\n[HKEY_CURRENT_USER\\Other]\n"},
      {"looks like a value", "\"x\"=dword:00000001"},
      {"equals and quotes", "a=b \"c\" = 'd'"},
      {"backslashes", "C:\\path\\\\share\\"},
      {"control bytes", std::string("tab\there, bell\a, nul") + std::string(1, '\0') + "end"},
      {"utf-8", "安装程序遇到错误 ✓ 😀"},
      {"name with = and ]", "value"},
  };
  {
    // The writing key lives in its own block, so it is gone before the file is read, and every
    // value read later comes from the file.
    RegistryKey key;
    ASSERT_EQ(key.Create(kKey), Utils::REG_RESULT_OK);
    for (const Case& c : cases) ASSERT_EQ(key.SetString(c.name, c.text), 0) << c.name;
    ASSERT_EQ(key.SetDword("zero", 0), 0);
    ASSERT_EQ(key.SetDword("max", 0xFFFFFFFFu), 0);
  }
  const std::string file = ReadFile(Utils::RegistryStorePath());
  // The leading newline shows the section header starts its own line and is not the first line of
  // the file.
  EXPECT_NE(file.find("\n[HKEY_CURRENT_USER\\Software\\Velkora]\n"), std::string::npos) << file;

  RegistryKey key;
  ASSERT_EQ(key.Open(kKey, RegistryAccess::kRead), 0);
  for (const Case& c : cases) {
    // Seeded with other text so the "empty" case proves QueryString really writes an empty result.
    std::string text = "untouched";
    EXPECT_EQ(key.QueryString(c.name, text), 0) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
  // Seeded with 7 so reading "zero" must actually store 0.
  uint32_t number = 7;
  EXPECT_EQ(key.QueryDword("zero", number), 0);
  EXPECT_EQ(number, 0u);
  EXPECT_EQ(key.QueryDword("max", number), 0);
  EXPECT_EQ(number, 0xFFFFFFFFu);
}

TEST_F(RegistryStoreTest, OpenFailsWithoutTheKeyAndAccessIsEnforced) {
  RegistryKey key;
  EXPECT_EQ(key.Open(kKey, RegistryAccess::kRead), Utils::REG_RESULT_NOT_FOUND);  // no store
  {
    // Creating another key makes the store file exist, so the next Open fails because this key is
    // absent, not because the file is.
    RegistryKey other;
    ASSERT_EQ(other.Create("HKEY_CURRENT_USER\\Software\\Other"), 0);
  }
  // A failed Open leaves the key closed, so a later write reports an invalid handle rather than a
  // missing key.
  EXPECT_EQ(key.Open(kKey, RegistryAccess::kSetValue), Utils::REG_RESULT_NOT_FOUND);
  EXPECT_FALSE(key.IsOpen());
  EXPECT_EQ(key.SetString("pv", "1"), Utils::REG_RESULT_INVALID_HANDLE);
  // A path with an empty segment (two backslashes in a row) is rejected as an invalid parameter.
  EXPECT_EQ(key.Open("HKEY_CURRENT_USER\\\\Software", RegistryAccess::kRead),
            Utils::REG_RESULT_INVALID_PARAMETER);

  {
    RegistryKey created;
    ASSERT_EQ(created.Create(kKey), 0);
    ASSERT_EQ(created.SetString("pv", "1.0.0.0"), 0);
  }
  // Key paths and value names ignore ASCII case, as on Windows.
  RegistryKey setter;
  ASSERT_EQ(setter.Open("hkey_current_user\\SOFTWARE\\velkora", RegistryAccess::kSetValue), 0);
  std::string text;
  // With kSetValue access only, writes go through but reads are denied.
  EXPECT_EQ(setter.QueryString("pv", text), Utils::REG_RESULT_ACCESS_DENIED);
  // "PV" matches the existing "pv" and updates it in place under its first spelling; the final
  // check shows no "PV" entry reaches the file.
  EXPECT_EQ(setter.SetString("PV", "0.0.0.0"), 0);

  RegistryKey reader;
  ASSERT_EQ(reader.Open(kKey, RegistryAccess::kRead), 0);
  // kRead is the reverse: reads succeed, and a write is denied without changing the value.
  EXPECT_EQ(reader.SetString("pv", "9"), Utils::REG_RESULT_ACCESS_DENIED);
  EXPECT_EQ(reader.QueryString("pv", text), 0);
  EXPECT_EQ(text, "0.0.0.0");
  uint32_t number = 0;
  // A dword read from a string value gives a type error, which differs from not found.
  EXPECT_EQ(reader.QueryDword("pv", number), Utils::REG_RESULT_WRONG_TYPE);
  EXPECT_EQ(reader.QueryDword("InstallerResult", number), Utils::REG_RESULT_NOT_FOUND);
  EXPECT_EQ(ReadFile(Utils::RegistryStorePath()).find("\"PV\""), std::string::npos);
}

// A write checks the current file, not the state at Create: once the file is replaced by one
// without the section, SetString reports KEY_DELETED, and the section is not written back.
TEST_F(RegistryStoreTest, WritesToAKeyRemovedAfterOpeningFail) {
  RegistryKey key;
  ASSERT_EQ(key.Create(kKey), 0);
  WriteFile(Utils::RegistryStorePath(), "[HKEY_CURRENT_USER\\Software\\Other]\n");
  EXPECT_EQ(key.SetString("pv", "1"), Utils::REG_RESULT_KEY_DELETED);
  EXPECT_EQ(ReadFile(Utils::RegistryStorePath()), "[HKEY_CURRENT_USER\\Software\\Other]\n");
}

// By default QueryString returns at most 1023 bytes and never splits a UTF-8 sequence, so a
// character that would cross the limit is dropped whole.
TEST_F(RegistryStoreTest, LongStringsAreCutAtACharacterBoundaryWithinTheBuffer) {
  const std::string chinese = "中";  // 3 bytes
  const std::string emoji = "😀";     // 4 bytes
  struct Case {
    const char* label;
    std::string stored;
    std::string expected;
  };
  // Worked example: 1020 'a' plus a 3-byte character is exactly 1023 bytes, so only the trailing
  // 'z' is cut; 1022 'a' plus that character would need 1025 bytes, so the character goes and 1022
  // bytes remain.
  const std::vector<Case> cases = {
      {"fits exactly", std::string(1023, 'a'), std::string(1023, 'a')},
      {"one byte over", std::string(1024, 'a'), std::string(1023, 'a')},
      {"ascii far over", std::string(5000, 'b'), std::string(1023, 'b')},
      {"3-byte char straddles", std::string(1022, 'a') + chinese, std::string(1022, 'a')},
      {"3-byte char ends at 1023", std::string(1020, 'a') + chinese + "z",
       std::string(1020, 'a') + chinese},
      {"4-byte char straddles", std::string(1021, 'a') + emoji, std::string(1021, 'a')},
      {"all chinese",
       [&] {
         std::string s;
         for (int i = 0; i < 400; ++i) s += chinese;
         return s;
       }(),
       [&] {
         // 400 characters are 1200 bytes; 341 whole characters (1023 bytes) fit, and the 342nd
         // would need 1026.
         std::string s;
         for (int i = 0; i < 341; ++i) s += chinese;  // 1023 bytes
         return s;
       }()},
  };
  RegistryKey key;
  ASSERT_EQ(key.Create(kKey), 0);
  for (const Case& c : cases) {
    // Every case reuses one value name, so each SetString replaces the previous text.
    ASSERT_EQ(key.SetString("InstallerResultUIString", c.stored), 0);
    std::string read;
    ASSERT_EQ(key.QueryString("InstallerResultUIString", read), 0) << c.label;
    EXPECT_LE(read.size(), 1023u) << c.label;
    EXPECT_EQ(read, c.expected) << c.label;
  }
  // A smaller buffer cuts the same way.
  ASSERT_EQ(key.SetString("s", "ab" + chinese), 0);
  std::string read;
  // A buffer of 5 leaves room for 4 bytes: "ab" plus the 3-byte character would need 5, so the
  // character is dropped.
  ASSERT_EQ(key.QueryString("s", read, 5), 0);
  EXPECT_EQ(read, "ab");
}

// Each damaged file must read as if the key were absent, make Create fail with STORE_DAMAGED and
// leave the key closed, and stay byte for byte as written. The two log lines show both the read
// path and the write path reported the damage.
TEST_F(RegistryStoreTest, ADamagedStoreReadsAsNoKeyAndIsNeverOverwritten) {
  const std::string header = "[HKEY_CURRENT_USER\\Software\\Velkora]\n";
  // Each entry breaks one rule of the store format: a value before any section, an unterminated
  // string, a file cut mid-value, a one-digit dword, an unknown escape, trailing text, an unclosed
  // header, a repeated section, a value repeated under another case, and a few arbitrary bytes.
  const std::vector<std::pair<const char*, std::string>> damaged = {
      {"value outside a section", "\"pv\"=\"1\"\n" + header},
      {"unclosed quote", header + "\"pv\"=\"1.0\n"},
      {"cut in the middle of a value", header + "\"InstallerResultUIString\"=\"half"},
      {"bad number", header + "\"InstallerResult\"=dword:1\n"},
      {"unknown escape", header + "\"pv\"=\"a\\qb\"\n"},
      {"text after the value", header + "\"pv\"=\"1\" junk\n"},
      {"unclosed section", "[HKEY_CURRENT_USER\\Software\\Velkora\n"},
      {"key twice", header + header},
      {"value twice", header + "\"pv\"=\"1\"\n\"PV\"=\"2\"\n"},
      {"binary garbage", std::string("\x7f"
                                     "ELF\x02\x01\x01",
                                     7)},
  };
  // No key has been created in this home yet, so the store's folder is made by hand before files
  // are written into it.
  std::filesystem::create_directories(
      std::filesystem::path(Utils::RegistryStorePath()).parent_path());
  for (const auto& [label, content] : damaged) {
    SCOPED_TRACE(label);
    WriteFile(Utils::RegistryStorePath(), content);
    RegistryKey key;
    EXPECT_EQ(key.Open(kKey, RegistryAccess::kRead), Utils::REG_RESULT_NOT_FOUND);
    EXPECT_EQ(key.Create(kKey), Utils::REG_RESULT_STORE_DAMAGED);
    EXPECT_FALSE(key.IsOpen());
    EXPECT_EQ(ReadFile(Utils::RegistryStorePath()), content);
  }
  EXPECT_TRUE(log_.Contains("The registry store is damaged:"));
  EXPECT_TRUE(log_.Contains("Refusing to overwrite the damaged registry store:"));
}

// A FIFO at the store path could block a plain open. The checks run in a forked child, and the
// parent reads its exit status: death by a signal means the open blocked, and exit 1 means wrong
// result codes.
TEST_F(RegistryStoreTest, AFifoInPlaceOfTheStoreIsRefusedAtOnceInsteadOfBlocking) {
  const std::string store = Utils::RegistryStorePath();
  std::filesystem::create_directories(std::filesystem::path(store).parent_path());
  ASSERT_EQ(mkfifo(store.c_str(), 0600), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(20);  // a blocking open ends the child with SIGALRM instead of hanging the test
    RegistryKey key;
    const bool ok = key.Open(kKey, RegistryAccess::kRead) == Utils::REG_RESULT_NOT_FOUND &&
                    key.Create(kKey) == Utils::REG_RESULT_STORE_DAMAGED && !key.IsOpen();
    // _exit skips exit handlers and destructors in the child, leaving the verdict and the cleanup
    // to the parent.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(log_.Contains("The registry store is not a regular file of a sane size:" + store));
  struct stat info {};
  // lstat looks at the path itself, so this shows the store neither replaced nor removed the FIFO.
  ASSERT_EQ(lstat(store.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "left as it was";
}

// Damage that appears after Create is still caught: both a write and a read on the already open
// key report STORE_DAMAGED, and neither rewrites the cut file.
TEST_F(RegistryStoreTest, AKeyOpenedBeforeTheStoreIsDamagedRefusesToWrite) {
  RegistryKey key;
  ASSERT_EQ(key.Create(kKey), 0);
  ASSERT_EQ(key.SetString("pv", "1.2.3.4"), 0);
  std::string content = ReadFile(Utils::RegistryStorePath());
  // Dropping the last four bytes leaves the file's final line incomplete.
  content.resize(content.size() - 4);  // a cut file
  WriteFile(Utils::RegistryStorePath(), content);
  EXPECT_EQ(key.SetDword("InstallerResult", 1), Utils::REG_RESULT_STORE_DAMAGED);
  std::string text;
  EXPECT_EQ(key.QueryString("pv", text), Utils::REG_RESULT_STORE_DAMAGED);
  EXPECT_EQ(ReadFile(Utils::RegistryStorePath()), content);
}

// Several processes write at once, each its own values and one value they share, while another
// process keeps reading: no write is lost, and no read ever meets a half-written store.
TEST_F(RegistryStoreTest, ConcurrentWritersLoseNothingAndReadersSeeWholeFiles) {
  {
    // The key exists before any child starts, so every writer's Open with kSetValue can succeed
    // from the first round.
    RegistryKey key;
    ASSERT_EQ(key.Create(kKey), 0);
  }
  constexpr int kWriters = 4;
  constexpr int kWrites = 40;
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    // Each writer reopens the key every round and counts failures; its exit status carries the
    // verdict to the parent.
    if (pid == 0) {
      int failures = 0;
      for (int i = 0; i < kWrites; ++i) {
        RegistryKey key;
        if (key.Open(kKey, RegistryAccess::kSetValue) != 0) {
          ++failures;
          continue;
        }
        // Names such as w2_17 are unique per writer and round, so a lost update shows up as a
        // missing name; the value w*1000+i (2017 here) also shows no value was swapped with
        // another's.
        const std::string own = "w" + std::to_string(w) + "_" + std::to_string(i);
        if (key.SetDword(own, static_cast<uint32_t>(w * 1000 + i)) != 0) ++failures;
        // Every writer overwrites "shared", so its final text is whichever write landed last.
        if (key.SetString("shared", own) != 0) ++failures;
      }
      _exit(failures == 0 ? 0 : 1);
    }
    writers.push_back(pid);
  }
  const pid_t reader = fork();
  ASSERT_GE(reader, 0);
  if (reader == 0) {
    int failures = 0;
    for (int i = 0; i < 300; ++i) {
      RegistryKey key;
      uint32_t unused = 0;
      if (key.Open(kKey, RegistryAccess::kRead) != 0) ++failures;
      // The value may not exist yet; any other answer means the read met a broken file.
      const int32_t result = key.QueryDword("w0_0", unused);
      if (result != 0 && result != Utils::REG_RESULT_NOT_FOUND) ++failures;
    }
    _exit(failures == 0 ? 0 : 1);
  }
  // Writers are reaped first, each expected to exit normally with status 0.
  for (const pid_t pid : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(reader, &status, 0), reader);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a reader met a broken store";

  RegistryKey key;
  ASSERT_EQ(key.Open(kKey, RegistryAccess::kRead), 0);
  for (int w = 0; w < kWriters; ++w) {
    for (int i = 0; i < kWrites; ++i) {
      uint32_t value = 0;
      const std::string own = "w" + std::to_string(w) + "_" + std::to_string(i);
      ASSERT_EQ(key.QueryDword(own, value), 0) << own << " was lost";
      EXPECT_EQ(value, static_cast<uint32_t>(w * 1000 + i));
    }
  }
  // Each writer's last write to "shared" is its round 39 (kWrites - 1), so whichever writer
  // finished last, the text after the underscore must be "_39".
  std::string shared;
  ASSERT_EQ(key.QueryString("shared", shared), 0);
  // The last write overall is the last write of one of the writers.
  EXPECT_EQ(shared.substr(shared.find('_')), "_" + std::to_string(kWrites - 1)) << shared;
  // Nothing but the store and its lock is left in the folder (no temporary file).
  const std::filesystem::path folder =
      std::filesystem::path(Utils::RegistryStorePath()).parent_path();
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // Sorted because directory_iterator lists entries in no fixed order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"store.lock", "store.reg"}));
}

}  // namespace
