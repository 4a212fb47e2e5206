// SPDX-License-Identifier: MIT
// The gate: what may start inside what, from its one table; commands that have to wait run
// as soon as it frees; every pass ends with the change notice, nested ones included.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "session/Gate.h"

namespace tovela {
namespace {

TEST(GateTable, ACommandsQuestionHoldsAllButThePollWhileTheCharactersDialogHoldsNothing) {
  struct Case {
    Entry running, starting;
    Verdict verdict;
  };
  const Case cases[] = {
      {Entry::Command, Entry::Command, Verdict::Wait},
      {Entry::Command, Entry::Drop, Verdict::Refuse},
      {Entry::Command, Entry::Tick, Verdict::Run},
      {Entry::Command, Entry::AfterSong, Verdict::Wait},
      {Entry::Command, Entry::Turn, Verdict::Wait},
      {Entry::Command, Entry::Handoff, Verdict::Wait},
      {Entry::Drop, Entry::Drop, Verdict::Refuse},  // a drop during a scan
      {Entry::AfterSong, Entry::AfterSong, Verdict::Wait},
      {Entry::AfterSong, Entry::Command, Verdict::Wait},
      {Entry::AfterSong, Entry::Handoff, Verdict::Wait},
      {Entry::Handoff, Entry::Handoff, Verdict::Wait},
      {Entry::Turn, Entry::Command, Verdict::Run},
      {Entry::Turn, Entry::AfterSong, Verdict::Run},
      {Entry::Turn, Entry::Turn, Verdict::Run},
      {Entry::Turn, Entry::Handoff, Verdict::Run},
      {Entry::Menu, Entry::Command, Verdict::Run},  // a popup item runs inside the menu
      {Entry::Menu, Entry::AfterSong, Verdict::Run},
      {Entry::Menu, Entry::Handoff, Verdict::Wait},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.running)) + " / " + std::to_string(int(c.starting)));
    EXPECT_EQ(Rule(c.running, c.starting), c.verdict);
    Gate gate;
    Gate::Scope outer(gate, c.running);
    EXPECT_EQ(gate.Check(c.starting), c.verdict);
  }
}

TEST(GateTable, ATickDecidesNothingItIsWhatItRunsInsideThatDecides) {
  Gate gate;
  EXPECT_TRUE(gate.MayStart(Entry::AfterSong));  // nothing runs
  {
    Gate::Scope command(gate, Entry::Command);
    Gate::Scope tick(gate, Entry::Tick);
    EXPECT_FALSE(gate.MayStart(Entry::AfterSong));  // a tick inside a command's question
    Gate::Scope turn(gate, Entry::Turn);            // the character's dialog inside it
    Gate::Scope nested(gate, Entry::Tick);
    EXPECT_TRUE(gate.MayStart(Entry::AfterSong));
    EXPECT_TRUE(gate.MayStart(Entry::Handoff));
  }
  EXPECT_TRUE(gate.Idle());
}

TEST(GateTable, LongWorkOutHoldsCommandsDropsAndHandoffsNeverTheTape) {
  struct Case {
    Entry running;  // Entry::Tick: nothing but the poll
    Entry starting;
    Verdict verdict;
  };
  const Case cases[] = {
      {Entry::Tick, Entry::Command, Verdict::Wait},
      {Entry::Tick, Entry::Drop, Verdict::Wait},  // kept, not refused
      {Entry::Tick, Entry::Handoff, Verdict::Wait},
      {Entry::Tick, Entry::AfterSong, Verdict::Run},
      {Entry::Tick, Entry::Turn, Verdict::Run},
      {Entry::Tick, Entry::Result, Verdict::Run},
      // Under the character's dialog a command still waits for the result.
      {Entry::Turn, Entry::Command, Verdict::Wait},
      {Entry::Turn, Entry::AfterSong, Verdict::Run},
      // A question of the after-song step holds the result; a command's drop stays refused.
      {Entry::AfterSong, Entry::Result, Verdict::Wait},
      {Entry::Command, Entry::Drop, Verdict::Refuse},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(int(c.running)) + " / " + std::to_string(int(c.starting)));
    Gate gate;
    gate.SetWorkOut(true);
    Gate::Scope outer(gate, c.running);
    EXPECT_EQ(gate.Check(c.starting), c.verdict);
  }
}

TEST(GatePasses, AResultLandsBeforeTheCommandsKeptWhileItsWorkWasOut) {
  Gate gate;
  std::vector<std::string> log;
  gate.SetWorkOut(true);
  EXPECT_EQ(gate.Pass(Entry::Command, [&] { log.push_back("command"); }), Verdict::Wait);
  EXPECT_EQ(gate.Pass(Entry::Drop, [&] { log.push_back("drop"); }), Verdict::Wait);
  gate.Pass(Entry::Tick, [&] {
    // The result arrives inside a question of the after-song step: it waits for it too.
    Gate::Scope step(gate, Entry::AfterSong);
    EXPECT_EQ(gate.Pass(Entry::Result,
                        [&] {
                          gate.SetWorkOut(false);
                          log.push_back("result");
                        }),
              Verdict::Wait);
  });
  const std::vector<std::string> expected{"result", "command", "drop"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(gate.deferred(), 0u);
}

TEST(GatePasses, ACommandThatHasToWaitRunsWhenTheGateFreesAndEveryPassIsPublished) {
  Gate gate;
  std::vector<std::string> log;
  gate.Listen([&](Entry e, bool outermost) {
    log.push_back("end " + std::to_string(int(e)) + (outermost ? " outermost" : ""));
  });
  const Verdict outer = gate.Pass(Entry::Command, [&] {
    log.push_back("outer");
    // Inside its question: a tick polls, the remote's command waits, a drop is refused.
    EXPECT_EQ(gate.Pass(Entry::Tick, [&] { log.push_back("tick"); }), Verdict::Run);
    EXPECT_EQ(gate.Pass(Entry::Command, [&] { log.push_back("deferred"); }), Verdict::Wait);
    EXPECT_EQ(gate.Pass(Entry::Drop, [&] { log.push_back("drop"); }), Verdict::Refuse);
    EXPECT_EQ(gate.Pass(Entry::Turn, [&] { log.push_back("turn"); }), Verdict::Wait);
    EXPECT_EQ(gate.deferred(), 1u);
    log.push_back("outer ends");
  });
  EXPECT_EQ(outer, Verdict::Run);
  const std::vector<std::string> expected{
      "outer", "tick", "end 2", "outer ends", "end 0 outermost",
      // The deferred command, as a pass of its own once the gate has freed.
      "deferred", "end 0 outermost"};
  EXPECT_EQ(log, expected);
  EXPECT_EQ(gate.deferred(), 0u);
  EXPECT_TRUE(gate.Idle());
}

}  // namespace
}  // namespace tovela
