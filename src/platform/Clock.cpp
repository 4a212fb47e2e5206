// SPDX-License-Identifier: MIT
#include "platform/Clock.h"

#include <charconv>
#include <chrono>

namespace tovela {

std::int64_t SystemClock::nowSeconds() const {
  using namespace std::chrono;
  // Wall-clock seconds, which the jukebox seeds its generator with.
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t SystemClock::nowMs() const {
  using namespace std::chrono;
  // The steady clock never jumps with clock changes, but its epoch means nothing: only differences
  // between two readings count.
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::vector<std::uint32_t> ScriptedRandom::Parse(const std::string& list) {
  std::vector<std::uint32_t> values;
  const char* at = list.data();
  const char* end = at + list.size();
  while (at < end) {
    std::uint32_t v = 0;
    const auto [next, ec] = std::from_chars(at, end, v);
    // A bad number or separator, or over 1024 values, empties the list: "1,,2" fails at the empty
    // item, and a value above 2^32-1 is out of range; a trailing comma ("1,") is accepted.
    if (ec != std::errc() || (next != end && *next != ',') || values.size() >= 1024) return {};
    values.push_back(v);
    at = next == end ? end : next + 1;
  }
  return values;
}

}  // namespace tovela
