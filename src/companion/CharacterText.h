// SPDX-License-Identifier: MIT
#pragma once
// How a message of the character is laid out in its dialog: "-" starts a new line, a piece
// longer than 22 CP932 bytes goes on at the next line, six lines at most; the window's height
// follows the lines that count.
#include <array>
#include <string>
#include <string_view>

namespace tovela {

inline constexpr int kCharacterLines = 6;
inline constexpr int kCharacterLineBytes = 22;

// The greeting the dialog holds between appearances, and its reply.
inline constexpr const char* kCharacterGreeting = "こんにちは！-ぼくの名前はポンキチ。よろしく。";
inline constexpr const char* kCharacterGreetingReply = "こちらこそ";

struct CharacterLayout {
  std::array<std::string, kCharacterLines> lines;  // Text1 ... Text6
  int countedLines = 0;
  // The window's outer size (frame included) and the answer button's top.
  int width = 240;
  int height = 82;
  int buttonTop = 19;
  bool operator==(const CharacterLayout&) const = default;
};

// Lays a UTF-8 message out by its CP932 bytes. A line cut at the 22-byte mark never splits a
// double-byte character: the character starts the next line instead. A piece ended by "-"
// counts towards the height when it has at least two bytes, the last piece whatever its
// length (a one-byte message counts nothing).
CharacterLayout LayOutCharacterText(std::string_view message);

}  // namespace tovela
