// The single-instance rule: one installer per user session. An exclusive advisory lock on a
// per-user file, held until the process ends; the kernel releases it on any exit or crash.
#pragma once

#include <string>

namespace platform {

// The lock's name; the file is "<name>.lock" in the runtime folder.
inline constexpr char kInstallerInstanceName[] = "Velkora_Installer_Zqm";

class InstanceLock {
 public:
  enum State {
    kHeld,           // this process holds the lock
    kHeldElsewhere,  // another process holds it: another installer is running
    kUnavailable,    // no lock file could be opened or locked: treated as no other instance
  };

  // Tries once, without waiting: $XDG_RUNTIME_DIR/<name>.lock, else (no runtime folder, or it
  // cannot be used) "<temporary folder>/<name>-<uid>.lock". The file is opened without
  // following a symbolic link, created 0600, and used only when it is a regular file of this
  // user.
  explicit InstanceLock(const std::string& name);
  // Closing the descriptor releases the lock.
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  State state() const { return state_; }
  bool AnotherInstanceRunning() const { return state_ == kHeldElsewhere; }
  // The lock file that was tried last ("" when none could be named).
  const std::string& path() const { return path_; }
  // The open descriptor while held, else -1 (close-on-exec, so started programs never hold it).
  int fd() const { return fd_; }

 private:
  State state_ = kUnavailable;
  std::string path_;
  int fd_ = -1;
};

}  // namespace platform
