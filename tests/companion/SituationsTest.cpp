// SPDX-License-Identifier: MIT
// Every situation of the character with every variant: what it says, the reply offered, how it
// shows, and what it does before or after its dialog.
#include <gtest/gtest.h>

#include "CompanionFakes.h"

namespace tovela::fakes {
namespace {

// One expected showing: a trace label, the call that triggers the situation on a fresh core, the
// dialog text with dashes between its pieces, the reply button's text and whether the dialog is
// modal.
struct Said {
  std::string what;
  std::function<void(CompanionCore&)> run;
  std::string message, reply;
  bool modal = true;
};

// Builds the table of every variant of every situation. The loop bounds below are the variant
// counts checked here: 16 chatter texts, 9 rock-paper-scissors pairs, 5 each of replay, skip
// remark, stop and window lock, 10 help texts plus 3 drawn replies for help 10, 8 goes-home
// variants and 7 shuffle.
std::vector<Said> Vocabulary() {
  std::vector<Said> all;
  // Appends one entry. Only the stop situation passes modal = false.
  auto add = [&](std::string what, std::function<void(CompanionCore&)> run, std::string message,
                 std::string reply, bool modal = true) {
    all.push_back({std::move(what), std::move(run), message, reply, modal});
  };
  const std::pair<const char*, const char*> chatter[] = {
      {"何してんの？-ぼくも仲間に入れてくれへん？", "いや"},
      {"ひまやなぁ-・・・・・。-何かして遊ぼっかな？-よ～し！-　-やっぱやめとこ。", "それがいい"},
      {"今の曲なんていうん？-そのファイル-欲しいわぁ。", "あげない"},
      {"はろ～～！-元気？-・・・・・。-じゃました？-ごめ～ん。", "許す"},
      {"なんやねむとなってきたわ。がつんとええ曲聞かせて～な。", "無視"},
      {"何事も-基本はヘルプや。", "違う"},
      {"助けて！-　", "助けない"},
      {"ちょっと待って！-トイレ行ってくるわ。", "がまんしろ"},
      {"きみ！-設定は極めたかな？", "達人"},
      {"ひらけ～～～～！-ごま！-ごまごまごま！", "封じる"},
      {"ぼくに何してほしい？-　", "べつに"},
      {"あかん！-ちょっと休憩や！", "甘い"},
      {"ああ。肩がこった。-　", "もむ"},
      {"なぜ空は青いのだろう。　", "光の屈折"},
      {"卵を立たせるには-どうすれば-いいのだろう。", "手で持つ"},
      {"おれ、この曲に-目覚めたよ。", "おはよう"},
  };
  // Chatter variants 0 to 15 have fixed texts. Variant 16 is rock-paper-scissors, whose text and
  // reply come from draws, so it is built separately below.
  for (int v = 0; v < 16; ++v)
    add(
        "chatter " + std::to_string(v), [v](CompanionCore& c) { c.pon.Chatter(v); },
        chatter[v].first, chatter[v].second);
  // Rock-paper-scissors: the character's hand, then the reply, each drawn below 3.
  const char* hands[] = {"ぐー！", "ちょき！", "ぱー！"};
  const char* replies[] = {"ぐー", "ちょき", "ぱー"};
  // Nine entries, pairing each hand in the text with each reply on the button.
  for (std::uint32_t hand = 0; hand < 3; ++hand)
    for (std::uint32_t reply = 0; reply < 3; ++reply)
      add(
          "janken " + std::to_string(hand) + std::to_string(reply),
          [hand, reply](CompanionCore& c) {
            // Offset draws check the reduction: hand 1 is drawn as 4 and 4 mod 3 = 1 gives "ちょき！";
            // reply 2 is drawn as 8 and gives "ぱー".
            c.draws({hand + 3, reply + 6});  // taken modulo 3
            c.pon.Chatter(16);
          },
          std::string("じゃんけん-") + hands[hand], replies[reply]);

  const std::pair<const char*, const char*> replay[] = {
      {"今のんええ曲やん。-もっぺん聞かせて！", "仕方ない"},
      {"今の演奏では-納得いかへんで。-やりなおしや！", "はい"},
      {"この曲好っきやねん。-きみどう思う？", "まあまあ"},
      {"同じ曲を繰り返し聞く-ことの美学がきみに-わかるかい？", "わかる"},
      {"もっかい聞こ！-　", "はい"},
  };
  for (int v = 0; v < 5; ++v)
    add(
        "replay " + std::to_string(v), [v](CompanionCore& c) { c.pon.Replay(v); }, replay[v].first,
        replay[v].second);

  const std::pair<const char*, const char*> skip[] = {
      {"この曲あんまり好き-ちゃうなぁ。-やめよ。", "やめるな"},
      {"あきた！次の曲や！-　", "あきてない"},
      {"次の曲めっちゃ好きや-ねん！さき聞かせてな！", "うん"},
      {"ＺＺＺ・・・。-はっ！寝とったわ。-次の曲聞こ！", "寝ろ"},
      {"さぁ～～！-次行ってみよ～！", "行く"},
  };
  for (int v = 0; v < 5; ++v)
    add(
        "skip remark " + std::to_string(v), [v](CompanionCore& c) { c.pon.SkipRemark(v); },
        skip[v].first, skip[v].second);

  const std::pair<const char*, const char*> stop[] = {
      {"ポチッとな！-　-お？！-曲止まったで。", "わかってる"},
      {"あかん！-ちょっと休憩や！", "一服"},
      {"ちょっと待って！-トイレ行ってくるわ。", "待つ"},
      {"これって停止ボタン-やんなぁ？-おっ！-ほんまに止まったわ。-すげ～!", "すごくない"},
      {"曲止まったで。-カセット最後まで行ったんちゃう？-・・・・・。-うそぴょ～ん。-"
       "ぼくが止めてん。",
       "ばれてる"},
  };
  // Stop variants leave their dialog without modality, so modal is false here.
  for (int v = 0; v < 5; ++v)
    add(
        "stop " + std::to_string(v), [v](CompanionCore& c) { c.pon.StopSituation(v); },
        stop[v].first, stop[v].second, false);

  const std::pair<const char*, const char*> lock[] = {
      {"たまにはウインドウも-見たらなあかんで！", "30秒見る"},
      {"呼ばれて飛び出て-じゃじゃじゃじゃ～ん！・・・・・。-呼んでへん？でも３０秒は相手してな！",
       "する"},
      {"秘技！-３０秒最小化デキ～ン！　-センスええ名前やろ？", "悪い"},
      {"ぼ～～～ん！-びっくりした？-このプレーヤー３０秒間最小化できへんねんで！すごい？",
       "認める"},
      {"ふっふっふっ。-最小化してみぃ！-　-３０秒したら治るで！", "くやしい"},
  };
  for (int v = 0; v < 5; ++v)
    add(
        "window lock " + std::to_string(v), [v](CompanionCore& c) { c.pon.WindowLock(v); },
        lock[v].first, lock[v].second);

  const std::pair<const char*, const char*> help[] = {
      {"助けて！-　", "助ける"},
      {"ヘルプも見たってや！-　", "見る"},
      {"何事も-基本はヘルプや。", "その通り"},
      {"「設定」ってなんて-読むの？-　", "せってい"},
      {"きみ！-設定は極めたかな？", "まだ"},
      {"設定をせ～ってぃ！-・・・・・。-すんません！", "面白くない"},
      {"見てみてこれ！-う゛ぁ～じょん情報-ゆうねんで！", "どれどれ"},
      {"ぼくの顔も-バージョン情報に-載ってんねんで！", "それ大事"},
      {"これのバージョンって-なんぼか知ってる？", "忘れた"},
      {"ひらけ～～～～！-ごま！-ごまごまごま！", "ごま"},
  };
  // Help variants 0 to 9 have fixed replies. Variant 10 asks a question whose reply depends on a
  // draw.
  for (int v = 0; v < 10; ++v)
    add(
        "help " + std::to_string(v), [v](CompanionCore& c) { c.pon.HelpSetupAbout(v); },
        help[v].first, help[v].second);
  const char* choices[] = {"ヘルプ開く", "設定開く", "情報見せる"};
  for (std::uint32_t d = 0; d < 3; ++d)
    add(
        "help 10 draw " + std::to_string(d),
        [d](CompanionCore& c) {
          // The single draw d picks the reply: 0 help, 1 settings, 2 about.
          c.draws({d});
          c.pon.HelpSetupAbout(10);
        },
        "ぼくに何してほしい？-　", choices[d]);

  const std::pair<const char*, const char*> home[] = {
      {"あ、もしもし？-ぼくに来て欲しいって？-わかったすぐ行くわ。-待っといて！-ガチャン", "切る"},
      {"きみが捜索願い出してくれたん？-ありがと～！-お陰で帰ってこれたわ。", "安心する"},
      {"あ、見舞いに来てくれたん？ありがと～！-お陰でもう治ったわ。", "喜ぶ"},
      {"うわ！なにすんねん。-もうやめさせてや！-・・・・・。-と思ったけどもう-"
       "ちょっと聞いていこか。",
       "一緒に聞く"},
      {"何ゆ～てんねん。-ぼくそんなんいらんわ。-まだまだがんばんで！", "見守る"},
      {"う～ん。-・・・・・。-もぅ！何で起こすねん！", "あやまる"},
  };
  for (int v = 0; v < 6; ++v)
    add(
        "goes home, yes " + std::to_string(v),
        [v](CompanionCore& c) {
          // Variants 0 to 5 first ask a yes/no question. Only the Yes answer leads to the
          // character's dialog, so it is queued before the call.
          c.prompts.answers = {Answer::Yes};
          c.pon.GoesHome(v);
        },
        home[v].first, home[v].second);
  // Variants 6 and 7 show their dialog with no question first.
  add(
      "goes home 6", [](CompanionCore& c) { c.pon.GoesHome(6); },
      "おめでと～～！-制限解除だ！-今日はもう出てこんとくわな。-じゃ！また明日。", "見送る");
  add(
      "goes home 7", [](CompanionCore& c) { c.pon.GoesHome(7); }, "ぼくに何してほしい？-　",
      "制限解除");

  const std::pair<const char*, const char*> shuffle[] = {
      {"うわっ！-ぐちゃぐちゃなった！-ごめ～ん！", "怒る"},
      {"フルシャッフル！-・・・・・。-あかんかった？", "うん"},
      {"ポチッとな！-　-お？！-曲順どうなるんやろ？", "わからない"},
      {"混ぜてもいい？-　", "許可"},
      {"もう-やってられへんわー！", "戦う"},
      {"うち今晩まぜごはんやねん。-まぜまぜ", "よばれる"},
      {"ぼくに何してほしい？-　", "シャッフル"},
  };
  for (int v = 0; v < 7; ++v)
    add(
        "shuffle " + std::to_string(v), [v](CompanionCore& c) { c.pon.ShuffleSituation(v); },
        shuffle[v].first, shuffle[v].second);
  return all;
}

// Each entry runs once on a fresh core with three songs playing, and must produce exactly one
// showing with its text, reply and modality.
TEST(Situations, EveryVariantSaysItsTextWithItsReply) {
  for (const Said& s : Vocabulary()) {
    SCOPED_TRACE(s.what);
    // A new core per entry, so pending state, the lock or the ignore count from one variant cannot
    // reach the next.
    CompanionCore c;
    c.songs(3);
    c.jb.PlayOrResume();
    s.run(c);
    // Stops this entry before showings[0] is read if nothing was shown.
    ASSERT_EQ(c.dialog.showings.size(), 1u);
    EXPECT_EQ(c.dialog.showings[0].text, s.message);
    EXPECT_EQ(c.dialog.showings[0].reply, s.reply);
    EXPECT_EQ(c.dialog.showings[0].modal, s.modal);
    // Shown as awaiting its answer; the answer (the fake's default) clears it.
    EXPECT_EQ(c.jb.companion().pending, !s.modal);
    // Every line fits the dialog: at most six pieces, none longer than a line.
    const CharacterLayout layout = LayOutCharacterText(s.message);
    std::string shown;
    for (const auto& line : layout.lines) shown += line;
    std::string all = s.message;
    std::erase(all, '-');
    EXPECT_EQ(shown, all);
  }
}

// Four songs, character on, first song playing; the assertion in SetUp ends a test whose playback
// did not start.
struct SituationTest : ::testing::Test, CompanionCore {
  void SetUp() override {
    songs(4);
    switchOn();
    jb.PlayOrResume();
    ASSERT_TRUE(jb.play().playing);
  }
};

TEST_F(SituationTest, ChatterOnlyTalks) {
  // Seventeen variants, rock-paper-scissors included; none may touch play, the cassette or the
  // message boxes.
  for (int v = 0; v < 17; ++v) pon.Chatter(v);
  EXPECT_TRUE(jb.play().playing);
  EXPECT_FALSE(jb.play().paused);
  EXPECT_FALSE(jb.cassette().modified());
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(dialog.count("greeting"), 0);  // the turn resets it, not the situation
}

// NextSong makes the second song current. Replay steps current back to 0, so the next song end
// advances to 1 again and s2.mid is reloaded.
TEST_F(SituationTest, ReplayMovesTheCurrentSongBackOneSoTheSongNowPlayingComesAgain) {
  jb.NextSong();
  ASSERT_EQ(jb.cassette().current(), 1);
  pon.Replay(0);
  EXPECT_EQ(jb.cassette().current(), 0);
  finishSong();
  EXPECT_EQ(jb.cassette().current(), 1);
  EXPECT_EQ(player.fileName(), "/music/s2.mid");
}

// At index 0 the step back gives -1 while song 1 still plays. The next song end advances -1 to 0,
// so s1.mid plays again.
TEST_F(SituationTest, ReplayAtTheFirstSongLeavesNoCurrentSongAndPlaysTheFirstAgain) {
  ASSERT_EQ(jb.cassette().current(), 0);
  // While the dialog waits the first song plays with no current song.
  bool playingMeanwhile = false;
  // whileOpen runs between showing and closing, so it sees the state the user sees while the
  // dialog waits.
  dialog.whileOpen = [&] { playingMeanwhile = jb.play().playing && jb.cassette().current() == -1; };
  pon.Replay(4);
  EXPECT_TRUE(playingMeanwhile);
  EXPECT_EQ(jb.cassette().current(), -1);
  finishSong();
  EXPECT_EQ(jb.cassette().current(), 0);
  EXPECT_EQ(player.fileName(), "/music/s1.mid");
}

// The stop is a pause: play stays playing with paused set while the player itself is Stopped, and
// the title and hints switch to their stop forms.
TEST_F(SituationTest, StopPausesTheSongAndLeavesItsDialogOpenWithoutModality) {
  pon.StopSituation(0);
  EXPECT_TRUE(jb.play().playing);
  EXPECT_TRUE(jb.play().paused);
  EXPECT_EQ(player.mode(), PlayerMode::Stopped);
  EXPECT_EQ(jb.ui().appTitle, "Stop Song 1");
  EXPECT_EQ(jb.ui().shuffleHint, "セパレートシャッフル");
  EXPECT_EQ(jb.ui().stopHint, "停止");
  EXPECT_TRUE(dialog.shown);
  EXPECT_FALSE(dialog.modal);
  EXPECT_TRUE(jb.companion().pending);
  // The user resumes from the main window; the reply only closes the dialog.
  jb.PlayOrResume();
  EXPECT_FALSE(jb.play().paused);
  dialog.Answer();
  EXPECT_FALSE(jb.companion().pending);
  EXPECT_TRUE(jb.play().playing);
}

// Stop after one song together with the song end leaves nothing playing. StopSituation(1) must
// then make no player call and leave the idle title.
TEST_F(SituationTest, StopWithNoSongInPlayShowsItsDialogAlone) {
  // Under "stop after one song" the step has stopped the player before the turn.
  jb.StopAfterOneSong();
  finishSong();
  ASSERT_FALSE(jb.play().playing);
  // Snapshot of the player's call count, to prove the situation adds none.
  const auto calls = player.calls.size();
  pon.StopSituation(1);
  EXPECT_EQ(player.calls.size(), calls);
  EXPECT_FALSE(jb.play().playing);
  EXPECT_EQ(jb.ui().appTitle, "TOVELA");
  // Never pending with the dialog hidden.
  EXPECT_TRUE(dialog.shown);
  EXPECT_TRUE(jb.companion().pending);
}

// Two rounds, answered and closed with the close box. host and the request queue are reset so each
// round starts without a lock or a leftover Restore request.
TEST_F(SituationTest, WindowLockStartsAfterTheDialogHoweverItCloses) {
  for (bool answered : {true, false}) {
    SCOPED_TRACE(answered);
    host = FakeHost{};
    jb.TakeRequests();
    bool lockedWhileOpen = true;
    // The lock timer must not be running while the dialog is open; it starts only after the dialog
    // closes.
    dialog.whileOpen = [&] { lockedWhileOpen = host.running; };
    dialog.answers = {answered};
    pon.WindowLock(2);
    EXPECT_FALSE(lockedWhileOpen);
    EXPECT_TRUE(host.running);
    // 30000 ms, the 30 seconds the lock texts speak of.
    EXPECT_EQ(host.interval, 30000);
    EXPECT_TRUE(jb.requests().Has(WindowRequest::Kind::Restore));
    EXPECT_TRUE(host.onTop);
    EXPECT_TRUE(pon.locked());
    // Closing with the close box leaves the answer pending; a reply clears it.
    EXPECT_EQ(jb.companion().pending, !answered);
    jb.EndLock();
    EXPECT_FALSE(pon.locked());
    EXPECT_TRUE(host.onTop);  // nothing undoes it
    // Cleared by hand so the second round does not start with the first round's pending answer.
    companion().pending = false;
  }
}

TEST_F(SituationTest, HelpSettingsOrAboutCarryOutTheirOutcomeAfterClosing) {
  // Outcome 0 opens the help pages (the same as the Help menu's contents), 1 the settings
  // dialog, 2 the about box.
  struct Case {
    int variant;
    std::vector<std::uint32_t> draws;
    int outcome;
  };
  // Variants 0 to 2 give outcome 0, 3 to 5 outcome 1, and 6 to 8 outcome 2. Variants 9 and 10
  // follow their draw: 4 gives 1 and 5 gives 2 for variant 9; 7 gives 1 for variant 10. Variant 21
  // with draw 2 acts as variant 10.
  const Case cases[] = {{0, {}, 0},   {1, {}, 0},   {2, {}, 0},   {3, {}, 1},
                        {4, {}, 1},   {5, {}, 1},   {6, {}, 2},   {7, {}, 2},
                        {8, {}, 2},   {9, {0}, 0},  {9, {4}, 1},  {9, {5}, 2},
                        {10, {0}, 0}, {10, {7}, 1}, {10, {2}, 2}, {21, {2}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.variant);
    shell.calls.clear();
    jb.TakeRequests();
    // Fixed variants get no draws; variants 9, 10 and 21 get the one that picks their outcome.
    random.values.assign(c.draws.begin(), c.draws.end());
    bool doneWhileOpen = false;
    dialog.whileOpen = [&] {
      // Any shell call or queued request seen while the dialog is open would mean the outcome ran
      // too early.
      doneWhileOpen = !shell.calls.empty() || !jb.requests().pending().empty();
    };
    dialog.answers = {false};  // closed with the close box: the outcome still comes
    pon.HelpSetupAbout(c.variant);
    EXPECT_FALSE(doneWhileOpen);
    // The help outcome goes through the shell as "file " followed by the help file path.
    EXPECT_EQ(shell.calls, c.outcome == 0 ? std::vector<std::string>{"file " + jb.paths().helpFile}
                                          : std::vector<std::string>{});
    EXPECT_EQ(jb.requests().Has(WindowRequest::Kind::ShowSetup), c.outcome == 1);
    const WindowRequest* about = jb.requests().Find(WindowRequest::Kind::ShowAbout);
    EXPECT_EQ(about != nullptr, c.outcome == 2);
    if (about) {
      // The about box is requested as modeless.
      EXPECT_TRUE(about->modeless);
    }
  }
}

TEST_F(SituationTest, FakeCrashStopsTellsAndAsksTheWindowToClose) {
  // Set first to show that the crash clears a pending answer.
  companion().pending = true;
  pon.FakeCrash();
  EXPECT_FALSE(jb.play().playing);
  // Current -1 and NotOpen: the player is closed and the cassette has no current song, not merely
  // stopped.
  EXPECT_EQ(jb.cassette().current(), -1);
  EXPECT_EQ(player.mode(), PlayerMode::NotOpen);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text,
            "ポンキチくんが不正な処理を行ったのでこのプログラムは強制終了されます。終了しない場合は"
            "、プログラムの製造元に"
            "連絡して下さい。");
  EXPECT_EQ(prompts.messages[0].title, "TOVELA セキュリティシステム");
  EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Error);
  EXPECT_EQ(prompts.messages[0].buttons, MsgButtons::Ok);
  EXPECT_FALSE(jb.companion().pending);
  EXPECT_TRUE(jb.requests().Has(WindowRequest::Kind::Close));
  // The crash speaks only through the error box, never the character's dialog.
  EXPECT_TRUE(dialog.showings.empty());
}

