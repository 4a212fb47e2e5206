#pragma once
// Text helpers of the title readers. The cassette will own the shared TrimTrailingSpaces;
// titles keep a private copy with the same rule until then, so swapping it is one include.
#include <string>
#include <string_view>

namespace tovela::titles_detail {

// The text without trailing half-width spaces and full-width spaces (U+3000); a text of
// blanks gives the empty text.
std::string TrimTrailingSpaces(std::string_view text);

// Text bytes of a song file: UTF-8 when they are valid UTF-8 (a leading byte-order mark
// dropped), else CP932. Always returns valid UTF-8.
std::string DecodeText(std::string_view bytes);

}  // namespace tovela::titles_detail
