// The steps that the workflow driver calls, behind one seam so tests can replace any of them.
#pragma once

#include <cstdint>
#include <string>

#include "services/device_info.h"

// Report types of UploadCountInfo.
enum ReportType : int { REPORT_FINAL = 0, REPORT_START = 1 };

class WorkflowSteps {
 public:
  virtual ~WorkflowSteps() = default;
  virtual int32_t GetDeviceInfo(DeviceInfo& info) = 0;
  virtual int32_t CreateUUID(std::string& uuid) = 0;
  virtual int32_t UploadCountInfo(const std::string& url, const DeviceInfo& info,
                                  const std::string& uuid, int reportType, int32_t statusCode,
                                  const std::string& browserVersion) = 0;
  virtual int32_t RequestDownloadUrl(const std::string& url, const DeviceInfo& info,
                                     std::string& installerUrl, std::string& configUrl,
                                     std::string& everythingUrl) = 0;
  virtual void CheckDiskSize() = 0;
  virtual bool DownloadVersion(const std::string& url, std::string& installerPath) = 0;
  virtual bool DownloadConfig(const std::string& url, std::string& configPath) = 0;
  virtual void ExcuteVersion(const std::string& installerPath, const std::string& uuid,
                             const std::string& configPath, const std::string& everythingUrl) = 0;
};

// The real steps of the installer.
WorkflowSteps& RealWorkflowSteps();
