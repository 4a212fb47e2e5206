// Reordering and removal, the in-place rename, undo, and sending songs elsewhere.
#include "editing/Editing.h"

#include <algorithm>
#include <charconv>
#include <numeric>

#include "cassette/CassetteCommands.h"
#include "cassette/Jukebox.h"
#include "cassette/Texts.h"
#include "editing/ListDisplay.h"
#include "playback/Playback.h"
#include "playback/SongPath.h"
#include "platform/FileUtil.h"
#include "platform/TextCodec.h"

namespace tovela {

namespace {

constexpr const char* kSendTitle = "TOVELA 曲を収録するカセットファイルを選択";
constexpr const char* kAlreadyThere = "この曲はすでに収録されています。";
constexpr const char* kPathNotFound = "指定したパスが見つかりません。移動または削除された可能性があります。";
constexpr const char* kFileNotFound = "指定したファイルが見つかりません。移動または削除された可能性があります。";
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

// The sort key of a shown text: its characters with case folded (ASCII, full-width Latin,
// Latin-1, Greek and Cyrillic capitals), compared by code point.
std::u32string SortKey(const std::string& s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = text::utf8CharLength(s, i);
    char32_t c;
    if (len == 1) {
      c = b;
    } else {
      c = b & (0xFF >> (len + 1));
      for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    i += len;
    if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7) ||
        (c >= 0x391 && c <= 0x3A9) || (c >= 0x410 && c <= 0x42F))
      c += 0x20;
    else if (c >= 0x400 && c <= 0x40F)
      c += 0x50;
    else if (c >= 0xFF21 && c <= 0xFF3A)
      c += 0x20;
    out.push_back(c);
  }
  return out;
}

// Replaces line breaks (a title is one line of the cassette file) and keeps the box's limit.
std::string CleanTitle(std::string title) {
  std::replace(title.begin(), title.end(), '\r', ' ');
  std::replace(title.begin(), title.end(), '\n', ' ');
  return text::cutCp932(title, Editing::kRenameMaxBytes);
}

bool ParseCount(const std::string& line, long long& out) {
  const char* first = line.data();
  const char* last = first + line.size();
  while (first < last && *first == ' ') ++first;
  while (last > first && last[-1] == ' ') --last;
  if (first == last) return false;
  auto r = std::from_chars(first, last, out);
  return r.ec == std::errc() && r.ptr == last;
}

}  // namespace

// --- undo ---

bool Editing::TakeSnapshot(const std::string& caption) {
  bool ok;
  if (jb_.cassette.empty()) {
    // The cassette writer writes nothing for an empty cassette; the snapshot still has to
    // say "empty", or undo would bring back an older state.
    ok = fs::writeTextLines(jb_.paths.undoFile, jb_.CassetteLines());
    if (!ok) jb_.ShowCannotCreate(jb_.paths.undoFile);
  } else {
    ok = jb_.AddFooter(jb_.paths.undoFile);
  }
  if (ok) jb_.window.undoCaption = caption;
  return ok;
}

void Editing::SaveUndoSnapshot(const std::string& caption) { TakeSnapshot(caption); }

void Editing::MmEditUndoClick() { jb_.files().CasOpen(CasOpenMode::Undo, jb_.paths.undoFile); }

// --- rename ---

void Editing::CancelRename() {
  WindowState& w = jb_.window;
  if (!w.renaming) return;
  w.renaming = false;
  jb_.cassette.pathSelection = jb_.cassette.valid(w.renameRow) ? w.renameRow : -1;
}

int Editing::RenameBoxWidth(const std::string& title) {
  return std::max(125, static_cast<int>(text::cp932Length(title)) * 9);
}

void Editing::PmRenameClick() {
  if (jb_.settings.pathView) return;  // titles are renamed only where they are shown
  const int row = jb_.cassette.fileSelection;
  if (!jb_.cassette.valid(row)) return;
  WindowState& w = jb_.window;
  w.renameRow = row;
  w.renameText = jb_.cassette.songs[static_cast<std::size_t>(row)].title;
  w.renaming = true;
  jb_.view().ListForcus();
}

void Editing::EdRenameKeyPress(RenameKey key, const std::string& typed) {
  WindowState& w = jb_.window;
  if (!w.renaming) return;
  const int row = w.renameRow;
  const std::string title = CleanTitle(typed);
  // A blank title or a bare "---" would not survive the cassette file (the reader drops
  // blank titles and "---" ends the title section): the old title stays.
  if (key == RenameKey::Escape || typed.empty() || IsBlankLine(title) || title == texts::kSeparator ||
      !jb_.cassette.valid(row)) {
    CancelRename();
    jb_.view().ListForcus();
    return;
  }
  if (!TakeSnapshot(kUndoRename)) return;
  w.undoEnabled = true;
  jb_.cassette.songs[static_cast<std::size_t>(row)].title = title;
  w.renaming = false;
  jb_.cassette.fileSelection = row;
  jb_.view().ListForcus();
  jb_.cassette.modified = true;
  jb_.UpdateTitle();
  jb_.playback().RefreshWindowState();
}

