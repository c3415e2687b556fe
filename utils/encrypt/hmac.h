#pragma once

#include <string>

// HMAC of `data` under `key` with the OpenSSL digest `digestName`, as upper-case hexadecimal.
// False (result untouched) for a null name, data or key pointer, or an unknown digest.
bool HMACString(const char* digestName, const unsigned char* data, int dataLength,
                const unsigned char* key, int keyLength, std::string& result);
