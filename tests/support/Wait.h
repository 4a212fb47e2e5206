// SPDX-License-Identifier: MIT
#pragma once
// Waiting for a condition under a deadline.
#include <chrono>
#include <functional>
#include <thread>

namespace tovela::fakes {

using namespace std::chrono_literals;

// Checks `done` until it holds or the deadline passes; `between` runs between the checks (the
// Qt event loop, say), then the thread pauses for `pause`. False when the deadline passed.
template <class Condition>
bool WaitUntil(Condition&& done, std::chrono::milliseconds deadline,
               const std::function<void()>& between = {},
               std::chrono::milliseconds pause = std::chrono::milliseconds(20)) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (between) between();
    std::this_thread::sleep_for(pause);
  }
  return true;
}

}  // namespace tovela::fakes
