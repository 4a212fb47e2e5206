// SPDX-License-Identifier: MIT
#include "platform/TextCodec.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace tovela::text {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

bool isLead(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool isHalfWidthKana(unsigned char b) { return b >= 0xA1 && b <= 0xDF; }

// Eight bytes at a time: file texts are mostly ASCII.
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

std::uint64_t load8(const char* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// Where the first byte above 0x7F of s is at or after i (s.size() when none).
std::size_t skipAscii(std::string_view s, std::size_t i) {
  const std::size_t n = s.size();
  while (i + 8 <= n && (load8(s.data() + i) & kHighBits) == 0) i += 8;
  while (i < n && static_cast<unsigned char>(s[i]) < 0x80) ++i;
  return i;
}

// CP932 as the system's iconv defines it, in two tables built once. A double-byte code that
// iconv decodes but encodes back differently (the NEC and IBM duplicates, such as 87 90 for
// "≒", which comes back as 81 E0) is marked lenient: it is shown as its character but kept
// as raw bytes, so a name holding it still matches its file after a write.
class Cp932Tables {
 public:
  static const Cp932Tables& get() {
    static const Cp932Tables tables;
    return tables;
  }
  // The character of a double-byte code, 0 when undefined; kLenient set when the code does
  // not come back from its character.
  static constexpr std::uint32_t kLenient = 0x80000000u;
  std::uint32_t pair(unsigned char lead, unsigned char trail) const {
    return pairs_[(lead - 0x81) * 256 + trail];
  }
  // The CP932 code of a BMP character (one byte below 0x100), 0 when it has none.
  std::uint16_t code(std::uint32_t cp) const { return cp < 0x10000 ? codes_[cp] : 0; }

 private:
  Cp932Tables() : pairs_(new std::uint32_t[124 * 256]()), codes_(new std::uint16_t[0x10000]()) {
    for (std::uint32_t c = 1; c < 0x80; ++c) codes_[c] = static_cast<std::uint16_t>(c);
    for (std::uint32_t b = 0xA1; b <= 0xDF; ++b)
      codes_[0xFF61 + (b - 0xA1)] = static_cast<std::uint16_t>(b);
    iconv_t dec = iconv_open("UTF-32LE", "CP932");
    iconv_t enc = iconv_open("CP932", "UTF-32LE");
    if (dec == reinterpret_cast<iconv_t>(-1) || enc == reinterpret_cast<iconv_t>(-1)) {
      if (dec != reinterpret_cast<iconv_t>(-1)) iconv_close(dec);
      if (enc != reinterpret_cast<iconv_t>(-1)) iconv_close(enc);
      return;
    }
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
      if (!isLead(static_cast<unsigned char>(lead))) continue;
      for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
        if (trail == 0x7F) continue;
        char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
        unsigned char wide[4] = {};
        if (!run(dec, in, 2, reinterpret_cast<char*>(wide), 4)) continue;
        const std::uint32_t cp = std::uint32_t{wide[0]} | std::uint32_t{wide[1]} << 8 |
                                 std::uint32_t{wide[2]} << 16 | std::uint32_t{wide[3]} << 24;
        if (cp == 0 || cp >= 0x10000 || (cp >= 0xD800 && cp <= 0xDFFF)) continue;
        char back[2] = {};
        const bool roundTrip = run(enc, reinterpret_cast<char*>(wide), 4, back, 2) &&
                               static_cast<unsigned char>(back[0]) == lead &&
                               static_cast<unsigned char>(back[1]) == trail;
        pairs_[(lead - 0x81) * 256 + trail] = cp | (roundTrip ? 0 : kLenient);
        if (roundTrip) codes_[cp] = static_cast<std::uint16_t>(lead << 8 | trail);
      }
    }
    iconv_close(dec);
    iconv_close(enc);
  }

  // One conversion of exactly inLen bytes into exactly outLen bytes.
  static bool run(iconv_t cd, char* in, std::size_t inLen, char* out, std::size_t outLen) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    std::size_t inLeft = inLen, outLeft = outLen;
    if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1)) return false;
    return inLeft == 0 && outLeft == 0;
  }

  std::unique_ptr<std::uint32_t[]> pairs_;
  std::unique_ptr<std::uint16_t[]> codes_;
};

// Writes the UTF-8 form of cp at p; returns the end.
char* putUtf8(char* p, std::uint32_t cp) {
  if (cp < 0x80) {
    *p++ = static_cast<char>(cp);
  } else if (cp < 0x800) {
    *p++ = static_cast<char>(0xC0 | (cp >> 6));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *p++ = static_cast<char>(0xE0 | (cp >> 12));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *p++ = static_cast<char>(0xF0 | (cp >> 18));
    *p++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *p++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *p++ = static_cast<char>(0x80 | (cp & 0x3F));
  }
  return p;
}