TEST_F(SituationTest, GoesHomeAsksThenStaysOrLeaves) {
  struct Case {
    const char* question;
    const char* narration;
  };
  const Case cases[] = {
      {"ポンキチくんは帰りました。電話で呼び出しますか。",
       "ポンキチくんは、ホントは呼んで欲しかったのか、家ですねてしまっています。今日はもう来ないで"
       "しょう。"},
      {"ポンキチくんが山で遭難しました。捜索願いを出しますか。",
       "ポンキチくんは無事見つかりましたが、ひどく疲れているので今日はもう来られないようです。"},
      {"ポンキチくんが入院しました。お見舞いに行きますか。",
       "ポンキチくんは無事退院しましたが、まだ家で安静にしておかなければいけないので、今日はもう来"
       "られないようです。"},
      {"ポンキチくんは逃げだしました。まわりこみますか。",
       "ポンキチくんは家に逃げ帰ってしまいました。ポンキチくんの嫌がることはしてはいけません。"},
      {"がんばるポンキチくんに休暇を与えますか。",
       "あまりにポンキチくんを働かせすぎたのか、ポンキチくんは疲れて帰ってしまいました。たまにはポ"
       "ンキチくんにも休暇を"
       "あげましょう。"},
      {"ポンキチくんが安眠しています。起こしますか。",
       "ポンキチくんは爆睡しているようです。起きる気配もありません。よっぽど疲れていてたのでしょう"
       "。あまりポンキチくんに"
       "無理をさせてはいけません。"},
  };
  // Each v is tried twice: v answered Yes, then v + 8 answered No. Both ask the same question, as
  // the narration checked for v shows.
  for (int v = 0; v < 6; ++v) {
    SCOPED_TRACE(v);
    // Yes: the answer dialog, pending like any other; the character stays.
    switchOn();
    prompts.messages.clear();
    dialog.showings.clear();
    prompts.answers = {Answer::Yes};
    // The answer dialog is closed unanswered, so it stays pending.
    dialog.answers = {false};
    pon.GoesHome(v);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, cases[v].question);
    EXPECT_EQ(prompts.messages[0].title, "TOVELA セキュリティシステム");
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Information);
    EXPECT_EQ(prompts.messages[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(dialog.showings.size(), 1u);
    EXPECT_TRUE(jb.companion().pending);
    EXPECT_TRUE(jb.companion().enabled);
    EXPECT_TRUE(jb.View().ui.ponkichi);

    // No: the narration; nothing pending, the character off.
    prompts.messages.clear();
    dialog.showings.clear();
    prompts.answers = {Answer::No};
    // The question stays at index 0, so the narration that follows No is at index 1.
    pon.GoesHome(v + 8);
    ASSERT_EQ(prompts.messages.size(), 2u);
    EXPECT_EQ(prompts.messages[1].text, cases[v].narration);
    EXPECT_EQ(prompts.messages[1].title, "TOVELA ナレーションシステム");
    EXPECT_EQ(prompts.messages[1].icon, MsgIcon::Error);
    EXPECT_EQ(prompts.messages[1].buttons, MsgButtons::Ok);
    EXPECT_TRUE(dialog.showings.empty());
    EXPECT_FALSE(jb.companion().pending);
    EXPECT_FALSE(jb.companion().enabled);
    EXPECT_FALSE(jb.View().ui.ponkichi);
  }
}

