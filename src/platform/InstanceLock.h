// SPDX-License-Identifier: MIT
#pragma once
// The single-instance lock: an exclusive flock held for the process's life. The kernel
// releases it when the process dies, so a crash never leaves a stale lock.
#include <string>

namespace tovela {

class InstanceLock {
 public:
  InstanceLock() = default;
  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // True when this process now holds the lock; false when another copy holds it. A lock file
  // that cannot be created is taken as it is, else the folder it would be in is locked; only
  // when neither opens does the lock count as held by nobody (this copy behaves as the first).
  bool acquire(const std::string& path);
  void release();
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace tovela
