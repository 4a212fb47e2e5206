#include "playback/Playback.h"

#include <algorithm>
#include <exception>

#include "cassette/CassetteCommands.h"
#include "cassette/Jukebox.h"
#include "editing/Editing.h"
#include "editing/ListDisplay.h"
#include "platform/FileUtil.h"
#include "platform/TextCodec.h"
#include "playback/SongPath.h"
#include "platform/Trace.h"
#include "archive/ArchiveSource.h"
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
    "可能性があります。カセットからこの項目を削除しますか？「キャンセル」すると再生を停止します。\n\n'";

constexpr const char* kFullWidthSpace = "　";
constexpr std::size_t kTrayTipBytes = 63;  // the tip field keeps a terminating zero

// Tracks, not songs, decide a CD song's end; its time format is the packed form.
bool isCdSong(const std::string& path) { return UpperExtension(path) == ".CDA"; }

bool isRecomposerSong(const std::string& ext) {
  return ext == ".RCP" || ext == ".R36" || ext == ".G36";
}

}  // namespace

Playback::Playback(Jukebox& jb)
    : convertRecomposer(ConvertRecomposer), extractArchiveSong(ExtractArchiveSong), jb_(jb) {}

// ---------------------------------------------------------------------------------------
// The player engine

bool Playback::Play(int index, std::int64_t start) {
  TraceScope trace("Play");
  Cassette& c = jb_.cassette;
  if (c.empty()) return false;
  if (index == -1) index = 0;
  if (!c.valid(index)) return false;
  bool opened = false;
  // A copy: a question asked while the song opens may let the cassette change under it.
  const std::string path = c.songs[static_cast<std::size_t>(index)].path;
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
  const bool started = jb_.player.play();
  if (TraceOn())
    Trace((started ? "playing " : "not started ") + std::to_string(index + 1) + " from " +
          std::to_string(start) + " ms: " + path);
  return started;
}

void Playback::Stop() {
  if (!jb_.play.playing) return;
  jb_.player.stop();
  jb_.player.close();
}

bool Playback::OpenSong(const std::string& songPath, std::int64_t start) {
  MediaPlayer& player = jb_.player;
  std::string& temp = jb_.play.tempPlayFile;
  // Relative paths are resolved here against the cassette's folder instead of changing the
  // process's current folder, which dialogs and other subsystems share.
  std::string file = ResolveSongPath(songPath, jb_.cassette.fileName);

  bool fromArchive = false;
  if (!file.empty() && file[0] == '*') {
    // The unpacked file replaces the temporary play file, which may be the song in play.
    Stop();
    if (!extractArchiveSong) return false;
    auto unpacked = extractArchiveSong(file, temp);
    if (!unpacked) return false;
    file = *unpacked;
    fromArchive = true;
  }

  const std::string ext = UpperExtension(file);
  if (ext == ".CDA") {
    auto track = CdTrackNumber(file);
    if (!track) {
      jb_.prompts.message(kCdTrackError, kCdTrackErrorTitle, MsgIcon::Error, MsgButtons::Ok);
      return false;
    }
    // A CD track always starts at its beginning, whatever start was asked for.
    return player.open(file, SourceKind::CdTrack);
  }

  const std::string folder = PathPart(temp, PathPartKind::Folder);
  std::string target = file;
  if (isRecomposerSong(ext)) {
    // Deleted first, so a failed conversion cannot leave an earlier song's file to play.
    temp = folder + "/Temp.mid";
    fs::removeFile(temp);
    if (convertRecomposer) convertRecomposer(file, temp);
    if (fromArchive) fs::removeFile(file);
    target = temp;
  } else if (ext == ".RMP") {
    // For an archive song the temporary play file is the unpacked song, still needed below.
    if (!fromArchive) fs::removeFile(temp);
    temp = folder + "/Temp.mp3";
    if (file != temp && fs::copyFile(file, temp)) fs::setNormalAttributes(temp);
    target = temp;
  }

  if (!player.open(target, SourceKind::File)) return false;
  player.setStartPosition(start);
  return true;
}

// ---------------------------------------------------------------------------------------
// The play state

