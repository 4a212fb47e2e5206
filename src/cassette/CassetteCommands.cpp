#include "cassette/CassetteCommands.h"

#include <sys/stat.h>

#include "cassette/Handoff.h"
#include "cassette/Jukebox.h"
#include "editing/Editing.h"
#include "editing/ListDisplay.h"
#include "playback/Playback.h"
#include "platform/Trace.h"
#include "platform/FileUtil.h"
#include "platform/IniFile.h"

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
    "前回TOVELAを不正に終了したため、更新されたカセットファイルの情報が失われている可能性があります。"
    "自動保存されたﾊﾞｯｸｱｯﾌﾟファイルを読み込みますか？";
constexpr const char* kRecoveryTitle = "TOVELA ﾊﾞｯｸｱｯﾌﾟ";
constexpr const char* kOpenFilter = "TOVELAカセットファイル (*.cas)|*.cas";
constexpr const char* kOpenTitle = "TOVELA カセットファイルを開く";
constexpr const char* kSaveFilter = "TOVELA ｶｾｯﾄﾌｧｲﾙ(*.cas)|*.cas";
const std::string kPlaceholder{kNewCassetteName};
}  // namespace

std::array<HistoryItem, 5> HistoryMenu(const Settings& s) {
  std::array<HistoryItem, 5> items;
  if (s.historyInUse()) {
    for (int k = 0; k < s.historyCount; ++k)
      items[static_cast<std::size_t>(k)] = {s.history[static_cast<std::size_t>(k)], true, true};
  } else {
    items[0] = {kNoHistoryCaption, true, false};
  }
  return items;
}

bool CassetteCommands::AskSaveName(std::string& chosen) {
  FileDialogRequest req;
  req.filter = kSaveFilter;
  req.initialDir = saveDialogDir.empty() ? jb_.settings.casDir : saveDialogDir;
  req.fileName = jb_.cassette.isNew() ? saveDialogName : jb_.cassette.fileName;
  req.confirmOverwrite = true;
  auto r = jb_.prompts.saveFile(req);
  if (!r || r->empty()) return false;
  chosen = *r;
  saveDialogName = chosen;
  return true;
}

bool CassetteCommands::LeaveCassette(const std::string& question, const std::string& title,
                                     LeaveKind kind) {
  Cassette& c = jb_.cassette;
  Answer a = Answer::Yes;
  if (c.modified) a = jb_.prompts.message(question, title, MsgIcon::Information, MsgButtons::YesNoCancel);
  if (a == Answer::Cancel) return false;
  // An empty cassette has nothing to write, so there is no name to ask for.
  if (a == Answer::Yes && c.isNew()) {
    if (!c.empty()) {
      std::string chosen;
      if (!AskSaveName(chosen)) return false;
      if (kind == LeaveKind::Open)
        c.fileName = chosen;
      else
        jb_.AdoptSaveName(chosen);
    }
  }
  // A cassette that could not be written is not left behind.
  if (a != Answer::No && !c.isNew() && !jb_.AddFooter(c.fileName)) return false;
  return true;
}

void CassetteCommands::MmFileNewClick() {
  jb_.editing().CancelRename();
  Cassette& c = jb_.cassette;
  if (c.empty()) return;
  if (!LeaveCassette(kNewQuestion, kNewTitle, LeaveKind::New)) return;
  jb_.playback().Stop();
  jb_.playback().ResetPlayState();
  c.songs.clear();
  c.pathSelection = c.fileSelection = -1;
  c.fileName = kPlaceholder;
  saveDialogName = openDialogName = kPlaceholder;
  c.modified = false;
  jb_.UpdateTitle();
  c.currentIndex = -1;
  jb_.view().ListForcus();
  jb_.playback().RefreshWindowState();
}

void CassetteCommands::MmFileOpenClick() {
  openDialogDir = jb_.settings.casDir;
  openDialogName.clear();
  CasOpen(CasOpenMode::Dialog);
}

