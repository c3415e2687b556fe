/*
 * Tests Utils::VerifyAppendedSignature and Utils::AppendSignature on files in a per-test temporary
 * directory. A signed file is laid out as the original content, then a CMS signature, then a
 * trailer of an 8-byte big-endian signature length followed by a magic text. The tests build such
 * files, then change bytes, cut them, rewrite the recorded length, sign with unsuitable
 * certificates, or sign twice, and compare the verifier's reason text. Two test PKIs are shared by
 * the whole suite: one whose root each test trusts through trust_, and a stranger whose root is
 * not installed.
 */
#include "utils/encrypt/appended_signature.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "support/test_signing.h"

namespace {

using testing_support::ReadFile;
using testing_support::SignFileForTest;
using testing_support::TestPki;
using testing_support::WriteFile;

class AppendedSignatureTest : public ::testing::Test {
 protected:
  // Both PKIs live from here until TearDownTestSuite. trust_ reads trusted_ when each fixture is
  // constructed, so trusted_ must exist before any test runs.
  static void SetUpTestSuite() {
    trusted_ = new TestPki(testing_support::MakeTestPki("Velkora Test"));
    stranger_ = new TestPki(testing_support::MakeTestPki("Stranger"));
  }
  static void TearDownTestSuite() {
    delete trusted_;
    delete stranger_;
  }

  // A file of `size` varied bytes (not all alike, so a changed byte always changes the digest).
  std::string MakeContent(size_t size) {
    std::string content(size, '\0');
    // For example, byte 0 is 7, byte 1 is 138, and byte 2 is (262 + 7) % 251 = 18. Values stay
    // below 251 and change from one byte to the next.
    for (size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131 + 7) % 251);
    return content;
  }

  std::string SignedFile(const std::string& name, const std::string& content) {
    const std::string path = dir_.Join(name);
    WriteFile(path, content);
    // Signing happens in place, so the returned path now holds content, signature and trailer.
    SignFileForTest(path, trusted_->signer);
    return path;
  }

  bool Verify(const std::string& path, std::string& reason) {
    return Utils::VerifyAppendedSignature(path, reason);
  }

  static TestPki* trusted_;
  static TestPki* stranger_;
  testing_support::ScopedTempDir dir_;
  // Declared after dir_ and built from the static trusted_, so every test runs with the trusted
  // PKI's root accepted.
  testing_support::ScopedTrustedRoot trust_{trusted_->root.cert};
};

TestPki* AppendedSignatureTest::trusted_ = nullptr;
TestPki* AppendedSignatureTest::stranger_ = nullptr;

// Most significant byte first, as the trailer stores the length. For example, 300 gives seven zero
// bytes followed by 0x01 0x2C.
std::string BigEndian64(uint64_t value) {
  std::string bytes(8, '\0');
  for (int i = 7; i >= 0; --i) {
    bytes[i] = static_cast<char>(value & 0xFF);
    value >>= 8;
  }
  return bytes;
}

TEST_F(AppendedSignatureTest, ASignedFileVerifiesAndKeepsItsContentInFront) {
  const std::string content = MakeContent(100000);
  const std::string path = SignedFile("installer.run", content);
  const std::string signedBytes = ReadFile(path);
  // The comparison is strict because the signature must take at least one byte between the content
  // and the trailer.
  ASSERT_GT(signedBytes.size(), content.size() + Utils::kAppendedSignatureTrailerBytes);
  EXPECT_EQ(signedBytes.compare(0, content.size(), content), 0);
  EXPECT_EQ(signedBytes.substr(signedBytes.size() - Utils::kAppendedSignatureMagicBytes),
            "~Velkora signature appended~\n");
  // Everything between the content and the trailer is the signature, so its size must equal the
  // length recorded at the start of the trailer.
  const uint64_t signatureBytes =
      signedBytes.size() - content.size() - Utils::kAppendedSignatureTrailerBytes;
  EXPECT_EQ(signedBytes.substr(signedBytes.size() - Utils::kAppendedSignatureTrailerBytes, 8),
            BigEndian64(signatureBytes));

  // Starts non-empty to show that a successful verification clears the reason.
  std::string reason = "stale";
  std::string signer;
  EXPECT_TRUE(Utils::VerifyAppendedSignature(path, reason, &signer)) << reason;
  EXPECT_EQ(reason, "");
  EXPECT_EQ(signer, "O = " + Utils::VendorSignerOrganization() +
                        ", CN = " + Utils::VendorSignerCommonName());
}

