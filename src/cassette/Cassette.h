#pragma once
// The cassette in memory: an ordered list of songs (path + title), the selection of each of
// the two list views, the current song, the modified flag and the file name.
#include <string>
#include <string_view>
#include <vector>

namespace tovela {

inline constexpr std::string_view kNewCassetteName = "新規カセット";

struct Song {
  std::string path;
  std::string title;
  bool operator==(const Song&) const = default;
};

// Storing path and title together keeps the two views parallel by construction: every
// insert, removal, move or replacement acts on both.
struct Cassette {
  std::vector<Song> songs;
  int pathSelection = -1;  // selected row of the path view (LbPath), -1 for none
  int fileSelection = -1;  // selected row of the title view (LbFile)
  int currentIndex = -1;   // the song playing or paused, -1 for none
  bool modified = false;
  std::string fileName{kNewCassetteName};
  // The scratch list: line buffer for cassette files and batches of new songs.
  std::vector<std::string> temp;

  int count() const { return static_cast<int>(songs.size()); }
  bool empty() const { return songs.empty(); }
  bool valid(int index) const { return index >= 0 && index < count(); }
  bool isNew() const { return fileName == kNewCassetteName; }
};

enum class PathPartKind { Folder, Name };

// Folder part (without the trailing separator) or name part of a path. Splits at the last
// "\" or "/"; the placeholder name comes back unchanged.
std::string PathPart(std::string_view path, PathPartKind kind);
// The extension from the last "." after the last separator (or ":"), in capitals, with
// its dot; empty when there is none.
std::string UpperExtension(std::string_view path);
// The text without trailing half-width and full-width spaces.
std::string TrimTrailingSpaces(std::string_view text);
// Blank lines carry no song.
inline bool IsBlankLine(std::string_view line) { return TrimTrailingSpaces(line).empty(); }

}  // namespace tovela
