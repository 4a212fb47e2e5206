// SPDX-License-Identifier: MIT
// The character's turn after each song: the draw that picks a situation, the skip point, the
// pending dialog and its escalation over the following song ends, the lock, the Help menu's
// switch, and the turns that come while a dialog of the character waits.
#include <gtest/gtest.h>

#include "CompanionFakes.h"
#include "editing/Editing.h"

namespace tovela::fakes {
namespace {

constexpr const char* kNarration =
    "ポンキチくんをあまりにも無視し続けたのでポンキチくんは怒って帰ってしまいました。ちゃんと相手を"
    "してあげましょう。";

struct TurnTest : ::testing::Test, CompanionCore {
  void SetUp() override {
    songs(12);
    switchOn();
    jb.PlayOrResume();
    ASSERT_TRUE(jb.play().playing);
  }
  // What the dialog shows after each song end.
  struct Seen {
    int count;
    std::string text, reply;
    bool angry, shown, playing;
    int current;
  };
  Seen seen() const {
    return {pon.ignoreCount(), dialog.text,       dialog.reply,           dialog.angry,
            dialog.shown,      jb.play().playing, jb.cassette().current()};
  }
};

TEST(SituationDraw, RangesOfTheDrawBelow146) {
  const std::pair<int, Situation> edges[] = {
      {0, Situation::Shuffle},         {1, Situation::GoesHome},    {5, Situation::GoesHome},
      {6, Situation::FakeCrash},       {10, Situation::FakeCrash},  {11, Situation::HelpSetupAbout},
      {20, Situation::HelpSetupAbout}, {21, Situation::WindowLock}, {30, Situation::WindowLock},
      {31, Situation::Stop},           {45, Situation::Stop},       {46, Situation::SkipLater},
      {65, Situation::SkipLater},      {66, Situation::Replay},     {95, Situation::Replay},
      {96, Situation::Chatter},        {145, Situation::Chatter}};
  for (auto [r, kind] : edges) EXPECT_EQ(SituationOf(r), kind) << r;
}

TEST_F(TurnTest, TheTurnReseedsWithTheTimeInSecondsAndPicksThreeTimesInFour) {
  clock.seconds = 1234567;
  // a = 75: nothing happens.
  draws({75});
  pon.CharacterTurn();
  EXPECT_EQ(random.seeds.back(), 1234567u);
  EXPECT_TRUE(dialog.showings.empty());
  EXPECT_TRUE(dialog.log.empty());
  // a = 74: a situation is drawn (r, then v): chatter, variant 18 mod 17 = 1.
  draws({74, 96 + 146, 18});
  pon.CharacterTurn();
  ASSERT_EQ(dialog.showings.size(), 1u);
  EXPECT_EQ(dialog.showings[0].reply, "それがいい");
  EXPECT_EQ(dialog.log, std::vector<std::string>{"greeting"});
  EXPECT_FALSE(jb.companion().pending);
  EXPECT_EQ(pon.ignoreCount(), 0);
  // Two turns in the same second start from the same seed.
  draws({99});
  pon.CharacterTurn();
  EXPECT_EQ(random.seeds.size(), 3u);
  EXPECT_EQ(random.seeds[1], random.seeds[2]);
}

TEST_F(TurnTest, VariantsAreTheSecondDrawModuloTheirCount) {
  struct Case {
    std::uint32_t r, v;
    const char* reply;
  };
  const Case cases[] = {
      {0, 100 + 5, "よばれる"},        // shuffle: v mod 7
      {70, 9, "はい"},                 // replay: v mod 5 = 4
      {40, 13, "すごくない"},          // stop: v mod 5 = 3
      {25, 24, "くやしい"},            // window lock: v mod 5 = 4
      {15, 11 + 7, "それ大事"},        // help: v mod 11 = 7
      {3, 8 + 6, "見送る"},            // goes home: v mod 8 = 6
      {120, 17 * 5 + 14, "手で持つ"},  // chatter: v mod 17 = 14
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    dialog = FakeDialog{};
    dialog.companion = &pon;
    switchOn();
    companion().pending = false;
    playState().paused = false;
    draws({c.r, c.v});
    pon.PickSituation();
    ASSERT_FALSE(dialog.showings.empty());
    EXPECT_EQ(dialog.showings[0].reply, c.reply);
  }
}

TEST_F(TurnTest, SkipLaterCutsTheNextSongShortThenRemarksOnIt) {
  // a, r = 46 (skip later), v, then the skip point's draw: (2 + 1) x 10.
  draws({0, 46, 0, 2});
  finishSong();
  EXPECT_EQ(jb.companion().skipPoint, 30);
  EXPECT_FALSE(jb.companion().pending);
  EXPECT_TRUE(dialog.showings.empty());
  EXPECT_EQ(dialog.log, std::vector<std::string>{"greeting"});
  ASSERT_EQ(jb.cassette().current(), 1);

  // The second song ends when the bar reaches 30.
  int ticks = 0;
  while (jb.cassette().current() == 1 && ticks < 2000) {
    player.advance(500);
    if (jb.cassette().current() == 1) draws({90, 3});  // the turn's a, then the remark's draw
    jb.Tick();
    ++ticks;
  }
  ASSERT_EQ(jb.cassette().current(), 2);
  EXPECT_EQ(jb.companion().skipPoint, 100);
  // 30 % of 180 s: cut at the first tick past 54 s.
  EXPECT_EQ(ticks, 108);
  ASSERT_EQ(dialog.showings.size(), 1u);
  EXPECT_EQ(dialog.showings[0].text, "ＺＺＺ・・・。-はっ！寝とったわ。-次の曲聞こ！");
  EXPECT_EQ(dialog.showings[0].reply, "寝ろ");
  // No greeting reset after the remark, and the turn ended there.
  EXPECT_EQ(dialog.count("greeting"), 1);
  EXPECT_EQ(pon.ignoreCount(), 0);
}

TEST_F(TurnTest, TheSkipRemarkComesEvenWhilePendingOrLocked) {
  companion().skipPoint = 40;
  companion().pending = true;
  host.running = true;
  dialog.answers = {true};
  draws({0, 1});
  pon.CharacterTurn();
  ASSERT_EQ(dialog.showings.size(), 1u);
  EXPECT_EQ(dialog.showings[0].reply, "あきてない");
  EXPECT_EQ(jb.companion().skipPoint, 100);
  EXPECT_EQ(pon.ignoreCount(), 0);
}

TEST_F(TurnTest, ADialogLeftOpenClimbsTheLadderAtEverySongEndUntilTheTenthClosesTheProgram) {
  std::vector<Seen> steps;
  bool opened = false;
  dialog.whileOpen = [&] {
    if (opened) return;
    opened = true;
    // Songs go on playing while the dialog waits; each end gives a nested turn.
    for (int k = 1; k <= 10; ++k) {
      finishSong();
      steps.push_back(seen());
    }
  };
  draws({0, 100, 0});  // chatter 0
  finishSong();
  ASSERT_EQ(dialog.showings.size(), 1u);
  EXPECT_EQ(dialog.showings[0].text, "何してんの？-ぼくも仲間に入れてくれへん？");
  ASSERT_EQ(steps.size(), 10u);
  const std::string chatter = "何してんの？-ぼくも仲間に入れてくれへん？";
  struct Step {
    std::string text, reply;
    bool angry;
  };
  const Step expected[] = {
      {chatter, "いや", false},
      {"おぃおぃ！-ちょっと！聞いてんの？無視するな～～！", "相手する", false},
      {"おぃおぃ！-ちょっと！聞いてんの？無視するな～～！", "相手する", false},
      {"なぁ！-無視せんといて～な！-なぁって！", "返事する", false},
      {"なぁ！-無視せんといて～な！-なぁって！", "返事する", false},
      {"なんで-相手してくれへんの？-そろそろ怒るで！", "なだめる", false},
      {"なんで-相手してくれへんの？-そろそろ怒るで！", "なだめる", false},
      {"無・視・す・る・な！-(｀ヘ´) プンプン。", "降参", true},
      {"無・視・す・る・な！-(｀ヘ´) プンプン。", "降参", true},
  };
  for (int k = 0; k < 9; ++k) {
    SCOPED_TRACE(k + 1);
    EXPECT_EQ(steps[k].count, k + 1);
    EXPECT_EQ(steps[k].text, expected[k].text);
    EXPECT_EQ(steps[k].reply, expected[k].reply);
    EXPECT_EQ(steps[k].angry, expected[k].angry);
    EXPECT_TRUE(steps[k].shown);
    EXPECT_TRUE(steps[k].playing);
    EXPECT_EQ(steps[k].current, 2 + k);  // the songs played on
  }
  // The tenth: the character goes home, playback stops, the narration, then the close.
  EXPECT_EQ(steps[9].count, 10);
  EXPECT_FALSE(steps[9].shown);
  EXPECT_FALSE(steps[9].playing);
  EXPECT_EQ(steps[9].current, -1);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, kNarration);
  EXPECT_EQ(prompts.messages[0].title, "TOVELA ナレーションシステム");
  EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Error);
  EXPECT_TRUE(jb.requests().Has(WindowRequest::Kind::Close));
  EXPECT_FALSE(jb.companion().pending);
  // Only the first dialog was ever shown; each nested turn raised the open one.
  EXPECT_EQ(dialog.showings.size(), 1u);
  EXPECT_EQ(dialog.count("front"), 10);
  EXPECT_EQ(dialog.count("enrage"), 1);
}

