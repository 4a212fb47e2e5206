// SPDX-License-Identifier: MIT
#pragma once
// The order a Japanese user expects of names: hiragana and katakana interleaved, half-width
// and full-width forms equal, letter case ignored (ICU's Japanese collation, compared up to
// its second strength: base letters, then voicing marks and accents).
#include <string>
#include <string_view>

namespace tovela {

// A key that compares, as a byte string, in that order; equal keys for names the order does
// not tell apart (a stable sort then keeps their order).
std::string CollationKey(std::string_view utf8);

}  // namespace tovela
