// SPDX-License-Identifier: MIT
#include "platform/Clock.h"

#include <chrono>

namespace tovela {

std::int64_t SystemClock::nowSeconds() const {
  using namespace std::chrono;
  return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t SystemClock::nowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace tovela
