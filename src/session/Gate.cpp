// SPDX-License-Identifier: MIT
#include "session/Gate.h"

#include <array>
#include <exception>

namespace tovela {

namespace {

constexpr Verdict R = Verdict::Run, W = Verdict::Wait, X = Verdict::Refuse;

// kTable[running][starting], in the order of Entry.
constexpr std::array<std::array<Verdict, kEntryCount>, kEntryCount> kTable{{
    //  Command Drop Tick AfterSong Turn Handoff Menu
    {W, X, R, W, W, W, R},  // Command: its question holds everything but the polling
    {W, X, R, W, W, W, R},  // Drop: a command (its scan keeps the window painted)
    {R, R, R, R, R, R, R},  // Tick: never decides (see Rule)
    {W, X, R, W, W, W, R},  // AfterSong: its question holds like a command's
    {R, R, R, R, R, R, R},  // Turn: the character's dialog holds nothing
    {W, X, R, W, W, W, R},  // Handoff: its questions hold like a command's
    {R, R, R, R, R, W, R},  // Menu: popup items run; a hand-off waits until it closes
}};

}  // namespace

Verdict Rule(Entry running, Entry starting) {
  return kTable[static_cast<std::size_t>(running)][static_cast<std::size_t>(starting)];
}

Verdict Gate::Check(Entry entry) const {
  // The innermost entry that is not a tick decides: a tick inside a command's question is
  // still inside that question.
  for (auto it = running_.rbegin(); it != running_.rend(); ++it)
    if (*it != Entry::Tick) return Rule(*it, entry);
  return Verdict::Run;
}

bool Gate::Running(Entry entry) const {
  for (Entry e : running_)
    if (e == entry) return true;
  return false;
}

Verdict Gate::Pass(Entry entry, const std::function<void()>& body) {
  const Verdict verdict = Check(entry);
  if (verdict == Verdict::Wait && entry == Entry::Command) deferred_.push_back(body);
  if (verdict != Verdict::Run) return verdict;
  Scope scope(*this, entry);
  body();
  return Verdict::Run;
}

void Gate::Enter(Entry entry) {
  running_.push_back(entry);
  for (const EnterListener& listener : enterListeners_) listener(entry);
}

void Gate::Leave(Entry entry) {
  running_.pop_back();
  const bool outermost = running_.empty();
  for (const Listener& listener : listeners_) listener(entry, outermost);
  RunDeferred();
}

void Gate::RunDeferred() {
  if (draining_) return;
  draining_ = true;
  while (!deferred_.empty() && Check(Entry::Command) == Verdict::Run) {
    std::function<void()> body = std::move(deferred_.front());
    deferred_.pop_front();
    Scope scope(*this, Entry::Command);
    body();
  }
  draining_ = false;
}

Gate::Scope::Scope(Gate& gate, Entry entry) : gate_(gate), entry_(entry) { gate_.Enter(entry); }

Gate::Scope::~Scope() {
  try {
    gate_.Leave(entry_);
  } catch (const std::exception&) {
    // A listener that fails must not take the pass's caller down with it.
  }
}

}  // namespace tovela
