// SPDX-License-Identifier: MIT
#pragma once
// The hand-off between copies of the jukebox. A copy started with file names while another
// copy runs writes the names to the hand-off queue and raises SHELL/ShellEx; the running copy
// takes them from its 50 ms tick. Every step happens under one advisory lock, so a batch that
// arrives while an earlier one is still waiting is queued behind it instead of overwriting it.
// Batches are separated by an empty line (no path is empty); a single batch is one name a line.
#include <string>
#include <vector>

#include "platform/AppPaths.h"
#include "platform/InstanceLock.h"

namespace tovela {

using NameBatch = std::vector<std::string>;

// Holds the hand-off lock (flock on "Handoff.lock" in the data folder) while alive.
class HandoffLock {
 public:
  explicit HandoffLock(const AppPaths& paths);
  ~HandoffLock();
  HandoffLock(const HandoffLock&) = delete;
  HandoffLock& operator=(const HandoffLock&) = delete;

 private:
  int fd_ = -1;
};

enum class InstanceRole {
  First,      // holds the instance lock: runs and takes hand-offs
  Second,     // another copy runs and there is nothing to hand over: runs on beside it
  HandedOff,  // another copy runs and has been given the names: this copy ends
  // Another copy runs, and the names could not be written for it (a full or read-only data
  // folder): this copy must hand them over another way or end with a message, never run
  // beside it on the same data folder.
  Undelivered,
};

// Decides this copy's role at process start, under the hand-off lock. The queue is a file of
// its own, apart from the unsaved cassette the exit save leaves in "Cas.ini", so a batch that
// arrives while the running copy closes neither overwrites that cassette nor gets lost: the
// next first copy takes it.
InstanceRole ClaimInstance(const AppPaths& paths, InstanceLock& lock, const NameBatch& names);

// Adds one batch (a later copy): a fresh hand-off file when no batch is waiting, else one
// more batch behind the waiting ones; then raises the flag. False when nothing could be written.
bool GiveHandoff(const AppPaths& paths, const NameBatch& names);

// Takes every waiting batch in arrival order (the running copy) and lowers the flag.
std::vector<NameBatch> TakeHandoffs(const AppPaths& paths);

// The names as a later copy hands them over: made absolute against its working folder.
NameBatch ExpandLongPaths(const std::vector<std::string>& args, const std::string& workingDir);

// Splits hand-off file lines into batches; blank lines end a batch.
std::vector<NameBatch> SplitBatches(const std::vector<std::string>& lines);

}  // namespace tovela
