/*
 * Implements the core object's own commands: it builds the four subsystems on itself, keeps the
 * window's caption and menu flags in step with the cassette, keeps the recent-cassette history,
 * moves cassettes between memory and the file layout, and saves the settings. The layout is the m
 * path lines, an index line, a position line, a separator, the m title lines, a separator and a
 * count of m+2. Every reader goes through the scratch list `cassette.temp`: `LoadTemp` or
 * `AddFooter2` fills it, then `ReadFooter` turns it into songs. `AddFooter` writes `CassetteLines`
 * straight to the file.
 */
#include "cassette/Jukebox.h"
#include "cassette/Texts.h"

#include "cassette/CassetteCommands.h"
#include "editing/Editing.h"
#include "editing/ListDisplay.h"
#include "playback/Playback.h"
#include "playback/recomposer/Recomposer.h"
#include "playback/titles/SongTitle.h"

#include <charconv>

#include "platform/FileUtil.h"
#include "platform/IniFile.h"

namespace tovela {

namespace {
constexpr const char* kVersionMessage =
    "カセットファイルのバージョンが合いません。\nカセットファイルを読み込むことができません。";

// Accepts only a whole integer: outer spaces and one leading '+' are skipped, and `from_chars`
// must use up the rest. For example " +12 " gives 12, while "12a", "" and "  " give false.
bool parseNumber(const std::string& line, long long& out) {
  const char* first = line.data();
  const char* last = first + line.size();
  // The old reader took the number as the platform's StrToInt did: surrounding blanks are
  // not part of it.
  while (first < last && *first == ' ') ++first;
  while (last > first && last[-1] == ' ') --last;
  if (first < last && *first == '+') ++first;
  if (first == last) return false;
  auto r = std::from_chars(first, last, out);
  return r.ec == std::errc() && r.ptr == last;
}
}  // namespace

Jukebox::Jukebox(AppPaths p, Platform platform)
    : paths(std::move(p)),
      prompts(platform.prompts),
      player(platform.player),
      shell(platform.shell),
      clock(platform.clock),
      random(platform.random),
      files_(std::make_unique<CassetteCommands>(*this)),
      view_(std::make_unique<ListDisplay>(*this)),
      editing_(std::make_unique<Editing>(*this)),
      playback_(std::make_unique<Playback>(*this)) {
  // The play file name is set before the title reader exists, so the first title read already
  // starts from the shared name.
  play.tempPlayFile = paths.tempMid;
  // Reading a Recomposer song's title converts it into the temporary play file, so the
  // reader shares that name with the player.
  titleReader = [this](const std::string& path) {
    // The title context may replace the temporary file name during conversion. Writing it back
    // keeps the player and later reads on the file that was actually produced.
    TitleContext ctx{play.tempPlayFile, ConvertRecomposer};
    std::string title = SongTitle(path, ctx);
    play.tempPlayFile = ctx.tempPlayFile;
    return title;
  };
}

// Defined here, where the subsystem types are complete, because the `unique_ptr` members need them
// to be destroyed.
Jukebox::~Jukebox() = default;

std::string Jukebox::SongTitleOf(const std::string& path) {
  // Without a reader, a song's title is its file name.
  if (titleReader) return titleReader(path);
  return PathPart(path, PathPartKind::Name);
}

// Save and undo both follow the changed flag. Save As needs at least one song.
void Jukebox::UpdateTitle() {
  window.saveEnabled = cassette.modified;
  window.undoEnabled = cassette.modified;
  std::string name = PathPart(cassette.fileName, PathPartKind::Name);
  window.caption = cassette.modified ? "TOVELA - （更新）" + name : "TOVELA - " + name;
  window.saveAsEnabled = !cassette.empty();
}

std::string Jukebox::CassetteFileNameRule(const std::string& name) {
  std::string ext = UpperExtension(name);
  // The extension is compared in upper case, so "a.Cas" stays as it is, while "song" and "x.txt"
  // become "song.cas" and "x.txt.cas".
  if (ext == ".CAS" || ext == ".~CAS" || ext == ".INI" || ext == ".BAK") return name;
  return name + ".cas";
}

void Jukebox::AdoptSaveName(const std::string& chosen) {
  cassette.fileName = CassetteFileNameRule(chosen);
  settings.casDir = PathPart(cassette.fileName, PathPartKind::Folder);
}

void Jukebox::AdoptOpenName(const std::string& name, AdoptMode mode) {
  // A song name only moves the song folder. A cassette name also moves the cassette folder, goes
  // into the history and becomes the open cassette's name.
  if (mode == AdoptMode::Song) {
    settings.fileDir = PathPart(name, PathPartKind::Folder);
    return;
  }
  settings.casDir = PathPart(name, PathPartKind::Folder);
  UpdateHistory(name);
  cassette.fileName = name;
}

int Jukebox::ShownSelection() const {
  return settings.pathView ? cassette.pathSelection : cassette.fileSelection;
}

void Jukebox::Select(int row) {
  cassette.pathSelection = row;
  cassette.fileSelection = row;
}

void Jukebox::SyncSelection() {
  Cassette& c = cassette;
  // Drop selections that no longer name a song.
  if (!c.valid(c.pathSelection)) c.pathSelection = -1;
  if (!c.valid(c.fileSelection)) c.fileSelection = -1;
  int& shown = settings.pathView ? c.pathSelection : c.fileSelection;
  int& hidden = settings.pathView ? c.fileSelection : c.pathSelection;
  // The shown list carries the user's choice. Copying it also when the hidden list had
  // none keeps a fresh click instead of jumping back to row 0.
  if (hidden != -1 || shown != -1) {
    hidden = shown;
    return;
  }
  // Neither list had a choice: the first row is chosen unless the cassette is empty.
  if (!c.empty()) Select(0);
}

void Jukebox::UpdateHistory(const std::string& name) {
  // The placeholder name of a new cassette is never put in the history.
  if (name.empty() || name == kNewCassetteName) return;
  int n = settings.historyCount;
  if (n >= 1 && n <= kHistorySize) {
    // An entry already present is moved to the top rather than added again. A count outside the
    // valid range skips the search and adds the name.
    for (int k = n; k >= 1; --k) {
      if (settings.history[static_cast<std::size_t>(k - 1)] == name) {
        MoveHistoryToTop(k, name);
        return;
      }
    }
  }
  AddHistory(name);
}

void Jukebox::MoveHistoryToTop(int k, const std::string& name) {
  // For k=3, slot 2 takes slot 1 and slot 1 takes slot 0, and the name goes into slot 0. Slots
  // after k are left as they are.
  for (int j = k - 1; j >= 1; --j)
    settings.history[static_cast<std::size_t>(j)] = settings.history[static_cast<std::size_t>(j - 1)];
  settings.history[0] = name;
}

void Jukebox::AddHistory(const std::string& name) {
  int n = settings.historyCount;
  // At most four entries are shifted down, so with a full history the oldest entry falls off and
  // the count stays full.
  if (n > 4) n = 4;
  if (n < 0 || n > kHistorySize) n = 0;  // a count outside 0..5 from the file holds nothing
  for (int j = n; j >= 1; --j)
    settings.history[static_cast<std::size_t>(j)] = settings.history[static_cast<std::size_t>(j - 1)];
  settings.history[0] = name;
  settings.historyCount = n + 1;
}

std::vector<std::string> Jukebox::CassetteLines() {
  std::vector<std::string> lines;
  const auto& songs = cassette.songs;
  lines.reserve(songs.size() * 2 + 5);
  for (const auto& s : songs) lines.push_back(s.path);
  long long index = cassette.pathSelection;
  long long pos = 0;
  // While playing, the file records the song in play and the player's position, which stays 0 if
  // the query fails. Otherwise it records the path-list selection and position 0.
  if (play.playing) {
    index = cassette.currentIndex;
    std::int64_t p = 0;
    if (player.position(p)) pos = p;
  }
  lines.push_back(std::to_string(index));
  lines.push_back(std::to_string(pos));
  lines.push_back(texts::kSeparator);
  for (const auto& s : songs) lines.push_back(s.title);
  lines.push_back(texts::kSeparator);
  lines.push_back(std::to_string(songs.size() + 2));
  return lines;
}

bool Jukebox::AddFooter(const std::string& fileName) {
  // An empty cassette writes no file and still counts as success.
  if (cassette.empty()) return true;
  std::string target = CassetteFileNameRule(fileName);
  cassette.temp.clear();
  if (!fs::writeTextLines(target, CassetteLines())) {
    ShowCannotCreate(target);
    return false;
  }
  return true;
}

void Jukebox::AddFooter2() {
  auto& t = cassette.temp;
  std::size_t m = t.size();
  t.reserve(m * 2 + 5);
  // The batch gets index 0 and position 0. A title is read for each path, which may convert
  // Recomposer songs, so this can be slow for a long list.
  t.push_back("0");
  t.push_back("0");
  t.push_back(texts::kSeparator);
  for (std::size_t i = 0; i < m; ++i) t.push_back(SongTitleOf(t[i]));
  t.push_back(texts::kSeparator);
  t.push_back(std::to_string(m + 2));
}

bool Jukebox::LoadTemp(const std::string& fileName) {
  auto lines = fs::readTextLines(fileName);
  if (!lines) {
    ShowCannotOpen(fileName);
    return false;
  }
  cassette.temp = std::move(*lines);
  return true;
}

bool Jukebox::ReadFooter(ReadMode mode) {
  auto& t = cassette.temp;
  auto& songs = cassette.songs;
  if (mode == ReadMode::Replace) {
    songs.clear();
    cassette.pathSelection = cassette.fileSelection = -1;
  }
  auto fail = [&](const char* text) {
    prompts.message(text, texts::kErrorTitle, MsgIcon::Error, MsgButtons::Ok);
    return false;
  };

  // Five lines or fewer hold no songs: the song section is skipped, and only Replace still needs
  // the two number lines.
  if (t.size() > 5) {
    const std::size_t n = t.size();
    // The second-to-last line must be the separator. Otherwise the file is rejected with its own
    // message, not the generic read failure.
    if (t[n - 2] != texts::kSeparator) return fail(kVersionMessage);
    long long d = 0;
    if (!parseNumber(t[n - 1], d)) return fail(texts::kReadFailed);
    // The count must point just past the first "---": index, position and that line
    // stand before the first title.
    long long first = static_cast<long long>(n) - d;
    // first must leave room for the path, index and position lines before it, and must stay before
    // the closing separator.
    if (first < 3 || first > static_cast<long long>(n) - 2) return fail(texts::kReadFailed);
    const std::size_t i = static_cast<std::size_t>(first);
    if (t[i - 1] != texts::kSeparator) return fail(texts::kReadFailed);

    // Both sections are read whole before anything is applied, so a damaged file adds
    // nothing and the two lists never fall out of step.
    const std::size_t pathEnd = i - 3;  // index line
    // The title section ends at the first separator after its start. The loop bound shrinks with
    // `titleEnd`, so the scan stops there.
    std::size_t titleEnd = n - 2;
    for (std::size_t k = i; k < titleEnd; ++k)
      if (t[k] == texts::kSeparator) titleEnd = k;  // "---" ends the titles

    std::vector<Song> added;
    // The counts differ: blank titles are dropped and the others are handed out in order, and any
    // path left over gets its file name.
    if (titleEnd - i == pathEnd) {
      // One title line for each path line: pair them by position, so a blank title gets
      // its file name instead of shifting the titles after it.
      for (std::size_t k = 0; k < pathEnd; ++k) {
        // Blank path lines give no song.
        if (IsBlankLine(t[k])) continue;
        const std::string& title = t[i + k];
        added.push_back({t[k], IsBlankLine(title) ? PathPart(t[k], PathPartKind::Name) : title});
      }
    } else {
      std::vector<std::string> titles;
      for (std::size_t k = i; k < titleEnd; ++k)
        if (!IsBlankLine(t[k])) titles.push_back(t[k]);
      std::size_t next = 0;
      for (std::size_t k = 0; k < pathEnd; ++k) {
        if (IsBlankLine(t[k])) continue;
        std::string title = next < titles.size() ? titles[next++] : PathPart(t[k], PathPartKind::Name);
        added.push_back({t[k], std::move(title)});
      }
    }
    songs.insert(songs.end(), std::make_move_iterator(added.begin()),
                 std::make_move_iterator(added.end()));
    // The scratch list keeps the index and position lines, as callers expect.
    t.erase(t.begin(), t.begin() + static_cast<std::ptrdiff_t>(pathEnd));
    // After the paths are erased, the index and position lines are at the front. Anything after
    // them is cut off.
    t.resize(2);
  }

  if (mode == ReadMode::Replace) {
    long long index = 0, pos = 0;
    if (t.size() < 2 || !parseNumber(t[0], index) || !parseNumber(t[1], pos))
      return fail(texts::kReadFailed);
    // A saved index that names no song falls back to row 0, or to no selection for an empty
    // cassette.
    Select(cassette.valid(static_cast<int>(index)) ? static_cast<int>(index) : (cassette.empty() ? -1 : 0));
    // With the cassette option on, play resumes at the saved position, with negative values raised
    // to 0. With it off, play starts from the beginning and the position slider is reset.
    if (settings.cassette) {
      play.startPosition = pos < 0 ? 0 : pos;
    } else {
      play.startPosition = 0;
      position = 0;
    }
  }
  return true;
}

void Jukebox::ShowCannotOpen(const std::string& file) {
  prompts.message("ファイル " + file + " は開けません", texts::kErrorTitle, MsgIcon::Error, MsgButtons::Ok);
}

void Jukebox::ShowCannotCreate(const std::string& file) {
  prompts.message("ファイル " + file + " を作成できません", texts::kErrorTitle, MsgIcon::Error, MsgButtons::Ok);
}

void Jukebox::LoadSettings() {
  settings = tovela::LoadSettings(IniFile::load(paths.iniFile), settings.bounds);
}

void Jukebox::SaveSettings() {
  using namespace key;
  IniChanges w;
  const std::string& name = cassette.fileName;
  // A new cassette with songs is recorded under the hand-off file name, so the next start finds
  // its songs there. An empty cassette turns the return flag off.
  if (!cassette.empty()) {
    w.writeBool(kCasset, kReturn, true);
    w.writeString(kCasset, kFileName, cassette.isNew() ? paths.handoffFile : name);
  } else {
    w.writeBool(kCasset, kReturn, false);
    w.writeString(kCasset, kFileName, paths.handoffFile);
  }
  // The open name is kept even when the restore record points to the hand-off file.
  w.writeString(kCasset, kOpenFile, name);
  w.writeBool(kCasset, kCassette, settings.cassette);
  w.writeBool(kCasset, kPlay, play.playing);
  w.writeBool(kSetup, kAutoSave, settings.autoSave);
  w.writeBool(kSetup, kMirusukeKey, settings.mirusuke);
  // The companion's visibility and the auto-save timer flag are always stored as off.
  w.writeBool(kMirusuke, kVisible, false);
  w.writeString(kSetup, kCasDir, settings.casDir);
  w.writeString(kSetup, kFileDir, settings.fileDir);
  w.writeInt(kView, kWidth, settings.bounds.width);
  w.writeInt(kView, kHeight, settings.bounds.height);
  w.writeInt(kView, kTop, settings.bounds.top);
  w.writeInt(kView, kLeft, settings.bounds.left);
  w.writeBool(kView, kPath, settings.pathView);
  w.writeInt(kSetup, kAddOk, settings.addOk);
  w.writeInt(kSetup, kHistory, settings.historyCount);
  w.writeInt(kCasset, kChange, cassette.modified ? 1 : 0);
  for (int k = 1; k <= kHistorySize; ++k)
    w.writeString(kSetup, std::string(kHistory) + std::to_string(k),
                  settings.history[static_cast<std::size_t>(k - 1)]);
  w.writeInt(kSetup, kDeleteFileOnError, settings.deleteFileOnError);
  w.writeInt(kSetup, kNotify, settings.notify);
  w.writeBool(kCasset, kAutoSaveTimer, false);
  w.writeBool(kSetup, kTimeAutoSave, settings.timeAutoSave);
  w.writeInt(kSetup, kInterval, settings.interval);
  // Failures to write the settings are not reported.
  w.commit(paths.iniFile);
}

}  // namespace tovela