void CassetteCommands::PlayOpened() {
  Playback& pb = jb_.playback();
  Cassette& c = jb_.cassette;
  if (pb.Play(c.pathSelection, jb_.play.startPosition)) {
    pb.StartPlayState();
    jb_.window.topRow = c.currentIndex >= 0 ? c.currentIndex : c.pathSelection;
  } else {
    pb.BrokenFileChecking();
  }
}

void CassetteCommands::CasOpen(CasOpenMode mode, const std::string& name) {
  TraceScope trace("CasOpen");
  jb_.editing().CancelRename();
  Cassette& c = jb_.cassette;
  if (mode != CasOpenMode::Undo && !LeaveCassette(kLoseQuestion, kSaveTitle, LeaveKind::Open)) {
    jb_.playback().RefreshWindowState();
    return;
  }
  std::string file = name;
  if (mode == CasOpenMode::Dialog) {
    FileDialogRequest req;
    req.title = kOpenTitle;
    req.filter = kOpenFilter;
    req.initialDir = jb_.settings.casDir;
    req.multiSelect = true;
    std::string previous = openDialogName;
    auto chosen = jb_.prompts.openFiles(req);
    if (chosen.empty() || chosen.front().empty()) {
      openDialogName = previous;
      jb_.playback().RefreshWindowState();
      return;
    }
    file = chosen.front();
    openDialogName = file;
  } else if (mode == CasOpenMode::Undo) {
    file = jb_.paths.undoFile;
  }
  jb_.playback().Stop();
  jb_.playback().ResetPlayState();
  if (!jb_.LoadTemp(file)) {
    jb_.playback().RefreshWindowState();
    return;
  }
  if (mode != CasOpenMode::Undo) {
    jb_.AdoptOpenName(file, AdoptMode::Cassette);
    c.modified = false;
    jb_.UpdateTitle();
  }
  jb_.ReadFooter(ReadMode::Replace);
  if (jb_.ShownSelection() < 0 && !c.empty()) jb_.Select(0);
  jb_.SyncSelection();
  if (!c.empty()) PlayOpened();
  jb_.UpdateTitle();
  jb_.view().ListForcus();
  jb_.playback().RefreshWindowState();
}

void CassetteCommands::NamedOpen(const std::string& file) { CasOpen(CasOpenMode::Named, file); }

void CassetteCommands::MmFileHistoryClick(int k) {
  const Settings& s = jb_.settings;
  if (k < 1 || k > kHistorySize || !s.historyInUse() || k > s.historyCount) return;
  // A copy: the open itself reorders the history.
  std::string file = s.history[static_cast<std::size_t>(k - 1)];
  NamedOpen(file);
}

void CassetteCommands::MmFileSaveClick() {
  jb_.editing().CancelRename();
  Cassette& c = jb_.cassette;
  if (c.empty()) return;
  std::string name = c.fileName;
  if (c.isNew() && !AskSaveName(name)) return;
  SaveUnder(name);
}

void CassetteCommands::MmFileSaveAsClick() {
  Cassette& c = jb_.cassette;
  if (c.empty()) return;
  std::string name;
  if (!AskSaveName(name)) return;
  SaveUnder(name);
}

void CassetteCommands::SaveUnder(const std::string& name) {
  Cassette& c = jb_.cassette;
  jb_.AdoptSaveName(name);
  if (!jb_.AddFooter(c.fileName)) return;
  c.modified = false;
  jb_.UpdateTitle();
  jb_.view().ListForcus();
  jb_.playback().RefreshWindowState();
}

void CassetteCommands::MmFileExitClick() { jb_.window.closeRequested = true; }

