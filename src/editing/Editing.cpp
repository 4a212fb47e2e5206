// SPDX-License-Identifier: MIT
// Reordering and removal, the in-place rename, undo, and sending songs elsewhere.
#include "editing/Editing.h"

#include <algorithm>
#include <numeric>

#include "model/Collation.h"
#include "model/SongPath.h"
#include "model/Texts.h"
#include "platform/FileUtil.h"
#include "platform/TextCodec.h"

namespace tovela {

namespace {

constexpr const char* kSendTitle = "TOVELA 曲を収録するカセットファイルを選択";
constexpr const char* kAlreadyThere = "この曲はすでに収録されています。";
constexpr const char* kPathNotFound =
    "指定したパスが見つかりません。移動または削除された可能性があります。";
constexpr const char* kFileNotFound =
    "指定したファイルが見つかりません。移動または削除された可能性があります。";
constexpr const char* kCannotStart = "アプリケーションを起動できませんでした。";

bool SamePath(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}

// Replaces line breaks (a title is one line of the cassette file) and keeps the box's limit.
std::string CleanTitle(std::string title) {
  std::replace(title.begin(), title.end(), '\r', ' ');
  std::replace(title.begin(), title.end(), '\n', ' ');
  return text::cutCp932(title, Editing::kRenameMaxBytes);
}

}  // namespace

// --- undo ---

bool Editing::TakeSnapshot(const std::string& caption) {
  // The snapshot of an empty cassette still has to say "empty", or undo would bring back
  // an older state: it is written even though a cassette file would not be.
  if (!fs::writeTextLines(s_.paths().undoFile, s_.CassetteLines())) {
    s_.ShowCannotCreate(s_.paths().undoFile);
    return false;
  }
  s_.OfferUndo(caption);
  return true;
}

void Editing::SaveUndoSnapshot(const std::string& caption) { TakeSnapshot(caption); }

void Editing::Undo() { s_.OpenCassette(CasOpenMode::Undo, s_.paths().undoFile); }

// --- rename ---

void Editing::CancelRename() {
  const UiState& ui = s_.ui();
  if (!ui.renaming) return;
  s_.CloseRenameBox();
  s_.EditCassette({}).selectIn(ListView::Path, ui.renameRow);
}

int Editing::RenameBoxWidth(const std::string& title) {
  return std::max(125, static_cast<int>(text::cp932Length(title)) * 9);
}

void Editing::BeginRename() {
  if (s_.settings().pathView) return;  // titles are renamed only where they are shown
  const int row = s_.cassette().fileSelection();
  if (!s_.cassette().valid(row)) return;
  s_.OpenRenameBox(row, s_.cassette().song(row).title);
  s_.RequestFocus();
}

void Editing::EndRename(RenameKey key, const std::string& typed) {
  if (!s_.ui().renaming) return;
  const int row = s_.ui().renameRow;
  const std::string title = CleanTitle(typed);
  // A blank title or a bare "---" would not survive the cassette file (the reader drops
  // blank titles and "---" ends the title section): the old title stays.
  if (key == RenameKey::Escape || typed.empty() || IsBlankLine(title) || title == kSeparatorLine ||
      !s_.cassette().valid(row)) {
    CancelRename();
    s_.RequestFocus();
    return;
  }
  if (!TakeSnapshot(kUndoRename)) return;
  s_.EditCassette({}).retitle(row, title);
  s_.CloseRenameBox();
  s_.EditCassette({}).selectIn(ListView::File, row);
  s_.RequestFocus();
  s_.EditCassette({}).setModified(true);
}

// --- delete ---

void Editing::DeleteSelectedSong() {
  CancelRename();
  Cassette& c = s_.EditCassette({});
  if (c.empty()) return;
  if (!TakeSnapshot(kUndoDelete)) return;
  s_.SyncSelection();
  const int i = s_.ShownSelection();
  if (!c.valid(i)) return;
  const bool wasCurrent = i == c.current();
  // The selection and the play mark move to the song that takes the deleted one's place
  // (the one before, for the last song).
  c.erase(i);

  if (!c.empty()) {
    c.setModified(true);
    if (wasCurrent) {
      s_.StartAndFollow(c.current(), 0);
      if (s_.play().playing) s_.Request(WindowRequest::ScrollToTop(c.current()));
    }
  } else {
    // An emptied cassette is a new, unnamed one with nothing to save.
    s_.StopAndReset();
    s_.BecomeNewCassette();
  }
  s_.RequestFocus();
}

// --- shuffles ---

void Editing::Shuffle(int first) {
  // Also when called from play sequencing or the companion: an open rename box would
  // otherwise retitle whichever song lands on its row.
  CancelRename();
  Cassette& c = s_.EditCassette({});
  if (c.empty()) return;
  if (!TakeSnapshot(kUndoShuffle)) return;
  // Every row is swapped with one drawn from the whole shuffled range.
  c.shuffle(first, [this](int n) { return s_.random.below(n); });
  const int cur = c.current();
  s_.Select(s_.play().playing && c.valid(cur) ? cur : 0);
  if (cur != -1) s_.Request(WindowRequest::ScrollToTop(cur));
  c.setModified(true);
  s_.RequestFocus();
}

void Editing::ShuffleAll() {
  CancelRename();
  Shuffle(0);
}

void Editing::ShuffleAfterCurrent() {
  CancelRename();
  Shuffle(s_.cassette().current() + 1);
}

void Editing::ShuffleRemaining() {
  CancelRename();
  Shuffle(s_.play().playing ? s_.cassette().current() + 1 : 0);
}

// --- sort ---

void Editing::SortByName() {
  CancelRename();
  if (!TakeSnapshot(kUndoSort)) return;
  Cassette& c = s_.EditCassette({});
  const bool byPath = s_.settings().pathView;
  const int titleRow = c.fileSelection();
  std::vector<std::string> keys;
  keys.reserve(c.songs().size());
  for (const auto& s : c.songs()) keys.push_back(CollationKey(byPath ? s.path : s.title));
  // Stable: songs with equal texts keep their order, for any number of songs.
  c.sortByKeys(keys);
  c.setModified(true);
  // The path list gets the current song; the title list, rebuilt, keeps its row number when
  // it is the shown one and starts without a selection when it is hidden.
  c.selectIn(ListView::Path, c.current());
  c.selectIn(ListView::File, byPath ? -1 : titleRow);
  s_.SyncSelection();
  s_.RequestFocus();
}

// --- drag reordering ---

void Editing::MoveSong(int from, int to) {
  CancelRename();
  Cassette& c = s_.EditCassette({});
  if (!c.valid(from) || !c.valid(to) || from == to) return;
  if (!TakeSnapshot(kUndoMove)) return;
  c.move(from, to);
  s_.Select(to);
  c.setModified(true);
}

// --- sending songs elsewhere ---

void Editing::ExportSelectedSong() {
  if (!s_.cassette().valid(s_.ShownSelection())) return;
  s_.SyncSelection();
  SendSongToCassette(s_.cassette().pathSelection());
}

void Editing::SendPlayingSong() {
  if (!s_.play().playing) return;
  SendSongToCassette(s_.cassette().current());
}

void Editing::SendSongToCassette(int row) {
  Cassette& c = s_.EditCassette({});
  if (!c.valid(row)) return;
  FileDialogRequest request;
  request.title = kSendTitle;
  request.filter = texts::kCassetteFilter;
  request.initialDir = s_.settings().casDir;
  request.multiSelect = true;
  std::vector<std::string> chosen = s_.prompts.openFiles(request);
  if (chosen.empty()) return;
  const std::string target = chosen.front();
  const Song song = c.song(row);
  s_.RequestFocus();
  auto lines = s_.LoadCassetteLines(target);
  if (!lines) return;

  // Where the song goes must be a whole cassette: anything else would be written back
  // damaged, so it is refused and the file is left alone.
  DecodedCassette there = DecodeCassette(*lines);
  if (there.error != CassetteLayoutError::None || !there.hasPlace) {
    s_.ShowError(texts::kReadFailed);
    return;
  }

  const int addOk = s_.settings().addOk;
  if (addOk == 1 || addOk == 2) {
    // Paths and titles are compared alike.
    std::vector<const std::string*> texts;
    for (const auto& s : there.songs) texts.push_back(&s.path);
    for (const auto& s : there.songs) texts.push_back(&s.title);
    for (const std::string* line : texts) {
      if (!SamePath(*line, song.path)) continue;
      Answer a = Answer::No;
      if (addOk == 2)
        a = s_.prompts.message(texts::kDuplicateQuestion + ElidedPath(*line) + "'",
                               texts::kDuplicateTitle, MsgIcon::Information, MsgButtons::YesNo);
      if (a != Answer::Yes) {
        s_.prompts.message(kAlreadyThere, texts::kAddInfoTitle, MsgIcon::Information,
                           MsgButtons::Ok);
        return;
      }
    }
  }

  there.songs.push_back(song);
  if (!fs::writeTextLines(target, EncodeCassette(there.songs, there.index, there.position)))
    s_.ShowCannotCreate(target);
}

void Editing::ShowSongFolder() {
  s_.SyncSelection();
  const int row = s_.cassette().pathSelection();
  if (!s_.cassette().valid(row)) return;
  const std::string path = ResolveSongPath(s_.cassette().song(row).path, s_.cassette().fileName());
  std::string folder = PathPart(path, PathPartKind::Folder);
  if (folder.empty() && !path.empty() && path[0] == '/') folder = "/";
  if (s_.shell.openFolder(folder) == ShellResult::NotFound) s_.ShowError(kPathNotFound);
}

void Editing::OpenSongWithApplication() {
  s_.StopAndReset();
  s_.SyncSelection();
  const int row = s_.cassette().pathSelection();
  if (!s_.cassette().valid(row)) return;
  const std::string path = ResolveSongPath(s_.cassette().song(row).path, s_.cassette().fileName());
  switch (s_.shell.openFile(path)) {
    case ShellResult::NotFound:
      s_.ShowError(kFileNotFound);
      break;
    case ShellResult::Refused:
      s_.ShowError(kCannotStart);
      break;
    case ShellResult::Ok:
      break;
  }
}

}  // namespace tovela
