// SPDX-License-Identifier: MIT
// Adding songs: the add-songs dialog, appending cassettes, dropped and handed-over files,
// the folder scan and the duplicate check.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>

#include "archive/ArchiveSource.h"
#include "editing/Editing.h"
#include "model/Texts.h"
#include "platform/FileUtil.h"

namespace tovela {

namespace {

constexpr const char* kAddSongsTitle = "TOVELA 曲を収録 ＜全選択：何かを選択した状態でCtrl+A＞";
constexpr const char* kAllPresent = "選択した曲は全てすでに収録されていました。";

// Two paths are the same song when equal after a-z became A-Z byte by byte. UTF-8 bytes of
// other characters are all above 0x7F, so nothing else is folded.
std::string FoldAscii(const std::string& s) {
  std::string out = s;
  for (auto& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

enum class EntryKind { Folder, File, Other, Missing };

// What a path names, following symbolic links. FIFOs, sockets and devices are "Other":
// reading one for its title could block for ever.
EntryKind KindOf(const std::string& path, struct stat* out = nullptr) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return EntryKind::Missing;
  if (out) *out = st;
  if (S_ISDIR(st.st_mode)) return EntryKind::Folder;
  if (S_ISREG(st.st_mode)) return EntryKind::File;
  return EntryKind::Other;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (!folder.empty() && folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// A staged title that is blank, "---" or holds a line break would break the cassette file
// layout (the titles are lines ended by "---"); such a song shows its file name instead.
std::string SafeTitle(std::string title, const std::string& path) {
  std::replace(title.begin(), title.end(), '\r', ' ');
  std::replace(title.begin(), title.end(), '\n', ' ');
  if (title == kSeparatorLine || IsBlankLine(title)) return FallbackTitle(path);
  return title;
}

}  // namespace

bool Editing::IsSongExtension(const std::string& upperExt) {
  static const std::array<const char*, 14> kSongs = {".MID", ".RMI", ".RCP", ".R36", ".G36",
                                                     ".WAV", ".WMA", ".MP3", ".RMP", ".CDA",
                                                     ".AVI", ".ASF", ".QT",  ".MPG"};
  return std::any_of(kSongs.begin(), kSongs.end(), [&](const char* e) { return upperExt == e; });
}

std::string Editing::AddSongsFilter() {
  return "マルチメディアファイル "
         "(*.mid,*.rmi,*.wav,*.cda,*.mp3,*.mpg,*.rmp,*.rcp,*.r36,*.G36,*.avi,*.wma,*.asf,*.qt)"
         "|*.mid;*.rmi;*.wav;*.cda;*.mp3;*.mpg;*.rmp;*.rcp;*.r36;*.g36;*.avi;*.wma;*.asf;*.qt"
         "|MIDIシーケンス (*.mid,*.rmi,*.rcp,*.r36,*.g36)|*.mid;*.rmi;*.rcp;*.r36;*.g36"
         "|オーディオ (*.wav,*.cda,*.wma*.mp3,*.rmp)|*.wav;*.cda;*.wma;*.mp3;*.rmp"
         "|ムービー(*.avi,*.asf,*.qt,*.mpg)|*.avi;*.asf;*.qt;*.mpg";
}

// --- the duplicate check ---

bool Editing::CheckCoupleFiles(std::size_t firstNew) {
  Cassette& cassette = s_.EditCassette({});
  const auto& songs = cassette.songs();
  firstNew = std::min(firstNew, songs.size());
  const std::size_t added = songs.size() - firstNew;
  const int addOk = s_.settings().addOk;
  if (addOk == 0 || firstNew == 0 || added == 0) return true;

  // New songs by folded path, each list in batch order, so every cassette song finds its
  // equal batch entries without walking the whole batch.
  struct Equal {
    std::vector<std::size_t> rows;
    std::size_t head = 0;  // rows before it are removed
  };
  std::unordered_map<std::string, Equal> byPath;
  byPath.reserve(added);
  for (std::size_t k = firstNew; k < songs.size(); ++k)
    byPath[FoldAscii(songs[k].path)].rows.push_back(k);
  std::vector<bool> removed(songs.size(), false);

  for (std::size_t c = 0; c < firstNew; ++c) {
    auto it = byPath.find(FoldAscii(songs[c].path));
    if (it == byPath.end()) continue;
    Equal& eq = it->second;
    while (eq.head < eq.rows.size() && removed[eq.rows[eq.head]]) ++eq.head;
    for (std::size_t p = eq.head; p < eq.rows.size(); ++p) {
      const std::size_t row = eq.rows[p];
      if (removed[row]) continue;
      Answer a = Answer::No;
      if (addOk == 2)
        a = s_.prompts.message(texts::kDuplicateQuestion + ElidedPath(songs[row].path) + "'",
                               texts::kDuplicateTitle, MsgIcon::Information, MsgButtons::YesNo);
      if (a != Answer::Yes) {
        // One batch entry at most goes per cassette song.
        removed[row] = true;
        break;
      }
    }
  }

  // Rows held on removed songs (a song in play, a selection) move as the cassette rules say.
  cassette.eraseRows(removed);
  if (cassette.songs().size() == firstNew) {
    s_.prompts.message(kAllPresent, texts::kAddInfoTitle, MsgIcon::Information, MsgButtons::Ok);
    return false;
  }
  return true;
}

void Editing::AppendSongsChecked(std::vector<Song> songs) {
  const std::size_t before = s_.cassette().songs().size();
  s_.EditCassette({}).append(std::move(songs));
  CheckCoupleFiles(before);
}

void Editing::AppendChecked(const std::vector<std::string>& lines) {
  const std::size_t before = s_.cassette().songs().size();
  // The reader pairs paths and titles; the check then works on whole songs, so a removed
  // path always takes its title with it.
  if (s_.ReadFooter(lines, ReadMode::Append)) CheckCoupleFiles(before);
}

void Editing::AddBatch(const std::vector<std::string>& batch) {
  std::vector<Song> songs = StageTitles(batch, s_.titleReader(), {});
  if (!songs.empty()) AppendSongsChecked(std::move(songs));
}

std::vector<Song> Editing::StageTitles(const std::vector<std::string>& batch,
                                       const TitleReader& read, const std::stop_token& stop) {
  std::vector<Song> songs;
  songs.reserve(batch.size());
  for (const auto& p : batch) {
    if (stop.stop_requested()) break;
    // A path is one line of the cassette file: a file name holding a line break cannot be
    // stored and would split the layout when saved, so it is left out; a blank path names
    // no song.
    if (p.find_first_of("\r\n") != std::string::npos || IsBlankLine(p)) continue;
    songs.push_back({p, SafeTitle(read(p), p)});
  }
  return songs;
}

// --- cassettes met while adding ---

void Editing::OpenAsCassette(const std::vector<std::string>& lines, const std::string& fileName) {
  Cassette& c = s_.EditCassette({});
  if (s_.ReadFooter(lines, ReadMode::Replace)) {
    // The name is taken only for a cassette that was read: a file of another version
    // leaves the new cassette as it was.
    s_.AdoptOpenName(fileName, AdoptMode::Cassette);
    c.setModified(false);
  } else if (!c.empty()) {
    c.setModified(true);
  }
}

void Editing::AppendCassetteFile(const std::string& path) {
  auto lines = s_.LoadCassetteLines(path);
  if (!lines) return;  // the reader's message; the other paths go on
  AppendChecked(*lines);
  s_.EditCassette({}).setModified(true);
}

// --- classifying paths and scanning folders ---

// What a walk over added names found, in the order it found it. It runs on the worker: it
// reads the file system only, never the session; what it found is applied afterwards.
struct Editing::Found {
  enum class Kind {
    Cassette,      // appended with the duplicate check, where the walk met it
    LoneCassette,  // the only name of the operation: opened when the cassette is empty
    EmptyArchive,  // an archive without a song: the user is told
    Cut,           // a folder walk that stopped at its bounds: the user is told
  };
  struct Step {
    Kind kind;
    std::string path;
  };
  std::vector<Step> steps;
  std::vector<std::string> batch;  // the loose songs, appended behind everything else
  std::vector<Song> songs;         // the batch with its titles
};

namespace {

class Walk {
 public:
  Walk(std::size_t maxEntries, int maxDepth, const std::stop_token& stop, Editing::Found& out)
      : maxEntries_(maxEntries), maxDepth_(maxDepth), stop_(stop), out_(out) {}

  // Sorts one path of an operation of `total` paths: a song joins the batch, a cassette is
  // noted where it was met, a folder is walked, anything else goes to the archive reader.
  void Collect(std::size_t total, const std::string& path) {
    if (path.size() > kMaxNameBytes) return;  // names no file: not even looked up
    const EntryKind kind = KindOf(path);
    // A folder is walked whatever its name: "Best.Of" is a folder, not an archive.
    if (kind == EntryKind::Folder) {
      Folder(path);
      return;
    }
    if (kind == EntryKind::Other) return;
    const std::string ext = UpperExtension(path);
    if (Editing::IsSongExtension(ext)) {
      out_.batch.push_back(path);
    } else if (ext == ".CAS") {
      Note(total == 1 ? Editing::Found::Kind::LoneCassette : Editing::Found::Kind::Cassette, path);
    } else if (!ext.empty()) {
      Archive(path);
    }
    // A path without an extension that is not a folder names nothing to add.
  }

 private:
  void Note(Editing::Found::Kind kind, std::string path) {
    out_.steps.push_back({kind, std::move(path)});
  }

  void Archive(const std::string& path) {
    if (ReadArchive(path, out_.batch) == ArchiveRead::NoSongs)
      Note(Editing::Found::Kind::EmptyArchive, path);
  }

  // Depth-first: a folder's files (sorted by name) before its subfolders (sorted by name).
  void Folder(const std::string& folder) {
    // Folders already entered, by device and inode: a symbolic link back up the tree (or
    // two links to one folder) is walked once, so the walk always ends.
    std::set<std::pair<dev_t, ino_t>> seen;
    std::vector<std::pair<std::string, int>> stack{{folder, 0}};  // folder, depth
    std::size_t entries = 0;
    bool cut = false;
    while (!stack.empty()) {
      if (stop_.stop_requested()) return;
      auto [dir, depth] = std::move(stack.back());
      stack.pop_back();
      struct stat st {};
      if (KindOf(dir, &st) != EntryKind::Folder) continue;
      if (!seen.insert({st.st_dev, st.st_ino}).second) continue;

      DIR* d = ::opendir(dir.c_str());
      if (!d) continue;  // unreadable: skipped, the rest of the walk goes on
      // The entry's type from the folder itself where the file system gives it; links and
      // unknown types are looked up (a link counts as what it points at).
      std::vector<std::pair<std::string, unsigned char>> names;
      while (const dirent* e = ::readdir(d)) {
        const char* n = e->d_name;
        if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
        if (++entries > maxEntries_) {
          cut = true;
          break;
        }
        names.emplace_back(n, e->d_type);
      }
      ::closedir(d);
      // The file system's order is arbitrary here; by name is stable and what users expect.
      std::sort(names.begin(), names.end(),
                [](const auto& a, const auto& b) { return a.first < b.first; });

      std::vector<std::string> subfolders;
      for (const auto& [name, type] : names) {
        if (stop_.stop_requested()) return;
        std::string full = JoinPath(dir, name);
        const EntryKind kind = type == DT_REG   ? EntryKind::File
                               : type == DT_DIR ? EntryKind::Folder
                                                : KindOf(full);
        if (kind == EntryKind::Folder) {
          if (depth < maxDepth_)
            subfolders.push_back(std::move(full));
          else
            cut = true;
          continue;
        }
        if (kind != EntryKind::File) continue;  // broken links, FIFOs, devices
        const std::string ext = UpperExtension(name);
        if (Editing::IsSongExtension(ext)) {
          out_.batch.push_back(std::move(full));
        } else if (ext == ".CAS") {
          Note(Editing::Found::Kind::Cassette, std::move(full));
        } else if (!ext.empty()) {
          Archive(full);
        }
      }
      for (auto it = subfolders.rbegin(); it != subfolders.rend(); ++it)
        stack.emplace_back(std::move(*it), depth + 1);
      if (cut && entries > maxEntries_) break;
    }
    if (cut) Note(Editing::Found::Kind::Cut, folder);
  }

  std::size_t maxEntries_;
  int maxDepth_;
  const std::stop_token& stop_;
  Editing::Found& out_;
};

}  // namespace

void Editing::CollectAndAdd(std::vector<std::string> names,
                            std::function<void(const std::vector<std::string>&)> landed,
                            std::function<void()> settle, Session::AtExit atExit) {
  // Everything the worker needs is copied in: it never reads the session.
  auto job = [this, names = std::move(names), landed = std::move(landed), read = s_.titleReader(),
              maxEntries = walkMaxEntries,
              maxDepth = walkMaxDepth](const std::stop_token& stop) -> LongWork::Result {
    auto found = std::make_shared<Found>();
    Walk walk(maxEntries, maxDepth, stop, *found);
    for (const auto& name : names) walk.Collect(names.size(), name);
    found->songs = StageTitles(found->batch, read, stop);
    if (stop.stop_requested()) return {};
    return [this, found, landed] {
      Apply(*found);
      if (landed) landed(found->batch);
    };
  };
  s_.RunLong(std::move(job), std::move(settle), atExit);
}

void Editing::Apply(Found& found) {
  for (const Found::Step& step : found.steps) {
    switch (step.kind) {
      case Found::Kind::Cassette:
        AppendCassetteFile(step.path);
        break;
      case Found::Kind::LoneCassette: {
        auto lines = s_.LoadCassetteLines(step.path);
        if (!lines) break;  // the reader's message
        if (s_.cassette().empty()) {
          OpenAsCassette(*lines, step.path);
        } else {
          AppendChecked(*lines);
          s_.EditCassette({}).setModified(true);
        }
        break;
      }
      case Found::Kind::EmptyArchive:
        s_.prompts.message(
            "このアーカイブファイルには、TOVELAが再生可能な曲ファイルが含まれていません。\n" +
                step.path,
            "TOVELA 情報", MsgIcon::Information, MsgButtons::Ok);
        break;
      case Found::Kind::Cut:
        s_.prompts.message(
            "フォルダ " + step.path +
                " の中はファイルが多すぎるか階層が深すぎるため、途中までの曲を収録します。",
            texts::kAddInfoTitle, MsgIcon::Information, MsgButtons::Ok);
        break;
    }
  }
  if (!found.songs.empty()) AppendSongsChecked(std::move(found.songs));
}

// --- the commands ---

void Editing::AddSongFiles() {
  FileDialogRequest request;
  request.title = kAddSongsTitle;
  request.filter = AddSongsFilter();
  request.initialDir = s_.settings().fileDir;
  request.multiSelect = true;
  CancelRename();
  std::vector<std::string> chosen = s_.prompts.openFiles(request);
  if (chosen.empty()) return;
  if (!TakeSnapshot(kUndoAddDialog)) return;
  s_.AdoptOpenName(chosen.front(), AdoptMode::Song);
  std::vector<std::string> batch;
  batch.reserve(chosen.size());
  for (auto& p : chosen)
    if (KindOf(p) != EntryKind::Other) batch.push_back(std::move(p));
  // The titles are read off the window thread; the songs land behind the cassette's.
  auto job = [this, batch = std::move(batch),
              read = s_.titleReader()](const std::stop_token& stop) -> LongWork::Result {
    auto songs = std::make_shared<std::vector<Song>>(StageTitles(batch, read, stop));
    if (stop.stop_requested()) return {};
    return [this, songs] {
      if (!songs->empty()) AppendSongsChecked(std::move(*songs));
      s_.EditCassette({}).setModified(true);
    };
  };
  s_.RunLong(std::move(job));
}

void Editing::AddCassetteContents() {
  FileDialogRequest request;
  request.title = texts::kOpenCassetteTitle;
  request.filter = texts::kCassetteFilter;
  request.initialDir = s_.settings().casDir;
  request.multiSelect = true;
  std::vector<std::string> chosen = s_.prompts.openFiles(request);
  if (chosen.empty()) return;
  for (const auto& file : chosen) {
    // A file that cannot be read is reported and skipped; the others are still appended.
    auto lines = s_.LoadCassetteLines(file);
    if (!lines) continue;
    if (chosen.size() == 1 && s_.cassette().empty()) {
      OpenAsCassette(*lines, file);
    } else {
      s_.ReadFooter(std::move(*lines), ReadMode::Append);
      s_.EditCassette({}).setModified(true);
    }
  }
  s_.SyncSelection();
}

void Editing::DropFiles(const std::vector<std::string>& names) {
  if (!TakeSnapshot(kUndoAddDrop)) return;
  s_.ShowBusyText(kDropStatus);
  s_.ShowBusy();
  // The status text stays while the walk and the title reads are out; the refresh after
  // the songs have landed (or the walk was dropped) replaces it.
  CollectAndAdd(
      names,
      [this](const std::vector<std::string>& batch) {
        if (!batch.empty()) s_.EditCassette({}).setModified(true);
      },
      [this] { s_.EndBusy(); });
}

void Editing::OpenShellSongs(const std::vector<std::string>& names) {
  // The names were taken from another copy's queue and are kept nowhere else: they land
  // even when the program ends during the walk.
  CollectAndAdd(
      names,
      [this](const std::vector<std::string>& batch) {
        if (!batch.empty()) s_.AdoptOpenName(batch.back(), AdoptMode::Song);
        s_.EditCassette({}).setModified(true);
      },
      {}, Session::AtExit::Land);
}

}  // namespace tovela
