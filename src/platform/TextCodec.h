#pragma once
// Text inside the program is UTF-8. Files are CP932 when every character fits, otherwise
// UTF-8 with a byte-order mark, so no path or title is ever lost.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovela::text {

bool isValidUtf8(std::string_view bytes);
bool isAscii(std::string_view bytes);

// CP932 bytes of a UTF-8 text; nullopt when some character has no CP932 form.
std::optional<std::string> toCp932(std::string_view utf8);
// UTF-8 of CP932 bytes; a byte sequence CP932 does not define becomes U+FFFD.
std::string fromCp932(std::string_view cp932);

// Bytes of unknown origin: a BOM means UTF-8; valid UTF-8 holding a non-ASCII sequence is
// UTF-8; anything else is CP932. Always returns valid UTF-8.
std::string decode(std::string_view bytes);
// The file form of a text: CP932 when it fits, else BOM + UTF-8.
std::string encode(std::string_view utf8);

// The text without trailing half-width spaces and full-width spaces (U+3000).
std::string trimTrailingBlanks(std::string_view utf8);

// Lines of a text ending in LF, CR or CR LF; a last line without an ending counts.
std::vector<std::string> splitLines(std::string_view text);
// Lines joined, each ended by CR LF.
std::string joinLines(const std::vector<std::string>& lines);

// How many bytes the text takes in CP932 (a character outside CP932 counts as two).
std::size_t cp932Length(std::string_view utf8);
// The longest prefix of at most maxBytes CP932 bytes; never cuts inside a character.
std::string cutCp932(std::string_view utf8, std::size_t maxBytes);

// Length in bytes of the UTF-8 character starting at s[i] (1 for a stray byte).
std::size_t utf8CharLength(std::string_view s, std::size_t i);

}  // namespace tovela::text
