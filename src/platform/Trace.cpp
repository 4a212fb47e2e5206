// SPDX-License-Identifier: MIT
#include "platform/Trace.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tovela {

bool TraceOn() {
  // Read once, on the first call; a later change to TOVELA_TRACE is not seen.
  static const bool on = [] {
    const char* v = std::getenv("TOVELA_TRACE");
    // Unset, empty and "0" leave the trace off; any other value, "false" included, turns it on.
    return v && *v && std::strcmp(v, "0") != 0;
  }();
  return on;
}

void Trace(std::string_view text) {
  if (!TraceOn()) return;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  char head[64];
  // Nanoseconds divided by 1000 give six padded digits: 12 s and 3456789 ns print as "12.003456".
  int n = std::snprintf(head, sizeof head, "[tovela-trace %lld.%06ld] ",
                        static_cast<long long>(ts.tv_sec), ts.tv_nsec / 1000);
  std::string line(head, static_cast<std::size_t>(n));
  line.append(text);
  line.push_back('\n');
  // One write per line, so lines from the engine's threads never interleave.
  [[maybe_unused]] auto r = ::write(STDERR_FILENO, line.data(), line.size());
}

// Only the pointer is kept: the name must outlive the scope, since the destructor reads it again.
TraceScope::TraceScope(const char* routine) : routine_(routine) {
  if (TraceOn()) Trace(std::string(routine_) + "に入りました");
}

TraceScope::~TraceScope() {
  if (TraceOn()) Trace(std::string(routine_) + "から出ました");
}

}  // namespace tovela
