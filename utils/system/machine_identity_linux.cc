// The identifiers that do not come from a WMI query: processor signature, bitness, machine
// identifier and random GUIDs.
#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "utils/log/log.h"
#include "utils/log/log_errno.h"
#include "utils/string/stringconversion.h"
#include "utils/system/identification.h"
#include "utils/system/identification_sources.h"

namespace {

// Blanks are cut from both ends, so "  ab12\n" becomes "ab12", and text made only of blanks
// becomes empty.
std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  const size_t begin = text.find_first_not_of(blanks);
  if (begin == std::string::npos) return std::string();
  return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

}  // namespace

namespace Utils {

int GetCpuID2(std::string& out) {
  LOG_SCOPE_ENTRY();
  unsigned int eax = 0, ebx = 0, ecx = 0, edx = 0;
#if defined(__x86_64__) || defined(__i386__)
  // A zero result means leaf 1 is unavailable; all four registers are then zeroed, giving
  // "0000000000000000", the same text as on non-x86 builds.
  if (__get_cpuid_count(1, 0, &eax, &ebx, &ecx, &edx) == 0) eax = ebx = ecx = edx = 0;
#endif
  char text[17];
  // Seventeen bytes hold two 8-digit fields plus the terminator.
  std::snprintf(text, sizeof text, "%08X%08X", edx, eax);
  out = text;
  return 0;
}

int GetSystemBits() {
  auto kernel = CurrentIdentificationSources().Kernel();
  // When uname fails, the machine counts as 32-bit.
  if (!kernel) return 32;
  return kernel->machine == "x86_64" || kernel->machine == "ia64" ? 64 : 32;
}

int GetMachineSID(std::string& out) {
  auto kernel = CurrentIdentificationSources().Kernel();
  // Only the host name's presence is checked, never its value, so a missing host name is reported
  // ahead of a missing identifier.
  if (!kernel || !kernel->hostName) return SID_ERROR_COMPUTER_NAME;
  auto content = identification_internal::ReadSourceFile("etc/machine-id", 4096);
  if (!content) return SID_ERROR_LOOKUP;
  const std::string identifier = Trim(*content);
  // An empty file is how an image leaves the identifier for first boot to fill: none yet.
  if (identifier.empty()) {
    // ENODATA gives callers that inspect errno a specific reason for an identifier that is present
    // but empty.
    errno = ENODATA;
    return SID_ERROR_LOOKUP;
  }
  out = identifier;
  return SID_OK;
}

bool RandomUuid(std::string& out) {
  unsigned char bytes[16];
  size_t have = 0;
  // A short read only advances `have`; EINTR retries the read, and a zero result is reported as
  // EIO so that the log entry carries an error code.
  while (have < sizeof bytes) {
    const ssize_t got =
        CurrentIdentificationSources().RandomBytes(bytes + have, sizeof bytes - have, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = EIO;
      const int error = errno;
      LOG_ERROR_CODE(error, "RandomUuid failed.");
      return false;
    }
    have += static_cast<size_t>(got);
  }
  // The GUID's fields over the bytes in memory order (little-endian, as on Windows).
  uint32_t data1 = 0;
  uint16_t data2 = 0, data3 = 0;
  std::memcpy(&data1, bytes, 4);
  std::memcpy(&data2, bytes + 4, 2);
  std::memcpy(&data3, bytes + 6, 2);
  unsigned char* data4 = bytes + 8;
  // The top nibble of data3 becomes 4, so 0xABCD becomes 0x4BCD; the top two bits of data4[0]
  // become 10, so 0xFF becomes 0xBF.
  data3 = static_cast<uint16_t>((data3 & 0x0FFF) | 0x4000);         // version 4: random
  data4[0] = static_cast<unsigned char>((data4[0] & 0x3F) | 0x80);  // variant 10
  char text[33];
  // Sixteen bytes give 32 hexadecimal digits plus the terminator; only data3 uses %04x, which
  // prints that group in lower case.
  std::snprintf(text, sizeof text, "%08X%04X%04x%02X%02X%02X%02X%02X%02X%02X%02X", data1, data2,
                data3, data4[0], data4[1], data4[2], data4[3], data4[4], data4[5], data4[6],
                data4[7]);
  out = text;
  return true;
}

}  // namespace Utils
