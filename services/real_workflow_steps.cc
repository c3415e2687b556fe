// The installer's real steps behind the driver's seam.
#include "services/services.h"

namespace {

// Hands each workflow step unchanged to the Services method or free function of the same name, so
// the driver behind DoWork sees only the WorkflowSteps interface.
class RealSteps : public WorkflowSteps {
 public:
  int32_t GetDeviceInfo(DeviceInfo& info) override { return Services::GetDeviceInfo(info); }
  int32_t CreateUUID(std::string& uuid) override { return Services::CreateUUID(uuid); }
  int32_t UploadCountInfo(const std::string& url, const DeviceInfo& info, const std::string& uuid,
                          int reportType, int32_t statusCode,
                          const std::string& browserVersion) override {
    return Services::UploadCountInfo(url, info, uuid, reportType, statusCode, browserVersion);
  }
  int32_t RequestDownloadUrl(const std::string& url, const DeviceInfo& info,
                             std::string& installerUrl, std::string& configUrl,
                             std::string& everythingUrl) override {
    return Services::RequestDownloadUrl(url, info, installerUrl, configUrl, everythingUrl);
  }
  // The leading :: picks the free functions of package_download.cc and installer_launch.cc;
  // unqualified, these names would resolve to the overrides and call themselves.
  void CheckDiskSize() override { ::CheckDiskSize(); }
  bool DownloadVersion(const std::string& url, std::string& installerPath) override {
    return ::DownloadVersion(url, installerPath);
  }
  bool DownloadConfig(const std::string& url, std::string& configPath) override {
    return ::DownloadConfig(url, configPath);
  }
  void ExcuteVersion(const std::string& installerPath, const std::string& uuid,
                     const std::string& configPath, const std::string& everythingUrl) override {
    ::ExcuteVersion(installerPath, uuid, configPath, everythingUrl);
  }
};

}  // namespace

WorkflowSteps& RealWorkflowSteps() {
  // Built on the first call and returned to every later one; RealSteps has no fields, so all
  // callers share one stateless object.
  static RealSteps steps;
  return steps;
}

// The parameterless DoWork runs the workflow driver with the real steps.
void Services::DoWork() { DoWork(RealWorkflowSteps()); }
