/*
 * Checks HMACString, which computes an HMAC under a digest given by name, stores it as upper-case
 * hex in a string and prints a diagnostic line to standard output. Each test goes through
 * CallHmac, which presets the result, captures standard output around the call and returns the
 * success flag, the result and the printed text together. Known vectors give the expected digests.
 * An empty key is checked against a direct computation with EVP_Digest. Each failure path must
 * leave the preset result as it was and print its own message line.
 */
#include "utils/encrypt/hmac.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace {

// Gives HMACString the string's bytes as unsigned char; the pointer is only valid while `text`
// lives and is not changed.
const unsigned char* Bytes(const std::string& text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

// The expected vectors are written in lower case, but HMACString returns upper-case hex, so each
// one is raised before comparing.
std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Reads two hex digits at a time; an odd trailing digit is dropped because the loop needs both i
// and i+1. Example: "0a19" gives the two bytes 0x0a and 0x19.
std::string FromHex(const std::string& hex) {
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  }
  return bytes;
}

// Calls HMACString with standard output captured.
struct Call {
  bool ok = false;
  std::string result;
  // Everything HMACString printed during the call, checked later with IsDiagnosticLine.
  std::string output;
};

// `initial` is stored in the result before the call, so the failure tests can see that HMACString
// left it untouched.
Call CallHmac(const char* digest, const unsigned char* data, int dataLength,
              const unsigned char* key, int keyLength, const std::string& initial = "") {
  Call call;
  call.result = initial;
  // Capture starts before the call, so the diagnostic line lands in `output` and not in the test
  // log.
  testing::internal::CaptureStdout();
  call.ok = HMACString(digest, data, dataLength, key, keyLength, call.result);
  call.output = testing::internal::GetCapturedStdout();
  return call;
}

// Lengths come from size() and not from the first NUL, so data and keys containing NUL bytes are
// passed whole.
Call CallHmac(const char* digest, const std::string& data, const std::string& key) {
  return CallHmac(digest, Bytes(data), static_cast<int>(data.size()), Bytes(key),
                  static_cast<int>(key.size()));
}

// The diagnostic line: source file, line number, function name, then `tail`.
::testing::AssertionResult IsDiagnosticLine(const std::string& output, const std::string& tail) {
  // Every failure shows the whole captured output in brackets.
  auto failure = [&] { return ::testing::AssertionFailure() << "output was [" << output << "]"; };
  const std::string file = "hmac.cc ";
  const size_t lineAt = output.find(file);
  if (lineAt == std::string::npos) return failure();
  // The match must either start the output or follow a '/', so a path ending in /hmac.cc passes
  // and a name such as xhmac.cc does not.
  if (lineAt != 0 && output[lineAt - 1] != '/') return failure();
  size_t at = lineAt + file.size();
  const size_t digits = at;
  while (at < output.size() && std::isdigit(static_cast<unsigned char>(output[at]))) ++at;
  // At least one digit must follow the file name and its space.
  if (at == digits) return failure();
  // What follows the digits must be exactly " HMACString: ", then `tail`, then one newline, with
  // nothing after it.
  if (output.compare(at, std::string::npos, " HMACString: " + tail + "\n") != 0) return failure();
  return ::testing::AssertionSuccess();
}

