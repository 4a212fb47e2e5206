// SPDX-License-Identifier: MIT
#pragma once
// Cassette files written line by line for the tests, apart from the program's own codec so
// that a fault in it cannot hide in the fixtures. The layout: the songs' paths, the selected
// row, the position in milliseconds, "---", the titles, "---", and the count of the lines
// from the first "---" to the second.
#include <string>
#include <vector>

#include "platform/FileUtil.h"
#include "platform/TextCodec.h"

namespace tovela::fakes {

inline std::vector<std::string> CassetteLines(const std::vector<std::string>& paths,
                                              const std::vector<std::string>& titles,
                                              const std::string& index = "0",
                                              const std::string& position = "0") {
  std::vector<std::string> lines = paths;
  lines.push_back(index);
  lines.push_back(position);
  lines.push_back("---");
  lines.insert(lines.end(), titles.begin(), titles.end());
  lines.push_back("---");
  lines.push_back(std::to_string(titles.size() + 2));
  return lines;
}

// Writes the lines as the program writes a text file (folders made as needed).
inline bool WriteCassette(const std::string& path, const std::vector<std::string>& lines) {
  if (const auto slash = path.rfind('/'); slash != std::string::npos && slash > 0)
    fs::makeDirs(path.substr(0, slash));
  return fs::writeTextLines(path, lines);
}

// The lines joined into the bytes of a file, each ended by `end`.
inline std::string JoinLines(const std::vector<std::string>& lines, const std::string& end) {
  std::string out;
  for (const auto& l : lines) out += l + end;
  return out;
}

// The CP932 bytes of UTF-8 text.
inline std::string Cp932(const std::string& utf8) { return *text::toCp932(utf8); }

}  // namespace tovela::fakes
