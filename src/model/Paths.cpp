// SPDX-License-Identifier: MIT
#include "model/Paths.h"

#include <cctype>
#include <vector>

#include "platform/TextCodec.h"

namespace tovela {

// Gives the folder part (without the trailing separator) or the name part, splitting at the last
// "\" or "/"; the placeholder name comes back whole for both kinds, where it would otherwise give
// an empty folder.
std::string PathPart(std::string_view path, PathPartKind kind) {
  if (path == kNewCassetteName) return std::string(path);
  // Text is UTF-8 inside the program, so a "\" byte is always a real separator: the
  // double-byte trap of Shift-JIS ("表" ends in 0x5C) cannot occur here.
  auto p = path.find_last_of("\\/");
  if (kind == PathPartKind::Folder)
    return p == std::string_view::npos ? std::string() : std::string(path.substr(0, p));
  return p == std::string_view::npos ? std::string(path) : std::string(path.substr(p + 1));
}

std::string UpperExtension(std::string_view path) {
  auto sep = path.find_last_of("\\/:");
  auto dot = path.rfind('.');
  // A dot before the last separator belongs to a folder: "a.b/song" gives nothing, "dir/song.mid"
  // gives ".MID"; ":" counts as a separator too.
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return {};
  std::string ext(path.substr(dot));
  for (auto& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ext;
}

std::string TrimTrailingSpaces(std::string_view text) { return text::trimTrailingBlanks(text); }

std::string ElidedPath(std::string_view path) {
  constexpr std::size_t kMax = 240, kHead = 120, kTail = 119;
  // Character boundaries of the UTF-8 text.
  std::vector<std::size_t> starts;
  // Counting stops at kMax + 1 characters, so a very long path is not walked in full just to learn
  // that it is too long.
  for (std::size_t i = 0; i < path.size() && starts.size() <= kMax;
       i += text::utf8CharLength(path, i))
    starts.push_back(i);
  if (starts.size() <= kMax) return std::string(path);
  std::size_t tail = path.size();
  // Walks back kTail whole characters, passing over UTF-8 continuation bytes, so the cut never
  // splits a character: 120 head characters, "…" and 119 tail characters make 240.
  for (std::size_t n = 0; n < kTail && tail > 0; ++n) {
    do {
      --tail;
    } while (tail > 0 && (static_cast<unsigned char>(path[tail]) & 0xC0) == 0x80);
  }
  return std::string(path.substr(0, starts[kHead])) + "…" + std::string(path.substr(tail));
}

std::string FallbackTitle(std::string_view path) {
  std::string title = PathPart(path, PathPartKind::Name);
  if (IsBlankLine(title)) title = std::string(path);
  // A title of "---" would end the titles section of the cassette file, so the ideographic space
  // keeps it a title.
  if (title == "---") title += "　";
  return title;
}

}  // namespace tovela
