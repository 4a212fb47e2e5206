#pragma once
// Cassette files as text: each line is kept as its original bytes with its own line end, so
// lines the conversion leaves alone are written back byte for byte.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hensuke {

// CP932 <-> UTF-8 through iconv; nullopt when some byte sequence or character has no
// counterpart (never a silent replacement).
std::optional<std::string> cp932ToUtf8(std::string_view cp932);
std::optional<std::string> utf8ToCp932(std::string_view utf8);

enum class Encoding { Cp932, Utf8, Utf8Bom };

struct TextLine {
  std::string raw;     // bytes as read, without the line end
  std::string ending;  // "\r\n", "\n", "\r" or "" (last line without an end)
  std::string text;    // UTF-8 form of raw; meaningful only when decoded
  bool decoded = false;
  bool changed = false;  // text was replaced and must be encoded anew
};

struct TextFile {
  Encoding encoding = Encoding::Cp932;
  std::vector<TextLine> lines;
};

// A BOM means UTF-8; valid UTF-8 holding a non-ASCII byte is UTF-8; anything else is CP932.
TextFile parseText(std::string_view bytes);
// The file's bytes: unchanged lines as read, changed ones encoded in the file's encoding.
std::string renderText(const TextFile& file);

// The whole content of a regular file; nullopt when it cannot be read.
std::optional<std::string> readRegularFile(const std::string& path);
// Writes through a temporary file in the target's folder renamed over it, so the old file
// stays whole on any failure. A symbolic link keeps pointing at the rewritten file; an
// existing file we may not write is refused rather than replaced.
bool writeFileAtomic(const std::string& path, std::string_view bytes);

}  // namespace hensuke
