// SPDX-License-Identifier: MIT
#pragma once
// One piece of long work (a folder walk, a batch of title reads) on a worker thread, so the
// window thread stays free for the tape and the window. The work touches nothing the window
// thread owns: it gets copies of what it needs and returns what is to be applied, which its
// owner runs on its own thread (through the gate). Cancelling asks the work to stop at its
// next step and waits for it; its result is dropped.
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace tovela {

class LongWork {
 public:
  // What the work hands back: run on the owner's thread. Empty: nothing to apply.
  using Result = std::function<void()>;
  // The work itself, on the worker thread; it looks at the token between its steps.
  using Job = std::function<Result(const std::stop_token&)>;

  LongWork() = default;
  ~LongWork();
  LongWork(const LongWork&) = delete;
  LongWork& operator=(const LongWork&) = delete;

  // Called on the worker thread once a result is ready; it must only hand a call over to
  // the owner's thread (which then calls Take). Without one, work runs on the caller's
  // thread (tests and the start-up, before the window is there).
  void SetWake(std::function<void()> wake);
  bool Threaded() const;

  // Work is out: started and its result not taken yet.
  bool Out() const { return out_; }
  // Starts `job` on a worker thread. Only one at a time: the caller checks Out().
  void Start(Job job);
  // The result once the work is done (the worker has ended); nothing while it still runs.
  // The work is no longer out afterwards.
  std::optional<Result> Take();
  // Waits for the work to end and takes its result (the program ends, the result must land).
  Result Wait();
  // Asks the work to stop and waits for it to end; nothing of it is applied.
  void Cancel();

 private:
  mutable std::mutex mutex_;
  std::function<void()> wake_;  // guarded by mutex_
  bool ready_ = false;          // guarded by mutex_
  Result result_;               // guarded by mutex_
  bool out_ = false;            // the owner's thread only
  std::jthread thread_;
};

}  // namespace tovela
