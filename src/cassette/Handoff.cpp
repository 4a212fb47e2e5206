// SPDX-License-Identifier: MIT
#include "cassette/Handoff.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "model/Paths.h"
#include "model/Settings.h"
#include "platform/FileUtil.h"
#include "platform/IniFile.h"
#include "platform/Log.h"

namespace tovela {

HandoffLock::HandoffLock(const AppPaths& paths) {
  fs::makeDirs(paths.dataDir);
  fd_ = ::open((paths.dataDir + "/Handoff.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0) return;  // no lock to be had: go on unlocked rather than hang
  while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
  }
}

HandoffLock::~HandoffLock() {
  if (fd_ >= 0) {
    flock(fd_, LOCK_UN);
    ::close(fd_);
  }
}

namespace {
bool flagRaised(const AppPaths& paths) {
  return IniFile::load(paths.iniFile).readBool(key::kShell, key::kShellEx, false);
}
bool setFlag(const AppPaths& paths, bool value) {
  return IniFile::update(
      paths.iniFile, [value](IniFile& ini) { ini.writeBool(key::kShell, key::kShellEx, value); });
}
// Under the hand-off lock.
bool giveLocked(const AppPaths& paths, const NameBatch& names) {
  std::vector<std::string> lines;
  if (flagRaised(paths)) {
    if (auto old = fs::readTextLines(paths.handoffQueue)) {
      lines = std::move(*old);
      while (!lines.empty() && IsBlankLine(lines.back())) lines.pop_back();
      if (!lines.empty()) lines.emplace_back();
    }
  }
  for (const auto& n : names)
    if (!n.empty()) lines.push_back(n);
  // The file goes first and the flag after it, so the flag never points at a missing batch.
  if (!fs::writeTextLines(paths.handoffQueue, lines)) return false;
  return setFlag(paths, true);
}
}  // namespace

InstanceRole ClaimInstance(const AppPaths& paths, InstanceLock& lock, const NameBatch& names) {
  HandoffLock guard(paths);
  // Batches given to a copy that closed before it took them stay queued: this copy takes
  // them from its first ticks, after its own start-up, so no name a user opened is lost.
  if (lock.acquire(paths.lockFile)) {
    log::info(log::Category::Handoff, "this copy holds the instance lock");
    return InstanceRole::First;
  }
  if (names.empty()) {
    log::info(log::Category::Handoff, "another copy runs; this one runs beside it");
    return InstanceRole::Second;
  }
  if (giveLocked(paths, names)) {
    log::info(log::Category::Handoff,
              "handed " + std::to_string(names.size()) + " names to the running copy");
    return InstanceRole::HandedOff;
  }
  log::warning(log::Category::Handoff, "the hand-off file could not be written");
  return InstanceRole::Undelivered;
}

bool GiveHandoff(const AppPaths& paths, const NameBatch& names) {
  HandoffLock guard(paths);
  return giveLocked(paths, names);
}

std::vector<NameBatch> TakeHandoffs(const AppPaths& paths) {
  if (!flagRaised(paths)) return {};
  HandoffLock guard(paths);
  if (!flagRaised(paths)) return {};
  setFlag(paths, false);
  auto lines = fs::readTextLines(paths.handoffQueue);
  if (!lines) {
    log::warning(log::Category::Handoff,
                 "the flag was raised but the hand-off file cannot be read");
    return {};
  }
  auto batches = SplitBatches(*lines);
  log::info(log::Category::Handoff, "took " + std::to_string(batches.size()) + " hand-off batches");
  return batches;
}

std::vector<NameBatch> SplitBatches(const std::vector<std::string>& lines) {
  std::vector<NameBatch> out;
  NameBatch cur;
  for (const auto& l : lines) {
    if (IsBlankLine(l)) {
      if (!cur.empty()) out.push_back(std::move(cur));
      cur.clear();
    } else {
      cur.push_back(l);
    }
  }
  if (!cur.empty()) out.push_back(std::move(cur));
  return out;
}

NameBatch ExpandLongPaths(const std::vector<std::string>& args, const std::string& workingDir) {
  NameBatch out;
  out.reserve(args.size());
  // A name holding a line break cannot travel as one line of the hand-off file.
  for (const auto& a : args)
    if (!a.empty() && a.find_first_of("\r\n") == std::string::npos)
      out.push_back(fs::absolutePath(a, workingDir));
  return out;
}

}  // namespace tovela
