// The installer's log: one entry per call, appended to a file in the temporary folder.
// Safe to call from the window thread and the worker thread at once; entries never mix.
#pragma once

#include <atomic>
#include <initializer_list>
#include <string>
#include <string_view>

enum LogLevel : int { LOG_LEVEL_INFO = 1, LOG_LEVEL_ERROR = 2 };

// Folder of both logs (with a trailing "/"): TMP, else TMPDIR, else /tmp, read once at start.
// Other users may write there. A log name in it is used only while it is absent or a private
// file of ours (platform/owned_file.h); when it is not, the process leaves it alone and logs to
// the same names in its private folder g_strLogDir + "velkora-<uid>/" (0700) instead.
extern std::string g_strLogDir;
extern std::string g_strLogFile;     // g_strLogDir + "velkora_installer.log"
extern std::string g_strOldLogFile;  // g_strLogDir + "velkora_installer_old.log"
// Only the existence of this marker matters; the system root is writable only by an
// administrator, so an ordinary program cannot switch the desktop copy on.
extern const std::string g_strDebugFlagFile;
extern std::string g_strDesktopErrorLog;
extern std::atomic<bool> g_bDesktopErrorLog;

// Appends "[TIME:%s] | FILE:%s-%s-(%d) | OUT:%s\n". The message is the level's tag followed by
// the pieces up to (not including) the first empty one. Returns 0, or -2 when the log cannot be
// opened (then nothing is written anywhere). The first call of the process first moves the
// previous log aside, never replacing an old log that is still there.
int LogMessage(int level, const char* sourceFile, const char* scope, int line,
               std::initializer_list<std::string_view> pieces);

// The file entries go to now, and the previous run's log beside it (g_strLogFile and
// g_strOldLogFile, or the same names in the private folder). Read these through the careful
// open of platform/owned_file.h.
std::string LogCurrentFilePath();
std::string LogOldFilePath();

// Gives this process's log another file name in the same folder ("velkora_full_installer.log";
// the old log becomes "velkora_full_installer_old.log"). Call once at start, before the first
// entry; g_strLogFile and g_strOldLogFile follow.
void LogUseFileName(const std::string& name);

// Turns on the copy of error entries to `path` (the desktop error log). Called once by the
// worker at the start of the run; nothing turns it off.
void LogEnableDesktopCopy(const std::string& path);

// Points the log at another folder (with the default file names) and makes the next entry
// rotate again, as at process start. Tests and benchmarks only.
void ResetLogForTesting(const std::string& dir);

namespace logging_internal {
// "Services::DoWork" out of "static void Services::DoWork()" given __func__ "DoWork".
std::string ScopeName(const char* prettyFunction, const char* func);
}  // namespace logging_internal

// Callers write only the level and the pieces; the macros add file, scope and line.
#define LOG_INFO(...)                                                                        \
  LogMessage(LOG_LEVEL_INFO, __FILE__,                                                       \
             ::logging_internal::ScopeName(__PRETTY_FUNCTION__, __func__).c_str(), __LINE__, \
             {__VA_ARGS__})
#define LOG_ERROR(...)                                                                       \
  LogMessage(LOG_LEVEL_ERROR, __FILE__,                                                      \
             ::logging_internal::ScopeName(__PRETTY_FUNCTION__, __func__).c_str(), __LINE__, \
             {__VA_ARGS__})
// For entries that belong to another operation's scope (steps that log as "Services::DoWork").
#define LOG_INFO_AS(scope, ...) LogMessage(LOG_LEVEL_INFO, __FILE__, scope, __LINE__, {__VA_ARGS__})
#define LOG_ERROR_AS(scope, ...) \
  LogMessage(LOG_LEVEL_ERROR, __FILE__, scope, __LINE__, {__VA_ARGS__})
// The one entry every operation writes on entry: its own qualified name.
#define LOG_SCOPE_ENTRY()                                                                    \
  do {                                                                                       \
    const std::string scope_ = ::logging_internal::ScopeName(__PRETTY_FUNCTION__, __func__); \
    LogMessage(LOG_LEVEL_INFO, __FILE__, scope_.c_str(), __LINE__, {scope_});                \
  } while (0)
