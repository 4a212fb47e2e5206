#include <gtest/gtest.h>

#include "platform/TextCodec.h"

using namespace tovela::text;

namespace {

// The escape of one raw byte (U+DC00 + b, 3 bytes).
std::string esc(unsigned char b) {
  const unsigned cp = 0xDC00u + b;
  return {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
          static_cast<char>(0x80 | (cp & 0x3F))};
}

}  // namespace

TEST(TextCodec, Cp932RoundTripKeepsTheOldPlatformsMapping) {
  // "～" and "①" are where CP932 differs from plain Shift_JIS.
  for (std::string s : {"表示", "～①ｶﾀｶﾅ", "C:\\音楽\\表.mid", "plain"}) {
    auto cp = toCp932(s);
    ASSERT_TRUE(cp) << s;
    EXPECT_EQ(fromCp932(*cp), s);
  }
  EXPECT_EQ(*toCp932("～"), "\x81\x60");
  EXPECT_EQ(*toCp932("表"), "\x95\x5C");  // second byte is a backslash
  EXPECT_FALSE(toCp932("😀 emoji"));
  EXPECT_FALSE(toCp932("한국어"));
  // Characters that CP932 would only take by turning them into another one ("〜" U+301C
  // comes back as "～" U+FF5E, "¥" as "\") do not fit: a path holding them must not change.
  EXPECT_FALSE(toCp932("a〜b"));
  EXPECT_FALSE(toCp932("¥"));
}

// Each row: the bytes of a real file, how the rule reads them, and what a write gives back.
TEST(TextCodec, ReadingRuleOnRealCases) {
  struct Case {
    const char* name;
    std::string bytes;
    Encoding encoding;
    std::string text;                        // the rule's reading
    std::optional<std::string> alternative;  // the UTF-8 reading of ambiguous text
    bool writtenBack;                        // encode gives the same bytes
  };
  const std::string bom = "\xEF\xBB\xBF";
  const Case cases[] = {
      {"half-width kana pair in CP932", "/m/\xC3\xBD.mid", Encoding::Cp932, "/m/ﾃｽ.mid", "/m/ý.mid",
       true},
      {"half-width kana title", "\xB6\xC0\xB6\xC5", Encoding::Cp932, "ｶﾀｶﾅ", std::nullopt, true},
      {"accented Latin written by hand in UTF-8", "/m/Beyonc\xC3\xA9.mp3", Encoding::Cp932,
       "/m/Beyoncﾃｩ.mp3", "/m/Beyoncé.mp3", true},
      {"Japanese UTF-8 without a BOM", "/m/曲.mid\r\nCafé\r\n", Encoding::Utf8,
       "/m/曲.mid\r\nCafé\r\n", std::nullopt, false},
      {"CP932 kanji", "/m/\x95\x5C\x8E\xA6.mid", Encoding::Cp932, "/m/表示.mid", std::nullopt,
       true},
      {"mixed kanji and half-width kana", "\x8B\xC8\xB6\xC5", Encoding::Cp932, "曲ｶﾅ", std::nullopt,
       true},
      {"UTF-8 with a BOM", bom + "ý😀", Encoding::Utf8Bom, "ý😀", std::nullopt, true},
      {"BOM followed by CP932 bytes", bom + "\x95\x5C.mid", Encoding::Utf8Bom, esc(0x95) + "\\.mid",
       std::nullopt, true},
      {"byte pair CP932 does not define", "/m/\x81\x7F.mid", Encoding::Cp932,
       "/m/" + esc(0x81) + "\x7F.mid", std::nullopt, true},
      {"lone lead byte at the end", "a\x81", Encoding::Cp932, "a" + esc(0x81), std::nullopt, true},
      {"bytes defined nowhere", "\x80\xA0\xFD\xFE\xFF", Encoding::Cp932,
       esc(0x80) + esc(0xA0) + esc(0xFD) + esc(0xFE) + esc(0xFF), std::nullopt, true},
      // NEC's "≒" (87 90) would come back as JIS's (81 E0): its bytes are kept instead.
      {"NEC duplicate", "\x87\x90", Encoding::Cp932, esc(0x87) + esc(0x90), std::nullopt, true},
      {"the bytes of an escape in a file", "\xED\xB2\x80", Encoding::Cp932,
       esc(0xED) + esc(0xB2) + esc(0x80), std::nullopt, true},
      {"ASCII", "a\r\nb", Encoding::Ascii, "a\r\nb", std::nullopt, true},
  };
  for (const Case& c : cases) {
    Reading r = decodeText(c.bytes);
    EXPECT_EQ(r.encoding, c.encoding) << c.name;
    EXPECT_EQ(r.text, c.text) << c.name;
    EXPECT_EQ(r.utf8Alternative, c.alternative) << c.name;
    EXPECT_TRUE(isValidUtf8(forDisplay(r.text))) << c.name;
    const std::string written = encode(r.text);
    if (c.writtenBack) {
      EXPECT_EQ(written, c.bytes) << c.name;
    }
    // Whatever form the writer chooses, the text reads back the same.
    EXPECT_EQ(decodeText(written).text, r.text) << c.name;
  }
}

