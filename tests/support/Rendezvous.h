// SPDX-License-Identifier: MIT
#pragma once
// Meeting long work on its worker thread: a point the work stops at until the test lets it
// go, and the wake the window would get, which the test waits for.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace tovela::fakes {

// The work stops at most kDeadline there, so a failing test cannot hang.
struct Rendezvous {
  static constexpr std::chrono::seconds kDeadline{10};
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  bool entered = false;
  bool woke = false;

  void block() {
    std::unique_lock lock(m);
    entered = true;
    cv.notify_all();
    cv.wait_for(lock, kDeadline, [&] { return open; });
  }
  void release() {
    std::lock_guard lock(m);
    open = true;
    cv.notify_all();
  }
  void wake() {
    std::lock_guard lock(m);
    woke = true;
    cv.notify_all();
  }
  bool waitEntered() {
    std::unique_lock lock(m);
    return cv.wait_for(lock, kDeadline, [&] { return entered; });
  }
  bool waitWoke() {
    std::unique_lock lock(m);
    const bool ok = cv.wait_for(lock, kDeadline, [&] { return woke; });
    woke = false;
    return ok;
  }
};

}  // namespace tovela::fakes