void CassetteCommands::MmFileChangeClick() {
  jb_.editing().CancelRename();
  Cassette& c = jb_.cassette;
  if (!LeaveCassette(kChangeQuestion, kSaveTitle, LeaveKind::New)) return;
  // Nothing on disk to convert.
  if (c.isNew()) return;
  const std::string file = c.fileName;
  // One argument, however many blanks the path holds: no shell sees it.
  jb_.shell.startProgram(jb_.paths.converterProgram, {file});
  jb_.prompts.message(kChangeWarning, kWarningTitle, MsgIcon::Warning, MsgButtons::Ok);
  if (!jb_.LoadTemp(file)) {
    jb_.playback().RefreshWindowState();
    return;
  }
  jb_.AdoptOpenName(file, AdoptMode::Cassette);
  c.modified = false;
  jb_.UpdateTitle();
  c.songs.clear();
  jb_.ReadFooter(ReadMode::Append);
  int row = jb_.play.playing && c.valid(c.currentIndex) ? c.currentIndex : (c.empty() ? -1 : 0);
  jb_.Select(row);
  jb_.UpdateTitle();
  jb_.view().ListForcus();
  jb_.playback().RefreshWindowState();
}

void CassetteCommands::OpenShellFiles(const std::vector<std::string>& names) {
  Cassette& c = jb_.cassette;
  if (names.size() == 1 && UpperExtension(names.front()) == ".CAS") {
    const std::string& file = names.front();
    jb_.editing().CancelRename();
    if (!LeaveCassette(kLoseQuestion, kSaveTitle, LeaveKind::Handoff)) {
      jb_.playback().RefreshWindowState();
      return;
    }
    jb_.playback().Stop();
    jb_.playback().ResetPlayState();
    if (jb_.LoadTemp(file)) {
      jb_.AdoptOpenName(file, AdoptMode::Cassette);
      jb_.ReadFooter(ReadMode::Replace);
      c.modified = false;
      jb_.UpdateTitle();
      jb_.SyncSelection();
      if (!c.empty()) PlayOpened();
    }
  } else if (!names.empty()) {
    jb_.editing().OpenShellSongs(names);
  }
  jb_.playback().RefreshWindowState();
}

bool CassetteCommands::CheckHandoff() {
  if (!takesHandoffs || handling_) return false;
  // Twenty ticks a second: the file is read only when it changed since it last held no
  // raised flag (a later copy always rewrites it to raise the flag).
  FileStamp now;
  struct stat st {};
  if (::stat(jb_.paths.iniFile.c_str(), &st) == 0) {
    now = {static_cast<unsigned long long>(st.st_ino), static_cast<unsigned long long>(st.st_size),
           st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec, st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec};
  }
  if (now == quietIni_ && pending_.empty()) return false;
  auto batches = TakeHandoffs(jb_.paths);
  if (batches.empty()) quietIni_ = now;
  for (auto& b : batches) pending_.push_back(std::move(b));
  if (pending_.empty()) return false;
  // A question asked while a batch opens runs a nested event loop in which the tick comes
  // back here; the guard keeps the batches in order, one at a time.
  handling_ = true;
  while (!pending_.empty()) {
    auto batch = std::move(pending_.front());
    pending_.pop_front();
    OpenShellFiles(batch);
  }
  handling_ = false;
  return true;
}

void CassetteCommands::Startup(const std::vector<std::string>& names, bool secondInstance) {
  TraceScope trace("Startup");
  jb_.random.seed(static_cast<std::uint32_t>(jb_.clock.nowSeconds()));
  jb_.cassette.fileName = kPlaceholder;
  jb_.companion.enabled = false;
  jb_.window.ponkichi = false;
  jb_.LoadSettings();
  jb_.view().ViewSet();
  if (names.empty())
    StartupRestore(secondInstance);
  else
    OpenShellFiles(names);
  jb_.view().ViewSet();
  jb_.UpdateTitle();
  jb_.playback().RefreshWindowState();
}

