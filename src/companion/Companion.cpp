// SPDX-License-Identifier: MIT
#include "companion/Companion.h"

#include <array>
#include <cstdint>

#include "platform/Trace.h"

namespace tovela {

namespace {

struct Line {
  const char* message;
  const char* reply;
};

constexpr std::array<Line, 16> kChatter{{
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
}};
// Variant 16: rock-paper-scissors, the character's hand and the reply drawn apart.
constexpr const char* kJankenCall = "じゃんけん-";
constexpr std::array<const char*, 3> kJankenHands{"ぐー！", "ちょき！", "ぱー！"};
constexpr std::array<const char*, 3> kJankenReplies{"ぐー", "ちょき", "ぱー"};

constexpr std::array<Line, 5> kReplay{{
    {"今のんええ曲やん。-もっぺん聞かせて！", "仕方ない"},
    {"今の演奏では-納得いかへんで。-やりなおしや！", "はい"},
    {"この曲好っきやねん。-きみどう思う？", "まあまあ"},
    {"同じ曲を繰り返し聞く-ことの美学がきみに-わかるかい？", "わかる"},
    {"もっかい聞こ！-　", "はい"},
}};

constexpr std::array<Line, 5> kSkipRemark{{
    {"この曲あんまり好き-ちゃうなぁ。-やめよ。", "やめるな"},
    {"あきた！次の曲や！-　", "あきてない"},
    {"次の曲めっちゃ好きや-ねん！さき聞かせてな！", "うん"},
    {"ＺＺＺ・・・。-はっ！寝とったわ。-次の曲聞こ！", "寝ろ"},
    {"さぁ～～！-次行ってみよ～！", "行く"},
}};

constexpr std::array<Line, 5> kStop{{
    {"ポチッとな！-　-お？！-曲止まったで。", "わかってる"},
    {"あかん！-ちょっと休憩や！", "一服"},
    {"ちょっと待って！-トイレ行ってくるわ。", "待つ"},
    {"これって停止ボタン-やんなぁ？-おっ！-ほんまに止まったわ。-すげ～!", "すごくない"},
    {"曲止まったで。-カセット最後まで行ったんちゃう？-・・・・・。-うそぴょ～ん。-ぼくが止めてん。",
     "ばれてる"},
}};

constexpr std::array<Line, 5> kWindowLock{{
    {"たまにはウインドウも-見たらなあかんで！", "30秒見る"},
    {"呼ばれて飛び出て-じゃじゃじゃじゃ～ん！・・・・・。-呼んでへん？でも３０秒は相手してな！",
     "する"},
    {"秘技！-３０秒最小化デキ～ン！　-センスええ名前やろ？", "悪い"},
    {"ぼ～～～ん！-びっくりした？-このプレーヤー３０秒間最小化できへんねんで！すごい？", "認める"},
    {"ふっふっふっ。-最小化してみぃ！-　-３０秒したら治るで！", "くやしい"},
}};
constexpr int kLockMs = 30000;

// Outcomes of help, settings or about: 0 the help pages, 1 the settings dialog, 2 the about box.
struct HelpLine {
  const char* message;
  const char* reply;
  int outcome;  // -1: drawn below 3
};
constexpr std::array<HelpLine, 10> kHelp{{
    {"助けて！-　", "助ける", 0},
    {"ヘルプも見たってや！-　", "見る", 0},
    {"何事も-基本はヘルプや。", "その通り", 0},
    {"「設定」ってなんて-読むの？-　", "せってい", 1},
    {"きみ！-設定は極めたかな？", "まだ", 1},
    {"設定をせ～ってぃ！-・・・・・。-すんません！", "面白くない", 1},
    {"見てみてこれ！-う゛ぁ～じょん情報-ゆうねんで！", "どれどれ", 2},
    // The about box shows the character's picture beside the version.
    {"ぼくの顔も-バージョン情報に-載ってんねんで！", "それ大事", 2},
    {"これのバージョンって-なんぼか知ってる？", "忘れた", 2},
    {"ひらけ～～～～！-ごま！-ごまごまごま！", "ごま", -1},
}};
// Variant 10: the reply, drawn below 3, is also the outcome.
constexpr const char* kWhatShallIDo = "ぼくに何してほしい？-　";
constexpr std::array<const char*, 3> kHelpChoices{"ヘルプ開く", "設定開く", "情報見せる"};

constexpr const char* kFakeCrash =
    "ポンキチくんが不正な処理を行ったのでこのプログラムは強制終了されます。"
    "終了しない場合は、プログラムの製造元に連絡して下さい。";

struct HomeLine {
  const char* question;
  const char* answer;
  const char* reply;
  const char* narration;
};
constexpr std::array<HomeLine, 6> kGoesHome{{
    {"ポンキチくんは帰りました。電話で呼び出しますか。",
     "あ、もしもし？-ぼくに来て欲しいって？-わかったすぐ行くわ。-待っといて！-ガチャン", "切る",
     "ポンキチくんは、ホントは呼んで欲しかったのか、家ですねてしまっています。今日はもう来ないでし"
     "ょう。"},
    {"ポンキチくんが山で遭難しました。捜索願いを出しますか。",
     "きみが捜索願い出してくれたん？-ありがと～！-お陰で帰ってこれたわ。", "安心する",
     "ポンキチくんは無事見つかりましたが、ひどく疲れているので今日はもう来られないようです。"},
    {"ポンキチくんが入院しました。お見舞いに行きますか。",
     "あ、見舞いに来てくれたん？ありがと～！-お陰でもう治ったわ。", "喜ぶ",
     "ポンキチくんは無事退院しましたが、まだ家で安静にしておかなければいけないので、今日はもう来ら"
     "れない"
     "ようです。"},
    {"ポンキチくんは逃げだしました。まわりこみますか。",
     "うわ！なにすんねん。-もうやめさせてや！-・・・・・。-と思ったけどもう-ちょっと聞いていこか。",
     "一緒に聞く",
     "ポンキチくんは家に逃げ帰ってしまいました。ポンキチくんの嫌がることはしてはいけません。"},
    {"がんばるポンキチくんに休暇を与えますか。",
     "何ゆ～てんねん。-ぼくそんなんいらんわ。-まだまだがんばんで！", "見守る",
     "あまりにポンキチくんを働かせすぎたのか、ポンキチくんは疲れて帰ってしまいました。たまにはポン"
     "キチくん"
     "にも休暇をあげましょう。"},
    {"ポンキチくんが安眠しています。起こしますか。", "う～ん。-・・・・・。-もぅ！何で起こすねん！",
     "あやまる",
     "ポンキチくんは爆睡しているようです。起きる気配もありません。よっぽど疲れていてたのでしょう。"
     "あまり"
     "ポンキチくんに無理をさせてはいけません。"},
}};
constexpr Line kHomeFreed{
    "おめでと～～！-制限解除だ！-今日はもう出てこんとくわな。-じゃ！また明日。", "見送る"};
constexpr Line kHomeAsked{"ぼくに何してほしい？-　", "制限解除"};
constexpr const char* kWentHome = "ポンキチくんは家に帰りました。";

constexpr std::array<Line, 7> kShuffle{{
    {"うわっ！-ぐちゃぐちゃなった！-ごめ～ん！", "怒る"},
    {"フルシャッフル！-・・・・・。-あかんかった？", "うん"},
    {"ポチッとな！-　-お？！-曲順どうなるんやろ？", "わからない"},
    {"混ぜてもいい？-　", "許可"},
    {"もう-やってられへんわー！", "戦う"},
    {"うち今晩まぜごはんやねん。-まぜまぜ", "よばれる"},
    {"ぼくに何してほしい？-　", "シャッフル"},
}};

// The ladder of an unanswered dialog.
constexpr Line kIgnored2{"おぃおぃ！-ちょっと！聞いてんの？無視するな～～！", "相手する"};
constexpr Line kIgnored4{"なぁ！-無視せんといて～な！-なぁって！", "返事する"};
constexpr Line kIgnored6{"なんで-相手してくれへんの？-そろそろ怒るで！", "なだめる"};
constexpr Line kIgnored8{"無・視・す・る・な！-(｀ヘ´) プンプン。", "降参"};
constexpr const char* kIgnored10 =
    "ポンキチくんをあまりにも無視し続けたのでポンキチくんは怒って帰ってしまいました。"
    "ちゃんと相手をしてあげましょう。";

constexpr Line kSwitchOn{"おぉ！久しぶりやね。-また一緒にあそぼっか。", "遊ぶ"};
constexpr Line kSwitchOff{"じゃ！-またね～～！", "ばいばい"};

// A variant number in range, whatever the caller passed.
int wrap(int variant, int count) { return ((variant % count) + count) % count; }

constexpr std::array<const char*, 9> kSituationNames{
    "shuffle",    "goes home", "fake crash", "help, settings or about", "window lock", "stop",
    "skip later", "replay",    "chatter"};

void note(const std::string& what) {
  if (TraceOn()) Trace("character: " + what);
}

}  // namespace

Situation SituationOf(int r) {
  if (r < 1) return Situation::Shuffle;
  if (r < 6) return Situation::GoesHome;
  if (r < 11) return Situation::FakeCrash;
  if (r < 21) return Situation::HelpSetupAbout;
  if (r < 31) return Situation::WindowLock;
  if (r < 46) return Situation::Stop;
  if (r < 66) return Situation::SkipLater;
  if (r < 96) return Situation::Replay;
  return Situation::Chatter;
}

// ---------------------------------------------------------------------------------------
// The turn

void Companion::CharacterTurn() {
  if (!dialog_ || !host_ || ended_) return;
  CompanionFlags& f = flags_;
  Random& random = s_.random;
  random.seed(static_cast<std::uint32_t>(s_.clock.nowSeconds()));
  const int a = random.below(100);

  if (f.skipPoint != 100) {
    // The song was cut short: the remark comes whatever else is going on.
    f.skipPoint = 100;
    SkipRemark(random.below(100) % 5);
    return;
  }
  if (!f.pending && a < 75 && !locked()) {
    ignoreCount_ = 0;
    if (PickSituation()) {
      ignoreCount_ = 0;
      f.pending = true;
    }
  }
  if (ended_) return;
  if (f.pending && !locked()) {
    dialog_->BringToFront();
    ++ignoreCount_;
    note("ignored " + std::to_string(ignoreCount_));
    Escalate(ignoreCount_);
  }
}

bool Companion::PickSituation() {
  Random& random = s_.random;
  const int r = random.below(146);
  const int v = random.below(100);
  const Situation kind = SituationOf(r);
  note(std::string("situation ") + kSituationNames[static_cast<std::size_t>(kind)] + " " +
       std::to_string(v));
  switch (kind) {
    case Situation::Shuffle:
      ShuffleSituation(v % 7);
      break;
    case Situation::GoesHome:
      GoesHome(v % 8);
      break;
    case Situation::FakeCrash:
      FakeCrash();
      break;
    case Situation::HelpSetupAbout:
      HelpSetupAbout(v % 11);
      break;
    case Situation::WindowLock:
      WindowLock(v % 5);
      break;
    case Situation::Stop:
      StopSituation(v % 5);
      // Left on screen without modality: no greeting over its text.
      return true;
    case Situation::SkipLater:
      flags_.skipPoint = (random.below(9) + 1) * 10;
      flags_.pending = false;
      break;
    case Situation::Replay:
      Replay(v % 5);
      break;
    case Situation::Chatter:
      Chatter(v % 17);
      break;
  }
  if (dialog_) dialog_->ResetCharacterGreeting();
  return false;
}

void Companion::Escalate(int count) {
  const Line* line = nullptr;
  switch (count) {
    case 2:
      line = &kIgnored2;
      break;
    case 4:
      line = &kIgnored4;
      break;
    case 6:
      line = &kIgnored6;
      break;
    case 8:
      dialog_->SetReply(kIgnored8.reply);
      dialog_->SetCharacterText(kIgnored8.message);
      dialog_->Enrage();
      return;
    case 10:
      // The character goes home angry: its dialog closes first, so the narration and the
      // close query's questions are not hidden behind it, and nothing is left pending to
      // keep the tray icon deaf should the close be cancelled.
      // The situation whose dialog this closes has no effect after it (nor a shuffle the
      // user never asked for before the exit's save question).
      dismissed_ = true;
      dialog_->HideDialog();
      flags_.pending = false;
      s_.StopAndReset();
      s_.prompts.message(kIgnored10, kNarrationTitle, MsgIcon::Error, MsgButtons::Ok);
      Close();
      return;
    default:
      return;
  }
  dialog_->SetReply(line->reply);
  dialog_->SetCharacterText(line->message);
}

// ---------------------------------------------------------------------------------------
// Handlers

void Companion::ToggleCharacter() {
  s_.CancelRename();
  if (!dialog_) return;
  CompanionFlags& f = flags_;
  if (f.pending) {
    dialog_->ResetCharacterGreeting();
    ShowPending();
    return;
  }
  const Line& line = f.enabled ? kSwitchOff : kSwitchOn;
  dialog_->SetReply(line.reply);
  Switch(!f.enabled);
  dialog_->SetCharacterText(line.message);
  if (!ShowPending()) return;
  dialog_->ResetCharacterGreeting();
  if (!f.enabled) Leave();
}

void Companion::EndLock() {
  if (host_) host_->StopCasTimer();
}

void Companion::EndOfRun() {
  ended_ = true;
  if (host_) host_->StopCasTimer();
  if (dialog_) dialog_->HideDialog();
}

// ---------------------------------------------------------------------------------------
// Situations

void Companion::Prepare(const std::string& message, const std::string& reply) {
  dialog_->SetReply(reply);
  dialog_->SetCharacterText(message);
}

bool Companion::ShowPending() {
  flags_.pending = true;
  if (dialog_->IsShown()) {
    // Left open without modality (the stop situation): it cannot become modal where it is.
    dialog_->BringToFront();
    return !ended_;
  }
  dismissed_ = false;
  {
    // The character's dialog is no command's question, even when a command shows it: under
    // it songs play on, turns climb the ladder and hand-offs are taken.
    Gate::Scope turn(s_.gate, Entry::Turn);
    dialog_->ShowModal();
  }
  return !ended_ && !dismissed_;
}

bool Companion::Present(const std::string& message, const std::string& reply) {
  Prepare(message, reply);
  return ShowPending();
}

void Companion::Chatter(int variant) {
  if (!dialog_) return;
  variant = wrap(variant, 17);
  if (variant == 16) {
    Random& random = s_.random;
    const std::string hand = kJankenHands[static_cast<std::size_t>(random.below(3))];
    const std::string reply = kJankenReplies[static_cast<std::size_t>(random.below(3))];
    Present(kJankenCall + hand, reply);
    return;
  }
  const Line& line = kChatter[static_cast<std::size_t>(variant)];
  Present(line.message, line.reply);
}

void Companion::Replay(int variant) {
  if (!dialog_) return;
  const Line& line = kReplay[static_cast<std::size_t>(wrap(variant, 5))];
  Prepare(line.message, line.reply);
  // The next song has already started: this makes the one now playing come again after it.
  s_.EditCassette({}).setCurrent(s_.EditCassette({}).current() - 1);
  ShowPending();
}

void Companion::SkipRemark(int variant) {
  if (!dialog_) return;
  const Line& line = kSkipRemark[static_cast<std::size_t>(wrap(variant, 5))];
  Present(line.message, line.reply);
}

void Companion::StopSituation(int variant) {
  if (!dialog_) return;
  const Line& line = kStop[static_cast<std::size_t>(wrap(variant, 5))];
  Prepare(line.message, line.reply);
  // Under "stop after one song" nothing is in play by now: the remark comes alone.
  if (s_.play().playing && !s_.play().paused) s_.PauseOrStop();
  flags_.pending = true;
  dialog_->ShowModeless();
}

void Companion::WindowLock(int variant) {
  if (!dialog_) return;
  const Line& line = kWindowLock[static_cast<std::size_t>(wrap(variant, 5))];
  if (!Present(line.message, line.reply)) return;
  // However the dialog was closed.
  if (host_) host_->StartCasTimer(kLockMs);
  s_.Request(WindowRequest::Restore());
  if (host_) host_->KeepMainWindowOnTop();
}

void Companion::HelpSetupAbout(int variant) {
  if (!dialog_) return;
  variant = wrap(variant, 11);
  int outcome = 0;
  if (variant == 10) {
    outcome = s_.random.below(3);
    if (!Present(kWhatShallIDo, kHelpChoices[static_cast<std::size_t>(outcome)])) return;
  } else {
    const HelpLine& line = kHelp[static_cast<std::size_t>(variant)];
    // Drawn with the remark, before nested turns can re-seed the generator.
    outcome = line.outcome >= 0 ? line.outcome : s_.random.below(3);
    if (!Present(line.message, line.reply)) return;
  }
  switch (outcome) {
    case 0:
      s_.OpenHelp();
      break;  // the same pages as the Help menu's contents
    case 1:
      s_.Request(WindowRequest::ShowSetup());
      break;
    default:
      s_.Request(WindowRequest::ShowAbout(true));
      break;
  }
}

void Companion::FakeCrash() {
  s_.StopAndReset();
  s_.prompts.message(kFakeCrash, kSecurityTitle, MsgIcon::Error, MsgButtons::Ok);
  flags_.pending = false;
  Close();
}

void Companion::GoesHome(int variant) {
  if (!dialog_) return;
  variant = wrap(variant, 8);
  if (variant < 6) {
    const HomeLine& line = kGoesHome[static_cast<std::size_t>(variant)];
    if (s_.prompts.message(line.question, kSecurityTitle, MsgIcon::Information,
                           MsgButtons::YesNo) == Answer::Yes) {
      Present(line.answer, line.reply);
      return;
    }
    s_.prompts.message(line.narration, kNarrationTitle, MsgIcon::Error, MsgButtons::Ok);
    flags_.pending = false;
    Switch(false);
    return;
  }
  if (variant == 6) {
    if (!Present(kHomeFreed.message, kHomeFreed.reply)) return;
  } else {
    if (!Present(kHomeAsked.message, kHomeAsked.reply)) return;
    s_.prompts.message(kWentHome, kReleaseTitle, MsgIcon::Information, MsgButtons::Ok);
  }
  Switch(false);
  Leave();
}

void Companion::ShuffleSituation(int variant) {
  if (!dialog_) return;
  const Line& line = kShuffle[static_cast<std::size_t>(wrap(variant, 7))];
  if (!Present(line.message, line.reply)) return;
  s_.Shuffle(0);
}

// ---------------------------------------------------------------------------------------

void Companion::Switch(bool on) {
  flags_.enabled = on;
  // A skip armed before the switch went off would otherwise cut every later song short:
  // only a turn resets it.
  if (!on) flags_.skipPoint = 100;
}

void Companion::Leave() {
  // A dialog closed without its answer would stay pending with no turn left to climb the
  // ladder, and the tray icon ignores clicks while one is pending.
  if (!dialog_ || !dialog_->IsShown()) flags_.pending = false;
}

void Companion::Close() {
  note("asks the window to close");
  s_.Request(WindowRequest::Close());
}

}  // namespace tovela
