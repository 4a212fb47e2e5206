// SPDX-License-Identifier: MIT
// How the character's messages fill the six lines of its dialog and size it.
#include <gtest/gtest.h>

#include "companion/CharacterText.h"
#include "platform/TextCodec.h"

namespace tovela {
namespace {

using Lines = std::array<std::string, 6>;

// One row of the layout table: a label used when printing the case, the message with dashes
// between pieces, the six lines expected, and the expected count of lines that sized the dialog.
struct LayoutCase {
  const char* what;
  std::string message;
  Lines lines;
  int counted;
};

// Lets gtest print a failing parameter by its label instead of dumping the struct's bytes.
void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.what; }

class LayoutTable : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutTable, LinesCountAndSize) {
  const LayoutCase& c = GetParam();
  // Each case lays out its message once; every check below reads the same result.
  const CharacterLayout l = LayOutCharacterText(c.message);
  EXPECT_EQ(l.lines, c.lines);
  EXPECT_EQ(l.countedLines, c.counted);
  // The height follows from the counted lines, not from the six slots. For example, the greeting's
  // 3 counted lines give 3 * 25 + 82 = 157, and the "empty" case's 0 gives 82.
  EXPECT_EQ(l.height, c.counted * 25 + 82);
  EXPECT_EQ(l.width, 240);
  // The button sits 63 above the bottom edge whatever the height: 157 - 63 = 94 for three counted
  // lines.
  EXPECT_EQ(l.buttonTop, l.height - 63);
  // Every line, including the empty ones, must fit 22 bytes when measured in CP932, where kanji
  // and kana take two bytes and half-width kana one.
  for (const auto& line : l.lines) EXPECT_LE(text::cp932Length(line), 22u) << line;
}

const std::string k22 = "あいうえおかきくけこさ";  // 11 double-byte characters: 22 bytes

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Messages, LayoutTable,
    ::testing::Values(
        LayoutCase{"greeting",
                   "こんにちは！-ぼくの名前はポンキチ。よろしく。",
                   {"こんにちは！", "ぼくの名前はポンキチ。", "よろしく。", "", "", ""},
                   3},
        LayoutCase{
            "full-width blank last line", "助けて！-　", {"助けて！", "　", "", "", "", ""}, 2},
        LayoutCase{"seven pieces show six",
                   "一-二-三-四-五-六-七",
                   {"一", "二", "三", "四", "五", "六"},
                   6},
        LayoutCase{"22 bytes then a dash leave the next line empty",
                   k22 + "-次",
                   {k22, "", "次", "", "", ""},
                   2},
        LayoutCase{"one-byte last piece counts", "ab-c", {"ab", "c", "", "", "", ""}, 2},
        LayoutCase{"a single byte counts nothing", "A", {"A", "", "", "", "", ""}, 0},
        LayoutCase{"empty", "", {"", "", "", "", "", ""}, 0},
        LayoutCase{"one-byte piece ended by a dash does not count",
                   "a-bc",
                   {"a", "bc", "", "", "", ""},
                   1},
        LayoutCase{"a trailing dash adds nothing", "ab-", {"ab", "", "", "", "", ""}, 1},
        LayoutCase{"long piece wraps at 22 bytes",
                   "なんやねむとなってきたわ。がつんとええ曲聞かせて～な。",
                   {"なんやねむとなってきた", "わ。がつんとええ曲聞か", "せて～な。", "", "", ""},
                   3},
        LayoutCase{"double-byte character at the 22-byte mark goes whole to the next line",
                   "a" + k22 + "-z",
                   {"aあいうえおかきくけこ", "さ", "z", "", "", ""},
                   3},
        LayoutCase{"half-width kana are one byte each",
                   repeat("ｱ", 23),
                   {repeat("ｱ", 22), "ｱ", "", "", "", ""},
                   2},
        LayoutCase{"six full lines",
                   "ひまやなぁ-・・・・・。-何かして遊ぼっかな？-よ～し！-　-やっぱやめとこ。",
                   {"ひまやなぁ", "・・・・・。", "何かして遊ぼっかな？", "よ～し！", "　",
                    "やっぱやめとこ。"},
                   6}),
    [](const ::testing::TestParamInfo<LayoutCase>& param) {
      // Names instances by index as Case0, Case1 and so on, since the labels hold spaces and
      // dashes that gtest does not accept in test names.
      return "Case" + std::to_string(param.index);
    });

// The message has no dash, so the lines come only from wrapping at 22 bytes. With 3 leading x's,
// the lines hold 3 + 9, then 11, then 10 of the 30 characters.
TEST(CharacterText, NoLineEverSplitsACharacter) {
  // Every shift of a double-byte run against the 22-byte mark.
  for (int lead = 0; lead < 4; ++lead) {
    // The lead of 0 to 3 one-byte characters shifts where the 22-byte mark falls inside the
    // double-byte run.
    std::string message(static_cast<std::size_t>(lead), 'x');
    for (int i = 0; i < 30; ++i) message += "漢";
    const CharacterLayout l = LayOutCharacterText(message);
    std::string joined;
    for (const auto& line : l.lines) {
      // A line cut through a character would leave partial UTF-8 bytes, so validity proves the cut
      // fell between characters.
      EXPECT_TRUE(text::isValidUtf8(line));
      joined += line;
    }
    // Joining the lines must give the whole message back, so a character moved to the next line is
    // neither lost nor doubled.
    EXPECT_EQ(joined, message) << lead;
  }
}

}  // namespace
}  // namespace tovela
