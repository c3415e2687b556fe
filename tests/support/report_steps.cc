/*
 * Replaces the report steps the window drives. Device info carries only the configured cpuId, and
 * UUID creation returns the configured result or UUID. Each upload is recorded and answers with
 * the result configured for its URL. The steps the window must never reach fail the current test
 * through ADD_FAILURE and return a failure value. The recorded calls and counters sit behind one
 * mutex and are read back as copies.
 */
#include "support/report_steps.h"

#include <gtest/gtest.h>

namespace testing_support {

int32_t ReportSteps::GetDeviceInfo(DeviceInfo& info) {
  // The info is reset first, so every field other than cpuId holds its default.
  info = DeviceInfo();
  info.cpuId = cpuId;
  return 0;
}

int32_t ReportSteps::CreateUUID(std::string& uuid) {
  std::lock_guard<std::mutex> lock(mutex_);
  ++createUUIDCalls_;
  // uuid is cleared even when a failure code is returned, so a caller never keeps a stale value.
  uuid.clear();
  if (createUUIDResult != 0) return createUUIDResult;
  uuid = createdUUID;
  return 0;
}

int32_t ReportSteps::UploadCountInfo(const std::string& url, const DeviceInfo& info,
                                     const std::string& uuid, int reportType, int32_t statusCode,
                                     const std::string& browserVersion) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The call is recorded before the result is chosen, so failed uploads appear in Reports() too.
  reports_.push_back({url, uuid, reportType, statusCode, browserVersion, info.cpuId});
  auto found = uploadResults.find(url);
  // A URL with no configured result succeeds with 0.
  return found == uploadResults.end() ? 0 : found->second;
}

int32_t ReportSteps::RequestDownloadUrl(const std::string&, const DeviceInfo&, std::string&,
                                        std::string&, std::string&) {
  ADD_FAILURE() << "the window does not request the edition";
  return 1;
}

void ReportSteps::CheckDiskSize() { ADD_FAILURE() << "the window does not check the disk"; }

bool ReportSteps::DownloadVersion(const std::string&, std::string&) {
  ADD_FAILURE() << "the window does not download";
  return false;
}

bool ReportSteps::DownloadConfig(const std::string&, std::string&) {
  ADD_FAILURE() << "the window does not download";
  return false;
}

void ReportSteps::ExcuteVersion(const std::string&, const std::string&, const std::string&,
                                const std::string&) {
  ADD_FAILURE() << "the window does not run the installer";
}

// This returns a copy taken under the lock, so the test can inspect it while uploads continue.
std::vector<ReportCall> ReportSteps::Reports() {
  std::lock_guard<std::mutex> lock(mutex_);
  return reports_;
}

int ReportSteps::CreateUUIDCalls() {
  std::lock_guard<std::mutex> lock(mutex_);
  return createUUIDCalls_;
}

}  // namespace testing_support
