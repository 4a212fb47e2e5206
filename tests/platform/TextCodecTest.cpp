#include <gtest/gtest.h>

#include "platform/TextCodec.h"

using namespace tovela::text;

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
}

TEST(TextCodec, DecodeDetectsBomUtf8AndCp932) {
  EXPECT_EQ(decode("\xEF\xBB\xBFx\xC3\xA9"), "x\xC3\xA9");
  EXPECT_EQ(decode("caf\xC3\xA9"), "caf\xC3\xA9");
  EXPECT_EQ(decode("\x95\x5C\x8E\xA6"), "表示");
  EXPECT_EQ(decode("ascii"), "ascii");
  // A mark in front of bytes that are not UTF-8 does not make them UTF-8.
  EXPECT_TRUE(isValidUtf8(decode("\xEF\xBB\xBF\x95\x5C")));
}

TEST(TextCodec, EncodeFallsBackToUtf8WithBomOnlyWhenNeeded) {
  EXPECT_EQ(encode("表"), "\x95\x5C");
  EXPECT_EQ(encode("a😀"), "\xEF\xBB\xBF" "a😀");
  EXPECT_EQ(decode(encode("a😀表")), "a😀表");
}

TEST(TextCodec, SplitLinesAcceptsEveryLineEnd) {
  EXPECT_EQ(splitLines("a\r\nb\nc\rd"), (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(splitLines("a\r\n\r\n"), (std::vector<std::string>{"a", ""}));
  EXPECT_EQ(splitLines(""), std::vector<std::string>{});
  EXPECT_EQ(joinLines({"a", "b"}), "a\r\nb\r\n");
}

TEST(TextCodec, Cp932LengthAndCutNeverSplitACharacter) {
  EXPECT_EQ(cp932Length("abc"), 3u);
  EXPECT_EQ(cp932Length("表示"), 4u);
  EXPECT_EQ(cp932Length("ｶﾅ"), 2u);  // half-width katakana are single bytes
  EXPECT_EQ(cutCp932("a表示", 2), "a");
  EXPECT_EQ(cutCp932("a表示", 3), "a表");
  EXPECT_EQ(cutCp932("ab", 5), "ab");
}

TEST(TextCodec, InvalidInputNeverThrows) {
  EXPECT_FALSE(isValidUtf8("\xC0\x80"));  // overlong
  EXPECT_FALSE(isValidUtf8("\xED\xA0\x80"));  // surrogate
  EXPECT_NO_THROW(decode(std::string("\x81\xFF\x00\xFE", 4)));
}
