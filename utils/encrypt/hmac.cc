#include "utils/encrypt/hmac.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <utility>

namespace {

std::string ToUpperHex(const unsigned char* bytes, size_t length) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(length * 2);
  for (size_t i = 0; i < length; ++i) {
    text.push_back(kDigits[bytes[i] >> 4]);
    text.push_back(kDigits[bytes[i] & 0x0F]);
  }
  return text;
}

}  // namespace

bool HMACString(const char* digestName, const unsigned char* data, int dataLength,
                const unsigned char* key, int keyLength, std::string& result) {
  if (digestName == nullptr || data == nullptr || key == nullptr || dataLength < 0 ||
      keyLength < 0) {
    std::printf("%s %d %s: parameter error\n", __FILE__, __LINE__, "HMACString");
    return false;
  }
  const EVP_MD* digest = EVP_get_digestbyname(digestName);
  if (digest == nullptr) {
    std::printf("%s %d %s: unknown message digest: %s\n", __FILE__, __LINE__, "HMACString",
                digestName);
    return false;
  }

  unsigned char mac[EVP_MAX_MD_SIZE] = {};
  unsigned int macLength = 0;
  if (HMAC(digest, key, keyLength, data, static_cast<size_t>(dataLength), mac, &macLength) ==
      nullptr) {
    // A digest can be known by name and still be unusable for an HMAC (an extendable-output
    // function, or one whose provider is not loaded): a failure, never a result. Whatever the
    // library queued is dropped so that a later TLS call on this thread does not find it.
    ERR_clear_error();
    std::printf("%s %d %s: HMAC failed: %s\n", __FILE__, __LINE__, "HMACString", digestName);
    return false;
  }

  std::string text = ToUpperHex(mac, macLength);
  std::printf("%s %d %s: %s\t\t%s\n", __FILE__, __LINE__, "HMACString", digestName, text.c_str());
  result = std::move(text);
  return true;
}
