#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "platform/fd_io.h"
#include "platform/scoped_fd.h"
#include "platform/xdg.h"
#include "utils/log/log.h"
#include "utils/log/log_errno.h"
#include "utils/system/module.h"
#include "utils/system/registry_store.h"
#include "utils/system/registry_store_format.h"

namespace Utils {
namespace {

const char kStoreFolder[] = "/velkora-registry";
const char kStoreName[] = "store.reg";
const char kLockName[] = "store.lock";
// The store holds a handful of values; anything this large is not ours.
constexpr off_t kMaxStoreBytes = 16 * 1024 * 1024;

using platform::ScopedFd;

std::string StoreFolder() {
  const auto config = platform::UserConfigDir();
  return config ? *config + kStoreFolder : std::string();
}

// Reads the whole store. A missing file is an empty store.
int32_t LoadStore(const std::string& path, RegistryDocument& document) {
  document.sections.clear();
  // O_NONBLOCK: a FIFO in the store's place must not hang the open; it is refused below (the
  // flag does not change reads of a regular file).
  ScopedFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) {
    if (errno == ENOENT) return REG_RESULT_OK;
    const int error = errno;
    LOG_ERROR_CODE(error, "Failed to open the registry store:", path);
    return REG_RESULT_CANNOT_READ;
  }
  struct stat info {};
  if (fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kMaxStoreBytes) {
    const int error = errno;
    LOG_ERROR_CODE(error, "The registry store is not a regular file of a sane size:", path);
    return REG_RESULT_STORE_DAMAGED;
  }
  std::string text;
  // One byte past the limit is enough to tell a store that grew too large since fstat.
  if (!platform::ReadAll(fd.get(), text, static_cast<size_t>(kMaxStoreBytes) + 1)) {
    const int error = errno;
    LOG_ERROR_CODE(error, "Failed to read the registry store:", path);
    return REG_RESULT_CANNOT_READ;
  }
  if (text.size() > static_cast<size_t>(kMaxStoreBytes)) {
    LOG_ERROR_CODE(0, "The registry store is too large:", path);
    return REG_RESULT_STORE_DAMAGED;
  }
  std::string fault;
  if (!ParseRegistryDocument(text, document, fault)) {
    LOG_ERROR_CODE(0, "The registry store is damaged:", path, " ", fault);
    return REG_RESULT_STORE_DAMAGED;
  }
  return REG_RESULT_OK;
}

// Writes `text` to a temporary file beside the store, syncs it and renames it into place, then
// syncs the folder so the rename itself survives a crash.
int32_t ReplaceStore(const std::string& folder, const std::string& text) {
  std::string temporary = folder + "/" + kStoreName + ".XXXXXX";
  ScopedFd fd(mkostemp(temporary.data(), O_CLOEXEC));
  if (fd.get() < 0) {
    const int error = errno;
    LOG_ERROR_CODE(error, "Failed to create a temporary registry store in:", folder);
    return REG_RESULT_CANNOT_WRITE;
  }
  if (!platform::WriteAll(fd.get(), text) || fsync(fd.get()) != 0 || close(fd.release()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    LOG_ERROR_CODE(error, "Failed to write the temporary registry store:", temporary);
    return REG_RESULT_CANNOT_WRITE;
  }
  const std::string store = folder + "/" + kStoreName;
  if (rename(temporary.c_str(), store.c_str()) != 0) {
    const int error = errno;
    unlink(temporary.c_str());
    LOG_ERROR_CODE(error, "Failed to replace the registry store:", store);
    return REG_RESULT_CANNOT_WRITE;
  }
  ScopedFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) fsync(dir.get());
  return REG_RESULT_OK;
}

// One locked read-change-write of the store. `change` edits the document and returns
// REG_RESULT_OK to have it written, or another result to leave the store as it is.
int32_t ModifyStore(const std::function<int32_t(RegistryDocument&)>& change) {
  const std::string folder = StoreFolder();
  if (folder.empty()) {
    LOG_ERROR_CODE(0, "No config folder for the registry store");
    return REG_RESULT_CANNOT_WRITE;
  }
  Utils::CreateDirectories(folder.substr(0, folder.find_last_of('/')));
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    const int error = errno;
    LOG_ERROR_CODE(error, "Failed to create the registry store folder:", folder);
    return REG_RESULT_CANNOT_WRITE;
  }
  const std::string lockPath = folder + "/" + kLockName;
  ScopedFd lock(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lock.get() < 0) {
    const int error = errno;
    LOG_ERROR_CODE(error, "Failed to open the registry store lock:", lockPath);
    return REG_RESULT_CANNOT_WRITE;
  }
  while (flock(lock.get(), LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    LOG_ERROR_CODE(error, "Failed to lock the registry store:", lockPath);
    return REG_RESULT_CANNOT_WRITE;
  }
  // Closing the descriptor (ScopedFd) releases the lock on every path below.
  const std::string storePath = folder + "/" + kStoreName;
  RegistryDocument document;
  const int32_t loaded = LoadStore(storePath, document);
  if (loaded == REG_RESULT_STORE_DAMAGED) {
    LOG_ERROR_CODE(0, "Refusing to overwrite the damaged registry store:", storePath);
    return REG_RESULT_STORE_DAMAGED;
  }
  if (loaded != REG_RESULT_OK) return REG_RESULT_CANNOT_WRITE;
  const int32_t changed = change(document);
  if (changed != REG_RESULT_OK) return changed;
  return ReplaceStore(folder, SerializeRegistryDocument(document));
}

bool CanRead(RegistryAccess access) { return access != RegistryAccess::kSetValue; }
bool CanWrite(RegistryAccess access) { return access != RegistryAccess::kRead; }

}  // namespace

