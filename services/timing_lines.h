// The three recurring log-line forms of the workflow steps, written under a given scope:
//   begin line:   label + tick
//   end line:     label + tick + " consume:" + elapsed ms since the begin
//   attempt line: label + tick + " at " + n + " times."
#pragma once

#include <cstdint>
#include <string>

namespace timing {

// Writes the begin line and returns its tick.
uint32_t Begin(const char* scope, const char* label);
// Writes the end line for a begin at `beginTick` and returns the elapsed milliseconds.
uint32_t End(const char* scope, const char* label, uint32_t beginTick);
// Writes the attempt line and returns its tick.
uint32_t Attempt(const char* scope, const char* label, int attempt);

}  // namespace timing
