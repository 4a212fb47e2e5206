// SPDX-License-Identifier: MIT
#pragma once
// Text inside the program is UTF-8. Files are CP932 when every character fits, otherwise
// UTF-8 with a byte-order mark, so no path or title is ever lost.
//
// Bytes that no encoding explains (CP932 "81 7F", a lone lead byte at the end, stray bytes
// after a BOM) are kept inside program strings as escapes: byte b (0x80..0xFF) becomes the
// lone low surrogate U+DC00+b in its 3-byte form (ED B2 80 .. ED B3 BF). Every writer turns
// an escape back into its byte, and so it does with any byte of a string that is not valid
// UTF-8 (a raw Shift-JIS name read from a folder), so such bytes survive a read and a write
// unchanged. Strings with escapes are not valid UTF-8: show them through forDisplay.
//
// This file and TextCodec.cpp form the leaf library tovela_text, which the path converter
// links too: they use nothing else of the jukebox.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovela::text {

bool isValidUtf8(std::string_view bytes);
bool isAscii(std::string_view bytes);

// ---- Reading files ----------------------------------------------------------------------

enum class Encoding {
  Ascii,    // nothing above 0x7F: every reading agrees
  Cp932,    // no BOM and not valid UTF-8, or valid UTF-8 with only 2-byte sequences
  Utf8,     // no BOM, valid UTF-8 holding a 3- or 4-byte sequence
  Utf8Bom,  // a byte-order mark: UTF-8 for the whole rest
};

struct Detection {
  Encoding encoding = Encoding::Ascii;
  // Valid UTF-8 with only 2-byte sequences ("ﾃｽ" in CP932 is C3 BD, "ý" in UTF-8): both
  // readings hold; encoding is Cp932, the format's own, and UTF-8 is the alternative.
  bool ambiguous = false;
};
// The reading rule, over the bytes of a whole file (BOM included).
Detection detect(std::string_view bytes);

// Bytes decoded the given way, with escapes for what that encoding does not explain.
// A leading BOM is not removed here; Ascii bytes come back unchanged.
std::string decodeAs(std::string_view bytes, Encoding encoding);

struct Reading {
  Encoding encoding = Encoding::Ascii;
  std::string text;  // the reading the rule decides (program form, escapes included)
  // When the rule cannot decide (Detection::ambiguous): the UTF-8 reading. A caller that can
  // tell which reading is right (a cassette whose path lines name existing files) may take
  // it; every other caller keeps `text`, the CP932 reading.
  std::optional<std::string> utf8Alternative;
};
// One decoder for every text file of the program: cassettes, settings, hand-off files.
Reading decodeText(std::string_view bytes);
// The same, taking over the bytes where the text is the bytes themselves (ASCII, UTF-8).
Reading decodeText(std::string&& bytes);

// ---- Writing files ----------------------------------------------------------------------

// The file form of a text: CP932 when every character fits and the bytes read back as the
// same text, else BOM + UTF-8. Escapes and stray bytes are written as their raw bytes in
// either form, so decodeText(encode(decodeText(b).text)).text == decodeText(b).text, and a
// file read as CP932 (or ASCII) is written back byte for byte.
std::string encode(std::string_view text);
// encode(joinLines(lines)), without the joined text in between.
std::string encodeLines(const std::vector<std::string>& lines);
std::string encodeLines(const std::vector<std::string_view>& lines);

// ---- Paths and display ------------------------------------------------------------------

// The bytes a program string stands for on disk: escapes become their raw byte, all else
// stays. The identity for valid UTF-8.
std::string toDiskBytes(std::string_view text);
// A name as the file system gave it (any bytes) in program form: valid UTF-8 kept, every
// other byte escaped. toDiskBytes(fromDiskBytes(b)) == b.
std::string fromDiskBytes(std::string_view raw);
// The CP932 bytes of a text (escapes and stray bytes as their raw bytes); nullopt when some
// character has no CP932 form. A path read from a CP932 cassette ("テス.mid") can be tried as
// the name an old disk holds (83 65 83 58 2E 6D 69 64).
std::optional<std::string> toCp932(std::string_view text);
// Valid UTF-8 to show: escapes and stray bytes are read as CP932 where they form CP932
// characters (a raw Shift-JIS name), else U+FFFD.
std::string forDisplay(std::string_view text);
// True when the text holds escapes or bytes that are not UTF-8.
bool hasRawBytes(std::string_view text);

// ---- Older helpers ------------------------------------------------------------------------

// UTF-8 of CP932 bytes for display; a byte sequence CP932 does not define becomes U+FFFD.
std::string fromCp932(std::string_view cp932);
// Bytes of unknown origin decoded by the reading rule (ambiguous text as CP932), as valid
// UTF-8 for display: forDisplay(decodeText(bytes).text). Titles read from song files.
std::string decode(std::string_view bytes);

// The text without trailing half-width spaces and full-width spaces (U+3000).
std::string trimTrailingBlanks(std::string_view utf8);

// Lines of a text ending in LF, CR or CR LF; a last line without an ending counts.
std::vector<std::string> splitLines(std::string_view text);
// How many CR and LF bytes the text holds (CR LF counts two).
std::size_t countLineEnds(std::string_view text);
// Lines joined, each ended by CR LF.
std::string joinLines(const std::vector<std::string>& lines);

// How many bytes the text takes in CP932 (a character outside CP932 counts as two, a raw
// byte as one).
std::size_t cp932Length(std::string_view utf8);
// The longest prefix of at most maxBytes CP932 bytes; never cuts inside a character.
std::string cutCp932(std::string_view utf8, std::size_t maxBytes);

// Length in bytes of the UTF-8 character starting at s[i] (1 for a stray byte; 3 for an
// escape).
std::size_t utf8CharLength(std::string_view s, std::size_t i);

}  // namespace tovela::text
