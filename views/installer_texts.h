// User texts of the installer window, of both front ends. Stored as they are shown (UTF-8). The
// texts that the worker posts are in services/worker_texts.h.
#pragma once

namespace installer_texts {

inline constexpr char kPreparingDownload[] = "下载准备中…";
inline constexpr char kExitConfirmQuestion[] = "尚未完成安装，确定要取消吗？";
inline constexpr char kCancelInstall[] = "取消安装";
inline constexpr char kContinueInstall[] = "继续安装";
inline constexpr char kHelpButton[] = "帮助";
inline constexpr char kCloseButton[] = "关闭";
inline constexpr char kAboutMenuItem[] = "关于 VelkoraInstaller(&A)...";
inline constexpr char kAboutCaption[] = "关于 VelkoraInstaller";
inline constexpr char kAboutLine[] = "VelkoraInstaller，版本 1.0";
inline constexpr char kAboutOk[] = "确定";
inline constexpr char kAlreadyRunning[] = "Velkora浏览器安装程序已经在运行，请勿重复启动！";

// The status line of each progress stage; the three "time left" ones take the amount (%d).
inline constexpr char kStageConnecting[] = "正在联网…";
inline constexpr char kStageDownloading[] = "正在下载…";
inline constexpr char kStageHoursLeft[] = "正在下载…，还需%d小时";
inline constexpr char kStageMinutesLeft[] = "正在下载…，还需%d分钟";
inline constexpr char kStageSecondsLeft[] = "正在下载…，还需%d秒";
inline constexpr char kStageDownloadDone[] = "下载完毕。";
inline constexpr char kStageInstallPreparing[] = "安装准备中…";
inline constexpr char kStageInstalling[] = "正在安装…";
inline constexpr char kStageInstallDone[] = "安装完毕。";

// The GTK window: its name for the taskbar (it has no caption bar to show it) and the
// accessible names of its picture controls.
inline constexpr char kWindowTitle[] = "Velkora浏览器安装程序";
inline constexpr char kMinimizeButtonName[] = "最小化";
inline constexpr char kExitButtonName[] = "关闭";
inline constexpr char kLogoName[] = "LOGO";
inline constexpr char kErrorPictureName[] = "错误图片";

// The terminal front end: the line under an error text, and the answers to the confirmation.
inline constexpr char kTerminalErrorPrompt[] = "按回车键关闭，输入 h 并回车打开帮助页面。";
inline constexpr char kTerminalConfirmChoices[] = " [y = 取消安装 / 其他 = 继续安装] ";

}  // namespace installer_texts
