#include "model/CassetteCodec.h"

#include <charconv>
#include <type_traits>
#include <utility>

namespace tovela {

bool ParseLayoutNumber(const std::string& line, long long& out) {
  const char* first = line.data();
  const char* last = first + line.size();
  while (first < last && *first == ' ') ++first;
  while (last > first && last[-1] == ' ') --last;
  if (first < last && *first == '+') ++first;
  if (first == last) return false;
  auto r = std::from_chars(first, last, out);
  return r.ec == std::errc() && r.ptr == last;
}

std::size_t CassettePathLineCount(const std::vector<std::string>& lines) {
  const std::size_t n = lines.size();
  long long d = 0;
  if (n <= 5 || !ParseLayoutNumber(lines[n - 1], d) || d < 2 || d > static_cast<long long>(n) - 3)
    return 0;
  return n - static_cast<std::size_t>(d) - 3;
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
  const std::size_t n = t.size();
  std::size_t placeLine = 0;  // where the index line is
  // Five lines or fewer hold no song: only the index and position lines count.
  if (n > 5) {
    if (t[n - 2] != kSeparatorLine) {
      out.error = CassetteLayoutError::Version;
      return out;
    }
    long long d = 0;
    // The count must point just past the first "---": index, position and that line stand
    // before the first title.
    long long first = 0;
    if (!ParseLayoutNumber(t[n - 1], d) ||
        __builtin_sub_overflow(static_cast<long long>(n), d, &first) || first < 3 ||
        first > static_cast<long long>(n) - 2 ||
        t[static_cast<std::size_t>(first) - 1] != kSeparatorLine) {
      out.error = CassetteLayoutError::Damaged;
      return out;
    }
    const std::size_t i = static_cast<std::size_t>(first);
    const std::size_t pathEnd = i - 3;
    std::size_t titleEnd = n - 2;
    for (std::size_t k = i; k < titleEnd; ++k)
      if (t[k] == kSeparatorLine) titleEnd = k;  // "---" ends the titles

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
    placeLine = pathEnd;
  }
  out.hasPlace = placeLine + 1 < n && ParseLayoutNumber(t[placeLine], out.index) &&
                 ParseLayoutNumber(t[placeLine + 1], out.position);
  return out;
}

}  // namespace

DecodedCassette DecodeCassette(const std::vector<std::string>& lines) { return decode(lines); }

DecodedCassette DecodeCassette(std::vector<std::string>&& lines) { return decode(lines); }

}  // namespace tovela
