// Scope names of log entries written on behalf of another operation. The workflow's steps live in
// several files but log as the one operation that runs them, so readers of the log (and the tests
// that read it) see a single scope for the whole run.
#pragma once

namespace log_scopes {
inline constexpr char kDoWork[] = "Services::DoWork";
}  // namespace log_scopes