// --- delete ---

void Editing::MmEditDelClick() {
  CancelRename();
  Cassette& c = jb_.cassette;
  if (c.empty()) return;
  if (!TakeSnapshot(kUndoDelete)) return;
  jb_.SyncSelection();
  const int i = jb_.ShownSelection();
  if (!c.valid(i)) return;
  const int n = c.count();
  const bool wasCurrent = i == c.currentIndex;
  if (i < c.currentIndex || (i == c.currentIndex && i == n - 1)) --c.currentIndex;
  const int next = i == n - 1 ? i - 1 : i;
  c.songs.erase(c.songs.begin() + i);

  if (!c.empty()) {
    jb_.Select(next);
    c.modified = true;
    jb_.UpdateTitle();
    if (wasCurrent) {
      jb_.playback().StartAndFollow(c.currentIndex, 0);
      if (jb_.play.playing) jb_.window.topRow = c.currentIndex;
    }
  } else {
    // An emptied cassette is a new, unnamed one with nothing to save.
    jb_.playback().Stop();
    jb_.playback().ResetPlayState();
    c.fileName = std::string(kNewCassetteName);
    c.modified = false;
    jb_.UpdateTitle();
  }
  jb_.view().ListForcus();
  jb_.playback().RefreshWindowState();
}

// --- shuffles ---

void Editing::Shuffle(int first) {
  // Also when called from play sequencing or the companion: an open rename box would
  // otherwise retitle whichever song lands on its row.
  CancelRename();
  Cassette& c = jb_.cassette;
  if (c.empty()) return;
  if (!TakeSnapshot(kUndoShuffle)) return;
  const int n = c.count();
  const int start = std::max(first, 0);
  int& cur = c.currentIndex;
  for (int i = start; i < n; ++i) {
    // Every row is swapped with one drawn from the whole range, as the jukebox always did.
    const int j = start + jb_.random.below(n - start);
    if (j == cur)
      cur = i;
    else if (i == cur)
      cur = j;
    std::swap(c.songs[static_cast<std::size_t>(i)], c.songs[static_cast<std::size_t>(j)]);
  }
  jb_.Select(jb_.play.playing && c.valid(cur) ? cur : 0);
  if (cur != -1) jb_.window.topRow = cur;
  c.modified = true;
  jb_.UpdateTitle();
  jb_.playback().RefreshWindowState();
  jb_.view().ListForcus();
}

void Editing::MmEditRandomFullClick() {
  CancelRename();
  Shuffle(0);
}

void Editing::MmEditRandomSeparateClick() {
  CancelRename();
  Shuffle(jb_.cassette.currentIndex + 1);
}

void Editing::SbShuffleClick() {
  CancelRename();
  Shuffle(jb_.play.playing ? jb_.cassette.currentIndex + 1 : 0);
}

// --- sort ---

void Editing::MmEditSortClick() {
  CancelRename();
  if (!TakeSnapshot(kUndoSort)) return;
  Cassette& c = jb_.cassette;
  const bool byPath = jb_.settings.pathView;
  const std::size_t n = c.songs.size();

  std::vector<std::u32string> keys;
  keys.reserve(n);
  for (const auto& s : c.songs) keys.push_back(SortKey(byPath ? s.path : s.title));
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stable: songs with equal texts keep their order, for any number of songs.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });

  std::vector<Song> sorted;
  sorted.reserve(n);
  int current = c.currentIndex;
  for (std::size_t k = 0; k < n; ++k) {
    if (jb_.play.playing && static_cast<int>(order[k]) == c.currentIndex) current = static_cast<int>(k);
    sorted.push_back(std::move(c.songs[order[k]]));
  }
  c.songs = std::move(sorted);
  c.currentIndex = current;

  c.modified = true;
  jb_.UpdateTitle();
  // The path list gets the current song; the rebuilt hidden list starts without a
  // selection, the shown one keeps its row number.
  c.pathSelection = c.currentIndex;
  if (byPath) c.fileSelection = -1;
  jb_.SyncSelection();
  jb_.playback().RefreshWindowState();
  jb_.view().ListForcus();
}

// --- drag reordering ---

void Editing::LbPathDragDrop(int from, int to) {
  CancelRename();
  Cassette& c = jb_.cassette;
  if (!c.valid(from) || !c.valid(to) || from == to) return;
  if (!TakeSnapshot(kUndoMove)) return;
  auto b = c.songs.begin();
  if (from < to)
    std::rotate(b + from, b + from + 1, b + to + 1);
  else
    std::rotate(b + to, b + from, b + from + 1);
  int& cur = c.currentIndex;
  if (cur == from)
    cur = to;
  else if (to <= cur && cur < from)
    ++cur;
  else if (from < cur && cur <= to)
    --cur;
  jb_.Select(to);
  c.modified = true;
  jb_.UpdateTitle();
  jb_.playback().RefreshWindowState();
}

