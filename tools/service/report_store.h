// The service's store: every report and every edition request received, in SQLite, as the JSON
// text received plus the columns one looks things up by.
#pragma once

#include <json/json.h>
#include <sqlite3.h>

#include <mutex>
#include <string>

// What the service knows about a request besides its body.
struct RequestMeta {
  std::string receivedAt;  // UTC, ISO 8601 with milliseconds
  std::string remoteAddr;
  std::string userAgent;
  std::string contentType;
};

class ReportStore {
 public:
  ReportStore() = default;
  ~ReportStore();
  ReportStore(const ReportStore&) = delete;
  ReportStore& operator=(const ReportStore&) = delete;

  // `path` empty: an in-memory store. False and the reason on failure.
  bool Open(const std::string& path, std::string& error);
  // `report` is the parsed `text`, a JSON object.
  bool AddReport(const RequestMeta& meta, const Json::Value& report, const std::string& text,
                 std::string& error);
  bool AddEditionRequest(const RequestMeta& meta, const std::string& text, std::string& error);
  // [{"id", "receivedAt", "remoteAddr", "userAgent", "contentType", "report"|"request"}...] in
  // the order received; reports also carry their key "columns" (uuid, type, statusCode,
  // channel, version, exeName; null where the report has no such member of the right type).
  Json::Value Reports();
  Json::Value EditionRequests();

 private:
  bool Execute(const char* sql, std::string& error);
  Json::Value List(const char* sql, const char* bodyName, bool withColumns);

  std::mutex mutex_;
  sqlite3* db_ = nullptr;
};

std::string NowUtcText();
