// Scope names of the HTTP layer's log entries. The transfer's checks live in several files but
// log as the operation that handles the answer, so one failure reads as one scope in the log.
#pragma once

namespace http_log_scopes {
inline constexpr char kHandleResult[] = "Utils::HttpHandleResult";
}  // namespace http_log_scopes