void appendUtf8(std::string& out, std::uint32_t cp) {
  char buf[4];
  out.append(buf, static_cast<std::size_t>(putUtf8(buf, cp) - buf));
}

// U+DC00 + b in three bytes.
void appendEscape(std::string& out, unsigned char b) { appendUtf8(out, 0xDC00u + b); }

// Length of the well-formed UTF-8 character at s[i] (no overlong form, no surrogate, nothing
// past U+10FFFF), 0 when there is none; cp receives its value.
std::size_t validUtf8At(std::string_view s, std::size_t i, std::uint32_t& cp) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t len;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (t & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
      (cp >= 0xD800 && cp <= 0xDFFF))
    return 0;
  return len;
}

// One unit of a program string: a character, or a raw byte (an escape, or a byte that is
// not part of well-formed UTF-8).
struct Unit {
  bool raw = false;
  std::uint32_t cp = 0;  // the character, or the raw byte
  std::size_t len = 1;   // bytes taken in the string
};

Unit unitAt(std::string_view s, std::size_t i) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c == 0xED && i + 2 < s.size()) {
    const auto b1 = static_cast<unsigned char>(s[i + 1]);
    const auto b2 = static_cast<unsigned char>(s[i + 2]);
    if ((b1 == 0xB2 || b1 == 0xB3) && (b2 & 0xC0) == 0x80)
      return {true, ((b1 & 0x01u) << 6 | (b2 & 0x3Fu)) + 0x80u, 3};
  }
  std::uint32_t cp = 0;
  std::size_t len = validUtf8At(s, i, cp);
  if (len == 0) return {true, c, 1};
  return {false, cp, len};
}

std::string decodeUtf8Lossless(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t run = 0;  // start of the well-formed bytes not yet copied
  for (std::size_t i = 0; i < bytes.size();) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    std::uint32_t cp = 0;
    std::size_t len = validUtf8At(bytes, i, cp);
    if (len == 0) {
      out.append(bytes.substr(run, i - run));
      appendEscape(out, static_cast<unsigned char>(bytes[i]));
      run = ++i;
    } else {
      i += len;
    }
  }
  out.append(bytes.substr(run));
  return out;
}

std::string decodeCp932Lossless(std::string_view bytes) {
  const Cp932Tables& t = Cp932Tables::get();
  // No byte grows to more than three.
  std::string out(bytes.size() * 3, '\0');
  char* p = out.data();
  const std::size_t n = bytes.size();
  for (std::size_t i = 0; i < n;) {
    const auto b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) {
      const std::size_t ascii = skipAscii(bytes, i);
      std::memcpy(p, bytes.data() + i, ascii - i);
      p += ascii - i;
      i = ascii;
    } else if (isHalfWidthKana(b)) {
      p = putUtf8(p, 0xFF61u + (b - 0xA1u));
      ++i;
    } else if (isLead(b) && i + 1 < n) {
      const auto trail = static_cast<unsigned char>(bytes[i + 1]);
      const std::uint32_t cp = t.pair(b, trail);
      if (cp == 0) {
        // Not a character: the lead byte stands alone, the next byte is read afresh.
        p = putUtf8(p, 0xDC00u + b);
        ++i;
      } else if (cp & Cp932Tables::kLenient) {
        // A character whose bytes would not come back: keep the bytes.
        p = putUtf8(p, 0xDC00u + b);
        p = trail >= 0x80 ? putUtf8(p, 0xDC00u + trail) : putUtf8(p, trail);
        i += 2;
      } else {
        p = putUtf8(p, cp);
        i += 2;
      }
    } else {
      p = putUtf8(p, 0xDC00u + b);
      ++i;
    }
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
  return out;
}

// The units of a string with every raw byte in escape form.
std::string normalized(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    Unit u = unitAt(s, i);
    if (u.raw)
      appendEscape(out, static_cast<unsigned char>(u.cp));
    else
      out.append(s.substr(i, u.len));
    i += u.len;
  }
  return out;
}

bool hasNoHighByte(std::string_view s) { return skipAscii(s, 0) == s.size(); }

