/*
 * Keeps received reports and edition requests in SQLite, in a file or in memory. Open, both
 * inserts and List each hold one mutex for their whole run. Open must succeed first, since the
 * others use db_ directly, and it creates the two tables when missing. Each insert stores the
 * request metadata and the raw body, and for reports also copies a few members into their own
 * columns. List turns rows back into JSON objects for the admin views, parsing each body again and
 * keeping its raw text beside it.
 */
#include "report_store.h"

#include <sys/time.h>
#include <time.h>

#include <memory>

#include "json_text.h"

namespace {

// Finalizes the prepared statement on every exit, including the early returns after a failed step.
struct StatementFree {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFree>;

const char kSchema[] = R"(
CREATE TABLE IF NOT EXISTS reports (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  received_at TEXT NOT NULL,
  remote_addr TEXT NOT NULL,
  user_agent TEXT NOT NULL,
  content_type TEXT NOT NULL,
  uuid TEXT,
  type TEXT,
  status_code INTEGER,
  channel TEXT,
  version TEXT,
  exe_name TEXT,
  body TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS reports_uuid ON reports(uuid);
CREATE TABLE IF NOT EXISTS edition_requests (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  received_at TEXT NOT NULL,
  remote_addr TEXT NOT NULL,
  user_agent TEXT NOT NULL,
  content_type TEXT NOT NULL,
  body TEXT NOT NULL);
)";

void BindText(sqlite3_stmt* statement, int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so temporaries such as asString() results may
  // end before the step; the explicit length keeps embedded NUL bytes.
  sqlite3_bind_text(statement, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// A string member as a column value; NULL when absent or not a string.
void BindMember(sqlite3_stmt* statement, int index, const Json::Value& report, const char* name) {
  // Through the report handler these members are already strings when present, so NULL here in
  // practice means the member was absent.
  if (report.isMember(name) && report[name].isString()) {
    BindText(statement, index, report[name].asString());
  } else {
    sqlite3_bind_null(statement, index);
  }
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
  const unsigned char* text = sqlite3_column_text(statement, column);
  // NULL and empty text both come back as an empty string.
  return text == nullptr ? "" : reinterpret_cast<const char*>(text);
}

}  // namespace

// ISO 8601 UTC time with milliseconds, truncated rather than rounded: tv_nsec 123987654 gives
// ".123".
std::string NowUtcText() {
  struct timespec now {};
  clock_gettime(CLOCK_REALTIME, &now);
  struct tm utc {};
  gmtime_r(&now.tv_sec, &utc);
  char text[64];
  snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
           utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
           static_cast<int>(now.tv_nsec / 1000000));
  return text;
}

ReportStore::~ReportStore() {
  if (db_ != nullptr) sqlite3_close(db_);
}

bool ReportStore::Open(const std::string& path, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  // An empty path opens a private in-memory database, whose rows are gone when the process ends.
  const std::string name = path.empty() ? ":memory:" : path;
  if (sqlite3_open_v2(name.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    // sqlite3_open_v2 can hand back a handle even on failure; its message is used then, and db_
    // stays set so the destructor closes it.
    error = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    return false;
  }
  // A locked database file is retried for up to 2000 ms before a statement fails with a busy
  // error.
  sqlite3_busy_timeout(db_, 2000);
  // IF NOT EXISTS lets an existing file be reopened with its rows kept.
  return Execute(kSchema, error);
}

bool ReportStore::Execute(const char* sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
    error = message != nullptr ? message : "sqlite3_exec failed";
    sqlite3_free(message);
    return false;
  }
  return true;
}

bool ReportStore::AddReport(const RequestMeta& meta, const Json::Value& report,
                            const std::string& text, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_,
                         "INSERT INTO reports (received_at, remote_addr, user_agent, "
                         "content_type, uuid, type, status_code, channel, version, exe_name, "
                         "body) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
                         -1, &raw, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db_);
    return false;
  }
  Statement statement(raw);
  BindText(raw, 1, meta.receivedAt);
  BindText(raw, 2, meta.remoteAddr);
  BindText(raw, 3, meta.userAgent);
  BindText(raw, 4, meta.contentType);
  BindMember(raw, 5, report, "uuid");
  BindMember(raw, 6, report, "type");
  // statusCode is the one integer column; an absent or non-integer value becomes NULL.
  if (report.isMember("statusCode") && report["statusCode"].isInt64()) {
    sqlite3_bind_int64(raw, 7, report["statusCode"].asInt64());
  } else {
    sqlite3_bind_null(raw, 7);
  }
  BindMember(raw, 8, report, "channel");
  BindMember(raw, 9, report, "version");
  BindMember(raw, 10, report, "exeName");
  BindText(raw, 11, text);
  if (sqlite3_step(raw) != SQLITE_DONE) {
    error = sqlite3_errmsg(db_);
    return false;
  }
  return true;
}