// --- keys of the list ---

void Editing::LbSongsKeyDown(ListKey key) {
  if (key == ListKey::Enter) {
    if (jb_.cassette.empty()) return;
    jb_.playback().LbPathDblClick();
    jb_.window.topRow = jb_.cassette.pathSelection;
    jb_.playback().RefreshWindowState();
  } else if (key == ListKey::Space) {
    jb_.playback().Stop();
    jb_.playback().ResetPlayState();
    jb_.playback().RefreshWindowState();
  }
}

// --- sending songs elsewhere ---

void Editing::PmExportClick() {
  if (!jb_.cassette.valid(jb_.ShownSelection())) return;
  jb_.SyncSelection();
  SendSongToCassette(jb_.cassette.pathSelection);
}

void Editing::PmSendToClick() {
  if (!jb_.play.playing) return;
  SendSongToCassette(jb_.cassette.currentIndex);
}

void Editing::SendSongToCassette(int row) {
  Cassette& c = jb_.cassette;
  if (!c.valid(row)) return;
  FileDialogRequest request;
  request.title = kSendTitle;
  request.filter = texts::kCassetteFilter;
  request.initialDir = jb_.settings.casDir;
  request.multiSelect = true;
  std::vector<std::string> chosen = jb_.prompts.openFiles(request);
  if (chosen.empty()) return;
  const std::string target = chosen.front();
  const Song song = c.songs[static_cast<std::size_t>(row)];

  auto finish = [&] {
    c.temp.clear();
    jb_.view().ListForcus();
    jb_.playback().RefreshWindowState();
  };
  if (!jb_.LoadTemp(target)) return finish();
  auto& t = c.temp;

  // Where the song goes must be a cassette layout: the count line after "---", and the
  // index, position and "---" lines where the count says. Anything else would be written
  // back damaged, so it is refused and the file is left alone.
  long long d = 0;
  const auto size = static_cast<long long>(t.size());
  if (size < 5 || t[t.size() - 2] != texts::kSeparator || !ParseCount(t.back(), d) || d < 2 ||
      d + 1 > size - 2 || t[static_cast<std::size_t>(d)] != texts::kSeparator) {
    jb_.prompts.message(texts::kReadFailed, texts::kErrorTitle, MsgIcon::Error, MsgButtons::Ok);
    return finish();
  }

  const int addOk = jb_.settings.addOk;
  if (addOk == 1 || addOk == 2) {
    // Every line is compared, as the jukebox always did, titles included.
    for (const auto& line : t) {
      if (!SamePath(line, song.path)) continue;
      Answer a = Answer::No;
      if (addOk == 2)
        a = jb_.prompts.message(texts::kDuplicateQuestion + line + "'", texts::kDuplicateTitle,
                                MsgIcon::Information, MsgButtons::YesNo);
      if (a != Answer::Yes) {
        jb_.prompts.message(kAlreadyThere, texts::kAddInfoTitle, MsgIcon::Information, MsgButtons::Ok);
        return finish();
      }
    }
  }

  t.insert(t.begin() + (d - 2), song.path);
  t.insert(t.end() - 2, song.title);
  t.back() = std::to_string(d + 1);
  if (!fs::writeTextLines(target, t)) jb_.ShowCannotCreate(target);
  finish();
}

void Editing::PmExplorerClick() {
  jb_.SyncSelection();
  const int row = jb_.cassette.pathSelection;
  if (!jb_.cassette.valid(row)) return;
  const std::string path = ResolveSongPath(jb_.cassette.songs[static_cast<std::size_t>(row)].path, jb_.cassette.fileName);
  std::string folder = PathPart(path, PathPartKind::Folder);
  if (folder.empty() && !path.empty() && path[0] == '/') folder = "/";
  if (jb_.shell.openFolder(folder) == ShellResult::NotFound)
    jb_.prompts.message(kPathNotFound, texts::kErrorTitle, MsgIcon::Error, MsgButtons::Ok);
}

void Editing::PmOpenAppClick() {
  jb_.playback().Stop();
  jb_.playback().ResetPlayState();
  jb_.SyncSelection();
  const int row = jb_.cassette.pathSelection;
  if (jb_.cassette.valid(row)) {
    const std::string path =
        ResolveSongPath(jb_.cassette.songs[static_cast<std::size_t>(row)].path, jb_.cassette.fileName);
    switch (jb_.shell.openFile(path)) {
      case ShellResult::NotFound:
        jb_.prompts.message(kFileNotFound, texts::kErrorTitle, MsgIcon::Error, MsgButtons::Ok);
        break;
      case ShellResult::Refused:
        jb_.prompts.message(kCannotStart, texts::kErrorTitle, MsgIcon::Error, MsgButtons::Ok);
        break;
      case ShellResult::Ok:
        break;
    }
  }
  jb_.playback().RefreshWindowState();
}

}  // namespace tovela
