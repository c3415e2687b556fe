// Appended code signatures: how a downloaded installer proves who made it before it is run.
//
// A signed file is
//
//   [content: the original bytes]
//   [signature: a detached CMS (PKCS#7) SignedData over the content, DER, carrying the signer's
//               certificate and any chain certificates]
//   [trailer: 8-byte big-endian length of the signature][kAppendedSignatureMagic]
//
// much as Linux kernel modules carry theirs. The content is an ordinary executable (extra bytes
// after an ELF image do not change what runs), so a signed program runs as it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Utils {

// The text that ends every signed file (29 bytes, line feed included).
constexpr char kAppendedSignatureMagic[] = "~Velkora signature appended~\n";
constexpr size_t kAppendedSignatureMagicBytes = sizeof(kAppendedSignatureMagic) - 1;
constexpr size_t kAppendedSignatureTrailerBytes = 8 + kAppendedSignatureMagicBytes;
// No honest signature (a certificate chain and one SignerInfo) comes near this size; a trailer
// that claims more is refused before anything is read or allocated.
constexpr uint64_t kMaxAppendedSignatureBytes = 1024 * 1024;

// Signs the file at `path` in place with the private key and certificate (PEM texts), putting
// the certificates of `chainPem` (PEM, may be empty or hold several) into the signature too.
// Refuses a file that already carries a signature. On failure the file is left as it was and
// `error` says why.
bool AppendSignature(const std::string& path, const std::string& keyPem, const std::string& certPem,
                     const std::string& chainPem, std::string& error);

// The vendor's signer: the subject's only commonName and only organizationName (build settings
// VELKORA_SIGNER_CN and VELKORA_SIGNER_O).
std::string VendorSignerCommonName();
std::string VendorSignerOrganization();

// True when the file at `path` carries an appended signature that is intact over every byte
// before it, whose signer chains to a root trusted by OpenSSL's default verify paths
// (SSL_CERT_FILE / SSL_CERT_DIR), is within its validity period, carries the code-signing
// extended key usage (1.3.6.1.5.5.7.3.3), has digitalSignature in its keyUsage when it has one,
// and is the vendor (exactly one commonName and one organizationName in its subject, equal to
// the two above). Otherwise false and `reason` says which check failed (for a signer that is
// not the vendor, with the subject found).
// `signer`, when given, receives the signer certificate's subject on success. The content is
// streamed from the file, never read whole into memory.
bool VerifyAppendedSignature(const std::string& path, std::string& reason,
                             std::string* signer = nullptr);

}  // namespace Utils
