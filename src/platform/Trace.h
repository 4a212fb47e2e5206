// SPDX-License-Identifier: MIT
#pragma once
// A trace of what the program does: routines note their entry and exit by name, and a few
// moments of play (a song started, the first audio buffer written, the end of a stream) are
// noted with the time. Off unless the environment sets TOVELA_TRACE (to anything but "" or "0");
// then each line goes to stderr as "[tovela-trace <monotonic seconds>] <text>", so a benchmark can
// compare it with its own monotonic clock. Nothing else changes when it is on.
#include <string_view>

namespace tovela {

// Read once, at the first call.
bool TraceOn();
// Writes one line when the trace is on. Safe from any thread.
void Trace(std::string_view text);

// A routine's entry and exit as two trace lines ("CasOpenに入りました", "CasOpenから出ました").
class TraceScope {
 public:
  explicit TraceScope(const char* routine);
  ~TraceScope();
  TraceScope(const TraceScope&) = delete;
  TraceScope& operator=(const TraceScope&) = delete;

 private:
  const char* routine_;
};

}  // namespace tovela