TEST_F(TurnTest, ADialogClosedWithTheCloseBoxCountsAtOnceAndClimbsUnseen) {
  dialog.answers = {false};
  draws({0, 100, 2});  // chatter 2
  finishSong();
  EXPECT_TRUE(jb.companion().pending);
  EXPECT_EQ(pon.ignoreCount(), 1);
  EXPECT_EQ(dialog.text, kCharacterGreeting);  // reset after the situation
  std::vector<Seen> steps;
  for (int k = 2; k <= 10; ++k) {
    draws({0});  // would pick, but a dialog is pending
    finishSong();
    steps.push_back(seen());
  }
  EXPECT_EQ(dialog.showings.size(), 1u);  // never shown again
  EXPECT_EQ(dialog.count("front"), 0);    // a hidden dialog stays hidden
  EXPECT_EQ(steps[0].reply, "相手する");
  EXPECT_EQ(steps[2].reply, "返事する");
  EXPECT_EQ(steps[4].reply, "なだめる");
  EXPECT_EQ(steps[6].reply, "降参");
  EXPECT_TRUE(steps[6].angry);
  EXPECT_EQ(steps[8].count, 10);
  EXPECT_FALSE(steps[8].playing);
  EXPECT_TRUE(jb.requests().Has(WindowRequest::Kind::Close));
  // The menu item meanwhile would have shown the greeting, not switched the character.
}