TEST(TextCodec, DisplayFormIsValidUtf8) {
  EXPECT_EQ(forDisplay(esc(0x95) + "\\.mid"), "表.mid");
  EXPECT_EQ(forDisplay(esc(0x87) + esc(0x90)), "≒");
  EXPECT_EQ(forDisplay("a" + esc(0x81) + "\x7F"), "a\xEF\xBF\xBD\x7F");
  EXPECT_EQ(forDisplay("/m/\x83\x65\x83\x58.mid"), "/m/テス.mid");  // a raw Shift-JIS name
  EXPECT_EQ(forDisplay("\xFF"), "\xEF\xBF\xBD");
  EXPECT_EQ(decode("\xEF\xBB\xBFx\xC3\xA9"), "x\xC3\xA9");
  EXPECT_EQ(decode("\x95\x5C\x8E\xA6"), "表示");
  EXPECT_EQ(decode("caf\xC3\xA9"), "cafﾃｩ");  // ambiguous: CP932
  EXPECT_EQ(decode("ascii"), "ascii");
  // A mark in front of bytes that are not UTF-8 does not make them UTF-8.
  EXPECT_TRUE(isValidUtf8(decode("\xEF\xBB\xBF\x95\x5C")));
}

TEST(TextCodec, EncodeFallsBackToUtf8WithBomOnlyWhenNeeded) {
  EXPECT_EQ(encode("表"), "\x95\x5C");
  EXPECT_EQ(encode("a😀"),
            "\xEF\xBB\xBF"
            "a😀");
  EXPECT_EQ(decodeText(encode("a😀表")).text, "a😀表");
  // "縺ｱ" in CP932 is E3 81 B1, which the reader would take for the UTF-8 "ぱ".
  EXPECT_EQ(encode("縺ｱ"), "\xEF\xBB\xBF縺ｱ");
  // Raw bytes keep their bytes in the UTF-8 form too.
  EXPECT_EQ(encode("😀" + esc(0x81) + "\x7F"), "\xEF\xBB\xBF😀\x81\x7F");
}

// A file name read from a folder in raw Shift-JIS bytes is written as those bytes; read
// back from a CP932 cassette it is "テス.mid", whose CP932 form finds the file again.
TEST(TextCodec, RawShiftJisNamesKeepTheirBytes) {
  const std::string raw = "/m/\x83\x65\x83\x58.mid";
  EXPECT_FALSE(isValidUtf8(raw));
  EXPECT_TRUE(hasRawBytes(raw));
  EXPECT_EQ(encode(raw + "\r\n"), raw + "\r\n");
  EXPECT_EQ(decodeText(raw).text, "/m/テス.mid");
  EXPECT_EQ(*toCp932("/m/テス.mid"), raw);
  EXPECT_EQ(toDiskBytes(fromDiskBytes(raw)), raw);
  EXPECT_EQ(fromDiskBytes(raw), "/m/" + esc(0x83) + "e" + esc(0x83) + "X.mid");
  EXPECT_EQ(toDiskBytes("/m/" + esc(0x83) + "e"), "/m/\x83\x65");
  EXPECT_EQ(toDiskBytes("/m/曲.mid"), "/m/曲.mid");
  EXPECT_FALSE(hasRawBytes("/m/曲.mid"));
}

TEST(TextCodec, SplitLinesAcceptsEveryLineEnd) {
  EXPECT_EQ(splitLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(splitLines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
  // Two line ends never merge into one.
  EXPECT_EQ(splitLines("a\r\r\nb\n\rc"), (std::vector<std::string>{"a", "", "b", "", "c"}));
  EXPECT_EQ(splitLines(""), std::vector<std::string>{});
  EXPECT_EQ(joinLines({"a", "b"}), "a\r\nb\r\n");
}

TEST(TextCodec, Cp932LengthAndCutNeverSplitACharacter) {
  EXPECT_EQ(cp932Length("abc"), 3u);
  EXPECT_EQ(cp932Length("表示"), 4u);
  EXPECT_EQ(cp932Length("ｶﾅ"), 2u);             // half-width katakana are single bytes
  EXPECT_EQ(cp932Length("a" + esc(0x81)), 2u);  // a raw byte is one byte
  EXPECT_EQ(cutCp932("a表示", 2), "a");
  EXPECT_EQ(cutCp932("a表示", 3), "a表");
  EXPECT_EQ(cutCp932("ab", 5), "ab");
  EXPECT_EQ(cutCp932("a" + esc(0x81) + "b", 2), "a" + esc(0x81));
  EXPECT_EQ(utf8CharLength(esc(0x81), 0), 3u);
  EXPECT_EQ(utf8CharLength("\xC3"
                           "A",
                           0),
            1u);
}

TEST(TextCodec, InvalidInputNeverThrows) {
  EXPECT_FALSE(isValidUtf8("\xC0\x80"));      // overlong
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));  // surrogate
  EXPECT_NO_THROW(decode(std::string("\x81\xFF\x00\xFE", 4)));
  const std::string withNul("a\0\x95\x5C", 4);
  EXPECT_EQ(encode(decodeText(withNul).text), withNul);
}