// Accepts only 0-9 and A-F, so lower-case hex fails; an empty string passes.
bool IsUpperHex(const std::string& text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

TEST(HmacString, Rfc2202Md5Vectors) {
  struct Case {
    std::string key;
    std::string data;
    const char* digest;
  };
  const Case cases[] = {
      {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
      {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
      {std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
      {FromHex("0102030405060708090a0b0c0d0e0f10111213141516171819"), std::string(50, '\xcd'),
       "697eaf0aca3a3aea3a75164746ffaa79"},
      {std::string(16, '\x0c'), "Test With Truncation", "56461ef2342edc00f9bab995690efd4c"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {std::string(80, '\xaa'),
       "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "6f630fad67cda0ee1fb1f562db3aa53e"},
  };
  // Cases are counted from 1, so a failure names the vector it came from.
  int number = 1;
  for (const Case& c : cases) {
    const Call call = CallHmac("MD5", c.data, c.key);
    EXPECT_TRUE(call.ok) << "test case " << number;
    EXPECT_EQ(call.result, Upper(c.digest)) << "test case " << number;
    ++number;
  }
}

TEST(HmacString, OtherDigestsFillTheirFullLength) {
  // RFC 4231 test case 2; SHA-512 uses the whole 64-byte buffer.
  const std::string data = "what do ya want for nothing?";
  const std::pair<const char*, const char*> cases[] = {
      {"SHA256", "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
      {"SHA512",
       "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea2505549758bf75c05a994a6d034f65f"
       "8f0e6fdcaeab1a34d4a6b4b636e070a38bce737"},
  };
  // SHA-512 gives 64 bytes, so its expected text has 128 hex digits, and a result cut to a shorter
  // buffer would fail the compare.
  for (const auto& [digest, expected] : cases) {
    const Call call = CallHmac(digest, data, "Jefe");
    EXPECT_TRUE(call.ok) << digest;
    EXPECT_EQ(call.result, Upper(expected)) << digest;
  }
}

// HMAC with an empty key by its definition in RFC 2104: the key is padded with zeros to the
// block size, so HMAC = MD5(opad || MD5(ipad || data)) with 64 bytes of 0x5c and of 0x36.
std::string EmptyKeyHmacMd5ByDefinition(const std::string& data) {
  auto md5 = [](const std::string& input) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), digest, &length, EVP_md5(), nullptr);
    return std::string(reinterpret_cast<char*>(digest), length);
  };
  const std::string inner = md5(std::string(64, '\x36') + data);
  const std::string outer = md5(std::string(64, '\x5c') + inner);
  static const char kDigits[] = "0123456789ABCDEF";
  std::string hex;
  for (unsigned char c : outer) {
    hex.push_back(kDigits[c >> 4]);
    hex.push_back(kDigits[c & 15]);
  }
  return hex;
}

TEST(HmacString, EmptyKeyGivesTheRfc2104ResultAs32UpperCaseDigits) {
  // The samples cover empty data, one byte, data longer than one 64-byte block, and embedded NULs,
  // which only come out right if the given length is used.
  const std::string samples[] = {
      "",  // empty data
      "a",
      "BOARD-1234CPU-5678BIOS-90DISK-ABCMEM-DEF",
      std::string(1000, '\xff'),
      std::string("\0embedded\0", 10),
  };
  // A non-null key pointer with length 0. The parameter test expects a null key to fail even when
  // its length is 0.
  const unsigned char emptyKey[] = "";
  for (const std::string& data : samples) {
    const Call call = CallHmac("MD5", Bytes(data), static_cast<int>(data.size()), emptyKey, 0);
    EXPECT_TRUE(call.ok) << data.size();
    EXPECT_EQ(call.result.size(), 32u) << call.result;
    EXPECT_TRUE(IsUpperHex(call.result)) << call.result;
    // The result must match the digest computed directly from the padded key.
    EXPECT_EQ(call.result, EmptyKeyHmacMd5ByDefinition(data)) << data.size();
  }
  // The published value for empty key and empty data.
  EXPECT_EQ(CallHmac("MD5", "", "").result, "74E6F7298A9C2D168935F58C001BAD88");
}

TEST(HmacString, ResultLineOnStandardOutput) {
  const Call call = CallHmac("MD5", "Hi There", std::string(16, '\x0b'));
  ASSERT_TRUE(call.ok);
  // The line holds the digest name as given, two tabs, then the hex result.
  EXPECT_TRUE(IsDiagnosticLine(call.output, "MD5\t\t9294727A3638BB1C13F48EF8158BFC9D"));
  // The name is written as the caller gave it.
  const Call lower = CallHmac("md5", "Hi There", std::string(16, '\x0b'));
  ASSERT_TRUE(lower.ok);
  // The lower-case name is accepted and gives the same digest.
  EXPECT_EQ(lower.result, call.result);
  EXPECT_TRUE(IsDiagnosticLine(lower.output, "md5\t\t9294727A3638BB1C13F48EF8158BFC9D"));
}

TEST(HmacString, ParameterErrorsLeaveTheResultUntouched) {
  const unsigned char data[] = "data";
  const unsigned char key[] = "";
  struct Case {
    const char* name;
    const char* digest;
    const unsigned char* data;
    int dataLength;
    const unsigned char* key;
    int keyLength;
  };
  // Each case breaks exactly one argument.
  const Case cases[] = {
      {"null digest name", nullptr, data, 4, key, 0},
      {"null data", "MD5", nullptr, 0, key, 0},
      {"null key with length 0", "MD5", data, 4, nullptr, 0},
      {"negative data length", "MD5", data, -1, key, 0},
      {"negative key length", "MD5", data, 4, key, -5},
  };
  for (const Case& c : cases) {
    // The result is preset to "unchanged", so any write to it on failure would show.
    const Call call = CallHmac(c.digest, c.data, c.dataLength, c.key, c.keyLength, "unchanged");
    EXPECT_FALSE(call.ok) << c.name;
    EXPECT_EQ(call.result, "unchanged") << c.name;
    EXPECT_TRUE(IsDiagnosticLine(call.output, "parameter error")) << c.name;
  }
}

TEST(HmacString, UnknownDigestLeavesTheResultUntouched) {
  const unsigned char data[] = "data";
  const unsigned char key[] = "";
  const Call call = CallHmac("NoSuchDigest", data, 4, key, 0, "unchanged");
  EXPECT_FALSE(call.ok);
  EXPECT_EQ(call.result, "unchanged");
  // The message ends with the name that could not be found.
  EXPECT_TRUE(IsDiagnosticLine(call.output, "unknown message digest: NoSuchDigest"));
}

TEST(HmacString, DigestUnusableForHmacIsAFailureNotAResult) {
  // SHAKE128 is known by name, but an extendable-output function cannot key an HMAC.
  const unsigned char data[] = "data";
  const unsigned char key[] = "";
  const Call call = CallHmac("SHAKE128", data, 4, key, 0, "unchanged");
  EXPECT_FALSE(call.ok);
  EXPECT_EQ(call.result, "unchanged");
  // A digest that is found by name but refused for HMAC prints its own message, which differs from
  // the unknown-name message.
  EXPECT_TRUE(IsDiagnosticLine(call.output, "HMAC failed: SHAKE128"));
}

}  // namespace
