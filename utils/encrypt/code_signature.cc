/*
 * Chooses the code-signature check callers get: a test may install one through an atomic pointer,
 * and otherwise a static check answers by forwarding to VerifyAppendedSignature without asking for
 * the signer.
 */
#include "utils/encrypt/code_signature.h"

#include <atomic>

#include "utils/encrypt/appended_signature.h"

namespace Utils {
namespace {

class AppendedSignatureCheck : public CodeSignatureCheck {
 public:
  bool Verify(const std::string& path, std::string& reason) override {
    return Utils::VerifyAppendedSignature(path, reason);
  }
};

AppendedSignatureCheck g_appendedSignatureCheck;
std::atomic<CodeSignatureCheck*> g_check{nullptr};

}  // namespace

CodeSignatureCheck& CurrentCodeSignatureCheck() {
  CodeSignatureCheck* check = g_check.load();
  return check != nullptr ? *check : g_appendedSignatureCheck;
}

void SetCodeSignatureCheckForTesting(CodeSignatureCheck* check) { g_check = check; }

}  // namespace Utils
