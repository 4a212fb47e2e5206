// SPDX-License-Identifier: MIT
#include "session/Session.h"

#include "model/Texts.h"
#include "platform/FileUtil.h"
#include "platform/IniFile.h"
#include "platform/Trace.h"

namespace tovela {

namespace {
constexpr const char* kVersionMessage =
    "カセットファイルのバージョンが合いません。\nカセットファイルを読み込むことができません。";
}  // namespace

// The members bind to the same parts the Platform refers to, so the Platform object itself may go
// away, but each part must outlive the session.
Session::Session(AppPaths p, Platform platform)
    : prompts(platform.prompts),
      player(platform.player),
      shell(platform.shell),
      clock(platform.clock),
      random(platform.random),
      paths_(std::move(p)) {}

Session::~Session() = default;

std::string Session::SongTitleOf(const std::string& path) {
  if (titleReader_) return titleReader_(path);
  return PathPart(path, PathPartKind::Name);
}

TitleReader Session::titleReader() const {
  if (titleReader_) return titleReader_;
  return [](const std::string& path) { return PathPart(path, PathPartKind::Name); };
}

void Session::RunLong(LongWork::Job job, std::function<void()> settle, AtExit atExit) {
  // Runs inline when no wake is set, when inline running was asked for, or when work is already
  // out; the result and settle then apply before RunLong returns.
  if (!work_.Threaded() || workInline_ || gate.WorkOut()) {
    // No window to wake (tests, the start-up), or one piece of work already out: here and
    // now, inside the pass that asked.
    if (LongWork::Result result = job(std::stop_token{})) result();
    if (settle) settle();
    return;
  }
  if (TraceOn()) Trace("long work out");
  // The settle and exit mode are stored before the worker starts; the new serial makes a result
  // pass still queued from earlier work do nothing.
  settle_ = std::move(settle);
  workAtExit_ = atExit;
  ++workSerial_;
  // Set before Start so the gate holds commands, drops and hand-offs from the moment the work is
  // out, not only once the worker runs.
  gate.SetWorkOut(true);
  work_.Start(std::move(job));
}

void Session::WorkReady() {
  // Nothing when the work is no longer out (cancelled or finished) or not ready, so a stray wake
  // does nothing.
  std::optional<LongWork::Result> result = work_.Take();
  if (!result) return;
  // Applied in a pass of its own as soon as the gate allows (at once unless a question is
  // open); a cancel before then leaves it nothing to do.
  gate.Pass(Entry::Result, [this, serial = workSerial_, apply = std::move(*result)] {
    // A FinishWork or CancelWork since this pass was queued bumped the serial or cleared the
    // work-out flag; the result is then stale and dropped.
    if (serial != workSerial_ || !gate.WorkOut()) return;
    // Cleared first so the commands kept behind the work can run once this pass leaves the gate.
    gate.SetWorkOut(false);
    if (TraceOn()) Trace("long work lands");
    if (apply) apply();
    // Taken out before it runs, so a settle that starts new long work keeps the settle it sets.
    if (auto settle = std::exchange(settle_, {})) settle();
  });
}

void Session::FinishWork() {
  if (!gate.WorkOut()) return;
  ++workSerial_;  // a wake on its way finds nothing
  LongWork::Result result = work_.Wait();
  gate.SetWorkOut(false);
  if (TraceOn()) Trace("long work lands");
  // Marks a Result pass without asking the gate, so listeners hear of it and deferred commands run
  // when the scope ends.
  Gate::Scope pass(gate, Entry::Result);
  if (result) result();
  if (auto settle = std::exchange(settle_, {})) settle();
}

void Session::CancelWork() {
  if (!gate.WorkOut()) return;
  ++workSerial_;
  // Kept commands are forgotten first, a result pass still waiting among them.
  gate.DropDeferred();
  if (workAtExit_ == AtExit::Land) {
    // Work that must land is waited for and applied rather than stopped; FinishWork bumps the
    // serial again, which changes nothing.
    FinishWork();
    return;
  }
  work_.Cancel();
  gate.SetWorkOut(false);
  if (TraceOn()) Trace("long work cancelled");
  // The cancelled job's result is dropped but its settle still runs, once, as it is taken out
  // first.
  if (auto settle = std::exchange(settle_, {})) settle();
}

// The extension is compared in upper case: "mix.cas" stays as it is, "mix.txt" becomes
// "mix.txt.cas".
std::string Session::CassetteFileNameRule(const std::string& name) {
  std::string ext = UpperExtension(name);
  if (ext == ".CAS" || ext == ".~CAS" || ext == ".INI" || ext == ".BAK") return name;
  return name + ".cas";
}

void Session::AdoptSaveName(const std::string& chosen) {
  const std::string completed = CassetteFileNameRule(chosen);
  cassette_.setFileName(completed);
  dialogs_.openName = dialogs_.saveName = completed;
  settings_.casDir = PathPart(completed, PathPartKind::Folder);
}

void Session::AdoptOpenName(const std::string& name, AdoptMode mode) {
  dialogs_.openName = name;
  // A song name only moves the song folder; the cassette's name, history and save name stay.
  if (mode == AdoptMode::Song) {
    settings_.fileDir = PathPart(name, PathPartKind::Folder);
    return;
  }
  // A cassette never saved has no folder: the last cassette folder stays.
  if (name != kNewCassetteName) settings_.casDir = PathPart(name, PathPartKind::Folder);
  UpdateHistory(settings_, name);
  cassette_.setFileName(name);
  dialogs_.saveName = name;
}

void Session::BecomeNewCassette() {
  cassette_.setFileName(std::string(kNewCassetteName));
  dialogs_.openName = dialogs_.saveName = std::string(kNewCassetteName);
  cassette_.setModified(false);
}

// Playing: the song in play and the player's position in ms (0 when it gives none); otherwise the
// path-list selection at 0, e.g. stopped on row 3 gives {3, 0}.
std::pair<long long, long long> Session::CassettePlace() {
  long long index = cassette_.pathSelection();
  long long pos = 0;
  if (play().playing) {
    index = cassette_.current();
    std::int64_t p = 0;
    if (player.position(p)) pos = p;
  }
  return {index, pos};
}

std::vector<std::string> Session::CassetteLines() {
  const auto [index, pos] = CassettePlace();
  return EncodeCassette(cassette_.songs(), index, pos);
}

bool Session::AddFooter(const std::string& fileName) {
  if (cassette_.empty()) return true;
  std::string target = CassetteFileNameRule(fileName);
  const auto [index, pos] = CassettePlace();
  const CassetteLineViews lines(cassette_.songs(), index, pos);
  if (!fs::writeFileAtomic(target, text::encodeLines(lines.lines()))) {
    ShowCannotCreate(target);
    return false;
  }
  return true;
}

std::optional<std::vector<std::string>> Session::LoadCassetteLines(const std::string& fileName,
                                                                   const std::string& songFolder) {
  std::string folder = songFolder;
  if (folder.empty()) {
    const auto real = fs::realPath(fileName);
    folder = PathPart(real ? *real : fileName, PathPartKind::Folder);
  }
  auto lines = fs::readTextLines(fileName, [&](const std::vector<std::string>& reading) {
    return fs::countExistingFiles(reading, CassettePathLineCount(reading), folder);
  });
  if (!lines) ShowCannotOpen(fileName);
  return lines;
}

std::string Session::SongFolder() const {
  if (cassette_.isNew()) return fs::currentDir();
  const auto real = fs::realPath(cassette_.fileName());
  return PathPart(real ? *real : cassette_.fileName(), PathPartKind::Folder);
}

bool Session::ReadFooter(std::vector<std::string> lines, ReadMode mode) {
  // Cleared before decoding: a damaged file read in Replace mode leaves the cassette empty.
  if (mode == ReadMode::Replace) cassette_.replace({});
  DecodedCassette d = DecodeCassette(std::move(lines));
  if (d.error != CassetteLayoutError::None) {
    ShowError(d.error == CassetteLayoutError::Version ? kVersionMessage : texts::kReadFailed);
    return false;
  }
  // Both sections were read whole before anything is applied, so a damaged file adds
  // nothing and the two lists never fall out of step.
  cassette_.append(std::move(d.songs));
  if (mode == ReadMode::Append) return true;
  // The songs are already in when the place is missing, so a false here still leaves them on the
  // cassette.
  if (!d.hasPlace) {
    ShowError(texts::kReadFailed);
    return false;
  }
  // An index outside the songs selects the first: 7 on a five-song cassette, or -1, gives row 0.
  const int index = d.index >= 0 && d.index < cassette_.count() ? static_cast<int>(d.index) : 0;
  Select(index);
  // With the cassette option on, play resumes at the stored position (a negative one at 0); off,
  // from the start with the bar rewound.
  if (settings_.cassette) {
    SetStartPosition(d.position < 0 ? 0 : d.position);
  } else {
    SetStartPosition(0);
    RewindBar();
  }
  return true;
}

void Session::ShowError(const std::string& text) {
  prompts.message(text, texts::kErrorTitle, MsgIcon::Error, MsgButtons::Ok);
}

void Session::ShowCannotOpen(const std::string& file) {
  ShowError("ファイル " + ElidedPath(file) + " は開けません");
}

void Session::ShowCannotCreate(const std::string& file) {
  ShowError("ファイル " + ElidedPath(file) + " を作成できません");
}

void Session::ConfirmOptions(const Settings& chosen) {
  Settings& o = settings_;
  o.autoSave = chosen.autoSave;
  o.cassette = chosen.cassette;
  o.timeAutoSave = chosen.timeAutoSave;
  o.mirusuke = chosen.mirusuke;
  o.notify = chosen.notify;
  o.deleteFileOnError = chosen.deleteFileOnError;
  o.addOk = chosen.addOk;
  o.interval = chosen.interval;
  o.soundFont = chosen.soundFont;
}

void Session::LoadSettings() {
  // Qualified because the member of the same name hides the free loader; the current bounds go to
  // it along with the file.
  settings_ = tovela::LoadSettings(IniFile::load(paths_.iniFile), settings_.bounds);
  // The chosen SoundFont before any song opens; one that is gone plays with the standard
  // one (the settings dialog tells the user when it is created).
  player.setSoundFont(SoundFontUsable(settings_.soundFont) ? settings_.soundFont : std::string());
}

void Session::SaveSettings() {
  using namespace key;
  // Every value is gathered first and written in one commit at the end.
  IniChanges w;
  const std::string& name = cassette_.fileName();
  // The restore record is written only when asked; otherwise its keys are left out of the changes.
  if (restoreRecord_.write) {
    if (!cassette_.empty()) {
      w.writeBool(kCasset, kReturn, true);
      // An explicit content file wins; else a new cassette points at the hand-off file and a named
      // one at its own name.
      const std::string content = !restoreRecord_.contentFile.empty() ? restoreRecord_.contentFile
                                  : cassette_.isNew()                 ? paths_.handoffFile
                                                                      : name;
      w.writeString(kCasset, kFileName, content);
    } else {
      // An empty cassette has nothing to return to: Return is false and FileName names the
      // hand-off file.
      w.writeBool(kCasset, kReturn, false);
      w.writeString(kCasset, kFileName, paths_.handoffFile);
    }
    w.writeString(kCasset, kOpenFile, name);
  }
  w.writeBool(kCasset, kCassette, settings_.cassette);
  if (restoreRecord_.write) w.writeBool(kCasset, kPlay, play().playing);
  w.writeBool(kSetup, kAutoSave, settings_.autoSave);
  w.writeBool(kSetup, kMirusukeKey, settings_.mirusuke);
  // The display program is told the jukebox has gone, and a later one shows nothing playing.
  w.writeBool(kMirusuke, kVisible, false);
  w.writeBool(kMirusuke, kPlay, false);
  w.writeBool(kMirusuke, kLinkStop, false);
  w.writeString(kMirusuke, kLinkPlaySong, "停止");
  w.writeInt(kMirusuke, kLinkPlayingIndex, 0);
  w.writeString(kMirusuke, kLinkTotal, "00:00");
  w.writeString(kMirusuke, kLinkCurrent, "00:00");
  w.writeString(kSetup, kCasDir, settings_.casDir);
  w.writeString(kSetup, kFileDir, settings_.fileDir);
  w.writeInt(kView, kWidth, settings_.bounds.width);
  w.writeInt(kView, kHeight, settings_.bounds.height);
  w.writeInt(kView, kTop, settings_.bounds.top);
  w.writeInt(kView, kLeft, settings_.bounds.left);
  w.writeBool(kView, kPath, settings_.pathView);
  w.writeInt(kSetup, kAddOk, settings_.addOk);
  w.writeInt(kSetup, kHistory, settings_.historyCount);
  if (restoreRecord_.write) w.writeInt(kCasset, kChange, cassette_.modified() ? 1 : 0);
  // Numbered keys from 1 hold history from index 0: k = 1 writes history[0] under the history key
  // with "1" appended.
  for (int k = 1; k <= kHistorySize; ++k)
    w.writeString(kSetup, std::string(kHistory) + std::to_string(k),
                  settings_.history[static_cast<std::size_t>(k - 1)]);
  w.writeInt(kSetup, kDeleteFileOnError, settings_.deleteFileOnError);
  w.writeInt(kSetup, kNotify, settings_.notify);
  if (restoreRecord_.write) w.writeBool(kCasset, kAutoSaveTimer, false);
  w.writeBool(kSetup, kTimeAutoSave, settings_.timeAutoSave);
  w.writeInt(kSetup, kInterval, settings_.interval);
  w.writeString(kSetup, kSoundFont, settings_.soundFont);
  // Failures to write the settings are not reported.
  w.commit(paths_.iniFile);
}

}  // namespace tovela
