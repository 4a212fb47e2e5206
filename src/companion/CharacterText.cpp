// SPDX-License-Identifier: MIT
#include "companion/CharacterText.h"

#include <vector>

#include "platform/TextCodec.h"

namespace tovela {

CharacterLayout LayOutCharacterText(std::string_view message) {
  // The message's bytes as CP932 counts them, 1-based: which character each byte belongs
  // to, whether it is a "-", and whether it starts a double-byte character.
  struct Byte {
    std::size_t charStart = 0;  // offset of its character in the UTF-8 text
    std::size_t charLength = 0;
    bool first = false;  // the character's first byte
    bool dash = false;
    bool lead = false;  // first byte of a double-byte character
  };
  std::vector<Byte> bytes(1);  // index 0 unused
  for (std::size_t i = 0; i < message.size();) {
    const std::size_t len = text::utf8CharLength(message, i);
    const std::size_t width = text::cp932Length(message.substr(i, len));
    for (std::size_t k = 0; k < width; ++k)
      bytes.push_back({i, len, k == 0, len == 1 && message[i] == '-', k == 0 && width == 2});
    i += len;
  }
  const int total = static_cast<int>(bytes.size()) - 1;
  auto isDash = [&](int pos) { return pos >= 1 && pos <= total && bytes[pos].dash; };
  auto isLead = [&](int pos) { return pos >= 1 && pos <= total && bytes[pos].lead; };
  // The characters whose first byte lies in [from, from + count).
  auto piece = [&](int from, int count) {
    std::string out;
    for (int pos = from; pos < from + count && pos <= total; ++pos)
      if (pos >= 1 && bytes[pos].first)
        out.append(message.substr(bytes[pos].charStart, bytes[pos].charLength));
    return out;
  };

  CharacterLayout layout;
  int p = 0, s = 1, counted = 0;
  for (int j = 0; j < kCharacterLines; ++j) {
    int n = 0;
    bool stop = false;
    while (n < kCharacterLineBytes && !stop) {
      // A double-byte character that would straddle the mark goes whole to the next line.
      if (n == kCharacterLineBytes - 1 && isLead(p + 1)) break;
      ++p;
      if (isDash(p))
        stop = true;
      else
        ++n;  // a position past the end counts as an ordinary byte
      if (s + 1 > total) stop = true;
    }
    layout.lines[static_cast<std::size_t>(j)] = piece(j == 0 ? s : s + 1, n);
    if (n >= 2) ++counted;
    s = p;
  }
  layout.countedLines = counted;
  layout.height = counted * 25 + 82;
  layout.width = 240;
  layout.buttonTop = layout.height - 63;
  return layout;
}

}  // namespace tovela
