/*
 * Holds the shared helpers behind the request handlers: a capped request log, the edition slot, an
 * interruptible wait, the fault wrapper for public routes, and small answer and metadata helpers.
 * WithFaults ties them together. For each request it takes the path's fault from the fault table
 * and waits the configured delay plus the fault's delay through SleepUnlessStopping. It then runs
 * the handler with that fault and adds the fault's headers afterwards. Each piece takes its own
 * lock, so handlers on different worker threads can call them in any order.
 */
#include "service_state.h"

#include <chrono>
#include <thread>

#include "json_text.h"

void RequestLog::Add(Json::Value entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  entries_.push_back(std::move(entry));
  // Each Add grows the deque by one, so a single pop keeps it at kMaxEntries (10000) by dropping
  // the oldest entry.
  if (entries_.size() > kMaxEntries) entries_.pop_front();
}

Json::Value RequestLog::List() const {
  std::lock_guard<std::mutex> lock(mutex_);
  Json::Value list(Json::arrayValue);
  // The entries are copied under the lock, so the caller gets a snapshot that later Adds cannot
  // change.
  for (const Json::Value& entry : entries_) list.append(entry);
  return list;
}

void ServiceState::SetEdition(const Edition& edition) {
  std::lock_guard<std::mutex> lock(editionMutex_);
  edition_ = edition;
}

std::optional<Edition> ServiceState::GetEdition() const {
  std::lock_guard<std::mutex> lock(editionMutex_);
  // Returns a copy, so no caller ever holds a reference into the guarded slot.
  return edition_;
}

bool SleepUnlessStopping(int64_t milliseconds, const std::atomic<bool>& stopping) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (!stopping) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) return true;
    // Each nap lasts at most 20 ms, so a stop is noticed quickly; a 1000 ms wait checks `stopping`
    // about 50 times.
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(until - now, std::chrono::milliseconds(20)));
  }
  // Reached only when `stopping` was set before the deadline.
  return false;
}

httplib::Server::Handler WithFaults(
    ServiceState& state,
    std::function<void(const httplib::Request&, httplib::Response&, const Fault*)> handler) {
  return [&state, handler](const httplib::Request& request, httplib::Response& response) {
    // The library would cut every answer to a requested range by itself, ignoring If-Range and
    // cutting injected answers too; the file handler answers ranges on its own instead. The
    // request object is the library's own mutable one, handed to handlers as const.
    const_cast<httplib::Request&>(request).ranges.clear();
    const std::optional<Fault> fault = state.faults.Take(request.path);
    // The two delays add up; for example, 100 ms configured plus a fault's 250 ms gives a 350 ms
    // wait.
    const int64_t delay = int64_t{state.options.delayMs} + (fault ? fault->delayMs : 0);
    // When the service stops during the wait, the answer is 503, and neither the handler nor the
    // fault's headers run.
    if (delay > 0 && !SleepUnlessStopping(delay, state.stopping)) {
      response.status = 503;
      return;
    }
    handler(request, response, fault ? &*fault : nullptr);
    if (fault) {
      // Added after the handler has run, on top of whatever headers it set.
      for (const auto& [name, value] : fault->headers) response.set_header(name, value);
    }
  };
}

void AnswerJson(httplib::Response& response, const Json::Value& value, int status) {
  response.status = status;
  response.set_content(CompactJson(value), "application/json");
}

RequestMeta MetaOf(const httplib::Request& request) {
  RequestMeta meta;
  // The time is taken when the metadata is built, in the store's text format.
  meta.receivedAt = NowUtcText();
  meta.remoteAddr = request.remote_addr;
  // A missing header gives an empty string.
  meta.userAgent = request.get_header_value("User-Agent");
  meta.contentType = request.get_header_value("Content-Type");
  return meta;
}
