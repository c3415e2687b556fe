// The temporary folder and the installer's private download folders in it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// TMP, else TMPDIR, else /tmp; with a trailing "/".
std::string TempFolder();

// Prefix of the installer's download folders: "velkora-dl-<pid>-XXXXXX". The pid tells the
// clean-up which folders belong to an installer that still runs.
std::string DownloadFolderPrefix();

// A new private (0700) folder under the temporary folder, with a trailing "/"; nullopt when it
// cannot be made.
std::optional<std::string> MakeDownloadFolder();

// Total free bytes of the volume that holds `path` (free blocks x fragment size), or nullopt.
std::optional<uint64_t> FreeDiskBytes(const std::string& path);

// Removes the download folders that installers of this user left in `tempFolder` and that no
// running installer uses; never anything else. Failures are skipped.
void RemoveStaleDownloadFolders(const std::string& tempFolder);

// Removes this process's own download folders in `tempFolder` (and everything in them).
void RemoveOwnDownloadFolders(const std::string& tempFolder);

}  // namespace platform