TEST_F(TurnTest, AnAnswerEndsThePendingStateAndTheCountStartsAgain) {
  dialog.answers = {false};
  draws({0, 100, 0});
  finishSong();
  draws({99});
  finishSong();
  EXPECT_EQ(pon.ignoreCount(), 2);
  // The user answers the greeting through the menu item.
  jb.ToggleCharacter();
  EXPECT_EQ(dialog.showings.back().text, kCharacterGreeting);
  EXPECT_EQ(dialog.showings.back().reply, "こちらこそ");
  EXPECT_FALSE(jb.companion().pending);
  EXPECT_TRUE(jb.companion().enabled);
  // The next situation starts from 0.
  draws({0, 100, 3});
  finishSong();
  EXPECT_EQ(pon.ignoreCount(), 0);
  EXPECT_EQ(dialog.showings.back().reply, "許す");
}

TEST_F(TurnTest, TheStopSituationCountsAsLeftOpenInTheSameTurn) {
  draws({0, 31, 0});
  finishSong();
  EXPECT_TRUE(dialog.shown);
  EXPECT_FALSE(dialog.modal);
  EXPECT_TRUE(jb.play().paused);
  EXPECT_EQ(pon.ignoreCount(), 1);
  EXPECT_EQ(dialog.count("greeting"), 0);  // its text stays on screen
  EXPECT_EQ(dialog.text, "ポチッとな！-　-お？！-曲止まったで。");
  // Another turn finds it pending and climbs on the open dialog.
  draws({0});
  pon.CharacterTurn();
  EXPECT_EQ(pon.ignoreCount(), 2);
  EXPECT_EQ(dialog.reply, "相手する");
  EXPECT_TRUE(dialog.shown);
}