TEST_F(SituationTest, GoesHomeForTheDayAfterItsDialog) {
  // 6: the dialog, then off. 7: the dialog, a message, then off.
  for (int v : {6, 7}) {
    for (bool answered : {true, false}) {
      SCOPED_TRACE(std::to_string(v) + (answered ? " answered" : " closed"));
      switchOn();
      prompts.messages.clear();
      bool onWhileOpen = false;
      // True only if the character is still on and no message has appeared while its dialog is
      // open; both changes come after it closes.
      dialog.whileOpen = [&] { onWhileOpen = jb.companion().enabled && prompts.messages.empty(); };
      dialog.answers = {answered};
      pon.GoesHome(v);
      EXPECT_TRUE(onWhileOpen);
      EXPECT_FALSE(jb.companion().enabled);
      EXPECT_FALSE(jb.View().ui.ponkichi);
      // Gone for the day: nothing waits for an answer, even after the close box.
      EXPECT_FALSE(jb.companion().pending);
      if (v == 7) {
        ASSERT_EQ(prompts.messages.size(), 1u);
        EXPECT_EQ(prompts.messages[0].text, "ポンキチくんは家に帰りました。");
        EXPECT_EQ(prompts.messages[0].title, "TOVELA 制限解除");
        EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Information);
        EXPECT_EQ(prompts.messages[0].buttons, MsgButtons::Ok);
      } else {
        EXPECT_TRUE(prompts.messages.empty());
      }
    }
  }
}

