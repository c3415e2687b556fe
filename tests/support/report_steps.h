#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "services/workflow_steps.h"

namespace testing_support {

// One UploadCountInfo call as the service would have received it.
struct ReportCall {
  std::string url;
  std::string uuid;
  int reportType = -1;
  int32_t statusCode = 0;
  std::string version;
  std::string cpuId;  // from the DeviceInfo, to show which record was sent
};

// Steps for the window's final report: GetDeviceInfo, CreateUUID and UploadCountInfo recorded,
// with chosen results. The download and launch steps are not the window's and fail the test.
class ReportSteps : public WorkflowSteps {
 public:
  int32_t GetDeviceInfo(DeviceInfo& info) override;
  int32_t CreateUUID(std::string& uuid) override;
  int32_t UploadCountInfo(const std::string& url, const DeviceInfo& info, const std::string& uuid,
                          int reportType, int32_t statusCode,
                          const std::string& browserVersion) override;
  int32_t RequestDownloadUrl(const std::string&, const DeviceInfo&, std::string&, std::string&,
                             std::string&) override;
  void CheckDiskSize() override;
  bool DownloadVersion(const std::string&, std::string&) override;
  bool DownloadConfig(const std::string&, std::string&) override;
  void ExcuteVersion(const std::string&, const std::string&, const std::string&,
                     const std::string&) override;

  std::vector<ReportCall> Reports();
  int CreateUUIDCalls();

  // Result of UploadCountInfo per address (absent: 0). Set before use.
  std::map<std::string, int32_t> uploadResults;
  int32_t createUUIDResult = 0;
  std::string createdUUID = "0123456789ABCDEF0123456789ABCDEF";
  std::string cpuId = "BFEBFBFF000906EA";

 private:
  std::mutex mutex_;
  std::vector<ReportCall> reports_;
  int createUUIDCalls_ = 0;
};

}  // namespace testing_support
