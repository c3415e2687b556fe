// The no_proxy list: which hosts are reached directly although a proxy is set.
#include <arpa/inet.h>

#include <cctype>

#include "utils/http/http_proxy.h"

namespace http_internal {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

struct Address {
  int family = 0;
  unsigned char bytes[16] = {};
};

bool ParseAddress(const std::string& text, Address& address) {
  if (inet_pton(AF_INET, text.c_str(), address.bytes) == 1) {
    address.family = AF_INET;
    return true;
  }
  if (inet_pton(AF_INET6, text.c_str(), address.bytes) == 1) {
    address.family = AF_INET6;
    return true;
  }
  return false;
}

bool SamePrefix(const Address& a, const Address& b, int bits) {
  for (int i = 0; bits > 0; ++i, bits -= 8) {
    const unsigned mask = bits >= 8 ? 0xffu : (0xffu << (8 - bits)) & 0xffu;
    if ((a.bytes[i] & mask) != (b.bytes[i] & mask)) return false;
  }
  return true;
}

// An entry against a host given as an IP address: the same address, or a range that holds it.
bool EntryNamesAddress(std::string entry, const Address& host) {
  int bits = -1;
  const size_t slash = entry.find('/');
  if (slash != std::string::npos) {
    const std::string digits = entry.substr(slash + 1);
    if (digits.empty() || digits.size() > 3 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    bits = std::stoi(digits);
    entry.resize(slash);
  }
  if (!entry.empty() && entry[0] == '[') {
    const size_t close = entry.find(']');
    if (close == std::string::npos) return false;
    entry = entry.substr(1, close - 1);  // a port after "]" does not matter
  } else if (entry.find(':') == entry.rfind(':')) {
    entry = entry.substr(0, entry.find(':'));  // IPv4 with a port that does not matter
  }
  Address address;
  if (!ParseAddress(entry, address) || address.family != host.family) return false;
  const int width = host.family == AF_INET ? 32 : 128;
  if (bits < 0) bits = width;
  return bits <= width && SamePrefix(address, host, bits);
}

// An entry against a host name: the name itself or any name below it.
bool EntryNamesHost(std::string entry, const std::string& host) {
  entry = Lower(entry.substr(0, entry.find(':')));  // a port does not matter
  if (!entry.empty() && entry.back() == '.') entry.pop_back();
  if (!entry.empty() && entry[0] == '.') entry.erase(0, 1);
  if (entry.empty()) return false;
  if (host == entry) return true;
  return host.size() > entry.size() && host[host.size() - entry.size() - 1] == '.' &&
         host.compare(host.size() - entry.size(), entry.size(), entry) == 0;
}

}  // namespace

bool NoProxyNames(const std::string& noProxy, const std::string& host) {
  const char* blanks = " \t";
  const size_t first = noProxy.find_first_not_of(blanks);
  if (first == std::string::npos) return false;
  if (noProxy.substr(first, noProxy.find_last_not_of(blanks) - first + 1) == "*") return true;

  std::string name = Lower(host);
  if (name.size() >= 2 && name.front() == '[' && name.back() == ']') {
    name = name.substr(1, name.size() - 2);
  }
  if (!name.empty() && name.back() == '.') name.pop_back();
  Address address;
  const bool isAddress = ParseAddress(name, address);

  const char* separators = ", \t";
  size_t start = noProxy.find_first_not_of(separators);
  while (start != std::string::npos) {
    const size_t end = noProxy.find_first_of(separators, start);
    const std::string entry =
        noProxy.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (isAddress ? EntryNamesAddress(entry, address) : EntryNamesHost(entry, name)) return true;
    start = noProxy.find_first_not_of(separators, end);
  }
  return false;
}

}  // namespace http_internal
