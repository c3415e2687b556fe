// The per-user registry store: what HKEY_CURRENT_USER is on Windows. One text file under the XDG
// config home holds one section per full key path ("[HKEY_CURRENT_USER\Software\Velkora]") with
// typed values (strings and 32-bit numbers). The installer and the stand-in full installer use
// this same code, so both always agree on the format.
//
// Readers never see a half-written file: a writer takes an exclusive lock, reads the store,
// changes it, writes a temporary file in the same folder, syncs it and renames it over the
// store. A store that cannot be parsed reads as "no key" and is never overwritten.
#pragma once

#include <cstdint>
#include <string>

namespace Utils {

struct RegistryValue;

// Results, numbered as the Windows registry calls number theirs so that logs read the same.
enum RegistryResult : int32_t {
  REG_RESULT_OK = 0,                  // ERROR_SUCCESS
  REG_RESULT_NOT_FOUND = 2,           // ERROR_FILE_NOT_FOUND: no such key or value
  REG_RESULT_ACCESS_DENIED = 5,       // ERROR_ACCESS_DENIED: the key is not open for this
  REG_RESULT_INVALID_HANDLE = 6,      // ERROR_INVALID_HANDLE: the key is not open
  REG_RESULT_INVALID_PARAMETER = 87,  // ERROR_INVALID_PARAMETER: a bad key path or value name
  REG_RESULT_STORE_DAMAGED = 1009,    // ERROR_BADDB: the store file cannot be parsed
  REG_RESULT_CANNOT_READ = 1012,      // ERROR_CANTREAD
  REG_RESULT_CANNOT_WRITE = 1013,     // ERROR_CANTWRITE
  REG_RESULT_KEY_DELETED = 1018,      // ERROR_KEY_DELETED: the key went away after opening
  REG_RESULT_WRONG_TYPE = 1630,       // ERROR_UNSUPPORTED_TYPE: the value has another type
};

// What an open key may do, as KEY_READ and KEY_SET_VALUE.
enum class RegistryAccess { kRead, kSetValue, kReadWrite };

// The size of the buffer a string value is read into, terminating zero included.
constexpr size_t kRegistryStringBufferBytes = 1024;

// The store file: <XDG config home>/velkora-registry/store.reg, or "" when no config home is
// known. Its lock file is beside it (store.lock).
std::string RegistryStorePath();

// An open key. It holds no descriptor: every query reads the store afresh, every change is one
// locked read-change-rename of the file, so a key never sees a stale or half-written store.
// Key paths and value names compare without regard to ASCII case, as on Windows.
class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey() { Close(); }
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Opens an existing key ("HKEY_CURRENT_USER\Software\Velkora"). REG_RESULT_NOT_FOUND when the
  // key is absent or the store is missing or damaged (the damage is logged).
  int32_t Open(const std::string& keyPath, RegistryAccess access);
  // Opens the key for reading and writing, creating it first when it is absent. Refuses a
  // damaged store (REG_RESULT_STORE_DAMAGED) rather than overwrite it.
  int32_t Create(const std::string& keyPath);
  void Close();
  bool IsOpen() const { return open_; }

  // A 32-bit number value.
  int32_t QueryDword(const std::string& name, uint32_t& value) const;
  // A string value as the 1024-byte buffer of the Windows call would hold it: at most
  // `bufferBytes - 1` bytes (room for the terminating zero), cut before the first UTF-8
  // character that does not fit whole.
  int32_t QueryString(const std::string& name, std::string& value,
                      size_t bufferBytes = kRegistryStringBufferBytes) const;
  int32_t SetString(const std::string& name, const std::string& value);
  int32_t SetDword(const std::string& name, uint32_t value);

 private:
  // The checks and the store read both queries share: REG_RESULT_OK with a copy of the value
  // `name`, or the failure.
  int32_t QueryValue(const std::string& name, RegistryValue& value) const;
  int32_t SetValue(const RegistryValue& value);

  bool open_ = false;
  RegistryAccess access_ = RegistryAccess::kRead;
  std::string path_;
};

}  // namespace Utils