TEST_F(TurnTest, ASkipRemarkOrTheMenuOverTheOpenStopDialogTakeItsPlace) {
  draws({0, 31, 0});
  finishSong();
  ASSERT_TRUE(dialog.shown);
  companion().skipPoint = 50;
  draws({0, 4});
  pon.CharacterTurn();
  EXPECT_EQ(dialog.showings.size(), 1u);  // no second showing
  EXPECT_EQ(dialog.reply, "行く");
  EXPECT_TRUE(dialog.shown);
  jb.ToggleCharacter();
  EXPECT_EQ(dialog.reply, "こちらこそ");
  EXPECT_TRUE(dialog.shown);
  EXPECT_TRUE(jb.companion().enabled);
}

TEST_F(TurnTest, DuringTheLockNothingIsPickedAndTheLadderStands) {
  draws({0, 21, 0});  // window lock
  dialog.answers = {false};
  finishSong();
  ASSERT_TRUE(pon.locked());
  EXPECT_TRUE(jb.companion().pending);
  EXPECT_EQ(pon.ignoreCount(), 0);  // the lock was on by step 5 of that turn
  for (int k = 0; k < 12; ++k) {
    draws({0, 100, 0});
    finishSong();
  }
  EXPECT_EQ(pon.ignoreCount(), 0);
  EXPECT_EQ(dialog.showings.size(), 1u);
  EXPECT_FALSE(jb.requests().Has(WindowRequest::Kind::Close));
  // Once the lock ends the ladder moves again.
  jb.EndLock();
  draws({0});
  finishSong();
  EXPECT_EQ(pon.ignoreCount(), 1);
}

TEST_F(TurnTest, FakeCrashFromTheTurn) {
  draws({0, 6, 0});
  finishSong();
  EXPECT_FALSE(jb.play().playing);
  EXPECT_TRUE(jb.requests().Has(WindowRequest::Kind::Close));
  EXPECT_FALSE(jb.companion().pending);
  EXPECT_EQ(dialog.count("greeting"), 1);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].title, "TOVELA セキュリティシステム");
}

TEST_F(TurnTest, NoTurnWhenSwitchedOffOrWhenTheCassetteEndStopsPlay) {
  companion().enabled = false;
  draws({0, 100, 0});
  finishSong();
  EXPECT_TRUE(random.seeds.empty());
  switchOn();
  // "Change cassette" at the end: the open dialog is cancelled, play stops, no turn.
  settings().notify = 2;
  cassette().select(11);
  jb.PlaySelected();
  ASSERT_EQ(jb.cassette().current(), 11);
  prompts.openResults = {{}};
  finishSong();
  EXPECT_FALSE(jb.play().playing);
  EXPECT_TRUE(random.seeds.empty());
}

// --- the Help menu's switch ---

struct MenuTest : ::testing::Test, CompanionCore {
  void SetUp() override { songs(4); }
};

