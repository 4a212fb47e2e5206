// SPDX-License-Identifier: MIT
#include "playback/Playback.h"

#include <algorithm>
#include <exception>

#include "archive/ArchiveSource.h"
#include "model/SongPath.h"
#include "platform/FileUtil.h"
#include "platform/TextCodec.h"
#include "platform/Trace.h"
#include "playback/recomposer/Recomposer.h"

namespace tovela {

namespace {

constexpr const char* kAppTitle = "TOVELA";
constexpr const char* kHintFullShuffle = "フルシャッフル";
constexpr const char* kHintSeparateShuffle = "セパレートシャッフル";
constexpr const char* kHintStop = "停止";
constexpr const char* kHintPause = "一時停止";
constexpr const char* kPausedTitlePrefix = "Stop ";

constexpr const char* kPlayErrorTitle = "TOVELA 再生エラー";
constexpr const char* kCdTrackError = "オーディオCDのトラックナンバーの取得に失敗しました。";
constexpr const char* kCdTrackErrorTitle = "TOVELA CDオーディオトラック認識エラー";
constexpr const char* kNothingPlayable =
    "このカセットに再生できる曲はありませんでした。"
    "曲ファイルのあるフォルダが移動または削除された可能性があります。";
constexpr const char* kBrokenQuestion =
    "TOVELAはこのファイルを再生できませんでした。ファイルが存在しないか、サポート外の形式である"
    "可能性があります。カセットからこの項目を削除しますか？「キャンセル」すると再生を停止します。\n"
    "\n'";

// Why no song can play while the system lacks something; the song itself is not at fault.
std::string systemFaultText(PlayerError error, const std::string& soundFont,
                            const std::string& detail) {
  std::string text;
  switch (error) {
    case PlayerError::SoundFont:
      text = soundFont.empty() ? "標準のSoundFontが見つからないか、読み込めませんでした。"
                               : "SoundFontファイル " + soundFont + " を読み込めませんでした。";
      text += "\nMIDIの曲を鳴らすには、設定の「MIDI音源」でSoundFontを選んでください。";
      break;
    case PlayerError::Output:
      text = "音を出力できませんでした。サウンドデバイス（動画では画面）を開けません。";
      break;
    default:
      text = "この形式の曲を再生するGStreamerのプラグインがインストールされていません。";
      break;
  }
  text += "\n曲のファイルの問題ではないため、カセットの曲はそのままにして再生を停止します。";
  if (!detail.empty()) text += "\n\n(" + detail + ")";
  return text;
}

// Tracks, not songs, decide a CD song's end; its time format is the packed form.
bool isCdSong(const std::string& path) { return UpperExtension(path) == ".CDA"; }

bool isRecomposerSong(const std::string& ext) {
  return ext == ".RCP" || ext == ".R36" || ext == ".G36";
}

}  // namespace

Playback::Playback(Session& session, PlaybackSteps steps) : s_(session), steps_(std::move(steps)) {
  play_.tempPlayFile = s_.paths().tempMid;
  if (!steps_.convertRecomposer) steps_.convertRecomposer = ConvertRecomposer;
  if (!steps_.extractArchiveSong)
    steps_.extractArchiveSong = [this](const std::string& archivePath, std::string& temp) {
      return ExtractArchiveSong(archivePath, temp, [this] { s_.KeepPainting(); });
    };
  s_.gate.ListenEnter([this](Entry entry) {
    if (entry != Entry::Tick) QueueNext({});
  });
  s_.gate.Listen([this](Entry, bool) { QueueNext(NextInStream()); });
}

// What follows the song in play when it simply plays to its end: the after-song step's own
// choices for the next two songs, as long as nothing can come between (a question, a stop
// after the song, a cut at the skip point, the end of the cassette with more to do than
// starting again) and each song is a file the player opens as it is (no unpacking,
// conversion, copy or CD track). The list ends at the first song that does not qualify.
std::vector<std::string> Playback::NextInStream() const {
  const Cassette& c = s_.cassette();
  std::vector<std::string> files;
  if (!play_.playing || play_.paused || !timerEnabled_) return files;
  if (!s_.gate.MayStart(Entry::AfterSong) || s_.companion().skipPoint < 100) return files;
  const int method = s_.ui().playMethod;
  int current = c.current();
  if ((method != 0 && method != 1) || !c.valid(current) || isCdSong(c.song(current).path))
    return files;
  while (files.size() < kFollowingSongs) {
    int next = current;
    if (method == 0) {
      if (current < c.count() - 1)
        next = current + 1;
      else if (s_.settings().notify == 0)
        next = 0;
      else
        break;
    }
    const std::string file = ResolveSongPath(c.song(next).path, c.fileName());
    if (file.empty() || file[0] == '*') break;
    const std::string ext = UpperExtension(file);
    if (ext == ".CDA" || ext == ".RMP" || isRecomposerSong(ext)) break;
    files.push_back(text::toDiskBytes(file));
    current = next;
  }
  return files;
}

// The player keeps what it was told last and knows when an open has cleared it.
void Playback::QueueNext(std::vector<std::string> files) {
  queuedNext_ = std::move(files);
  s_.player.queueNext(queuedNext_);
}

// ---------------------------------------------------------------------------------------
// The player engine

bool Playback::Play(int index, std::int64_t start) {
  TraceScope trace("Play");
  Cassette& c = s_.EditCassette({});
  if (c.empty()) return false;
  if (index == -1) index = 0;
  if (!c.valid(index)) return false;
  bool opened = false;
  // A copy: a question asked while the song opens may let the cassette change under it.
  const std::string path = c.song(index).path;
  try {
    opened = OpenSong(path, start);
  } catch (const std::exception&) {
    // A failing preparation (unpacking, conversion, copy) counts as a song that did not open.
    opened = false;
  }
  if (!opened) {
    if (TraceOn()) Trace("not opened " + std::to_string(index + 1) + ": " + path);
    return false;
  }
  const bool started = s_.player.play();
  startedAt_ = start;
  if (TraceOn())
    Trace((started ? "playing " : "not started ") + std::to_string(index + 1) + " from " +
          std::to_string(start) + " ms: " + path);
  return started;
}

void Playback::Stop() {
  if (!play_.playing) return;
  s_.player.stop();
  s_.player.close();
}

bool Playback::OpenSong(const std::string& songPath, std::int64_t start) {
  MediaPlayer& player = s_.player;
  std::string& temp = play_.tempPlayFile;
  // Relative paths are resolved here against the cassette's folder instead of changing the
  // process's current folder, which dialogs and other subsystems share.
  std::string file = ResolveSongPath(songPath, s_.cassette().fileName());

  bool fromArchive = false;
  if (!file.empty() && file[0] == '*') {
    // The unpacked file replaces the temporary play file, which may be the song in play.
    Stop();
    if (!steps_.extractArchiveSong) return false;
    auto unpacked = steps_.extractArchiveSong(file, temp);
    if (!unpacked) return false;
    file = *unpacked;
    fromArchive = true;
  }

  const std::string ext = UpperExtension(file);
  if (ext == ".CDA") {
    auto track = CdTrackNumber(file);
    if (!track) {
      s_.prompts.message(kCdTrackError, kCdTrackErrorTitle, MsgIcon::Error, MsgButtons::Ok);
      return false;
    }
    // A CD track always starts at its beginning, whatever start was asked for.
    return player.open(text::toDiskBytes(file), SourceKind::CdTrack);
  }

  const std::string folder = PathPart(temp, PathPartKind::Folder);
  std::string target = file;
  if (isRecomposerSong(ext)) {
    // Deleted first, so a failed conversion cannot leave an earlier song's file to play.
    temp = folder + "/Temp.mid";
    fs::removeFile(temp);
    if (steps_.convertRecomposer) steps_.convertRecomposer(file, temp);
    if (fromArchive) fs::removeFile(file);
    target = temp;
  } else if (ext == ".RMP") {
    // For an archive song the temporary play file is the unpacked song, still needed below.
    if (!fromArchive) fs::removeFile(temp);
    temp = folder + "/Temp.mp3";
    if (file != temp) {
      // Never an earlier song's copy: a song that cannot be copied does not open.
      fs::removeFile(temp);
      if (!fs::copyFile(file, temp)) return false;
      fs::setNormalAttributes(temp);
    }
    target = temp;
  }

  // The engine gets the name as the disk has it (bytes no encoding explains are kept in the
  // program's strings as escapes).
  if (!player.open(text::toDiskBytes(target), SourceKind::File)) return false;
  player.setStartPosition(start);
  return true;
}

// ---------------------------------------------------------------------------------------
// The play state

void Playback::StartPlayState() {
  PlayState& p = play_;
  Cassette& c = s_.EditCassette({});
  p.playing = true;
  p.paused = false;
  timerEnabled_ = true;
  // The chain of unplayable songs ends with a song that plays. An engine that is still
  // opening it may yet find it unplayable: then the chain ends once it has sounded (see
  // TimerTimer).
  if (s_.player.mode() == PlayerMode::Playing) brokenSeen_ = false;
  barStale_ = true;
  c.setCurrent(c.pathSelection());
  const std::string path = c.valid(c.current()) ? c.song(c.current()).path : "";
  if (isCdSong(path)) p.currentTrack = CdTrackNumber(path).value_or(0);
  s_.ShowAppTitle(c.valid(c.current()) ? c.song(c.current()).title : "");
  s_.ShowButtonHints(kHintSeparateShuffle, kHintPause);
}

void Playback::ResetPlayState() {
  play_.playing = play_.paused = false;
  brokenSeen_ = false;
  s_.ShowAppTitle(kAppTitle);
  s_.ShowButtonHints(kHintFullShuffle, kHintStop);
  s_.EditCassette({}).setCurrent(-1);
  bar_ = 0;
}

void Playback::StartAndFollow(int index, std::int64_t start) {
  if (Play(index, start)) {
    StartPlayState();
    s_.Request(WindowRequest::ScrollToTop(s_.cassette().current()));
  } else {
    BrokenFileChecking();
  }
}

void Playback::PlayOpenedCassette() {
  Cassette& c = s_.EditCassette({});
  if (Play(c.pathSelection(), play_.startPosition)) {
    StartPlayState();
    s_.Request(WindowRequest::ScrollToTop(c.current() >= 0 ? c.current() : c.pathSelection()));
    // The start-up's first song opens before any pass of the gate: what follows it is queued
    // now, while the song prerolls (a short file is read to its end before the first tick).
    if (s_.gate.Idle()) QueueNext(NextInStream());
  } else {
    BrokenFileChecking();
  }
}

void Playback::BrokenFileChecking() {
  Cassette& c = s_.EditCassette({});
  MediaPlayer& player = s_.player;
  // A fault of the system fails every song of its kind alike: no song is judged unplayable
  // (removed, skipped or offered for deletion) for it. The cause is told and play stops.
  if (player.mode() == PlayerMode::Failed && IsSystemFault(player.lastError())) {
    const std::string text =
        systemFaultText(player.lastError(), s_.settings().soundFont, player.lastErrorText());
    player.stop();
    player.close();
    ResetPlayState();  // the failed song stays selected
    s_.prompts.message(text, kPlayErrorTitle, MsgIcon::Error, MsgButtons::Ok);
    return;
  }
  // The failed song is the selected one; a start with nothing selected played the first.
  if (!c.valid(c.pathSelection())) {
    s_.SyncSelection();
    if (!c.valid(c.pathSelection())) {
      if (c.empty()) return;
      s_.Select(0);
    }
  }
  c.setCurrent(c.pathSelection());
  if (!brokenSeen_ || s_.settings().deleteFileOnError == 0) {
    brokenSeen_ = true;
    firstBrokenIndex_ = c.current();
    BrokenFileProcess();
  } else if (c.current() == firstBrokenIndex_) {
    // Every song since the first failure failed: the play came round to it again.
    s_.prompts.message(kNothingPlayable, kPlayErrorTitle, MsgIcon::Error, MsgButtons::Ok);
    Stop();
    ResetPlayState();
    brokenSeen_ = false;
  } else {
    BrokenFileProcess();
  }
}

void Playback::BrokenFileProcess() {
  Cassette& c = s_.EditCassette({});
  const int policy = s_.settings().deleteFileOnError;
  Answer answer = policy == 0 ? Answer::Yes : Answer::No;
  if (policy == 2) {
    s_.SyncSelection();
    const std::string path = c.valid(c.pathSelection()) ? c.song(c.pathSelection()).path : "";
    answer = s_.prompts.message(kBrokenQuestion + ElidedPath(path) + "'", kPlayErrorTitle,
                                MsgIcon::Warning, MsgButtons::YesNoCancel);
  }
  if (answer == Answer::Cancel) {
    Stop();
    ResetPlayState();
    return;
  }
  if (answer == Answer::Yes) {
    s_.SyncSelection();
    const int removed = c.pathSelection();
    c.erase(removed);
    brokenSeen_ = false;
    // The next step continues with the song that took the removed one's place: the step
    // moves on from the song before it.
    c.setCurrent(removed - 1);
    s_.Select(c.current());
    if (c.empty()) {
      // An emptied cassette is a new, unnamed, stopped one. The removal itself takes no
      // undo snapshot and leaves Modified alone.
      Stop();
      ResetPlayState();
      s_.BecomeNewCassette();
      s_.RequestFocus();
      return;
    }
  }
  AfterSong();
}

void Playback::AfterSong() {
  TraceScope trace("AfterSong");
  if (afterSongDepth_ > 0) {
    // Reached from the unplayable-song handling inside a running step: the running step
    // repeats once it has finished, instead of nesting one level per failed song.
    afterSongAgain_ = true;
    return;
  }
  struct Depth {
    int& d;
    explicit Depth(int& v) : d(v) { ++d; }
    ~Depth() { --d; }
  } depth(afterSongDepth_);
  do {
    afterSongAgain_ = false;
    AfterSongOnce();
  } while (afterSongAgain_);
  s_.SyncSelection();
}

void Playback::AfterSongOnce() {
  Cassette& c = s_.EditCassette({});
  s_.SyncSelection();
  if (c.empty()) {
    Stop();
    ResetPlayState();
    return;
  }
  const int method = s_.ui().playMethod;
  int next = c.current();
  if (method == 0) {
    if (next == c.count() - 1) {
      if (s_.settings().notify == 2) {
        Stop();
        ResetPlayState();
        s_.Select(0);
        s_.OpenCassette(CasOpenMode::Dialog);
        return;
      }
      if (s_.settings().notify == 1 && !brokenSeen_) s_.Shuffle(0);
      next = 0;
    } else {
      next += 1;
    }
  }
  // After the first song was removed as unplayable nothing designates a song to repeat or
  // to stop at: the song that took its place is used.
  if (!c.valid(next)) next = 0;
  c.setCurrent(next);
  s_.Select(next);
  if (method == 2) {
    Stop();
    ResetPlayState();
  } else {
    StartAndFollow(next, 0);
  }
  if (s_.companion().enabled && steps_.characterTurn) steps_.characterTurn();
}

// ---------------------------------------------------------------------------------------
// Commands

void Playback::PlayOrResume() {
  Cassette& c = s_.EditCassette({});
  if (c.empty()) return;
  s_.SyncSelection();
  if (c.pathSelection() == -1) s_.Select(0);
  if (play_.paused && c.valid(c.current())) {
    s_.Select(c.current());
    std::int64_t at = 0;
    if (!s_.player.position(at)) at = 0;
    StartAndFollow(c.current(), at);
  } else {
    Stop();
    StartAndFollow(c.pathSelection(), 0);
  }
  s_.RequestFocus();
}

void Playback::PauseOrStop() {
  Cassette& c = s_.EditCassette({});
  if (c.empty()) return;
  if (play_.paused || !play_.playing) {
    Stop();
    ResetPlayState();
  } else {
    // Pause: the device stays open so its position can be read and resumed.
    s_.player.pause();
    play_.paused = true;
    const std::string title = c.valid(c.current()) ? c.song(c.current()).title : "";
    s_.ShowAppTitle(kPausedTitlePrefix + title);
    s_.ShowButtonHints(kHintSeparateShuffle, kHintStop);
  }
  s_.RequestFocus();
}

// One step along the cassette, wrapping round at both ends; while a song plays, the step
// starts from it and plays the song it lands on.
void Playback::Step(int delta) {
  Cassette& c = s_.EditCassette({});
  s_.SyncSelection();
  const bool playing = play_.playing;
  int row = playing ? c.current() : c.pathSelection();
  if (delta > 0)
    row = row == c.count() - 1 ? 0 : std::max(row, -1) + 1;
  else
    row = row <= 0 ? c.count() - 1 : row - 1;
  s_.Select(row);
  if (playing) {
    c.setCurrent(row);
    StartAndFollow(row, 0);
  }
  s_.RequestFocus();
}

void Playback::NextSong() {
  if (s_.cassette().empty()) return;
  s_.CancelRename();
  Step(+1);
}

void Playback::PreviousSong() {
  if (s_.cassette().empty()) return;
  Step(-1);
}

void Playback::PlaySelected() {
  Cassette& c = s_.EditCassette({});
  if (c.empty()) return;
  s_.SyncSelection();
  Stop();
  if (c.pathSelection() == -1) s_.Select(0);
  StartAndFollow(c.pathSelection(), 0);
}

void Playback::ListKeyDown(ListKey key) {
  if (key == ListKey::Enter) {
    if (s_.cassette().empty()) return;
    PlaySelected();
    s_.Request(WindowRequest::ScrollToTop(s_.cassette().pathSelection()));
  } else if (key == ListKey::Space) {
    Stop();
    ResetPlayState();
  }
}

void Playback::TogglePause() {
  if (!play_.playing || play_.paused) {
    PlayOrResume();
  } else {
    PauseOrStop();
  }
}

void Playback::ApplyPlayMethod(int method) {
  s_.ShowPlayMethod(method);
  if (steps_.playMethodChosen) steps_.playMethodChosen(method);
}
void Playback::PlayContinuously() { ApplyPlayMethod(0); }
void Playback::RepeatOneSong() { ApplyPlayMethod(1); }
void Playback::StopAfterOneSong() { ApplyPlayMethod(2); }

// ---------------------------------------------------------------------------------------
// Polling and seeking

int Playback::nextTickMs(bool bySecond) const {
  if (!play_.playing || !timerEnabled_ || tickBusy() || barStale_ || tickCd_ || tickPos_ < 0)
    return kTickMs;
  // A paused song moves nothing; a command wakes the tick when it plays on.
  if (play_.paused) return kLongestTickMs;
  if (s_.player.mode() != PlayerMode::Playing || tickLen_ <= 0) return kTickMs;
  if (tickLen_ - tickPos_ < kLongestTickMs) return kTickMs;
  // The first millisecond at which the bar shows one percent more.
  std::int64_t wait = ((bar_ + 1) * tickLen_ + 99) / 100 - tickPos_;
  // The display link shows the time played in whole seconds: the next one too.
  if (bySecond) wait = std::min<std::int64_t>(wait, 1000 - tickPos_ % 1000);
  return static_cast<int>(std::clamp<std::int64_t>(wait, kTickMs, kLongestTickMs));
}

void Playback::TimerTimer() {
  tickRanAfterSong_ = false;
  tickPos_ = -1;
  if (!timerEnabled_) return;
  MediaPlayer& player = s_.player;
  player.poll();
  // Inside the after-song step's own question a tick does nothing here.
  if (s_.gate.Check(Entry::Tick) != Verdict::Run) return;
  Cassette& c = s_.EditCassette({});

  // The song in play could not be opened after all: it is an unplayable song. Like the end of
  // a song, this waits while a command's question is open.
  if (play_.playing && player.mode() == PlayerMode::Failed) {
    if (!s_.gate.MayStart(Entry::AfterSong)) return;
    if (TraceOn())
      Trace("not opened " + std::to_string(c.current() + 1) + ": " + player.lastErrorText());
    {
      Gate::Scope step(s_.gate, Entry::AfterSong);
      s_.Select(c.current());
      BrokenFileChecking();
      s_.SyncSelection();
    }
    tickRanAfterSong_ = true;
    return;
  }

  TickTimes times;
  bool cd = false;
  int cdTrackNow = -1;
  if (play_.playing) {
    cd = isCdSong(player.fileName());
    std::int64_t pos = 0, len = 0;
    const bool ok = player.position(pos) && player.length(len);
    if (ok) {
      times.positionMinutes = static_cast<int>(pos / 1000 / 60);
      times.positionSeconds = static_cast<int>(pos / 1000 % 60);
      times.lengthMinutes = static_cast<int>(len / 1000 / 60);
      times.lengthSeconds = static_cast<int>(len / 1000 % 60);
      if (cd) cdTrackNow = player.currentTrack();
    }
    times.valid = ok;
    if (ok) {
      tickPos_ = pos;
      tickLen_ = len;
      tickCd_ = cd;
    }
    // The song has sounded: a chain of unplayable songs before it is over.
    if (brokenSeen_ && ok && player.mode() == PlayerMode::Playing && pos > startedAt_)
      brokenSeen_ = false;
    if (ok && len != 0) {
      bar_ = static_cast<int>(std::clamp<std::int64_t>(pos * 100 / len, 0, 100));
      barStale_ = false;
    }
  }

  if (s_.settings().mirusuke && steps_.displayExchange) steps_.displayExchange(times);

  if (!play_.playing) return;
  // The bar decides the end (the companion character may set the point lower), but a song
  // that really ended is never missed when its last percent was not reached.
  // With a song queued to follow in the same stream, the player's end is the song's end (the
  // bar may reach its last percent a moment before the stream passes on).
  bool ended = !barStale_ && bar_ >= s_.companion().skipPoint && queuedNext_.empty();
  if (cd && cdTrackNow >= 0 && cdTrackNow != play_.currentTrack) ended = true;
  if (player.mode() == PlayerMode::Ended) ended = true;
  if (!ended) return;
  // A command's question is open: the step would change the cassette under the command.
  // The end stays seen; the first tick after the command runs the step.
  if (!s_.gate.MayStart(Entry::AfterSong)) return;

  if (TraceOn()) Trace("song ended " + std::to_string(c.current() + 1));
  {
    Gate::Scope step(s_.gate, Entry::AfterSong);
    try {
      AfterSong();
    } catch (const std::exception&) {
      // Errors inside a tick are dropped; polling must go on.
    }
  }
  // Set after the step: ticks inside its questions have run (and reset it) meanwhile.
  tickRanAfterSong_ = true;
}

void Playback::MoveBar(int value) { bar_ = std::clamp(value, 0, 100); }

void Playback::BarKeyDown(BarKey key) {
  if (key == BarKey::Shift) timerEnabled_ = false;
}

void Playback::BarKeyUp(BarKey key) {
  if (key == BarKey::Shift && play_.playing) {
    std::int64_t len = 0;
    if (!s_.player.length(len)) len = 0;
    RestartAt(len * bar_ / 100);
  }
  timerEnabled_ = true;
  s_.RequestFocus();
}

void Playback::RestartAt(std::int64_t start) {
  // The play state flags stay as they are. A song that can no longer be opened goes to
  // the unplayable-song handling rather than leaving a silent "playing" state behind.
  if (!Play(s_.cassette().current(), start)) {
    s_.Select(s_.cassette().current());
    BrokenFileChecking();
  }
}

void Playback::SeekTo(std::int64_t ms) {
  if (!play_.playing || !s_.cassette().valid(s_.cassette().current())) return;
  std::int64_t len = 0;
  if (s_.player.length(len) && len > 0) ms = std::min(ms, len);
  const bool paused = play_.paused;
  RestartAt(std::max<std::int64_t>(ms, 0));
  // The bar's seek sounds even while paused; a remote seek keeps what the state says.
  if (paused && play_.playing && play_.paused) s_.player.pause();
}

}  // namespace tovela
