// SPDX-License-Identifier: MIT
#include "session/Gate.h"

#include <algorithm>
#include <array>
#include <exception>

namespace tovela {

namespace {

constexpr Verdict R = Verdict::Run, W = Verdict::Wait, X = Verdict::Refuse;

// kTable[running][starting], in the order of Entry.
constexpr std::array<std::array<Verdict, kEntryCount>, kEntryCount> kTable{{
    //  Command Drop Tick AfterSong Turn Handoff Menu Work Result
    {W, X, R, W, W, W, R, R, W},  // Command: its question holds everything but the polling
    {W, X, R, W, W, W, R, R, W},  // Drop: a command
    {R, R, R, R, R, R, R, R, R},  // Tick: never decides (see Rule)
    {W, X, R, W, W, W, R, R, W},  // AfterSong: its question holds like a command's
    {R, R, R, R, R, R, R, R, R},  // Turn: the character's dialog holds nothing
    {W, X, R, W, W, W, R, R, W},  // Handoff: its questions hold like a command's
    {R, R, R, R, R, W, R, R, W},  // Menu: popup items run; a hand-off or a result waits
    // Work out: the tape goes on; a command, a second drop and a hand-off wait for the
    // result, which lands first.
    {W, W, R, R, R, W, R, W, R},
    {W, X, R, W, W, W, R, R, W},  // Result: its questions hold like a command's
}};

constexpr Verdict Stricter(Verdict a, Verdict b) { return a > b ? a : b; }
static_assert(Verdict::Run < Verdict::Wait && Verdict::Wait < Verdict::Refuse);

}  // namespace

Verdict Rule(Entry running, Entry starting) {
  return kTable[static_cast<std::size_t>(running)][static_cast<std::size_t>(starting)];
}

Verdict Gate::Check(Entry entry) const {
  // The innermost entry that is not a tick decides: a tick inside a command's question is
  // still inside that question.
  Verdict verdict = Verdict::Run;
  for (auto it = running_.rbegin(); it != running_.rend(); ++it) {
    if (*it != Entry::Tick) {
      verdict = Rule(*it, entry);
      break;
    }
  }
  // Long work out holds from outside whatever runs: under the character's dialog a command
  // still waits for the result.
  if (workOut_) verdict = Stricter(verdict, Rule(Entry::Work, entry));
  return verdict;
}

bool Gate::Running(Entry entry) const {
  for (Entry e : running_)
    if (e == entry) return true;
  return false;
}

Verdict Gate::Pass(Entry entry, const std::function<void()>& body) {
  const Verdict verdict = Check(entry);
  const bool kept = entry == Entry::Command || entry == Entry::Drop || entry == Entry::Result;
  if (verdict == Verdict::Wait && kept) deferred_.emplace_back(entry, body);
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
  // The first waiting pass that may start now, again and again: a result waiting behind
  // commands kept while its work was out lands before them.
  for (;;) {
    auto it = std::find_if(deferred_.begin(), deferred_.end(),
                           [this](const auto& d) { return Check(d.first) == Verdict::Run; });
    if (it == deferred_.end()) break;
    auto [entry, body] = std::move(*it);
    deferred_.erase(it);
    Scope scope(*this, entry);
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
