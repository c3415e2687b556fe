// The code-signature check: may this downloaded program be run? Behind a small
// interface so the check in use can be swapped in tests; by default it is the appended-signature
// check of utils/encrypt/appended_signature.h against OpenSSL's trusted roots.
#pragma once

#include <string>

namespace Utils {

class CodeSignatureCheck {
 public:
  virtual ~CodeSignatureCheck() = default;
  // True when the file at `path` carries a valid signature; otherwise false and `reason` says
  // which check failed.
  virtual bool Verify(const std::string& path, std::string& reason) = 0;
};

// The check in use: the appended-signature check unless a test installed another.
CodeSignatureCheck& CurrentCodeSignatureCheck();
// Installs `check` (nullptr restores the real one). The check must outlive its use.
void SetCodeSignatureCheckForTesting(CodeSignatureCheck* check);

}  // namespace Utils
