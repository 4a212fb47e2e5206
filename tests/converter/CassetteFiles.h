/*
 * Helpers that build cassette text the way the jukebox lays it out, join its lines and read a
 * written file back for byte comparison. The song paths come first, then the index and position
 * lines, then the titles between two "---" lines, then a count line.
 */
#pragma once
// Builds cassette files the way the jukebox lays them out.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/TextCodec.h"

namespace hensuke::testing {

inline std::vector<std::string> cassetteLines(const std::vector<std::string>& paths,
                                              const std::vector<std::string>& titles,
                                              const std::string& index = "0",
                                              const std::string& position = "0") {
  std::vector<std::string> lines = paths;
  lines.push_back(index);
  lines.push_back(position);
  lines.push_back("---");
  lines.insert(lines.end(), titles.begin(), titles.end());
  lines.push_back("---");
  // The count is two more than the number of titles, so three titles give "5".
  lines.push_back(std::to_string(titles.size() + 2));
  return lines;
}

inline std::string joinWith(const std::vector<std::string>& lines, const std::string& end) {
  std::string out;
  // Every line gets the end, the last one too: "a","b" with "\r\n" give "a\r\nb\r\n".
  for (const auto& l : lines) out += l + end;
  return out;
}

// CP932 bytes of UTF-8 text, through the jukebox's own codec.
inline std::string cp932(const std::string& utf8) { return *tovela::text::toCp932(utf8); }

inline std::string readBytes(const std::string& path) {
  // Opened in binary mode so that line ends come back exactly as written.
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace hensuke::testing
