// velkora-sign: the thin command-line face of utils/encrypt/appended_signature.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "utils/encrypt/appended_signature.h"

namespace {

// Printed to stdout for --help, and to stderr after every usage error.
const char kUsage[] =
    "Usage:\n"
    "  velkora-sign --key KEY.pem --cert CERT.pem [--chain CHAIN.pem] FILE\n"
    "      Appends a code signature to FILE in place: a detached CMS (PKCS#7) SignedData over\n"
    "      all of FILE's bytes, made with the private key KEY.pem (PEM, unencrypted) and\n"
    "      carrying the certificate CERT.pem and the certificates in CHAIN.pem (PEM, any\n"
    "      number), followed by an 8-byte big-endian length and the text\n"
    "      \"~Velkora signature appended~\\n\". A file that is already signed is refused.\n"
    "  velkora-sign --verify FILE\n"
    "      Checks FILE's appended signature: intact over every byte before it, signer chained\n"
    "      to a root trusted by OpenSSL's default verify paths (SSL_CERT_FILE and SSL_CERT_DIR\n"
    "      choose other roots), within its validity period, carrying the code-signing\n"
    "      extended key usage (and digitalSignature where it has a keyUsage) and naming the\n"
    "      vendor (the only commonName and organizationName of its subject equal to the\n"
    "      build's signer names). Prints the result.\n"
    "  velkora-sign --help\n"
    "\n"
    "Exit status: 0 signed / signature valid; 1 signing failed / signature not valid;\n"
    "2 wrong usage.\n";

// Status 2 marks wrong usage, apart from 1 for a failed signing or an invalid signature.
int UsageError(const std::string& message) {
  std::fprintf(stderr, "velkora-sign: %s\n\n%s", message.c_str(), kUsage);
  return 2;
}

// Reads a whole file into memory; it is used only for the small PEM inputs.
bool ReadSmallFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  out = content.str();
  return static_cast<bool>(in) || in.eof();
}

}  // namespace

int main(int argc, char** argv) {
  std::string key, cert, chain, file;
  bool verify = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as the option's value and moves `i` past it; returns false when the
    // option is the last argument.
    auto value = [&](std::string& into) {
      if (i + 1 >= argc) return false;
      into = argv[++i];
      return true;
    };
    // Answered as soon as it is seen, without looking at the arguments after it.
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (arg == "--verify") {
      verify = true;
    } else if (arg == "--key") {
      if (!value(key)) return UsageError("--key needs a file");
    } else if (arg == "--cert") {
      if (!value(cert)) return UsageError("--cert needs a file");
    } else if (arg == "--chain") {
      if (!value(chain)) return UsageError("--chain needs a file");
    } else if (arg.size() > 1 && arg[0] == '-' && arg != "--") {
      return UsageError("unknown option " + arg);
    } else {
      // "--" makes the next argument the FILE even if it starts with a dash; a trailing "--"
      // leaves FILE empty, which then ends in "no FILE given".
      if (arg == "--" && i + 1 < argc)
        file = argv[++i];
      else if (arg != "--")
        file = arg;
      // FILE must be the last argument, so "FILE --key k.pem" is refused here instead of reading
      // options after it.
      if (i + 1 < argc) return UsageError("only one FILE is taken");
    }
  }
  if (file.empty()) return UsageError("no FILE given");

  if (verify) {
    // Verification uses only the default roots and the certificates inside the signature, so key
    // material given with --verify is a usage error rather than being ignored.
    if (!key.empty() || !cert.empty() || !chain.empty()) {
      return UsageError("--verify takes no key or certificates");
    }
    std::string reason, signer;
    if (Utils::VerifyAppendedSignature(file, reason, &signer)) {
      std::printf("%s: valid signature by %s\n", file.c_str(), signer.c_str());
      return 0;
    }
    // Both outcomes print to stdout; only the exit status tells them apart.
    std::printf("%s: not valid: %s\n", file.c_str(), reason.c_str());
    return 1;
  }

  // --chain is optional; an empty chain text means no extra certificates are sent along.
  if (key.empty() || cert.empty()) return UsageError("signing needs --key and --cert");
  std::string keyPem, certPem, chainPem;
  // An unreadable input file counts as wrong usage (status 2), while failures during signing give
  // status 1.
  if (!ReadSmallFile(key, keyPem)) return UsageError("cannot read " + key);
  if (!ReadSmallFile(cert, certPem)) return UsageError("cannot read " + cert);
  if (!chain.empty() && !ReadSmallFile(chain, chainPem)) return UsageError("cannot read " + chain);
  std::string error;
  // Changes FILE in place by appending the signature block.
  if (!Utils::AppendSignature(file, keyPem, certPem, chainPem, error)) {
    std::fprintf(stderr, "velkora-sign: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s: signed\n", file.c_str());
  return 0;
}
