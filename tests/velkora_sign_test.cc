// The signing tool and the demo PKI script, run as the demo runs them.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace {

using testing_support::ReadFile;
using testing_support::WriteFile;

struct CommandResult {
  int status = -1;
  std::string output;  // stdout and stderr
};

std::string Quote(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

CommandResult RunCommand(const std::string& environment, const std::vector<std::string>& argv) {
  std::string command = environment;
  for (const std::string& arg : argv) command += " " + Quote(arg);
  command += " 2>&1";
  CommandResult run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
  const int status = pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

const std::string kSign = std::string(VELKORA_BIN_DIR) + "/velkora-sign";
const std::string kMakePki = std::string(VELKORA_SOURCE_DIR) + "/tools/sign/make-test-pki.sh";

class VelkoraSignTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const CommandResult made = RunCommand("", {kMakePki, dir_.Join("pki")});
    ASSERT_EQ(made.status, 0) << made.output;
    trust_ = "SSL_CERT_FILE=" + Quote(dir_.Join("pki/root.pem")) +
             " SSL_CERT_DIR=" + Quote(dir_.Join("pki"));
  }
  CommandResult Sign(const std::string& file) {
    return RunCommand("", {kSign, "--key", dir_.Join("pki/signer.key"), "--cert",
                           dir_.Join("pki/signer.pem"), file});
  }
  CommandResult Verify(const std::string& file) {
    return RunCommand(trust_, {kSign, "--verify", file});
  }

  testing_support::ScopedTempDir dir_;
  std::string trust_;
};

TEST_F(VelkoraSignTest, SignsWithTheScriptsPkiAndVerifiesAgainstItsRoot) {
  const std::string file = dir_.Join("program with space.run");
  WriteFile(file, std::string(10000, 'x') + "payload");
  const CommandResult signedRun = Sign(file);
  ASSERT_EQ(signedRun.status, 0) << signedRun.output;

  const CommandResult valid = Verify(file);
  EXPECT_EQ(valid.status, 0) << valid.output;
  EXPECT_EQ(valid.output, file +
                              ": valid signature by O = Velkora Demo, CN = Velkora Demo Code "
                              "Signing\n");

  // Without the demo root the same file is not trusted.
  const CommandResult untrusted =
      RunCommand("SSL_CERT_FILE=/nonexistent SSL_CERT_DIR=/nonexistent", {kSign, "--verify", file});
  EXPECT_EQ(untrusted.status, 1) << untrusted.output;
  EXPECT_NE(untrusted.output.find("not valid: the signer certificate is not trusted"),
            std::string::npos)
      << untrusted.output;

  const CommandResult again = Sign(file);
  EXPECT_EQ(again.status, 1);
  EXPECT_NE(again.output.find("already carries an appended signature"), std::string::npos);

  std::string bytes = ReadFile(file);
  bytes[5000] = 'y';
  WriteFile(file, bytes);
  const CommandResult tampered = Verify(file);
  EXPECT_EQ(tampered.status, 1);
  const std::string expected =
      file + ": not valid: the signature does not match the file's content";
  EXPECT_EQ(tampered.output.compare(0, expected.size(), expected), 0) << tampered.output;
}

TEST_F(VelkoraSignTest, UnsignedFilesAndWrongUsageFail) {
  const std::string file = dir_.Join("plain.run");
  WriteFile(file, "plain");
  const CommandResult unsignedRun = Verify(file);
  EXPECT_EQ(unsignedRun.status, 1);
  EXPECT_EQ(unsignedRun.output, file + ": not valid: the file carries no appended signature\n");

  const std::string key = dir_.Join("pki/signer.key");
  const std::string cert = dir_.Join("pki/signer.pem");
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
    const CommandResult run = RunCommand("", argv);
    EXPECT_EQ(run.status, 2) << run.output;
    EXPECT_NE(run.output.find("Usage:"), std::string::npos);
  }
  EXPECT_EQ(ReadFile(file), "plain");

  const CommandResult help = RunCommand("", {kSign, "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.output.find("velkora-sign --key KEY.pem --cert CERT.pem [--chain CHAIN.pem] FILE"),
            std::string::npos);
}

}  // namespace
