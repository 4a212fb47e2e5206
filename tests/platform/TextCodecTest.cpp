// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>

#include "platform/TextCodec.h"

using namespace tovela::text;

namespace {

// The escape of one raw byte (U+DC00 + b, 3 bytes).
std::string esc(unsigned char b) {
  const unsigned cp = 0xDC00u + b;
  return {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
          static_cast<char>(0x80 | (cp & 0x3F))};
}

std::string utf8Of(std::uint32_t cp) {
  std::string s;
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
  return s;
}

// The system's CP932 conversion of whole inputs, one fresh state per call.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  std::optional<std::string> operator()(std::string in) const {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    char out[16];
    char* inp = in.data();
    char* outp = out;
    std::size_t inLeft = in.size(), outLeft = sizeof out;
    if (iconv(cd_, &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
      return std::nullopt;
    return std::string(out, sizeof out - outLeft);
  }

 private:
  iconv_t cd_;
};

}  // namespace

// The table-driven encoder against the system's iconv over the whole BMP: a character has a
// CP932 form exactly when iconv gives it one that iconv reads back as the same character
// (so "¥", which iconv turns into "\\", has none), and the bytes are iconv's. Once one by
// one, once as a single long text between ASCII runs, as file lines hold them.
TEST(TextCodec, Cp932EncoderAgreesWithIconvOnEveryBmpCharacter) {
  const Iconv enc("CP932", "UTF-8"), dec("UTF-8", "CP932");
  ASSERT_TRUE(enc.ok() && dec.ok());
  std::string text, expected;
  std::size_t mapped = 0;
  for (std::uint32_t cp = 1; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;  // no characters (U+DCxx are escapes)
    const std::string ch = utf8Of(cp);
    std::optional<std::string> want = enc(ch);
    if (want && dec(*want) != ch) want.reset();
    ASSERT_EQ(toCp932(ch), want) << std::hex << "U+" << cp;
    if (!want) continue;
    ++mapped;
    const std::string ascii(cp % 11, static_cast<char>('a' + cp % 26));
    text += ascii + ch;
    expected += ascii + *want;
  }
  EXPECT_GT(mapped, 7000u);  // the double-byte set really was compared
  EXPECT_EQ(toCp932(text), expected);
  EXPECT_EQ(encode(text), expected);
  EXPECT_FALSE(toCp932(utf8Of(0x1F600)));
  EXPECT_FALSE(toCp932(text + utf8Of(0x20B9F)));  // 𠮟, outside the BMP: no CP932 form
}

// Writing lines in one pass gives the bytes of joining them first, in every form the writer
// chooses.
TEST(TextCodec, EncodeLinesIsEncodeOfTheJoinedLines) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"", ""},
      {"/m/a.mid", "12", "---", "Track"},
      {"/m/表示.mid", "曲名　1", "ｶﾀｶﾅ"},
      {"/m/曲.mid", "a😀"},                             // a character outside CP932
      {"縺ｱ", "x"},                                    // CP932 bytes that read as UTF-8
      {"/m/\x83\x65\x83\x58.mid", "テス"},             // raw Shift-JIS bytes
      {"/m/" + esc(0x81) + "\x7F.mid", "表"},          // an escape that stays apart
      {esc(0xE3) + esc(0x81), esc(0xB1) + "表", "x"},  // escapes that would join
      {"\xE3\x81", "\xED\xB2"},                        // stray bytes before line ends
  };
  for (const auto& lines : cases) {
    const std::string want = encode(joinLines(lines));
    EXPECT_EQ(encodeLines(lines), want) << joinLines(lines);
    const std::vector<std::string_view> views(lines.begin(), lines.end());
    EXPECT_EQ(encodeLines(views), want) << joinLines(lines);
  }
}

TEST(TextCodec, Cp932RoundTripKeepsMicrosoftsMapping) {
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
  // Line ends found a word at a time: at every place within and across eight-byte words.
  for (std::size_t at = 0; at < 20; ++at) {
    for (const std::string end : {"\r", "\n", "\r\n"}) {
      const std::string head(at, 'x'), tail(19 - at, 'y');
      const std::string text = head + end + tail + end;
      EXPECT_EQ(splitLines(text), (std::vector<std::string>{head, tail}));
      EXPECT_EQ(countLineEnds(text), 2 * end.size());
    }
  }
  EXPECT_EQ(countLineEnds(std::string("\x8D\x0A\x8A\x0D\x00", 5)), 2u);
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
