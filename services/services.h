// The installer workflow: one run per process on the worker thread.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <string>
#include <vector>

#include "services/device_info.h"
#include "services/window_link.h"
#include "services/workflow_steps.h"

class Services {
 public:
  // ---- Workflow driver (worker thread) ----
  // The window the worker reports to. Set once before the worker starts.
  static void AttachWindow(WorkerLink* window);
  // The body of the worker thread: the whole run with the real steps, ending with
  // WM_EXIT_MESSAGE.
  static void DoWork();
  // The same run over the given steps.
  static void DoWork(WorkflowSteps& steps);

  // Worker-side operations on the attached window.
  static bool IsNeedExit();
  static void SetStatusCode(int32_t code);
  static void SetUUID(const std::string& uuid);
  static void SetBrowserVersion(const std::string& version);
  static void PostProgressStage(int32_t stage, int32_t amount, int32_t position);
  // Code 0: the text as a status text. Otherwise an error text: the text itself, or when it is
  // empty "安装过程遇到错误 0x8%07X" with the code.
  static void PostStatusOrError(const std::string& text, int32_t code);
  static void PostErrorText(const std::string& text);
  static void PostProgressMode(bool running);
  static void PostExitMessage();

  // ---- Device identity ----
  static int32_t GetDeviceInfo(DeviceInfo& info);
  static int32_t CreateUUID(std::string& uuid);

  // ---- Server API ----
  static int32_t UploadCountInfo(const std::string& url, const DeviceInfo& info,
                                 const std::string& uuid, int reportType, int32_t statusCode,
                                 const std::string& browserVersion);
  static int32_t RequestDownloadUrl(const std::string& url, const DeviceInfo& info,
                                    std::string& installerUrl, std::string& configUrl,
                                    std::string& everythingUrl);
  static int32_t HandleResult(const std::string& body, Json::Value& envelope);

  // ---- Package download ----
  static int32_t DownloadFile(const std::string& url, std::string& path);
  static bool DoProgress(uint64_t current, uint64_t total);

  // ---- Installer launch ----
  static std::string GetInstallerResultUIString();

  // ---- Module state ----
  // Fixed by InitServerUrls before the worker starts; read-only afterwards.
  static bool ReleaseMode;
  static std::vector<std::string> ReportUrls;
  static std::vector<std::string> EditionUrls;
  // Module timings in ms, written by the worker before it posts WM_EXIT_MESSAGE and read by the
  // window only after that message (the queue orders the two).
  static int32_t doWorkTotalTime;
  static int32_t downloadVersionTime;
  static int32_t excuteVersionTime;
};

// Chooses release or test servers from the command-line arguments (without the program name).
void InitServerUrls(const std::vector<std::string>& args);

// <XDG data home>/Velkora/Application, or "" when the data home is unknown.
std::string GetInstallDir();

// Package download steps (worker thread).
void CheckDiskSize();
bool DownloadVersion(const std::string& url, std::string& installerPath);
bool DownloadConfig(const std::string& url, std::string& configPath);

// Installer launch (worker thread) and the help page (window thread).
void ExcuteVersion(const std::string& installerPath, const std::string& uuid,
                   const std::string& configPath, const std::string& everythingUrl);
std::string GetDistributorCode();
std::string GetHelpUrl();