bool ReportStore::AddEditionRequest(const RequestMeta& meta, const std::string& text,
                                    std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  sqlite3_stmt* raw = nullptr;
  if (sqlite3_prepare_v2(db_,
                         "INSERT INTO edition_requests (received_at, remote_addr, user_agent, "
                         "content_type, body) VALUES (?1, ?2, ?3, ?4, ?5)",
                         -1, &raw, nullptr) != SQLITE_OK) {
    error = sqlite3_errmsg(db_);
    return false;
  }
  Statement statement(raw);
  BindText(raw, 1, meta.receivedAt);
  BindText(raw, 2, meta.remoteAddr);
  BindText(raw, 3, meta.userAgent);
  BindText(raw, 4, meta.contentType);
  BindText(raw, 5, text);
  if (sqlite3_step(raw) != SQLITE_DONE) {
    error = sqlite3_errmsg(db_);
    return false;
  }
  return true;
}

Json::Value ReportStore::List(const char* sql, const char* bodyName, bool withColumns) {
  std::lock_guard<std::mutex> lock(mutex_);
  Json::Value list(Json::arrayValue);
  sqlite3_stmt* raw = nullptr;
  // A statement that fails to prepare yields an empty list, the same as a table with no rows.
  if (sqlite3_prepare_v2(db_, sql, -1, &raw, nullptr) != SQLITE_OK) return list;
  Statement statement(raw);
  while (sqlite3_step(raw) == SQLITE_ROW) {
    Json::Value entry(Json::objectValue);
    entry["id"] = Json::Int64(sqlite3_column_int64(raw, 0));
    entry["receivedAt"] = ColumnText(raw, 1);
    entry["remoteAddr"] = ColumnText(raw, 2);
    entry["userAgent"] = ColumnText(raw, 3);
    entry["contentType"] = ColumnText(raw, 4);
    Json::Value body;
    std::string ignored;
    // A body that does not parse strictly is returned as a JSON string, so the entry is still
    // listed.
    if (!ParseJsonStrict(ColumnText(raw, 5), body, ignored)) body = ColumnText(raw, 5);
    entry[bodyName] = body;
    entry["raw"] = ColumnText(raw, 5);  // the body byte for byte, as received
    if (withColumns) {
      Json::Value& columns = entry["columns"];
      const char* const names[] = {"uuid", "type", "statusCode", "channel", "version", "exeName"};
      for (int i = 0; i < 6; ++i) {
        // These indices follow the SELECT in Reports: the six extra columns start at 6, after id,
        // the four metadata columns and body.
        const int column = 6 + i;
        switch (sqlite3_column_type(raw, column)) {
          case SQLITE_NULL:
            columns[names[i]] = Json::Value();
            break;
          case SQLITE_INTEGER:
            columns[names[i]] = Json::Int64(sqlite3_column_int64(raw, column));
            break;
          default:
            // Any other storage class, text included, is read back as text.
            columns[names[i]] = ColumnText(raw, column);
        }
      }
    }
    list.append(entry);
  }
  return list;
}

// Since ids come from AUTOINCREMENT, ORDER BY id gives insertion order.
Json::Value ReportStore::Reports() {
  return List(
      "SELECT id, received_at, remote_addr, user_agent, content_type, body, uuid, type, "
      "status_code, channel, version, exe_name FROM reports ORDER BY id",
      "report", true);
}

Json::Value ReportStore::EditionRequests() {
  return List(
      "SELECT id, received_at, remote_addr, user_agent, content_type, body FROM "
      "edition_requests ORDER BY id",
      "request", false);
}
