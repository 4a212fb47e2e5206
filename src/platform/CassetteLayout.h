// SPDX-License-Identifier: MIT
#pragma once
// Where the sections of a cassette's lines are:
//
//   one path line per song
//   the index line      (the selected or playing row)
//   the position line   (where play stopped, ms)
//   "---"
//   one title line per song
//   "---"
//   the count line      (songs + 2: from the end, how far back the first title is)
//
// The sections are found from the end, so a path line that reads "---" does not confuse the
// reading. Five lines or fewer hold no song: only the index and position lines count.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tovela::casfile {

inline constexpr char kSeparatorLine[] = "---";

// A number of the index, position and count lines: decimal, an optional sign ("+" as well
// as "-"), leading zeros allowed, blanks (spaces, tabs) around it allowed.
bool parseLayoutNumber(std::string_view line, long long& out);

enum class LayoutError {
  None,
  Version,  // more than five lines and the next-to-last is not "---": another version
  Damaged   // the count is no number, or does not point just past a "---"
};

struct Layout {
  LayoutError error = LayoutError::None;
  // Lines [0, pathEnd) are path lines; pathEnd and pathEnd + 1 the index and position lines.
  std::size_t pathEnd = 0;
  // Lines [titleBegin, titleEnd) are title lines (the titles end at the first "---").
  std::size_t titleBegin = 0;
  std::size_t titleEnd = 0;
  bool ok() const { return error == LayoutError::None; }
};

// The sections of lines; error set (and every section empty) when the layout does not hold.
template <typename Line>
Layout readLayout(const std::vector<Line>& lines);

extern template Layout readLayout(const std::vector<std::string>&);
extern template Layout readLayout(const std::vector<std::string_view>&);

}  // namespace tovela::casfile
