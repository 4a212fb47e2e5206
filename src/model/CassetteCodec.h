// SPDX-License-Identifier: MIT
#pragma once
// The cassette layout, shared by the user's ".cas" files, the undo snapshot, the recovery
// copy and a cassette kept in "Cas.ini". The layout is read by casfile::readLayout (one reader for
// the jukebox and the path converter); this codec turns its sections into songs and songs into
// lines. Lines of text only: reading and writing the bytes of a file is the text codec's.
#include <string>
#include <string_view>
#include <vector>

#include "model/Cassette.h"
#include "platform/CassetteLayout.h"

namespace tovela {

using casfile::kSeparatorLine;
// Version: more than five lines and the next-to-last is not "---" (another version);
// Damaged: the count or the "---" it points at is wrong.
using CassetteLayoutError = casfile::LayoutError;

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

}  // namespace tovela