TEST_F(AppendedSignatureTest, EmptyContentCanBeSignedToo) {
  const std::string path = SignedFile("empty.run", "");
  std::string reason;
  EXPECT_TRUE(Verify(path, reason)) << reason;
}

TEST_F(AppendedSignatureTest, ASignerUnderAnIntermediateNeedsTheChainInTheSignature) {
  const std::string withChain = dir_.Join("with-chain.run");
  WriteFile(withChain, MakeContent(5000));
  SignFileForTest(withChain, trusted_->signerViaIntermediate, trusted_->intermediate.cert);
  std::string reason;
  EXPECT_TRUE(Verify(withChain, reason)) << reason;

  const std::string withoutChain = dir_.Join("without-chain.run");
  WriteFile(withoutChain, MakeContent(5000));
  // Without the intermediate embedded in the signature, the verifier cannot build a chain from
  // this signer to the trusted root.
  SignFileForTest(withoutChain, trusted_->signerViaIntermediate);
  EXPECT_FALSE(Verify(withoutChain, reason));
  EXPECT_EQ(reason,
            "the signer certificate is not trusted: unable to get local issuer certificate");
}

TEST_F(AppendedSignatureTest, AChangedByteAnywhereIsRejected) {
  const std::string content = MakeContent(20000);
  const std::string signedBytes = ReadFile(SignedFile("original.run", content));
  const size_t size = signedBytes.size();
  const size_t signatureStart = content.size();
  const size_t trailerStart = size - Utils::kAppendedSignatureTrailerBytes;
  struct Case {
    const char* where;
    size_t offset;
    const char* reasonPart;  // "" when several reasons are right
  };
  // A flipped content byte leaves the CMS readable but breaks the digest. The first signature byte
  // begins the CMS structure, so parsing fails. Flipping the high length byte adds at least 2^56
  // to the length. A changed magic byte makes the trailer unrecognisable.
  const std::vector<Case> cases = {
      {"first content byte", 0, "does not match the file's content"},
      {"middle of the content", content.size() / 2, "does not match the file's content"},
      {"last content byte", content.size() - 1, "does not match the file's content"},
      {"first signature byte", signatureStart, "not one well-formed CMS"},
      {"middle of the signature", signatureStart + (trailerStart - signatureStart) / 2, ""},
      {"last signature byte", trailerStart - 1, ""},
      {"high byte of the length", trailerStart, "implausible length"},
      {"low byte of the length", trailerStart + 7, ""},
      {"first magic byte", trailerStart + 8, "carries no appended signature"},
      {"last byte of the file", size - 1, "carries no appended signature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    // The lowest and the highest bit of each chosen byte are flipped one at a time, each on a
    // fresh copy of the signed bytes.
    for (const unsigned char flip : {0x01, 0x80}) {
      std::string changed = signedBytes;
      changed[c.offset] = static_cast<char>(changed[c.offset] ^ flip);
      const std::string path = dir_.Join("changed.run");
      WriteFile(path, changed);
      std::string reason;
      EXPECT_FALSE(Verify(path, reason));
      EXPECT_FALSE(reason.empty());
      // An empty reasonPart is found at offset 0 of any reason, so those cases only require a
      // failure with some reason.
      EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
    }
  }
}

TEST_F(AppendedSignatureTest, CutFilesAreRejected) {
  const std::string content = MakeContent(20000);
  const std::string signedBytes = ReadFile(SignedFile("original.run", content));
  // The cuts range from nothing to one byte short of the whole: shorter than a trailer, inside the
  // content, exactly the content, and everything except the trailer. Each must fail with a reason.
  const std::vector<size_t> lengths = {
      0,
      1,
      Utils::kAppendedSignatureTrailerBytes - 1,
      content.size() / 2,
      content.size(),
      signedBytes.size() - Utils::kAppendedSignatureTrailerBytes,
      signedBytes.size() - 1,
  };
  for (const size_t length : lengths) {
    const std::string path = dir_.Join("cut.run");
    WriteFile(path, signedBytes.substr(0, length));
    std::string reason;
    EXPECT_FALSE(Verify(path, reason)) << "cut to " << length;
    EXPECT_FALSE(reason.empty());
  }
  // A byte taken out of the content in front of an intact signature and trailer.
  std::string shortened = signedBytes;
  // Removing byte 100 shortens the content by one but leaves the signature and trailer intact. The
  // recorded length still finds the signature, and only the digest differs.
  shortened.erase(100, 1);
  const std::string path = dir_.Join("cut.run");
  WriteFile(path, shortened);
  std::string reason;
  EXPECT_FALSE(Verify(path, reason));
  EXPECT_NE(reason.find("does not match the file's content"), std::string::npos) << reason;
}

TEST_F(AppendedSignatureTest, LyingLengthsInTheTrailerAreRejectedSafely) {
  const std::string content = MakeContent(3000);
  const std::string signedBytes = ReadFile(SignedFile("original.run", content));
  const uint64_t trueLength =
      signedBytes.size() - content.size() - Utils::kAppendedSignatureTrailerBytes;
  // room is the number of bytes in front of the trailer, the largest length that still starts the
  // signature inside the file.
  const uint64_t room = signedBytes.size() - Utils::kAppendedSignatureTrailerBytes;
  struct Case {
    const char* label;
    uint64_t length;
    const char* reasonPart;
  };
  // With signature size n, trueLength is n and room is 3000 + n. A length of room would start the
  // signature at byte 0, and room + 1 one byte before the file. Lengths above
  // kMaxAppendedSignatureBytes get "implausible length" and not "beyond the start", so that limit
  // is checked first.
  const std::vector<Case> cases = {
      {"zero", 0, "length of zero"},
      {"one byte too short", trueLength - 1, "not one well-formed CMS"},
      {"one byte too long", trueLength + 1, "not one well-formed CMS"},
      {"the whole file before the trailer", room, "not one well-formed CMS"},
      {"one past the start of the file", room + 1, "beyond the start of the file"},
      {"above the limit", Utils::kMaxAppendedSignatureBytes + 1, "implausible length"},
      {"huge", uint64_t{1} << 62, "implausible length"},
      {"all ones", UINT64_MAX, "implausible length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string lying = signedBytes;
    // The 8 length bytes begin at room, so only the recorded length is overwritten.
    lying.replace(room, 8, BigEndian64(c.length));
    const std::string path = dir_.Join("lying.run");
    WriteFile(path, lying);
    std::string reason;
    EXPECT_FALSE(Verify(path, reason));
    EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
  }
}

TEST_F(AppendedSignatureTest, SignersThatMayNotSignCodeAreRejected) {
  struct Case {
    const char* label;
    testing_support::PemIdentity identity;
    std::string reason;
  };
  // Each identity signs a fresh file and the reason must match exactly. The intermediate CA
  // certificate is refused for its missing code-signing usage, not for trust.
  const std::vector<Case> cases = {
      {"no code-signing usage", trusted_->noCodeSigning,
       "the signer certificate lacks the code-signing extended key usage"},
      {"untrusted root", stranger_->signer,
       "the signer certificate is not trusted: unable to get local issuer certificate"},
      {"expired", trusted_->expired,
       "the signer certificate is not trusted: certificate has expired"},
      {"a CA certificate as signer", trusted_->intermediate,
       "the signer certificate lacks the code-signing extended key usage"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = dir_.Join(std::string(c.label) + ".run");
    WriteFile(path, MakeContent(4000));
    SignFileForTest(path, c.identity);
    std::string reason;
    EXPECT_FALSE(Verify(path, reason));
    EXPECT_EQ(reason, c.reason);
  }
}

TEST_F(AppendedSignatureTest, OnlyTheVendorsSignerWithASigningKeyUsageIsAccepted) {
  const std::string cn = Utils::VendorSignerCommonName();
  const std::string o = Utils::VendorSignerOrganization();
  const std::string notVendor = "the signer is not the vendor: subject ";
  std::string upperCn = cn;
  // The upper-cased common name is expected to fail, so the subject comparison is case-sensitive.
  for (char& ch : upperCn) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  struct Case {
    const char* label;
    testing_support::SubjectEntries subject;
    std::string keyUsage;  // "" : critical digitalSignature
    std::string reason;    // "" : accepted
  };
  // The order of O and CN does not matter, but a missing, repeated or differing entry does. A
  // rejected subject is printed in the order its entries were issued.
  const std::vector<Case> cases = {
      {"vendor", {{"O", o}, {"CN", cn}}, "", ""},
      {"vendor, names in the other order", {{"CN", cn}, {"O", o}}, "", ""},
      {"vendor, signing among other usages",
       {{"O", o}, {"CN", cn}},
       "digitalSignature,keyEncipherment",
       ""},
      {"other common name",
       {{"O", o}, {"CN", "Someone Else"}},
       "",
       notVendor + "O = " + o + ", CN = Someone Else"},
      {"other organization",
       {{"O", "Someone Else"}, {"CN", cn}},
       "",
       notVendor + "O = Someone Else, CN = " + cn},
      {"no organization", {{"CN", cn}}, "", notVendor + "CN = " + cn},
      {"common name in other case",
       {{"O", o}, {"CN", upperCn}},
       "",
       notVendor + "O = " + o + ", CN = " + upperCn},
      {"a second common name",
       {{"O", o}, {"CN", cn}, {"CN", "Someone Else"}},
       "",
       notVendor + "O = " + o + ", CN = " + cn + ", CN = Someone Else"},
      {"a second organization",
       {{"O", o}, {"O", o}, {"CN", cn}},
       "",
       notVendor + "O = " + o + ", O = " + o + ", CN = " + cn},
      {"key encipherment only",
       {{"O", o}, {"CN", cn}},
       "critical,keyEncipherment",
       "the signer certificate's key usage does not include digitalSignature"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string path = dir_.Join(std::string(c.label) + ".run");
    WriteFile(path, MakeContent(3000));
    SignFileForTest(path, testing_support::IssueCodeSigner(trusted_->root, c.subject, c.keyUsage));
    std::string reason;
    // A case is accepted exactly when its expected reason is empty, and then the reason must be
    // empty too.
    EXPECT_EQ(Verify(path, reason), c.reason.empty());
    EXPECT_EQ(reason, c.reason);
  }
}

TEST_F(AppendedSignatureTest, UnsignedAndMissingFilesAreRejected) {
  // None of these has a valid trailer. That includes the bare magic, which has no length bytes in
  // front of it. All four get the same reason.
  const std::vector<std::pair<const char*, std::string>> files = {
      {"empty", ""},
      {"shorter than a trailer", "abc"},
      {"an ordinary program", MakeContent(70000)},
      {"only the magic", "~Velkora signature appended~\n"},
  };
  for (const auto& [label, content] : files) {
    SCOPED_TRACE(label);
    const std::string path = dir_.Join("unsigned.run");
    WriteFile(path, content);
    std::string reason;
    EXPECT_FALSE(Verify(path, reason));
    EXPECT_EQ(reason, "the file carries no appended signature");
  }
  std::string reason;
  // A missing file fails with a reason that includes "cannot open the file".
  EXPECT_FALSE(Verify(dir_.Join("absent.run"), reason));
  EXPECT_NE(reason.find("cannot open the file"), std::string::npos) << reason;
  // A directory is refused with its own reason.
  EXPECT_FALSE(Verify(dir_.path(), reason));
  EXPECT_EQ(reason, "not a regular file");
}

TEST_F(AppendedSignatureTest, SigningRefusesBadInputAndLeavesTheFileAlone) {
  const std::string content = MakeContent(1000);
  const std::string path = dir_.Join("target.run");
  WriteFile(path, content);
  struct Case {
    const char* label;
    std::string key;
    std::string cert;
    std::string chain;
    const char* errorPart;
  };
  // Each bad input must make signing fail before the file is touched, which the comparison with
  // content confirms.
  const std::vector<Case> cases = {
      {"key of another certificate", trusted_->noCodeSigning.key, trusted_->signer.cert, "",
       "does not belong to the certificate"},
      {"no key", "", trusted_->signer.cert, "", "private key cannot be read"},
      {"no certificate", trusted_->signer.key, "not a certificate", "",
       "certificate cannot be read"},
      {"broken chain", trusted_->signer.key, trusted_->signer.cert,
       "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n",
       "chain certificates cannot be read"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string error;
    EXPECT_FALSE(Utils::AppendSignature(path, c.key, c.cert, c.chain, error));
    EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
    EXPECT_EQ(ReadFile(path), content);
  }

  // After one valid signature, a second signing is refused and leaves the signed bytes as they
  // were.
  SignFileForTest(path, trusted_->signer);
  const std::string signedOnce = ReadFile(path);
  std::string error;
  EXPECT_FALSE(
      Utils::AppendSignature(path, trusted_->signer.key, trusted_->signer.cert, "", error));
  EXPECT_NE(error.find("already carries an appended signature"), std::string::npos) << error;
  EXPECT_EQ(ReadFile(path), signedOnce);
  // Signing a file that does not exist must also fail.
  EXPECT_FALSE(Utils::AppendSignature(dir_.Join("absent.run"), trusted_->signer.key,
                                      trusted_->signer.cert, "", error));
}

}  // namespace
