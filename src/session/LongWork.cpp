// SPDX-License-Identifier: MIT
#include "session/LongWork.h"

#include <exception>
#include <string>
#include <utility>

#include "platform/Log.h"

namespace tovela {

LongWork::~LongWork() { Cancel(); }

void LongWork::SetWake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

bool LongWork::Threaded() const {
  std::lock_guard lock(mutex_);
  return static_cast<bool>(wake_);
}

void LongWork::Start(Job job) {
  Cancel();
  out_ = true;
  thread_ = std::jthread([this, job = std::move(job)](std::stop_token stop) {
    Result result;
    try {
      result = job(stop);
    } catch (const std::exception& e) {
      // A walk that fails (memory, a file system error) adds nothing; the owner still
      // takes the empty result and ends the work's indication.
      log::warning(log::Category::Files, std::string("long work failed: ") + e.what());
    }
    std::lock_guard lock(mutex_);
    result_ = std::move(result);
    ready_ = true;
    // Under the lock: the owner clears the wake (under the lock) before it goes away.
    if (wake_ && !stop.stop_requested()) wake_();
  });
}

std::optional<LongWork::Result> LongWork::Take() {
  {
    std::lock_guard lock(mutex_);
    if (!out_ || !ready_) return std::nullopt;
  }
  thread_.join();
  std::lock_guard lock(mutex_);
  out_ = false;
  ready_ = false;
  return std::exchange(result_, {});
}

LongWork::Result LongWork::Wait() {
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  out_ = false;
  ready_ = false;
  return std::exchange(result_, {});
}

void LongWork::Cancel() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  std::lock_guard lock(mutex_);
  out_ = false;
  ready_ = false;
  result_ = {};
}

}  // namespace tovela
