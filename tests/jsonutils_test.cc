/*
 * Tests the JSON helpers in Utils: error-code naming, parsing by the reader's default rules,
 * one-line stringifying and whole-file reading. Each test checks the result code and also the
 * exact log entries a call leaves, read back through a LogCapture as "LEVEL:text" messages. The
 * helpers are tested as a chain. JsonReadFile must log its own entry and then hand the text to
 * JsonParse. When parsing fails, the error name must reach the log through JsonErrorToStringA, so
 * the file tests also expect the messages of the functions below them.
 */
#include "utils/json/jsonutils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "utils/string/stringconversion.h"

namespace {

using testing_support::LogCapture;
using testing_support::ScopedTempDir;
using testing_support::WriteFile;

// compare clamps the compared length to what text holds, so a prefix longer than text compares
// unequal instead of throwing: "ab" against "abc" compares "ab" with "abc" and gives false.
bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The size check must come first, because text.size() - suffix.size() is unsigned and would wrap
// to a huge position, which makes compare throw out_of_range.
bool EndsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

TEST(JsonErrorToString, EveryValueHasItsOwnName) {
  // Codes 0 to 5 each map to their own name; any value outside that range falls back to the same
  // name as code 1.
  const std::pair<int, const char*> cases[] = {
      {0, "JSON_OK"},
      {1, "JSON_ERROR_UNKNOWN"},
      {2, "JSON_ERROR_PARSE"},
      {3, "JSON_ERROR_FILE_OPEN"},
      {4, "JSON_ERROR_FILE_READ"},
      {5, "JSON_ERROR_FILE_WRITE"},
      // Outside the enumeration.
      {-1, "JSON_ERROR_UNKNOWN"},
      {6, "JSON_ERROR_UNKNOWN"},
  };
  for (const auto& [code, name] : cases) {
    EXPECT_EQ(Utils::JsonErrorToStringA(code), name) << code;
  }
}

// Each text uses something the reader's default settings allow: text after the first complete
// value, comments, a trailing comma, or a leading UTF-8 byte-order mark. The expected values show
// that the extra text is dropped and the comments leave no trace.
TEST(JsonParse, AcceptsWhatTheDefaultReaderAccepts) {
  struct Case {
    const char* name;
    std::string text;
    Json::Value expected;
  };
  Json::Value object;
  object["code"] = 0;
  object["msg"] = "ok";
  Json::Value array(Json::arrayValue);
  array.append(1);
  array.append(2);
  // Wraps null in 500 arrays, each around the previous one, so nested equals the parse of 500 '['
  // + "null" + 500 ']'. That depth stays below the 1001 that the limit test uses.
  Json::Value nested = Json::nullValue;
  for (int i = 0; i < 500; ++i) {
    Json::Value outer(Json::arrayValue);
    outer.append(nested);
    nested = outer;
  }
  const Case cases[] = {
      {"object followed by more text", R"({"code":0,"msg":"ok"} trailing {"x":1})", object},
      {"comments", "// header\n{\"code\":0, /* inline */ \"msg\":\"ok\"}", object},
      {"trailing comma", "[1,2,]", array},
      {"byte-order mark", "\xEF\xBB\xBF{\"code\":0,\"msg\":\"ok\"}", object},
      {"nesting within the limit", std::string(500, '[') + "null" + std::string(500, ']'), nested},
  };
  for (const Case& c : cases) {
    Json::Value out;
    EXPECT_EQ(Utils::JsonParse(c.text, out), JSON_OK) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

TEST(JsonParse, RejectsWhatTheReaderRejects) {
  // The NUL case is built with an explicit length of 7, so the zero byte stays inside the text
  // instead of ending the literal at "{\"a\":".
  const std::pair<const char*, std::string> cases[] = {
      {"empty text", ""},
      {"only blanks", " \n\t "},
      {"truncated object", R"({"code":0,)"},
      {"single quotes", "{'code':0}"},
      {"bare word", "hello"},
      {"NUL inside the text", std::string("{\"a\":\0}", 7)},
  };
  for (const auto& [name, text] : cases) {
    Json::Value out;
    EXPECT_EQ(Utils::JsonParse(text, out), JSON_ERROR_PARSE) << name;
  }
}

// Depth 1001 is just past the limit and 100000 is far past it. Both texts are only opening
// brackets. The test requires that no exception leaves JsonParse and that the result is
// JSON_ERROR_PARSE.
TEST(JsonParse, NestingBeyondTheReaderLimitIsAParseErrorNotAnException) {
  LogCapture log;
  for (size_t depth : {1001u, 100000u}) {
    const std::string text(depth, '[');
    Json::Value out;
    // Starts at -1, so if the call did throw, code would stay unchanged and the next check would
    // fail too.
    int code = -1;
    EXPECT_NO_THROW(code = Utils::JsonParse(text, out)) << depth;
    EXPECT_EQ(code, JSON_ERROR_PARSE) << depth;
  }
  // The reader's own reason reaches the log.
  EXPECT_TRUE(log.Contains("Exceeded stackLimit")) << log.Content();
}

TEST(JsonParse, LogsEntryThenReaderMessageAndErrno) {
  LogCapture log;
  Json::Value out;
  // errno is set before the call, and the error entry must end with EPERM's text. This shows
  // JsonParse appends the errno current at that moment, not a number produced by parsing.
  errno = EPERM;
  ASSERT_EQ(Utils::JsonParse("", out), JSON_ERROR_PARSE);
  const std::vector<std::string> messages = log.Messages();
  // Exactly two messages are allowed: the entry line, then the reader's own message.
  ASSERT_EQ(messages.size(), 2u) << log.Content();
  EXPECT_EQ(messages[0], "INFO:Utils::JsonParse");
  EXPECT_TRUE(StartsWith(messages[1], "ERROR:* Line 1, Column 1")) << messages[1];
  EXPECT_TRUE(EndsWith(messages[1], "\n" + SystemErrorToString(EPERM))) << messages[1];
  // The entry's location part holds the source file's base name, the scope and an opening
  // parenthesis before the line number.
  EXPECT_TRUE(log.Content().find("jsonutils.cc-Utils::JsonParse-(") != std::string::npos)
      << log.Content();
}

TEST(JsonStringify, OneLineSortedMembersNoTrailingLineBreak) {
  Json::Value report;
  report["type"] = 1;
  report["uuid"] = "0123456789ABCDEF0123456789ABCDEF";
  report["exeName"] = "VelkoraSetup";
  report["downloadVersionTime"] = 20;
  report["doWorkTotalTime"] = 30;
  report["Zeta"] = true;
  report["list"].append("a");
  report["list"].append(Json::Value());
  report["list"].append(Json::Value(Json::objectValue));
  // out starts with unrelated text to show that JsonStringify replaces the string rather than
  // appending to it.
  std::string out = "previous content";
  ASSERT_EQ(Utils::JsonStringify(report, out), JSON_OK);
  // Members come out in byte order of their keys, so the uppercase "Zeta" sorts before every
  // lowercase key. Nulls and empty objects inside arrays stay as null and {}, and no line break
  // follows the closing brace.
  EXPECT_EQ(out, R"({"Zeta":true,"doWorkTotalTime":30,"downloadVersionTime":20,)"
                 R"("exeName":"VelkoraSetup","list":["a",null,{}],"type":1,)"
                 R"("uuid":"0123456789ABCDEF0123456789ABCDEF"})");
}

TEST(JsonStringify, StringsAndNumbers) {
  struct Case {
    const char* name;
    Json::Value value;
    std::string expected;
  };
  const Case cases[] = {
      {"Chinese text as \\u escapes", "安装完毕", R"("\u5b89\u88c5\u5b8c\u6bd5")"},
      {"outside the basic plane as a surrogate pair", "\xF0\x9F\x98\x80", R"("\ud83d\ude00")"},
      {"quotes, backslash and control characters", "a\"b\\c\n\x01", R"("a\"b\\c\n\u0001")"},
      {"15 significant digits", 1.0 / 3.0, "0.333333333333333"},
      {"rounded to 15 digits", 0.1 + 0.2, "0.3"},
      {"large value keeps 15 digits", 123456789.123456789, "123456789.123457"},
      {"integral double keeps its point", 3.0, "3.0"},
      {"64-bit integer is exact", Json::Int64(-9223372036854775807LL - 1), "-9223372036854775808"},
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_EQ(Utils::JsonStringify(c.value, out), JSON_OK) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
  }
}

// 0.125 is exactly representable, so 15 digits lose nothing, and the escaped non-ASCII text must
// decode back to the same bytes, making back equal to value.
TEST(JsonStringify, RoundTripsThroughParse) {
  Json::Value value;
  value["os"] = "Debian GNU/Linux 12 (bookworm) 中文";
  value["ins"] = true;
  value["ratio"] = 0.125;
  value["nested"]["list"].append(-7);
  std::string text;
  ASSERT_EQ(Utils::JsonStringify(value, text), JSON_OK);
  Json::Value back;
  ASSERT_EQ(Utils::JsonParse(text, back), JSON_OK) << text;
  EXPECT_EQ(back, value);
}

TEST(JsonLog, EachOperationLogsItsOwnScopeOnEntry) {
  struct Case {
    const char* scope;
    // The cases use captureless lambdas, which convert to plain function pointers, so one table
    // can hold calls with different signatures.
    void (*call)();
  };
  const Case cases[] = {
      {"Utils::JsonErrorToStringA", [] { Utils::JsonErrorToStringA(0); }},
      {"Utils::JsonParse",
       [] {
         Json::Value out;
         Utils::JsonParse("{}", out);
       }},
      {"Utils::JsonStringify",
       [] {
         std::string out;
         Utils::JsonStringify(Json::Value(), out);
       }},
  };
  for (const Case& c : cases) {
    // A fresh capture per case means only the messages of that single call are compared.
    LogCapture log;
    c.call();
    EXPECT_EQ(log.Messages(), std::vector<std::string>{std::string("INFO:") + c.scope}) << c.scope;
  }
  ScopedTempDir dir;
  const std::string file = dir.Join("ok.json");
  WriteFile(file, "{}");
  LogCapture log;
  Json::Value out;
  // Reading a valid file must leave exactly two entries, its own scope then JsonParse's, which
  // shows the text is parsed by JsonParse.
  ASSERT_EQ(Utils::JsonReadFile(file, out), JSON_OK);
  EXPECT_EQ(log.Messages(),
            (std::vector<std::string>{"INFO:Utils::JsonReadFile", "INFO:Utils::JsonParse"}));
}

// Each test gets its own temporary folder and log capture, so paths and messages from one test
// never show up in another.
class JsonReadFileTest : public ::testing::Test {
 protected:
  ScopedTempDir dir_;
  LogCapture log_;
};

TEST_F(JsonReadFileTest, ReadsAndParsesTheWholeFile) {
  const std::string path = dir_.Join("config.json");
  std::string big(200000, 'x');  // larger than one read
  // The file begins with a byte-order mark and a comment line, so file contents go through the
  // same lenient reader rules as JsonParse.
  WriteFile(path, "\xEF\xBB\xBF// identity\n{\"guid\":\"ABC\",\"pad\":\"" + big + "\"}\n");
  Json::Value out;
  ASSERT_EQ(Utils::JsonReadFile(path, out), JSON_OK);
  EXPECT_EQ(out["guid"].asString(), "ABC");
  EXPECT_EQ(out["pad"].asString(), big);
}

// A missing file must fail at open with ENOENT's text and must log nothing from the parser.
TEST_F(JsonReadFileTest, MissingFileIsAnOpenFailure) {
  const std::string path = dir_.Join("absent.json");
  Json::Value out;
  EXPECT_EQ(Utils::JsonReadFile(path, out), JSON_ERROR_FILE_OPEN);
  EXPECT_EQ(log_.Messages(), (std::vector<std::string>{"INFO:Utils::JsonReadFile",
                                                       "ERROR:Failed to open file:" + path + "\n" +
                                                           SystemErrorToString(ENOENT)}));
}

TEST_F(JsonReadFileTest, UnreadableFileIsAnOpenFailure) {
  // A mode of 0 removes every permission, so a non-root open fails with EACCES.
  if (geteuid() == 0) GTEST_SKIP() << "root reads files regardless of their mode";
  const std::string path = dir_.Join("locked.json");
  WriteFile(path, "{}");
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  Json::Value out;
  EXPECT_EQ(Utils::JsonReadFile(path, out), JSON_ERROR_FILE_OPEN);
  EXPECT_TRUE(log_.Contains("Failed to open file:" + path + "\n" + SystemErrorToString(EACCES)));
}

TEST_F(JsonReadFileTest, FolderIsAReadFailure) {
  Json::Value out;
  // A folder can be opened, but reading it fails with EISDIR, which separates JSON_ERROR_FILE_READ
  // from an open failure.
  EXPECT_EQ(Utils::JsonReadFile(dir_.path(), out), JSON_ERROR_FILE_READ);
  EXPECT_EQ(log_.Messages(), (std::vector<std::string>{"INFO:Utils::JsonReadFile",
                                                       "ERROR:Failed to read file:" + dir_.path() +
                                                           "\n" + SystemErrorToString(EISDIR)}));
}

TEST_F(JsonReadFileTest, FifoIsAReadFailureWithoutBlocking) {
  const std::string path = dir_.Join("config.ini");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  // The call runs in a forked child so that an open blocking on the FIFO could only stall the
  // child. The child's exit status is 0 only when the call returns JSON_ERROR_FILE_READ.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    alarm(20);  // a blocking open ends the child with SIGALRM instead of hanging the test
    Json::Value out;
    _exit(Utils::JsonReadFile(path, out) == JSON_ERROR_FILE_READ ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // WTERMSIG shows which signal ended the child, for example the SIGALRM raised when the open
  // blocked.
  EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  // The parent checks the child's entries through the capture set up before the fork. The FIFO is
  // reported as a read failure carrying EINVAL's text.
  EXPECT_EQ(log_.Messages(), (std::vector<std::string>{"INFO:Utils::JsonReadFile",
                                                       "ERROR:Failed to read file:" + path + "\n" +
                                                           SystemErrorToString(EINVAL)}));
}

TEST_F(JsonReadFileTest, EmptyFileReachesTheParserAndIsLoggedTwice) {
  const std::string path = dir_.Join("empty.json");
  WriteFile(path, "");
  Json::Value out;
  // errno is cleared so that no number left over from earlier steps is part of the error entries.
  errno = 0;
  EXPECT_EQ(Utils::JsonReadFile(path, out), JSON_ERROR_PARSE);
  const std::vector<std::string> messages = log_.Messages();
  // Five messages in order: the two entry lines, the reader's message, the naming helper's entry,
  // then the error name followed by a line break and the errno text.
  ASSERT_EQ(messages.size(), 5u) << log_.Content();
  EXPECT_EQ(messages[0], "INFO:Utils::JsonReadFile");
  EXPECT_EQ(messages[1], "INFO:Utils::JsonParse");
  EXPECT_TRUE(StartsWith(messages[2], "ERROR:* Line 1, Column 1")) << messages[2];
  EXPECT_EQ(messages[3], "INFO:Utils::JsonErrorToStringA");
  EXPECT_TRUE(StartsWith(messages[4], "ERROR:JSON_ERROR_PARSE\n")) << messages[4];
  EXPECT_TRUE(log_.Content().find("-Utils::JsonReadFile-(") != std::string::npos);
}

}  // namespace
