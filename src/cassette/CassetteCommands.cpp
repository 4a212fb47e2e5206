// SPDX-License-Identifier: MIT
#include "cassette/CassetteCommands.h"

#include <sys/stat.h>

#include <utility>

#include "cassette/Handoff.h"
#include "model/SongPath.h"
#include "platform/FileUtil.h"
#include "platform/IniFile.h"
#include "platform/Log.h"
#include "platform/Trace.h"

namespace tovela {

namespace {
constexpr const char* kSaveTitle = "TOVELA カセット保存";
constexpr const char* kLoseQuestion = "現在のカセットの内容が失われます。保存しますか？";
constexpr const char* kNewQuestion =
    "カセット内容が変更されています。現在のカセットを保存しますか？";
constexpr const char* kNewTitle = "TOVELA カセットの新規作成";
constexpr const char* kChangeQuestion =
    "変換を行うと現在の更新情報が失われます。変換前にカセットを保存しますか？";
constexpr const char* kChangeWarning =
    "変換ソフト「ヘン助」が「変換完了」のメッセージを出した後「OK」を押して下さい。\n"
    "※変換完了前にOKを押すと、正常に変換されません。";
constexpr const char* kWarningTitle = "TOVELA 警告";
constexpr const char* kExitQuestion =
    "カセットの内容が変更されています。現在のカセットを保存しますか？";
constexpr const char* kExitTitle = "TOVELA 終了";
constexpr const char* kRecoveryQuestion =
    "前回TOVELAを不正に終了したため、更新されたカセットファイルの情報が失われている可能性があります"
    "。"
    "自動保存されたﾊﾞｯｸｱｯﾌﾟファイルを読み込みますか？";
constexpr const char* kRecoveryTitle = "TOVELA ﾊﾞｯｸｱｯﾌﾟ";
constexpr const char* kOpenFilter = "TOVELAカセットファイル (*.cas)|*.cas";
constexpr const char* kOpenTitle = "TOVELA カセットファイルを開く";
constexpr const char* kSaveFilter = "TOVELA ｶｾｯﾄﾌｧｲﾙ(*.cas)|*.cas";
constexpr const char* kReplaceQuestion = " は既に存在します。\n上書きしますか？";
const std::string kPlaceholder{kNewCassetteName};
}  // namespace

bool CassetteCommands::AskSaveName(std::string& chosen) {
  auto& dialogs = s_.dialogs();
  FileDialogRequest req;
  req.filter = kSaveFilter;
  req.initialDir = dialogs.saveDir.empty() ? s_.settings().casDir : dialogs.saveDir;
  req.fileName = s_.cassette().isNew() ? dialogs.saveName : s_.cassette().fileName();
  req.confirmOverwrite = false;
  for (;;) {
    auto r = s_.prompts.saveFile(req);
    if (!r || r->empty()) return false;
    const std::string target = Session::CassetteFileNameRule(*r);
    if (fs::exists(target) &&
        s_.prompts.message("ファイル " + ElidedPath(target) + kReplaceQuestion, kSaveTitle,
                           MsgIcon::Warning, MsgButtons::YesNo) != Answer::Yes) {
      // Back to the dialog with the name as typed, as after the dialog's own question.
      req.fileName = *r;
      continue;
    }
    chosen = *r;
    return true;
  }
}

bool CassetteCommands::LeaveCassette(const std::string& question, const std::string& title,
                                     LeaveKind kind) {
  Cassette& c = s_.EditCassette({});
  Answer a = Answer::Yes;
  if (c.modified())
    a = s_.prompts.message(question, title, MsgIcon::Information, MsgButtons::YesNoCancel);
  if (a == Answer::Cancel) return false;
  // An empty cassette has nothing to write, so there is no name to ask for.
  if (a == Answer::Yes && c.isNew()) {
    if (!c.empty()) {
      std::string chosen;
      if (!AskSaveName(chosen)) return false;
      if (kind == LeaveKind::Open)
        c.setFileName(chosen);
      else
        s_.AdoptSaveName(chosen);
    }
  }
  // A cassette that could not be written is not left behind.
  if (a != Answer::No && !c.isNew() && !s_.AddFooter(c.fileName())) return false;
  return true;
}

void CassetteCommands::NewCassette() {
  s_.CancelRename();
  Cassette& c = s_.EditCassette({});
  if (c.empty()) return;
  if (!LeaveCassette(kNewQuestion, kNewTitle, LeaveKind::New)) return;
  s_.StopAndReset();
  c.clear();
  s_.BecomeNewCassette();
  s_.WithdrawUndo();
  s_.RequestFocus();
}

void CassetteCommands::OpenCassetteFile() {
  s_.StartOpenDialogAt(s_.settings().casDir);
  CasOpen(CasOpenMode::Dialog);
}

bool CassetteCommands::LoadReplacing(const std::string& file) {
  auto lines = s_.LoadCassetteLines(file);
  if (!lines) return false;
  return s_.ReadFooter(std::move(*lines), ReadMode::Replace);
}

void CassetteCommands::CasOpen(CasOpenMode mode, const std::string& name) {
  TraceScope trace("CasOpen");
  // Songs still being walked belong to the cassette that is about to be left.
  s_.FinishWork();
  s_.CancelRename();
  Cassette& c = s_.EditCassette({});
  if (mode != CasOpenMode::Undo && !LeaveCassette(kLoseQuestion, kSaveTitle, LeaveKind::Open))
    return;
  std::string file = name;
  if (mode == CasOpenMode::Dialog) {
    FileDialogRequest req;
    req.title = kOpenTitle;
    req.filter = kOpenFilter;
    req.initialDir = s_.settings().casDir;
    req.multiSelect = true;
    std::string previous = s_.dialogs().openName;
    auto chosen = s_.prompts.openFiles(req);
    if (chosen.empty() || chosen.front().empty()) {
      s_.SetOpenDialogName(previous);
      return;
    }
    file = chosen.front();
    s_.SetOpenDialogName(file);
  } else if (mode == CasOpenMode::Undo) {
    file = s_.paths().undoFile;
  }
  s_.StopAndReset();
  auto lines =
      s_.LoadCassetteLines(file, mode == CasOpenMode::Undo ? s_.SongFolder() : std::string());
  if (!lines) return;
  if (mode != CasOpenMode::Undo) {
    s_.AdoptOpenName(file, AdoptMode::Cassette);
    c.setModified(false);
    s_.WithdrawUndo();  // the snapshot is of the cassette left behind
  }
  s_.ReadFooter(std::move(*lines), ReadMode::Replace);
  if (s_.ShownSelection() < 0 && !c.empty()) s_.Select(0);
  s_.SyncSelection();
  if (!c.empty()) s_.PlayOpenedCassette();
  s_.RequestFocus();
}

void CassetteCommands::NamedOpen(const std::string& file) { CasOpen(CasOpenMode::Named, file); }

void CassetteCommands::OpenFromHistory(int k) {
  const Settings& s = s_.settings();
  if (k < 1 || k > kHistorySize || !s.historyInUse() || k > s.historyCount) return;
  // A copy: the open itself reorders the history.
  std::string file = s.history[static_cast<std::size_t>(k - 1)];
  NamedOpen(file);
}

void CassetteCommands::SaveCassette() {
  s_.CancelRename();
  Cassette& c = s_.EditCassette({});
  if (c.empty()) return;
  std::string name = c.fileName();
  if (c.isNew() && !AskSaveName(name)) return;
  SaveUnder(name);
}

void CassetteCommands::SaveCassetteAs() {
  Cassette& c = s_.EditCassette({});
  if (c.empty()) return;
  std::string name;
  if (!AskSaveName(name)) return;
  SaveUnder(name);
}

void CassetteCommands::SaveUnder(const std::string& name) {
  Cassette& c = s_.EditCassette({});
  s_.AdoptSaveName(name);
  if (!s_.AddFooter(c.fileName())) return;
  c.setModified(false);
  s_.RequestFocus();
}

void CassetteCommands::Exit() { s_.Request(WindowRequest::Close()); }

void CassetteCommands::ConvertToRelativePaths() {
  s_.CancelRename();
  Cassette& c = s_.EditCassette({});
  if (!LeaveCassette(kChangeQuestion, kSaveTitle, LeaveKind::New)) return;
  // Nothing on disk to convert.
  if (c.isNew()) return;
  const std::string file = c.fileName();
  // One argument, however many blanks the path holds: no shell sees it.
  s_.shell.startProgram(s_.paths().converterProgram, {file});
  s_.prompts.message(kChangeWarning, kWarningTitle, MsgIcon::Warning, MsgButtons::Ok);
  auto lines = s_.LoadCassetteLines(file);
  if (!lines) return;
  s_.AdoptOpenName(file, AdoptMode::Cassette);
  c.setModified(false);
  s_.WithdrawUndo();
  // The same songs in the same order, their paths rewritten: the song in play plays on.
  const int current = c.current();
  c.clear();
  s_.ReadFooter(std::move(*lines), ReadMode::Append);
  c.setCurrent(current);
  s_.Select(s_.play().playing && c.valid(c.current()) ? c.current() : 0);
  s_.RequestFocus();
}

void CassetteCommands::OpenShellFiles(const std::vector<std::string>& given) {
  Cassette& c = s_.EditCassette({});
  // Names from outside have the cassette's bound: a longer one names no file.
  std::vector<std::string> names;
  for (const std::string& n : given)
    if (n.size() <= kMaxNameBytes) names.push_back(n);
  if (names.size() == 1 && UpperExtension(names.front()) == ".CAS") {
    const std::string& file = names.front();
    s_.CancelRename();
    if (!LeaveCassette(kLoseQuestion, kSaveTitle, LeaveKind::Handoff)) return;
    s_.StopAndReset();
    if (auto lines = s_.LoadCassetteLines(file)) {
      s_.WithdrawUndo();
      s_.AdoptOpenName(file, AdoptMode::Cassette);
      s_.ReadFooter(std::move(*lines), ReadMode::Replace);
      c.setModified(false);
      s_.SyncSelection();
      if (!c.empty()) s_.PlayOpenedCassette();
    }
  } else if (!names.empty()) {
    s_.AddHandedOverSongs(names);
  }
}

bool CassetteCommands::CheckHandoff() {
  if (!takesHandoffs_ || !s_.gate.MayStart(Entry::Handoff)) return false;
  // Twenty ticks a second: the file is read only when it changed since it last held no
  // raised flag (a later copy always rewrites it to raise the flag).
  FileStamp now;
  struct stat st {};
  if (::stat(s_.paths().iniFile.c_str(), &st) == 0) {
    now = {static_cast<unsigned long long>(st.st_ino), static_cast<unsigned long long>(st.st_size),
           st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
           st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec};
  }
  if (now == quietIni_ && pending_.empty()) return false;
  auto batches = TakeHandoffs(s_.paths());
  if (batches.empty()) quietIni_ = now;
  for (auto& b : batches) pending_.push_back(std::move(b));
  if (pending_.empty()) return false;
  // A question asked while a batch opens runs a nested event loop in which the tick comes
  // back here; the gate keeps the batches in order, one at a time.
  Gate::Scope pass(s_.gate, Entry::Handoff);
  if (TraceOn()) Trace("hand-off taken");
  // A batch whose walk went out to the worker holds the rest until its songs have landed:
  // a later batch may replace the cassette they land on.
  while (!pending_.empty() && !s_.WorkOut()) {
    auto batch = std::move(pending_.front());
    pending_.pop_front();
    OpenShellFiles(batch);
  }
  return true;
}

void CassetteCommands::Startup(const std::vector<std::string>& names, bool secondInstance) {
  TraceScope trace("Startup");
  s_.random.seed(static_cast<std::uint32_t>(s_.clock.nowSeconds()));
  s_.EditCassette({}).setFileName(kPlaceholder);
  s_.SwitchCharacter(false);
  s_.LoadSettings();
  if (names.empty())
    StartupRestore(secondInstance);
  else
    OpenShellFiles(names);
}

void CassetteCommands::StartupRestore(bool secondInstance) {
  // A second copy shows an empty cassette and leaves the first copy's records alone.
  if (secondInstance) return;
  using namespace key;
  IniFile ini = IniFile::load(s_.paths().iniFile);
  Cassette& c = s_.EditCassette({});
  bool recover = false;
  if (ini.readBool(kCasset, kAutoSaveTimer, false) && s_.settings().timeAutoSave)
    recover = s_.prompts.message(kRecoveryQuestion, kRecoveryTitle, MsgIcon::Information,
                                 MsgButtons::YesNo) == Answer::Yes;
  if (!ini.readBool(kCasset, kReturn, false)) return;
  std::string content;
  if (recover) {
    c.setFileName(ini.readString(kCasset, kBakOpenFile, c.fileName()));
    content = s_.paths().bakFile;
    c.setModified(ini.readInt(kCasset, kBakChange, c.modified() ? 1 : 0) != 0);
  } else {
    c.setFileName(ini.readString(kCasset, kOpenFile, c.fileName()));
    // Without a content file of its own the cassette's content is its own file.
    content = ini.readString(kCasset, kFileName, c.fileName());
    c.setModified(ini.readInt(kCasset, kChange, c.modified() ? 1 : 0) != 0);
  }
  if (c.fileName().empty()) c.setFileName(kPlaceholder);
  s_.AdoptOpenName(c.fileName(), AdoptMode::Cassette);
  RestoreCassette(content);
}

bool CassetteCommands::RestoreCassette(const std::string& contentFile) {
  Cassette& c = s_.EditCassette({});
  std::optional<std::vector<std::string>> lines;
  // The content file lies in the data folder; its relative songs belong to the cassette's.
  if (!contentFile.empty()) lines = s_.LoadCassetteLines(contentFile, s_.SongFolder());
  if (!lines) {
    unreadableRestore_ = contentFile;
    return false;
  }
  if (!c.isNew()) s_.SetDialogFolders(PathPart(c.fileName(), PathPartKind::Folder));
  if (!s_.ReadFooter(std::move(*lines), ReadMode::Replace) && c.empty()) {
    // Another version's file: kept as it is, so nothing of it is lost at exit.
    unreadableRestore_ = contentFile;
  }
  if (!c.empty() && s_.ShownSelection() < 0) s_.Select(0);
  if (!c.empty()) s_.PlayOpenedCassette();
  return true;
}

void CassetteCommands::AutoSave() {
  // The recovery copy and its record belong to the copy that holds the instance lock: another
  // copy's would replace them.
  if (!s_.settings().timeAutoSave || !takesHandoffs_) return;
  using namespace key;
  const Cassette& c = s_.cassette();
  // The copy goes first: a record written before it would, after a crash in between, offer a
  // copy that is missing or older than the record says. A copy that failed gets no record.
  if (!s_.AddFooter(s_.paths().bakFile)) return;
  IniChanges w;
  w.writeBool(kCasset, kAutoSaveTimer, true);
  w.writeInt(kCasset, kBakChange, c.modified() ? 1 : 0);
  w.writeString(kCasset, kBakOpenFile, c.fileName());
  w.commit(s_.paths().iniFile);
}

bool CassetteCommands::FormCloseQuery(CloseMode mode) {
  if (mode == CloseMode::Unattended) return UnattendedExitSave();
  // Only the copy that holds the instance lock keeps the restore record; another copy's
  // unsaved songs go to the hand-off queue, where the next first copy takes them.
  const bool holdsLock = takesHandoffs_;
  s_.SetRestoreRecord({holdsLock, {}});
  s_.CancelRename();
  Cassette& c = s_.EditCassette({});
  std::string target = c.fileName();
  Answer a = Answer::Yes;
  if (c.modified() && (!s_.settings().autoSave || c.isNew()))
    a = s_.prompts.message(kExitQuestion, kExitTitle, MsgIcon::Information,
                           MsgButtons::YesNoCancel);
  if (a == Answer::Cancel) return false;
  if (a == Answer::Yes && c.isNew() && !c.empty()) {
    std::string chosen;
    if (!AskSaveName(chosen)) return false;
    s_.AdoptSaveName(chosen);
    target = c.fileName();
  }
  if (a == Answer::No || c.isNew()) target = s_.paths().handoffFile;
  if (!holdsLock) {
    if (c.empty()) return true;
    if (target == s_.paths().handoffFile) return HandOverUnsavedSongs();
    if (!s_.AddFooter(target)) return false;
    if (a == Answer::Yes) c.setModified(false);
    return true;
  }
  if (!c.empty()) {
    HandoffLock guard(s_.paths());
    if (!s_.AddFooter(target)) return false;  // the window stays open with the songs
    if (a == Answer::Yes) c.setModified(false);
  } else if (unreadableRestore_ != s_.paths().handoffFile) {
    HandoffLock guard(s_.paths());
    if (!fs::writeTextLines(s_.paths().handoffFile, {"-1", "0", "---", "---", "0"})) {
      s_.ShowCannotCreate(s_.paths().handoffFile);
      return false;
    }
  }
  return true;
}

bool CassetteCommands::UnattendedExitSave() {
  s_.CancelRename();
  Cassette& c = s_.EditCassette({});
  const std::string& handoff = s_.paths().handoffFile;
  const bool holdsLock = takesHandoffs_;
  s_.SetRestoreRecord({holdsLock, {}});
  if (c.empty()) {
    if (!holdsLock || unreadableRestore_ == handoff) return true;
    HandoffLock guard(s_.paths());
    if (fs::writeTextLines(handoff, {"-1", "0", "---", "---", "0"})) return true;
    log::warning(log::Category::Files, "exit save: cannot write " + handoff);
    return false;
  }
  if (!c.isNew() && (!c.modified() || s_.settings().autoSave)) {
    if (WriteQuietly(c.fileName())) {
      c.setModified(false);
      return true;
    }
    // Not written where it belongs: kept like a declined save below instead.
  }
  if (!holdsLock) return HandOverUnsavedSongs();
  HandoffLock guard(s_.paths());
  if (!WriteQuietly(handoff)) return false;
  s_.KeepContentIn(handoff);
  return true;
}

bool CassetteCommands::WriteQuietly(const std::string& file) {
  const std::string target = Session::CassetteFileNameRule(file);
  if (fs::writeTextLines(target, s_.CassetteLines())) return true;
  log::warning(log::Category::Files, "exit save: cannot write " + target);
  return false;
}

bool CassetteCommands::HandOverUnsavedSongs() {
  const Cassette& c = s_.cassette();
  if (handedOverRevision_ == c.revision()) return true;
  NameBatch names;
  names.reserve(c.songs().size());
  // Absolute, so the copy that takes them finds them from its own folder.
  for (const Song& song : c.songs()) names.push_back(ResolveSongPath(song.path, c.fileName()));
  if (!GiveHandoff(s_.paths(), names)) {
    log::warning(log::Category::Handoff, "exit save: cannot queue the unsaved songs");
    return false;
  }
  log::info(log::Category::Handoff, "exit save: " + std::to_string(names.size()) +
                                        " unsaved songs queued for the copy that holds the lock");
  handedOverRevision_ = c.revision();
  return true;
}

void CassetteCommands::ShutDown() {
  TraceScope trace("ShutDown");
  s_.SaveSettings();
  fs::removeFile(s_.paths().undoFile);
  if (!s_.play().tempPlayFile.empty()) fs::removeFile(s_.play().tempPlayFile);
  s_.StopPlayer();
}

}  // namespace tovela
