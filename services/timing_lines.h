// The three recurring log-line forms of the workflow steps, written under a given scope:
//   begin line:   label + tick
//   end line:     label + tick + " consume:" + elapsed ms since the begin
//   attempt line: label + tick + " at " + n + " times."
#pragma once

#include <cstdint>
#include <string>

namespace timing {

// The entries name the caller's source file and line, as if the caller had written them.

// Writes the begin line and returns its tick.
uint32_t Begin(const char* scope, const char* label, const char* file = __builtin_FILE(),
               int line = __builtin_LINE());
// Writes the end line for a begin at `beginTick` and returns the elapsed milliseconds.
uint32_t End(const char* scope, const char* label, uint32_t beginTick,
             const char* file = __builtin_FILE(), int line = __builtin_LINE());
// Writes the attempt line and returns its tick.
uint32_t Attempt(const char* scope, const char* label, int attempt,
                 const char* file = __builtin_FILE(), int line = __builtin_LINE());

}  // namespace timing
