// The signing tool and the demo PKI script, run as the demo runs them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_process.h"
#include "support/temp_dir.h"
#include "utils/encrypt/appended_signature.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

using testing_support::ProcessResult;
using testing_support::RunProcess;

// Both paths come from build-time macros: the built tool and the script in the source tree.
const std::string kSign = std::string(VELKORA_BIN_DIR) + "/velkora-sign";
const std::string kMakePki = std::string(VELKORA_SOURCE_DIR) + "/tools/sign/make-test-pki.sh";

// The script's signer names as this build accepts them (the demo passes them the same way).
std::vector<std::string> VendorNames() {
  // Passed as environment entries, so the script's signer certificate carries the same CN and O
  // that Utils reports; the verification output below is compared against these names.
  return {"VELKORA_SIGNER_CN=" + Utils::VendorSignerCommonName(),
          "VELKORA_SIGNER_O=" + Utils::VendorSignerOrganization()};
}

// Each test has its own temporary directory. SetUp builds a key, a signer certificate and a root
// under "pki" there.
class VelkoraSignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // If the script fails, the test stops and its output is printed.
    const ProcessResult made = RunProcess({kMakePki, dir_.Join("pki")}, VendorNames());
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // These variables set OpenSSL's default trust store to the demo root. Only Verify passes them;
    // Sign runs without them.
    trust_ = {"SSL_CERT_FILE=" + dir_.Join("pki/root.pem"), "SSL_CERT_DIR=" + dir_.Join("pki")};
  }
  // pki names a subdirectory made by the script; the second test passes "other" for a PKI built
  // under other names.
  ProcessResult Sign(const std::string& file, const std::string& pki = "pki") {
    return RunProcess({kSign, "--key", dir_.Join(pki + "/signer.key"), "--cert",
                       dir_.Join(pki + "/signer.pem"), file});
  }
  ProcessResult Verify(const std::string& file) {
    return RunProcess({kSign, "--verify", file}, trust_);
  }

  testing_support::ScopedTempDir dir_;
  std::vector<std::string> trust_;
};

// The space in the file name checks that the path reaches the tool as one argument. The 10000 'x'
// bytes put byte 5000, changed below, inside the signed content.
TEST_F(VelkoraSignTest, SignsWithTheScriptsPkiAndVerifiesAgainstItsRoot) {
  const std::string file = dir_.Join("program with space.run");
  WriteFile(file, std::string(10000, 'x') + "payload");
  const ProcessResult signedRun = Sign(file);
  ASSERT_EQ(signedRun.exitCode, 0) << signedRun.output;

  const ProcessResult valid = Verify(file);
  EXPECT_EQ(valid.exitCode, 0) << valid.output;
  EXPECT_EQ(valid.output, file + ": valid signature by O = " + Utils::VendorSignerOrganization() +
                              ", CN = " + Utils::VendorSignerCommonName() + "\n");

  // Without the demo root the same file is not trusted.
  const ProcessResult untrusted = RunProcess(
      {kSign, "--verify", file}, {"SSL_CERT_FILE=/nonexistent", "SSL_CERT_DIR=/nonexistent"});
  // Exit code 1 means a bad or untrusted signature; the usage errors below use 2.
  EXPECT_EQ(untrusted.exitCode, 1) << untrusted.output;
  EXPECT_NE(untrusted.output.find("not valid: the signer certificate is not trusted"),
            std::string::npos)
      << untrusted.output;

  // A file that already carries a signature is refused a second one.
  const ProcessResult again = Sign(file);
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.output.find("already carries an appended signature"), std::string::npos);

  std::string bytes = ReadFile(file);
  // Changes one byte in the middle of the content after signing.
  bytes[5000] = 'y';
  WriteFile(file, bytes);
  const ProcessResult tampered = Verify(file);
  EXPECT_EQ(tampered.exitCode, 1);
  const std::string expected =
      file + ": not valid: the signature does not match the file's content";
  // Only the start of the message is compared, since the tool may add detail after it.
  EXPECT_EQ(tampered.output.compare(0, expected.size(), expected), 0) << tampered.output;
}

// The organization matches the vendor and the chain is trusted through its own root, yet a
// different CN is rejected as not the vendor.
TEST_F(VelkoraSignTest, TheScriptsSignerUnderOtherNamesIsNotTheVendor) {
  const ProcessResult made = RunProcess(
      {kMakePki, dir_.Join("other")},
      {"VELKORA_SIGNER_CN=Other Signing", "VELKORA_SIGNER_O=" + Utils::VendorSignerOrganization()});
  ASSERT_EQ(made.exitCode, 0) << made.output;
  const std::string file = dir_.Join("other.run");
  WriteFile(file, "payload");
  ASSERT_EQ(Sign(file, "other").exitCode, 0);
  const ProcessResult run = RunProcess(
      {kSign, "--verify", file},
      {"SSL_CERT_FILE=" + dir_.Join("other/root.pem"), "SSL_CERT_DIR=" + dir_.Join("other")});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.output, file + ": not valid: the signer is not the vendor: subject O = " +
                            Utils::VendorSignerOrganization() + ", CN = Other Signing\n");
}

// An unsigned file fails with 1; each malformed command line must fail with 2 and print the usage
// text.
TEST_F(VelkoraSignTest, UnsignedFilesAndWrongUsageFail) {
  const std::string file = dir_.Join("plain.run");
  WriteFile(file, "plain");
  const ProcessResult unsignedRun = Verify(file);
  EXPECT_EQ(unsignedRun.exitCode, 1);
  EXPECT_EQ(unsignedRun.output, file + ": not valid: the file carries no appended signature\n");

  const std::string key = dir_.Join("pki/signer.key");
  const std::string cert = dir_.Join("pki/signer.pem");
  // In order: no arguments, no cert, no key, no file, verify with a key, an unknown option, two
  // files, and a key file that does not exist.
  const std::vector<std::vector<std::string>> wrong = {
      {kSign},
      {kSign, "--key", key, file},
      {kSign, "--cert", cert, file},
      {kSign, "--key", key, "--cert", cert},
      {kSign, "--verify", "--key", key, file},
      {kSign, "--frobnicate", file},
      {kSign, "--verify", file, file},
      {kSign, "--key", dir_.Join("absent.key"), "--cert", cert, file},
  };
  for (const auto& argv : wrong) {
    const ProcessResult run = RunProcess(argv);
    EXPECT_EQ(run.exitCode, 2) << run.output;
    EXPECT_NE(run.output.find("Usage:"), std::string::npos);
  }
  // None of the failed runs changed the file.
  EXPECT_EQ(ReadFile(file), "plain");

  // --help succeeds and prints the signing usage line, including the optional chain.
  const ProcessResult help = RunProcess({kSign, "--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("velkora-sign --key KEY.pem --cert CERT.pem [--chain CHAIN.pem] FILE"),
            std::string::npos);
}

}  // namespace