std::string RegistryStorePath() {
  const std::string folder = StoreFolder();
  return folder.empty() ? folder : folder + "/" + kStoreName;
}

int32_t RegistryKey::Open(const std::string& keyPath, RegistryAccess access) {
  Close();
  if (!IsValidKeyPath(keyPath)) return REG_RESULT_INVALID_PARAMETER;
  const std::string store = RegistryStorePath();
  if (store.empty()) return REG_RESULT_NOT_FOUND;
  RegistryDocument document;
  // A damaged store was logged by LoadStore and reads as "no key".
  if (LoadStore(store, document) != REG_RESULT_OK) return REG_RESULT_NOT_FOUND;
  if (document.FindSection(keyPath) == nullptr) return REG_RESULT_NOT_FOUND;
  open_ = true;
  access_ = access;
  path_ = keyPath;
  return REG_RESULT_OK;
}

int32_t RegistryKey::Create(const std::string& keyPath) {
  Close();
  if (!IsValidKeyPath(keyPath)) return REG_RESULT_INVALID_PARAMETER;
  const int32_t result = ModifyStore([&keyPath](RegistryDocument& document) {
    if (document.FindSection(keyPath) == nullptr) {
      document.sections.push_back(RegistrySection{keyPath, {}});
    }
    return static_cast<int32_t>(REG_RESULT_OK);
  });
  if (result != REG_RESULT_OK) return result;
  open_ = true;
  access_ = RegistryAccess::kReadWrite;
  path_ = keyPath;
  return REG_RESULT_OK;
}

void RegistryKey::Close() {
  open_ = false;
  path_.clear();
}

int32_t RegistryKey::QueryValue(const std::string& name, RegistryValue& value) const {
  if (!open_) return REG_RESULT_INVALID_HANDLE;
  if (!CanRead(access_)) return REG_RESULT_ACCESS_DENIED;
  RegistryDocument document;
  const int32_t loaded = LoadStore(RegistryStorePath(), document);
  if (loaded != REG_RESULT_OK) return loaded;
  const RegistrySection* section = document.FindSection(path_);
  if (section == nullptr) return REG_RESULT_KEY_DELETED;
  const RegistryValue* found = FindValue(*section, name);
  if (found == nullptr) return REG_RESULT_NOT_FOUND;
  value = *found;
  return REG_RESULT_OK;
}

int32_t RegistryKey::QueryDword(const std::string& name, uint32_t& value) const {
  RegistryValue found;
  const int32_t result = QueryValue(name, found);
  if (result != REG_RESULT_OK) return result;
  if (!found.isDword) return REG_RESULT_WRONG_TYPE;
  value = found.dword;
  return REG_RESULT_OK;
}

int32_t RegistryKey::QueryString(const std::string& name, std::string& value,
                                 size_t bufferBytes) const {
  // A closed key or a key without read access fails as such before the buffer is looked at.
  if (!open_) return REG_RESULT_INVALID_HANDLE;
  if (!CanRead(access_)) return REG_RESULT_ACCESS_DENIED;
  if (bufferBytes == 0) return REG_RESULT_INVALID_PARAMETER;
  RegistryValue found;
  const int32_t result = QueryValue(name, found);
  if (result != REG_RESULT_OK) return result;
  if (found.isDword) return REG_RESULT_WRONG_TYPE;
  value = CutAtUtf8Boundary(found.text, bufferBytes - 1);
  return REG_RESULT_OK;
}

int32_t RegistryKey::SetString(const std::string& name, const std::string& text) {
  RegistryValue value;
  value.name = name;
  value.text = text;
  return SetValue(value);
}

int32_t RegistryKey::SetDword(const std::string& name, uint32_t number) {
  RegistryValue value;
  value.name = name;
  value.isDword = true;
  value.dword = number;
  return SetValue(value);
}

int32_t RegistryKey::SetValue(const RegistryValue& value) {
  if (!open_) return REG_RESULT_INVALID_HANDLE;
  if (!CanWrite(access_)) return REG_RESULT_ACCESS_DENIED;
  const std::string& keyPath = path_;
  return ModifyStore([&](RegistryDocument& document) {
    RegistrySection* section = document.FindSection(keyPath);
    if (section == nullptr) return static_cast<int32_t>(REG_RESULT_KEY_DELETED);
    RegistryValue* existing = FindValue(*section, value.name);
    if (existing != nullptr) {
      // The first spelling of the name stays, as Windows keeps it.
      existing->isDword = value.isDword;
      existing->dword = value.dword;
      existing->text = value.text;
    } else {
      section->values.push_back(value);
    }
    return static_cast<int32_t>(REG_RESULT_OK);
  });
}

}  // namespace Utils