// Appends the CP932 form of s at p (escapes and stray bytes as their raw byte) and advances
// p; false when a character has no CP932 form. sawEscape is set by an escape in s. Never
// writes more bytes than s has.
bool putCp932(std::string_view s, char*& p, bool& sawEscape) {
  const std::size_t n = s.size();
  const Cp932Tables* t = nullptr;  // built on the first character above ASCII
  char* out = p;
  for (std::size_t i = 0; i < n;) {
    const std::size_t ascii = skipAscii(s, i);
    if (ascii > i) {
      std::memcpy(out, s.data() + i, ascii - i);
      out += ascii - i;
      i = ascii;
      if (i == n) break;
    }
    const auto c = static_cast<unsigned char>(s[i]);
    std::uint32_t cp = 0;
    std::size_t len = 0;
    // Three-byte characters (kana, kanji, full-width forms) without a detour; surrogates,
    // escapes among them, and everything else go through unitAt.
    if (c >= 0xE0 && c <= 0xEF && i + 2 < n) {
      const auto b1 = static_cast<unsigned char>(s[i + 1]);
      const auto b2 = static_cast<unsigned char>(s[i + 2]);
      cp = (c & 0x0Fu) << 12 | (b1 & 0x3Fu) << 6 | (b2 & 0x3Fu);
      if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80 && cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF))
        len = 3;
    }
    if (len == 0) {
      const Unit u = unitAt(s, i);
      if (u.raw) {
        if (u.len == 3) sawEscape = true;
        *out++ = static_cast<char>(u.cp);
        i += u.len;
        continue;
      }
      cp = u.cp;
      len = u.len;
    }
    i += len;
    if (!t) t = &Cp932Tables::get();
    const std::uint16_t code = t->code(cp);
    if (code == 0) return false;
    if (code >= 0x100) *out++ = static_cast<char>(code >> 8);
    *out++ = static_cast<char>(code & 0xFF);
  }
  p = out;
  return true;
}

// Appends the on-disk bytes of s (escapes as their raw byte).
void appendDiskBytes(std::string& out, std::string_view s) {
  if (s.find('\xED') == std::string_view::npos) {
    out.append(s);
    return;
  }
  for (std::size_t i = 0; i < s.size();) {
    Unit u = unitAt(s, i);
    if (u.raw)
      out += static_cast<char>(u.cp);
    else
      out.append(s.substr(i, u.len));
    i += u.len;
  }
}

// The file form of pieces of text, each followed by `end`: encode(pieces joined with end),
// built in one pass without the joined text. Units never span two pieces (a line end is no
// part of any character), so each piece converts on its own.
template <typename Pieces>
std::string encodePieces(const Pieces& pieces, std::string_view end) {
  std::size_t total = 0;
  for (const auto& piece : pieces) total += std::string_view(piece).size() + end.size();
  std::string out(total, '\0');
  char* p = out.data();
  bool fits = true, sawEscape = false;
  for (const auto& piece : pieces) {
    if (!putCp932(piece, p, sawEscape)) {
      fits = false;
      break;
    }
    // An empty end may have no data at all, which memcpy must not be given.
    if (!end.empty()) std::memcpy(p, end.data(), end.size());
    p += end.size();
  }
  if (fits) {
    out.resize(static_cast<std::size_t>(p - out.data()));
    // CP932 bytes that the reader would take for UTF-8 (a kanji whose bytes happen to form
    // a 3-byte sequence) go out as UTF-8 instead. So does a text whose escapes would join
    // their neighbours into other characters (bytes kept after a BOM): it keeps its BOM.
    // Stray bytes handed in from outside (a raw Shift-JIS name) may join: that is what they
    // are, and their bytes stay the same.
    const Encoding e = detect(out).encoding;
    if (e == Encoding::Ascii || e == Encoding::Cp932) {
      if (!sawEscape) return out;
      std::string text;
      text.reserve(total);
      for (const auto& piece : pieces) {
        text.append(std::string_view(piece));
        text.append(end);
      }
      if (decodeCp932Lossless(out) == normalized(text)) return out;
    }
  }
  out.clear();
  out.reserve(kBom.size() + total);
  out.append(kBom);
  for (const auto& piece : pieces) {
    appendDiskBytes(out, piece);
    out.append(end);
  }
  return out;
}

}  // namespace

bool isAscii(std::string_view bytes) { return hasNoHighByte(bytes); }

