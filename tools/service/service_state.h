// Everything the request handlers share. Handlers run on the server's worker threads; each
// member guards itself.
#pragma once

#include <httplib.h>
#include <json/json.h>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

#include "edition.h"
#include "faults.h"
#include "options.h"
#include "platform/scoped_fd.h"
#include "report_store.h"

// The requests received (except /admin ones), newest last, for tests to look at.
class RequestLog {
 public:
  void Add(Json::Value entry);
  Json::Value List() const;

 private:
  static constexpr size_t kMaxEntries = 10000;
  mutable std::mutex mutex_;
  std::deque<Json::Value> entries_;
};

struct ServiceState {
  ServiceOptions options;
  std::string base;             // what "{base}" stands for
  platform::ScopedFd filesDir;  // the --files folder, opened once
  ReportStore store;
  FaultTable faults;
  RequestLog requests;
  std::atomic<bool> stopping{false};
  std::atomic<uint64_t> fileBytesSent{0};  // body bytes of /files/ answers written so far

  void SetEdition(const Edition& edition);
  std::optional<Edition> GetEdition() const;

 private:
  mutable std::mutex editionMutex_;
  std::optional<Edition> edition_;
};

// Waits `milliseconds`, waking early when the service stops; false when it stopped.
bool SleepUnlessStopping(int64_t milliseconds, const std::atomic<bool>& stopping);

// Every route of the service.
void RegisterApiHandlers(httplib::Server& server, ServiceState& state);
void RegisterFileHandlers(httplib::Server& server, ServiceState& state);
void RegisterAdminHandlers(httplib::Server& server, ServiceState& state);

// Wraps a handler of the public routes: takes the path's fault, waits the configured delay,
// runs the handler with the fault and adds the fault's headers.
httplib::Server::Handler WithFaults(
    ServiceState& state,
    std::function<void(const httplib::Request&, httplib::Response&, const Fault*)> handler);

// Answers `value` as compact JSON.
void AnswerJson(httplib::Response& response, const Json::Value& value, int status = 200);
RequestMeta MetaOf(const httplib::Request& request);