void Playback::StartPlayState() {
  PlayState& p = jb_.play;
  Cassette& c = jb_.cassette;
  p.playing = true;
  p.paused = false;
  timerEnabled_ = true;
  brokenSeen_ = false;
  barStale_ = true;
  c.currentIndex = c.pathSelection;
  const std::string path = c.valid(c.currentIndex) ? c.songs[static_cast<std::size_t>(c.currentIndex)].path : "";
  if (isCdSong(path)) p.currentTrack = CdTrackNumber(path).value_or(0);
  jb_.window.appTitle = c.valid(c.currentIndex) ? c.songs[static_cast<std::size_t>(c.currentIndex)].title : "";
  jb_.window.shuffleHint = kHintSeparateShuffle;
  jb_.window.stopHint = kHintPause;
}

void Playback::ResetPlayState() {
  jb_.play.playing = jb_.play.paused = false;
  brokenSeen_ = false;
  jb_.window.appTitle = kAppTitle;
  jb_.window.shuffleHint = kHintFullShuffle;
  jb_.window.stopHint = kHintStop;
  jb_.cassette.currentIndex = -1;
  jb_.position = 0;
  jb_.window.position = 0;
}

void Playback::StartAndFollow(int index, std::int64_t start) {
  if (Play(index, start)) {
    StartPlayState();
    jb_.window.topRow = jb_.cassette.currentIndex;
  } else {
    BrokenFileChecking();
  }
}

void Playback::BrokenFileChecking() {
  Cassette& c = jb_.cassette;
  // The failed song is the selected one; a start with nothing selected played the first.
  if (!c.valid(c.pathSelection)) {
    jb_.SyncSelection();
    if (!c.valid(c.pathSelection)) {
      if (c.empty()) return;
      jb_.Select(0);
    }
  }
  c.currentIndex = c.pathSelection;
  if (!brokenSeen_ || jb_.settings.deleteFileOnError == 0) {
    brokenSeen_ = true;
    firstBrokenIndex_ = c.currentIndex;
    BrokenFileProcess();
  } else if (c.currentIndex == firstBrokenIndex_) {
    // Every song since the first failure failed: the play came round to it again.
    jb_.prompts.message(kNothingPlayable, kPlayErrorTitle, MsgIcon::Error, MsgButtons::Ok);
    Stop();
    ResetPlayState();
    brokenSeen_ = false;
  } else {
    BrokenFileProcess();
  }
}