TEST_F(MenuTest, TheMenuItemSwitchesTheCharacterOnAndOff) {
  bool onWhileOpen = false;
  dialog.whileOpen = [&] { onWhileOpen = jb.View().ui.ponkichi && jb.companion().pending; };
  jb.ToggleCharacter();
  ASSERT_EQ(dialog.showings.size(), 1u);
  EXPECT_EQ(dialog.showings[0].text, "おぉ！久しぶりやね。-また一緒にあそぼっか。");
  EXPECT_EQ(dialog.showings[0].reply, "遊ぶ");
  EXPECT_TRUE(dialog.showings[0].modal);
  EXPECT_TRUE(onWhileOpen);
  EXPECT_TRUE(jb.companion().enabled);
  EXPECT_FALSE(jb.companion().pending);
  EXPECT_EQ(dialog.text, kCharacterGreeting);

  dialog.whileOpen = nullptr;
  jb.ToggleCharacter();
  EXPECT_EQ(dialog.showings[1].text, "じゃ！-またね～～！");
  EXPECT_EQ(dialog.showings[1].reply, "ばいばい");
  EXPECT_FALSE(jb.companion().enabled);
  EXPECT_FALSE(jb.View().ui.ponkichi);
  EXPECT_FALSE(jb.companion().pending);
  EXPECT_EQ(dialog.text, kCharacterGreeting);
}

TEST_F(MenuTest, TheHelloClosedWithTheCloseBoxStaysPendingAndTheLadderStartsAtTheNextSongEnds) {
  dialog.answers = {false};
  jb.ToggleCharacter();
  EXPECT_TRUE(jb.companion().enabled);
  EXPECT_TRUE(jb.companion().pending);
  jb.PlayOrResume();
  draws({0, 100, 0});
  finishSong();
  EXPECT_EQ(pon.ignoreCount(), 1);
  EXPECT_EQ(dialog.showings.size(), 1u);
  // While pending the item shows the greeting and leaves the switch alone.
  dialog.answers = {false};
  jb.ToggleCharacter();
  EXPECT_EQ(dialog.showings.back().text, kCharacterGreeting);
  EXPECT_EQ(dialog.showings.back().reply, "こちらこそ");
  EXPECT_TRUE(jb.companion().enabled);
  EXPECT_TRUE(jb.companion().pending);
  jb.ToggleCharacter();  // answered this time
  EXPECT_FALSE(jb.companion().pending);
  EXPECT_TRUE(jb.companion().enabled);
}

TEST_F(MenuTest, SwitchingOffNeitherLeavesAnAnswerPendingNorASkipArmed) {
  switchOn();
  companion().skipPoint = 20;
  dialog.answers = {false};
  jb.ToggleCharacter();
  EXPECT_FALSE(jb.companion().enabled);
  EXPECT_FALSE(jb.companion().pending);
  EXPECT_EQ(jb.companion().skipPoint, 100);
}

TEST_F(MenuTest, SongsPlayOnAndTurnsComeWhileTheHelloDialogWaits) {
  jb.PlayOrResume();
  std::vector<int> played;
  std::vector<std::string> replies;
  dialog.whileOpen = [&] {
    for (int k = 0; k < 4; ++k) {
      finishSong();
      played.push_back(jb.cassette().current());
      replies.push_back(dialog.reply);
    }
  };
  jb.ToggleCharacter();
  EXPECT_EQ(played, (std::vector<int>{1, 2, 3, 0}));
  EXPECT_EQ(replies, (std::vector<std::string>{"遊ぶ", "相手する", "相手する", "返事する"}));
  EXPECT_FALSE(jb.companion().pending);  // answered at last
}

TEST_F(MenuTest, ItEndsAnOpenRename) {
  settings().pathView = false;
  cassette().select(1);
  jb.BeginRename();
  ASSERT_TRUE(jb.ui().renaming);
  jb.ToggleCharacter();
  EXPECT_FALSE(jb.ui().renaming);
}

TEST_F(MenuTest, AfterTheEndOfTheRunNothingFollowsADialog) {
  songs(2);
  dialog.whileOpen = [&] { pon.EndOfRun(); };
  host.running = true;
  pon.ShuffleSituation(0);
  EXPECT_FALSE(jb.cassette().modified());
  EXPECT_FALSE(host.running);
  EXPECT_EQ(dialog.count("hide"), 1);
  pon.CharacterTurn();
  EXPECT_TRUE(random.seeds.empty());
}

}  // namespace
}  // namespace tovela::fakes