bool isValidUtf8(std::string_view s) {
  std::uint32_t cp = 0;
  for (std::size_t i = 0; i < s.size();) {
    std::size_t len = validUtf8At(s, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

Detection detect(std::string_view bytes) {
  if (bytes.substr(0, kBom.size()) == kBom) return {Encoding::Utf8Bom, false};
  bool high = false, longSequence = false;
  std::uint32_t cp = 0;
  for (std::size_t i = skipAscii(bytes, 0); i < bytes.size(); i = skipAscii(bytes, i)) {
    high = true;
    std::size_t len = validUtf8At(bytes, i, cp);
    if (len == 0) return {Encoding::Cp932, false};
    if (len > 2) longSequence = true;
    i += len;
  }
  if (!high) return {Encoding::Ascii, false};
  if (longSequence) return {Encoding::Utf8, false};
  return {Encoding::Cp932, true};
}

std::string decodeAs(std::string_view bytes, Encoding encoding) {
  switch (encoding) {
    case Encoding::Ascii:
      if (hasNoHighByte(bytes)) return std::string(bytes);
      return decodeCp932Lossless(bytes);
    case Encoding::Cp932:
      return decodeCp932Lossless(bytes);
    case Encoding::Utf8:
    case Encoding::Utf8Bom:
      return decodeUtf8Lossless(bytes);
  }
  return std::string(bytes);
}

namespace {

// The reading of bytes by detection d; owned, when given, holds the same bytes and may be
// taken over where the text is the bytes themselves.
Reading readingOf(std::string_view bytes, const Detection& d, std::string* owned) {
  Reading r;
  r.encoding = d.encoding;
  switch (d.encoding) {
    case Encoding::Ascii:
    case Encoding::Utf8:  // well-formed throughout
      r.text = owned ? std::move(*owned) : std::string(bytes);
      break;
    case Encoding::Utf8Bom:
      r.text = decodeUtf8Lossless(bytes.substr(kBom.size()));
      break;
    case Encoding::Cp932:
      r.text = decodeCp932Lossless(bytes);
      if (d.ambiguous) r.utf8Alternative = owned ? std::move(*owned) : std::string(bytes);
      break;
  }
  return r;
}

}  // namespace

Reading decodeText(std::string_view bytes) { return readingOf(bytes, detect(bytes), nullptr); }

Reading decodeText(std::string&& bytes) {
  const Detection d = detect(bytes);
  return readingOf(bytes, d, &bytes);
}

std::optional<std::string> toCp932(std::string_view text) {
  // Every unit takes at least as many bytes in the text as in CP932.
  std::string out(text.size(), '\0');
  char* p = out.data();
  bool sawEscape = false;
  if (!putCp932(text, p, sawEscape)) return std::nullopt;
  out.resize(static_cast<std::size_t>(p - out.data()));
  return out;
}

std::string encode(std::string_view text) {
  return encodePieces(std::array<std::string_view, 1>{text}, {});
}

std::string encodeLines(const std::vector<std::string>& lines) {
  return encodePieces(lines, "\r\n");
}

std::string encodeLines(const std::vector<std::string_view>& lines) {
  return encodePieces(lines, "\r\n");
}

std::string toDiskBytes(std::string_view text) {
  // Escapes all begin with ED; without one the bytes are already what the disk holds.
  std::string out;
  if (text.find('\xED') != std::string_view::npos) out.reserve(text.size());
  appendDiskBytes(out, text);
  return out;
}

std::string fromDiskBytes(std::string_view raw) {
  if (hasNoHighByte(raw)) return std::string(raw);
  return decodeUtf8Lossless(raw);
}

bool hasRawBytes(std::string_view text) {
  if (hasNoHighByte(text)) return false;
  for (std::size_t i = 0; i < text.size();) {
    Unit u = unitAt(text, i);
    if (u.raw) return true;
    i += u.len;
  }
  return false;
}

std::string forDisplay(std::string_view text) {
  if (hasNoHighByte(text)) return std::string(text);
  const Cp932Tables& t = Cp932Tables::get();
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    Unit u = unitAt(text, i);
    if (!u.raw) {
      out.append(text.substr(i, u.len));
      i += u.len;
      continue;
    }
    const auto b = static_cast<unsigned char>(u.cp);
    i += u.len;
    if (isHalfWidthKana(b)) {
      appendUtf8(out, 0xFF61u + (b - 0xA1u));
      continue;
    }
    if (isLead(b) && i < text.size()) {
      // The trail byte is either raw too or a plain ASCII character.
      Unit next = unitAt(text, i);
      if (next.cp < 0x100 && (next.raw || next.cp < 0x80)) {
        std::uint32_t cp = t.pair(b, static_cast<unsigned char>(next.cp)) & ~Cp932Tables::kLenient;
        if (cp != 0) {
          appendUtf8(out, cp);
          i += next.len;
          continue;
        }
      }
    }
    out.append(kReplacement);
  }
  return out;
}

std::string fromCp932(std::string_view cp932) {
  if (hasNoHighByte(cp932)) return std::string(cp932);
  const Cp932Tables& t = Cp932Tables::get();
  std::string out;
  out.reserve(cp932.size() + cp932.size() / 2);
  for (std::size_t i = 0; i < cp932.size();) {
    const auto b = static_cast<unsigned char>(cp932[i]);
    if (b < 0x80) {
      out += static_cast<char>(b);
      ++i;
    } else if (isHalfWidthKana(b)) {
      appendUtf8(out, 0xFF61u + (b - 0xA1u));
      ++i;
    } else if (std::uint32_t cp = isLead(b) && i + 1 < cp932.size()
                                      ? t.pair(b, static_cast<unsigned char>(cp932[i + 1]))
                                      : 0;
               cp != 0) {
      appendUtf8(out, cp & ~Cp932Tables::kLenient);
      i += 2;
    } else {
      out.append(kReplacement);
      ++i;
    }
  }
  return out;
}

std::string decode(std::string_view bytes) { return forDisplay(decodeText(bytes).text); }

std::string trimTrailingBlanks(std::string_view text) {
  constexpr std::string_view kFullWidthSpace = "\xE3\x80\x80";  // "　"
  while (!text.empty()) {
    if (text.back() == ' ') {
      text.remove_suffix(1);
    } else if (text.size() >= 3 && text.substr(text.size() - 3) == kFullWidthSpace) {
      text.remove_suffix(3);
    } else {
      break;
    }
  }
  return std::string(text);
}

namespace {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;

// The high bit of each byte of w that equals b, and no other bit.
std::uint64_t bytesEqual(std::uint64_t w, unsigned char b) {
  const std::uint64_t x = w ^ (kOnes * b);
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  return ~(((x & kLow7) + kLow7) | x) & kHighBits;
}

std::uint64_t lineEndsIn(std::uint64_t w) { return bytesEqual(w, '\r') | bytesEqual(w, '\n'); }

// Where the first CR or LF of s is at or after i (s.size() when none).
std::size_t findLineEnd(std::string_view s, std::size_t i) {
  const std::size_t n = s.size();
  for (; i + 8 <= n; i += 8) {
    if (const std::uint64_t m = lineEndsIn(load8(s.data() + i)))
      return i + static_cast<std::size_t>(__builtin_ctzll(m) / 8);  // little-endian
  }
  while (i < n && s[i] != '\r' && s[i] != '\n') ++i;
  return i;
}

}  // namespace

std::size_t countLineEnds(std::string_view text) {
  std::size_t count = 0, i = 0;
  const std::size_t n = text.size();
  for (; i + 8 <= n; i += 8)
    count += static_cast<std::size_t>(((lineEndsIn(load8(text.data() + i)) >> 7) * kOnes) >> 56);
  for (; i < n; ++i) count += text[i] == '\r' || text[i] == '\n';
  return count;
}

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  const std::size_t n = text.size();
  std::size_t start = 0;
  while (start < n) {
    const std::size_t end = findLineEnd(text, start);
    lines.emplace_back(text.substr(start, end - start));
    if (end == n) break;
    start = end + 1;
    if (text[end] == '\r' && start < n && text[start] == '\n') ++start;
  }
  return lines;
}

std::string joinLines(const std::vector<std::string>& lines) {
  std::size_t total = 0;
  for (const auto& l : lines) total += l.size() + 2;
  std::string out;
  out.reserve(total);
  for (const auto& l : lines) {
    out += l;
    out += "\r\n";
  }
  return out;
}

std::size_t utf8CharLength(std::string_view s, std::size_t i) { return unitAt(s, i).len; }

namespace {
// CP932 width of one unit: ASCII, half-width katakana and raw bytes take one byte.
std::size_t cp932Width(const Unit& u) {
  if (u.raw || u.cp < 0x80) return 1;
  if (u.cp >= 0xFF61 && u.cp <= 0xFF9F) return 1;
  return 2;
}
}  // namespace

std::size_t cp932Length(std::string_view utf8) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    Unit u = unitAt(utf8, i);
    total += cp932Width(u);
    i += u.len;
  }
  return total;
}

std::string cutCp932(std::string_view utf8, std::size_t maxBytes) {
  std::size_t total = 0, i = 0;
  while (i < utf8.size()) {
    Unit u = unitAt(utf8, i);
    std::size_t w = cp932Width(u);
    if (total + w > maxBytes) break;
    total += w;
    i += u.len;
  }
  return std::string(utf8.substr(0, i));
}

}  // namespace tovela::text
