// SPDX-License-Identifier: MIT
#pragma once
// Small text rules on paths and lines shared by the cassette, its file and the commands.
#include <cstddef>
#include <string>
#include <string_view>

namespace tovela {

// The longest name taken from outside (a drop, a hand-off, MPRIS, the command line): the
// longest path the system can open (PATH_MAX); a longer one names no file anyway.
inline constexpr std::size_t kMaxNameBytes = 4096;

// The name a cassette has until it is first saved.
inline constexpr std::string_view kNewCassetteName = "新規カセット";

enum class PathPartKind { Folder, Name };

// Folder part (without the trailing separator) or name part of a path. Splits at the last
// "\" or "/"; the placeholder name comes back unchanged.
std::string PathPart(std::string_view path, PathPartKind kind);
// The extension from the last "." after the last separator (or ":"), in capitals, with
// its dot; empty when there is none.
std::string UpperExtension(std::string_view path);
// The text without trailing half-width and full-width spaces.
std::string TrimTrailingSpaces(std::string_view text);
// Blank lines carry no song: nothing but half-width and full-width spaces (what
// TrimTrailingSpaces removes), looked at without a copy.
inline bool IsBlankLine(std::string_view line) {
  constexpr std::string_view kFullWidthSpace = "\xE3\x80\x80";  // "　"
  while (!line.empty()) {
    if (line.back() == ' ')
      line.remove_suffix(1);
    else if (line.ends_with(kFullWidthSpace))
      line.remove_suffix(kFullWidthSpace.size());
    else
      return false;
  }
  return true;
}

// A path as a message shows it: whole up to 240 characters, longer ones with "…" in the middle
// (a message box laying out a path of a million characters would hold the window for long).
std::string ElidedPath(std::string_view path);

// The title a song shows when it has none of its own: its file name. A title must survive the
// cassette file, where a blank line is dropped and "---" ends the titles: a path ending in a
// separator shows the whole path, and "---" gets an ideographic space after it.
std::string FallbackTitle(std::string_view path);

}  // namespace tovela
