// User texts of the installer window that more than one front end shows. Stored as they are
// shown (UTF-8).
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

}  // namespace installer_texts
