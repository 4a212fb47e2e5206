// SPDX-License-Identifier: MIT
#include "model/CassetteCodec.h"

#include <type_traits>
#include <utility>

namespace tovela {

std::size_t CassettePathLineCount(const std::vector<std::string>& lines) {
  const casfile::Layout layout = casfile::readLayout(lines);
  return layout.ok() ? layout.pathEnd : 0;
}

std::vector<std::string> EncodeCassette(const std::vector<Song>& songs, long long index,
                                        long long position) {
  std::vector<std::string> lines;
  lines.reserve(songs.size() * 2 + 5);
  for (const auto& s : songs) lines.push_back(s.path);
  lines.push_back(std::to_string(index));
  lines.push_back(std::to_string(position));
  lines.push_back(kSeparatorLine);
  for (const auto& s : songs) lines.push_back(s.title);
  lines.push_back(kSeparatorLine);
  lines.push_back(std::to_string(songs.size() + 2));
  return lines;
}

CassetteLineViews::CassetteLineViews(const std::vector<Song>& songs, long long index,
                                     long long position)
    : index_(std::to_string(index)),
      position_(std::to_string(position)),
      count_(std::to_string(songs.size() + 2)) {
  lines_.reserve(songs.size() * 2 + 5);
  for (const auto& s : songs) lines_.push_back(s.path);
  lines_.push_back(index_);
  lines_.push_back(position_);
  lines_.push_back(kSeparatorLine);
  for (const auto& s : songs) lines_.push_back(s.title);
  lines_.push_back(kSeparatorLine);
  lines_.push_back(count_);
}

namespace {

// The reader over lines taken by reference (copied into the songs) or as their owner (moved
// into them; every line goes into one song at most).
template <typename Lines>
DecodedCassette decode(Lines& t) {
  // A line as the song takes it: moved when the lines are ours.
  auto take = [&t](std::size_t k) -> std::string {
    if constexpr (std::is_const_v<Lines>)
      return t[k];
    else
      return std::move(t[k]);
  };
  DecodedCassette out;
  const casfile::Layout layout = casfile::readLayout(t);
  if (!layout.ok()) {
    out.error = layout.error;
    return out;
  }
  const std::size_t n = t.size();
  if (n > 5) {
    const std::size_t i = layout.titleBegin;
    const std::size_t pathEnd = layout.pathEnd;
    const std::size_t titleEnd = layout.titleEnd;

    // The blank lines of each section carry nothing: what remains is paired in order. When
    // the two sections then differ in length, titles cannot be matched by order; a file whose
    // sections have one line for each other still pairs by position (a blank title gets its
    // file name and the titles after it stay on their songs), and otherwise the paths
    // without a title get their file names.
    std::vector<std::size_t> paths;
    std::vector<std::size_t> titles;
    for (std::size_t k = 0; k < pathEnd; ++k)
      if (!IsBlankLine(t[k])) paths.push_back(k);
    for (std::size_t k = i; k < titleEnd; ++k)
      if (!IsBlankLine(t[k])) titles.push_back(k);
    out.songs.reserve(paths.size());
    if (titles.size() != paths.size() && titleEnd - i == pathEnd) {
      for (std::size_t k : paths) {
        std::string title = IsBlankLine(t[i + k]) ? FallbackTitle(t[k]) : take(i + k);
        out.songs.push_back({take(k), std::move(title)});
      }
    } else {
      for (std::size_t k = 0; k < paths.size(); ++k) {
        std::string title = k < titles.size() ? take(titles[k]) : FallbackTitle(t[paths[k]]);
        out.songs.push_back({take(paths[k]), std::move(title)});
      }
    }
  }
  const std::size_t placeLine = layout.pathEnd;
  out.hasPlace = placeLine + 1 < n && casfile::parseLayoutNumber(t[placeLine], out.index) &&
                 casfile::parseLayoutNumber(t[placeLine + 1], out.position);
  return out;
}

}  // namespace

DecodedCassette DecodeCassette(const std::vector<std::string>& lines) { return decode(lines); }

DecodedCassette DecodeCassette(std::vector<std::string>&& lines) { return decode(lines); }

}  // namespace tovela
