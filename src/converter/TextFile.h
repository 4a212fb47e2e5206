// SPDX-License-Identifier: MIT
#pragma once
// Cassette files as text: each line is kept as its original bytes with its own line end, so
// lines the conversion leaves alone are written back byte for byte. Lines are read by the
// jukebox's reading rule (tovela_text): a BOM means UTF-8, text that is not UTF-8 is CP932,
// UTF-8 with a 3- or 4-byte sequence is UTF-8, and UTF-8 with only 2-byte sequences could be
// either: both readings are kept and the converter takes the one whose paths exist.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/TextCodec.h"

namespace hensuke {

struct TextLine {
  std::string raw;       // bytes as read, without the line end (and without a BOM)
  std::string ending;    // "\r\n", "\n", "\r" or "" (last line without an end)
  std::string text;      // the reading in use, in program form (raw bytes kept as escapes)
  std::string utf8;      // the UTF-8 reading, for ambiguous files only
  bool changed = false;  // text was replaced and must be encoded anew
};

struct TextFile {
  tovela::text::Encoding encoding = tovela::text::Encoding::Ascii;
  bool ambiguous = false;
  std::vector<TextLine> lines;
  // Switches an ambiguous file to its UTF-8 reading.
  void useUtf8Reading();
  std::vector<std::string> texts() const;
};

TextFile parseText(std::string_view bytes);
// The file's bytes: unchanged lines as read, changed ones encoded in the file's encoding
// (raw bytes as they were).
std::string renderText(const TextFile& file);

// The largest cassette read (16 MiB: far beyond any real one, and what a hostile file can
// make us hold stays small).
inline constexpr std::size_t kMaxCassetteBytes = std::size_t{16} << 20;
// The whole content of a regular file of at most kMaxCassetteBytes; nullopt, at once, for a
// missing file, a folder, a FIFO, a device (also through a link) or a larger file.
std::optional<std::string> readRegularFile(const std::string& path);
// The real path of the file a write to path reaches: links resolved in the folders and in
// the file itself; the path as given when its folder does not exist.
std::string realTarget(const std::string& path);

}  // namespace hensuke
