// User texts that the worker posts to the window (status and error texts). Stored as they are
// shown (UTF-8). The window's own texts are in views/installer_texts.h.
#pragma once

#include <cstdint>
#include <string>

namespace worker_texts {

// Retry notices, filled in by RetryText with the attempt and the number of attempts.
inline constexpr char kEditionRetry[] = "糟糕！联网失败。正在重试…[%d/%d]";
inline constexpr char kDownloadRetry[] = "糟糕！下载失败。正在重试…[%d/%d]";
inline constexpr char kConfigRetry[] = "糟糕！配置下载失败。正在重试…[%d/%d]";

// Error texts of the steps.
inline constexpr char kServerUnreachable[] = "连接服务器失败";
inline constexpr char kDownloadFailed[] = "安装程序下载失败";
inline constexpr char kCannotStart[] = "安装程序无法启动";
inline constexpr char kInstallerMissing[] = "安装程序不存在，请尝试重新下载安装";
inline constexpr char kInstallerError[] = "安装程序遇到错误";
inline constexpr char kDeleteRegistryKey[] =
    "请删除注册表项 计算机\\HKEY_CURRENT_USER\\Software\\Velkora 后再安装！";

// The error text for a failure that brings no text of its own, filled in with the status code.
inline constexpr char kErrorWithCode[] = "安装过程遇到错误 0x8%07X";

// One of the retry notices above with "[attempt/total]" filled in.
std::string RetryText(const char* format, int attempt, int total);

// kErrorWithCode with `code`.
std::string ErrorWithCodeText(int32_t code);

}  // namespace worker_texts
