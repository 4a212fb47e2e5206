#pragma once
// Trailing-blank trim used on titles. The cassette will own the shared helper; titles keep
// a private copy with the same rule until then, so swapping it is one include.
#include <string>
#include <string_view>

namespace tovela::titles_detail {

// The text without trailing half-width spaces and full-width spaces (U+3000); a text of
// blanks gives the empty text.
std::string TrimTrailingSpaces(std::string_view text);

}  // namespace tovela::titles_detail