void Playback::BrokenFileProcess() {
  Cassette& c = jb_.cassette;
  const int policy = jb_.settings.deleteFileOnError;
  Answer answer = policy == 0 ? Answer::Yes : Answer::No;
  if (policy == 2) {
    jb_.SyncSelection();
    const std::string path = c.valid(c.pathSelection) ? c.songs[static_cast<std::size_t>(c.pathSelection)].path : "";
    answer = jb_.prompts.message(kBrokenQuestion + path + "'", kPlayErrorTitle, MsgIcon::Warning,
                                 MsgButtons::YesNoCancel);
  }
  if (answer == Answer::Cancel) {
    Stop();
    ResetPlayState();
    return;
  }
  if (answer == Answer::Yes) {
    jb_.SyncSelection();
    if (c.valid(c.pathSelection)) c.songs.erase(c.songs.begin() + c.pathSelection);
    brokenSeen_ = false;
    // The next step continues with the song that took the removed one's place.
    c.currentIndex -= 1;
    jb_.Select(c.valid(c.currentIndex) ? c.currentIndex : -1);
    if (c.empty()) {
      // An emptied cassette is a new, unnamed, stopped one. The removal itself takes no
      // undo snapshot and leaves Modified alone.
      Stop();
      ResetPlayState();
      c.fileName = std::string(kNewCassetteName);
      c.modified = false;
      jb_.UpdateTitle();
      jb_.view().ListForcus();
      RefreshWindowState();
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
}

void Playback::AfterSongOnce() {
  Cassette& c = jb_.cassette;
  jb_.SyncSelection();
  if (c.empty()) {
    Stop();
    ResetPlayState();
    RefreshWindowState();
    return;
  }
  const int method = jb_.window.playMethod;
  if (method == 0) {
    if (c.currentIndex == c.count() - 1) {
      if (jb_.settings.notify == 2) {
        Stop();
        ResetPlayState();
        jb_.Select(0);
        jb_.files().CasOpen(CasOpenMode::Dialog);
        RefreshWindowState();
        return;
      }
      if (jb_.settings.notify == 1 && !brokenSeen_) jb_.editing().Shuffle(0);
      c.currentIndex = 0;
    } else {
      c.currentIndex += 1;
    }
  }
  // After the first song was removed as unplayable nothing designates a song to repeat or
  // to stop at: the song that took its place is used.
  if (!c.valid(c.currentIndex)) c.currentIndex = 0;
  jb_.Select(c.currentIndex);
  if (method == 2) {
    Stop();
    ResetPlayState();
  } else {
    StartAndFollow(c.currentIndex, 0);
  }
  if (jb_.companion.enabled && characterTurn) characterTurn();
  RefreshWindowState();
}

// ---------------------------------------------------------------------------------------
// Commands

void Playback::SbPlayClick() {
  Cassette& c = jb_.cassette;
  if (c.empty()) return;
  jb_.SyncSelection();
  if (c.pathSelection == -1) jb_.Select(0);
  if (jb_.play.paused && c.valid(c.currentIndex)) {
    jb_.Select(c.currentIndex);
    std::int64_t at = 0;
    if (!jb_.player.position(at)) at = 0;
    StartAndFollow(c.currentIndex, at);
  } else {
    Stop();
    StartAndFollow(c.pathSelection, 0);
  }
  jb_.view().ListForcus();
  RefreshWindowState();
}

void Playback::SbStopClick() {
  Cassette& c = jb_.cassette;
  if (c.empty()) return;
  if (jb_.play.paused || !jb_.play.playing) {
    Stop();
    ResetPlayState();
  } else {
    // Pause: the device stays open so its position can be read and resumed.
    jb_.player.pause();
    jb_.play.paused = true;
    const std::string title = c.valid(c.currentIndex) ? c.songs[static_cast<std::size_t>(c.currentIndex)].title : "";
    jb_.window.appTitle = kPausedTitlePrefix + title;
    jb_.window.shuffleHint = kHintSeparateShuffle;
    jb_.window.stopHint = kHintStop;
  }
  jb_.view().ListForcus();
  RefreshWindowState();
}

void Playback::SbNextClick() {
  Cassette& c = jb_.cassette;
  if (c.empty()) return;
  jb_.editing().CancelRename();
  jb_.SyncSelection();
  const bool playing = jb_.play.playing;
  if (playing) c.pathSelection = c.currentIndex;
  if (c.pathSelection == c.count() - 1) {
    c.pathSelection = 0;
    if (playing) c.currentIndex = 0;
  } else {
    c.pathSelection = std::max(c.pathSelection, -1) + 1;
    if (playing) c.currentIndex = c.pathSelection;
  }
  if (playing) StartAndFollow(c.currentIndex, 0);
  c.fileSelection = c.pathSelection;
  jb_.view().ListForcus();
  RefreshWindowState();
}

void Playback::SbPrevClick() {
  Cassette& c = jb_.cassette;
  if (c.empty()) return;
  jb_.SyncSelection();
  const bool playing = jb_.play.playing;
  if (playing) c.pathSelection = c.currentIndex;
  if (c.pathSelection <= 0) {
    c.pathSelection = c.count() - 1;
    if (playing) c.currentIndex = c.pathSelection;
  } else {
    c.pathSelection -= 1;
    if (playing) c.currentIndex = c.pathSelection;
  }
  if (playing) StartAndFollow(c.currentIndex, 0);
  c.fileSelection = c.pathSelection;
  jb_.view().ListForcus();
  RefreshWindowState();
}

void Playback::LbPathDblClick() {
  Cassette& c = jb_.cassette;
  if (c.empty()) return;
  jb_.SyncSelection();
  Stop();
  if (c.pathSelection == -1) jb_.Select(0);
  StartAndFollow(c.pathSelection, 0);
  RefreshWindowState();
}

void Playback::PmPlayAndStopClick() {
  if (!jb_.play.playing || jb_.play.paused) {
    SbPlayClick();
  } else {
    SbStopClick();
  }
}

void Playback::ApplyPlayMethod(int method) { jb_.window.playMethod = method; }
void Playback::MmSetupPlayCountinueClick() { ApplyPlayMethod(0); }
void Playback::MmSetupPlayRepeatClick() { ApplyPlayMethod(1); }
void Playback::MmSetupPlayStopClick() { ApplyPlayMethod(2); }

// ---------------------------------------------------------------------------------------
// Polling and seeking

void Playback::TimerTimer() {
  tickRanAfterSong_ = false;
  if (!timerEnabled_) return;
  MediaPlayer& player = jb_.player;
  player.poll();
  if (tickBusy_) return;

  if (jb_.play.playing && player.mode() == PlayerMode::Failed) {
    // The song in play could not be opened after all: it is an unplayable song.
    if (TraceOn()) Trace("not opened " + std::to_string(jb_.cassette.currentIndex + 1) + ": " + player.lastErrorText());
    tickBusy_ = true;
    jb_.Select(jb_.cassette.currentIndex);
    BrokenFileChecking();
    tickBusy_ = false;
    tickRanAfterSong_ = true;
    return;
  }

  TickTimes times;
  bool cd = false;
  int cdTrackNow = -1;
  if (jb_.play.playing) {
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
    if (ok && len != 0) {
      jb_.position = static_cast<int>(std::clamp<std::int64_t>(pos * 100 / len, 0, 100));
      jb_.window.position = jb_.position;
      barStale_ = false;
    }
  }

  if (jb_.settings.mirusuke && displayExchange) displayExchange(times);

  if (!jb_.play.playing) return;
  // The bar decides the end (the companion character may set the point lower), but a song
  // that really ended is never missed when its last percent was not reached.
  bool ended = !barStale_ && jb_.position >= jb_.companion.skipPoint;
  if (cd && cdTrackNow >= 0 && cdTrackNow != jb_.play.currentTrack) ended = true;
  if (player.mode() == PlayerMode::Ended) ended = true;
  if (!ended) return;

  if (TraceOn()) Trace("song ended " + std::to_string(jb_.cassette.currentIndex + 1));
  tickBusy_ = true;
  try {
    AfterSong();
  } catch (const std::exception&) {
    // Errors inside a tick are dropped; polling must go on.
  }
  tickBusy_ = false;
  // Set after the step: ticks inside its questions have run (and reset it) meanwhile.
  tickRanAfterSong_ = true;
}

void Playback::TbPositionChange(int value) {
  jb_.position = std::clamp(value, 0, 100);
  jb_.window.position = jb_.position;
}

void Playback::TbPositionKeyDown(int key) {
  if (key == kVkShift) timerEnabled_ = false;
}

void Playback::TbPositionKeyUp(int key) {
  if (key == kVkShift && jb_.play.playing) {
    std::int64_t len = 0;
    if (!jb_.player.length(len)) len = 0;
    const std::int64_t start = len * jb_.position / 100;
    // The play state flags stay as they are. A song that can no longer be opened goes to
    // the unplayable-song handling rather than leaving a silent "playing" state behind.
    if (!Play(jb_.cassette.currentIndex, start)) {
      jb_.Select(jb_.cassette.currentIndex);
      BrokenFileChecking();
    }
  }
  timerEnabled_ = true;
  jb_.view().ListForcus();
}

// ---------------------------------------------------------------------------------------
// The window state

void Playback::RefreshWindowState() {
  jb_.SyncSelection();
  Cassette& c = jb_.cassette;
  WindowState& w = jb_.window;
  w.changeVisible = false;
  w.viewPathCaption = "絶対パス";

  std::string first, second, third;
  if (c.empty()) {
    first = "収録曲はありません";
  } else {
    first = "全" + std::to_string(c.count()) + "曲";
    if (c.pathSelection == -1) {
      second = "曲が選択されていません";
      third = "停止";
    } else {
      second = "選択" + std::to_string(c.pathSelection + 1) + "曲目";
      if (c.currentIndex == -1) {
        third = "停止";
      } else {
        const std::string title = c.valid(c.currentIndex) ? c.songs[static_cast<std::size_t>(c.currentIndex)].title : "";
        third = (jb_.play.paused ? "一時停止" : "再生") + std::to_string(c.currentIndex + 1) + "曲目 '" +
                title + "'";
      }
    }
    const bool absolute = IsAbsoluteSongPath(c.songs.front().path);
    if (absolute && !c.isNew() && fs::isRegularFile(jb_.paths.converterProgram)) w.changeVisible = true;
    if (!absolute) w.viewPathCaption = "相対パス";
  }
  w.statusText = first + kFullWidthSpace + second + kFullWidthSpace + third;

  std::string tip = kAppTitle;
  if (jb_.play.playing)
    tip = c.valid(c.currentIndex) ? c.songs[static_cast<std::size_t>(c.currentIndex)].title : "";
  w.trayTip = text::cutCp932(tip, kTrayTipBytes);
  if (refreshTrayMenu) refreshTrayMenu();
  w.position = jb_.position;
}

}  // namespace tovela
