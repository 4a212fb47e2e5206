// SPDX-License-Identifier: MIT
#pragma once
// The one way into the core. Every entry (a command from the window, the tray, MPRIS or a
// drop; a tick; the after-song step; a companion turn; a hand-off; a modal form or popup menu
// the window shows on its own) passes here. The gate records what runs and decides, from one
// table, whether an entry may start inside what already runs: run it now, let it wait (a
// deferred command runs as soon as the gate frees; a held step is retried by the next tick),
// or refuse it. At the end of every pass, nested ones included, it tells its listeners, which
// publish what the pass changed.
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace tovela {

enum class Entry : std::uint8_t {
  Command,    // a user command: the window, the tray, MPRIS and media keys, a timer's command
  Drop,       // files dropped on the window: a command, refused while one runs
  Tick,       // the polling step: position, display link (its presses), end detection
  AfterSong,  // the after-song step and the unplayable-song handling, with their questions
  Turn,       // a companion turn, with the character's dialog
  Handoff,    // names handed over by a later copy of the program
  Menu,       // a popup menu or a modal form the window shows outside any command
  Work,       // long work (a folder walk, title reads) out on a worker thread: no pass of its
              // own, it holds the gate from outside while it is out
  Result,     // the pass that applies long work's result, with its questions
};
inline constexpr int kEntryCount = 9;

enum class Verdict : std::uint8_t {
  Run,     // may start now
  Wait,    // not now: a command is deferred until the gate frees, a step waits for a later tick
  Refuse,  // not now and not later
};

// What may start inside what. Rows: the entry that runs (the innermost one that is not a
// tick: a tick only polls, its steps are entries of their own). Columns: the entry that
// would start. A command's own question holds other commands, the after-song step, turns
// and hand-offs; the character's dialog holds nothing, so under it songs play on, end and
// start, the ladder climbs, commands run and hand-offs are taken. Long work out on a worker
// holds commands, drops and hand-offs until its result is applied (they would change what
// the result lands on), never the tape: ticks, the after-song step and turns run.
Verdict Rule(Entry running, Entry starting);

class Gate {
 public:
  Gate() = default;
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // The verdict for `entry` now.
  Verdict Check(Entry entry) const;
  bool MayStart(Entry entry) const { return Check(entry) == Verdict::Run; }
  // Nothing runs at all.
  bool Idle() const { return running_.empty(); }
  // Some entry of this kind runs (at any depth).
  bool Running(Entry entry) const;
  // Long work is out on a worker: the row of Entry::Work applies under whatever runs, until
  // its result's pass starts (or the work is cancelled).
  void SetWorkOut(bool out) { workOut_ = out; }
  bool WorkOut() const { return workOut_; }
  // What runs, outermost first.
  const std::vector<Entry>& running() const { return running_; }

  // Runs `body` as one pass when the table allows it now. A command, a drop or a result
  // that has to wait is kept and run, in order, as soon as the table allows it; other
  // entries that have to wait, and refused ones, are dropped. The verdict says which
  // happened.
  Verdict Pass(Entry entry, const std::function<void()>& body);

  // Marks a pass for a scope, when the caller has already checked that it may start.
  class Scope {
   public:
    Scope(Gate& gate, Entry entry);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    Gate& gate_;
    Entry entry_;
  };

  // Told at the end of every pass, with its entry and whether it was the outermost.
  using Listener = std::function<void(Entry entry, bool outermost)>;
  void Listen(Listener listener) { listeners_.push_back(std::move(listener)); }
  // Told at the start of every pass, before its body runs.
  using EnterListener = std::function<void(Entry entry)>;
  void ListenEnter(EnterListener listener) { enterListeners_.push_back(std::move(listener)); }

  // Passes waiting for the gate to free.
  std::size_t deferred() const { return deferred_.size(); }
  // Forgets the waiting passes (the program ends).
  void DropDeferred() { deferred_.clear(); }

 private:
  void Enter(Entry entry);
  void Leave(Entry entry);
  void RunDeferred();

  std::vector<Entry> running_;
  std::deque<std::pair<Entry, std::function<void()>>> deferred_;
  std::vector<Listener> listeners_;
  std::vector<EnterListener> enterListeners_;
  bool draining_ = false;
  bool workOut_ = false;
};

}  // namespace tovela