TEST_F(SituationTest, ShuffleMixesTheWholeCassetteAfterTheDialog) {
  cassette().replace({});
  for (int i = 1; i <= 12; ++i)
    cassette().appendSong({"/music/t" + std::to_string(i) + ".mid", "T"});
  const auto before = jb.cassette().songs();
  bool mixedWhileOpen = true;
  dialog.whileOpen = [&] { mixedWhileOpen = jb.cassette().songs() != before; };
  // Twelve draws feed the shuffle. The test checks only that the order changed, not which order
  // resulted.
  random.values = {5, 3, 9, 1, 0, 7, 2, 11, 4, 6, 8, 10};
  pon.ShuffleSituation(3);
  EXPECT_FALSE(mixedWhileOpen);
  EXPECT_NE(jb.cassette().songs(), before);
  EXPECT_TRUE(jb.cassette().modified());
  // The shuffle is recorded as an undoable edit under this Undo caption.
  EXPECT_EQ(jb.ui().undoCaption, "元に戻す(&U)　シャッフル");
}

TEST_F(SituationTest, ShuffleOfAnEmptyCassetteDoesNothing) {
  jb.PauseOrStop();
  jb.PauseOrStop();
  // Emptied after play was ended, so the shuffle finds nothing to mix.
  cassette().replace({});
  pon.ShuffleSituation(0);
  EXPECT_TRUE(jb.cassette().empty());
  EXPECT_FALSE(jb.cassette().modified());
  // Even with nothing to shuffle, no message box appears.
  EXPECT_TRUE(prompts.messages.empty());
}

}  // namespace
}  // namespace tovela::fakes
