#pragma once
// The cassette layout, shared by the user's ".cas" files, the undo snapshot, the recovery
// copy and a cassette kept in "Cas.ini":
//
//   one path line per song
//   the index line      (the selected or playing row)
//   the position line   (where play stopped, ms)
//   "---"
//   one title line per song
//   "---"
//   the count line      (songs + 2: from the end, how far back the first title is)
//
// The reader finds the titles from the end, so a path line that reads "---" does not confuse
// it. Lines of text only: reading and writing the bytes of a file is the text codec's.
#include <string>
#include <string_view>
#include <vector>

#include "model/Cassette.h"

namespace tovela {

inline constexpr const char* kSeparatorLine = "---";

enum class CassetteLayoutError {
  None,
  Version,  // the line before the count is not "---": a file of another version
  Damaged   // the count or the "---" it points at is wrong
};

struct DecodedCassette {
  // Set when the song sections cannot be read; there are no songs then.
  CassetteLayoutError error = CassetteLayoutError::None;
  std::vector<Song> songs;
  // The index and position lines, when both are numbers.
  bool hasPlace = false;
  long long index = 0;
  long long position = 0;
};

std::vector<std::string> EncodeCassette(const std::vector<Song>& songs, long long index,
                                        long long position);
// The same lines as views of the songs' own strings, for writing them out at once: valid
// while the songs are unchanged. Neither copied nor moved (lines point into its numbers).
class CassetteLineViews {
 public:
  CassetteLineViews(const std::vector<Song>& songs, long long index, long long position);
  CassetteLineViews(const CassetteLineViews&) = delete;
  CassetteLineViews& operator=(const CassetteLineViews&) = delete;
  const std::vector<std::string_view>& lines() const { return lines_; }

 private:
  std::string index_, position_, count_;
  std::vector<std::string_view> lines_;
};

DecodedCassette DecodeCassette(const std::vector<std::string>& lines);
// The same, moving the lines into the songs.
DecodedCassette DecodeCassette(std::vector<std::string>&& lines);

// How many lines at the top of a cassette's lines are path lines (0 when the layout does not
// say): for telling which of two readings of a file names existing songs.
std::size_t CassettePathLineCount(const std::vector<std::string>& lines);

// A number as the cassette's index, position and count lines hold it: optional "+", blanks
// around it allowed.
bool ParseLayoutNumber(const std::string& line, long long& out);

}  // namespace tovela