void CassetteCommands::StartupRestore(bool secondInstance) {
  // A second copy shows an empty cassette and leaves the first copy's records alone.
  if (secondInstance) return;
  using namespace key;
  IniFile ini = IniFile::load(jb_.paths.iniFile);
  Cassette& c = jb_.cassette;
  bool recover = false;
  if (ini.readBool(kCasset, kAutoSaveTimer, false) && jb_.settings.timeAutoSave)
    recover = jb_.prompts.message(kRecoveryQuestion, kRecoveryTitle, MsgIcon::Information,
                                  MsgButtons::YesNo) == Answer::Yes;
  if (!ini.readBool(kCasset, kReturn, false)) return;
  std::string content;
  if (recover) {
    c.fileName = ini.readString(kCasset, kBakOpenFile, c.fileName);
    content = jb_.paths.bakFile;
    c.modified = ini.readInt(kCasset, kBakChange, c.modified ? 1 : 0) != 0;
  } else {
    c.fileName = ini.readString(kCasset, kOpenFile, c.fileName);
    content = ini.readString(kCasset, kFileName, content);
    c.modified = ini.readInt(kCasset, kChange, c.modified ? 1 : 0) != 0;
  }
  if (c.fileName.empty()) c.fileName = kPlaceholder;
  jb_.AdoptOpenName(c.fileName, AdoptMode::Cassette);
  RestoreCassette(content);
}

bool CassetteCommands::RestoreCassette(const std::string& contentFile) {
  Cassette& c = jb_.cassette;
  if (contentFile.empty() || !jb_.LoadTemp(contentFile)) {
    unreadableRestore_ = contentFile;
    return false;
  }
  if (!c.isNew()) {
    saveDialogDir = openDialogDir = PathPart(c.fileName, PathPartKind::Folder);
  }
  if (!jb_.ReadFooter(ReadMode::Replace) && c.empty()) {
    // Another version's file: kept as it is, so nothing of it is lost at exit.
    unreadableRestore_ = contentFile;
  }
  if (!c.empty() && jb_.ShownSelection() < 0) jb_.Select(0);
  if (!c.empty()) PlayOpened();
  return true;
}

void CassetteCommands::AutoSaveTimerTimer() {
  if (!jb_.settings.timeAutoSave) return;
  using namespace key;
  const Cassette& c = jb_.cassette;
  IniChanges w;
  w.writeBool(kCasset, kAutoSaveTimer, true);
  w.writeInt(kCasset, kBakChange, c.modified ? 1 : 0);
  w.writeString(kCasset, kBakOpenFile, c.fileName);
  w.commit(jb_.paths.iniFile);
  jb_.AddFooter(jb_.paths.bakFile);
}

bool CassetteCommands::FormCloseQuery() {
  jb_.editing().CancelRename();
  Cassette& c = jb_.cassette;
  std::string target = c.fileName;
  Answer a = Answer::Yes;
  if (c.modified && (!jb_.settings.autoSave || c.isNew()))
    a = jb_.prompts.message(kExitQuestion, kExitTitle, MsgIcon::Information, MsgButtons::YesNoCancel);
  if (a == Answer::Cancel) return false;
  if (a == Answer::Yes && c.isNew() && !c.empty()) {
    std::string chosen;
    if (!AskSaveName(chosen)) return false;
    jb_.AdoptSaveName(chosen);
    target = c.fileName;
  }
  if (a == Answer::No || c.isNew()) target = jb_.paths.handoffFile;
  if (!c.empty()) {
    HandoffLock guard(jb_.paths);
    if (!jb_.AddFooter(target)) return false;  // the window stays open with the songs
    if (a == Answer::Yes) {
      c.modified = false;
      jb_.UpdateTitle();
    }
  } else if (unreadableRestore_ != jb_.paths.handoffFile) {
    HandoffLock guard(jb_.paths);
    if (!fs::writeTextLines(jb_.paths.handoffFile, {"-1", "0", "---", "---", "0"})) {
      jb_.ShowCannotCreate(jb_.paths.handoffFile);
      return false;
    }
  }
  return true;
}

void CassetteCommands::ShutDown() {
  TraceScope trace("ShutDown");
  jb_.SaveSettings();
  fs::removeFile(jb_.paths.undoFile);
  if (!jb_.play.tempPlayFile.empty()) fs::removeFile(jb_.play.tempPlayFile);
  jb_.playback().Stop();
}

}  // namespace tovela
