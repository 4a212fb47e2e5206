#include "platform/TextCodec.h"

#include <iconv.h>

#include <cerrno>

namespace tovela::text {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// One iconv conversion of a whole buffer. stopOnInvalid: give up at the first character
// the target cannot take; otherwise put U+FFFD (or '?') in place of bad input bytes.
std::optional<std::string> convert(const char* to, const char* from, std::string_view in,
                                   bool stopOnInvalid) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  out.resize(in.size() * 2 + 16);
  char* inPtr = const_cast<char*>(in.data());
  std::size_t inLeft = in.size();
  std::size_t outPos = 0;
  while (true) {
    char* outPtr = out.data() + outPos;
    std::size_t outLeft = out.size() - outPos;
    std::size_t r = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    outPos = static_cast<std::size_t>(outPtr - out.data());
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      out.resize(out.size() * 2);
      continue;
    }
    if (stopOnInvalid) {
      iconv_close(cd);
      return std::nullopt;
    }
    // EILSEQ or EINVAL on input: replace one byte and go on.
    const std::string_view repl = "\xEF\xBF\xBD";
    if (out.size() - outPos < repl.size()) out.resize(out.size() * 2 + repl.size());
    out.replace(outPos, repl.size(), repl);
    outPos += repl.size();
    ++inPtr;
    --inLeft;
    if (inLeft == 0) break;
  }
  iconv_close(cd);
  out.resize(outPos);
  return out;
}

}  // namespace

bool isAscii(std::string_view bytes) {
  for (unsigned char c : bytes)
    if (c >= 0x80) return false;
  return true;
}

bool isValidUtf8(std::string_view s) {
  std::size_t i = 0, n = s.size();
  while (i < n) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    unsigned int cp;
    if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > n) return false;
    for (std::size_t k = 1; k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

std::optional<std::string> toCp932(std::string_view utf8) {
  if (isAscii(utf8)) return std::string(utf8);
  return convert("CP932", "UTF-8", utf8, true);
}

std::string fromCp932(std::string_view cp932) {
  if (isAscii(cp932)) return std::string(cp932);
  auto r = convert("UTF-8", "CP932", cp932, false);
  return r ? *r : std::string();
}

std::string decode(std::string_view bytes) {
  if (bytes.substr(0, kBom.size()) == kBom) {
    // A mark followed by bytes that are not UTF-8 is not to be trusted.
    auto rest = bytes.substr(kBom.size());
    return isValidUtf8(rest) ? std::string(rest) : fromCp932(bytes);
  }
  if (isAscii(bytes)) return std::string(bytes);
  if (isValidUtf8(bytes)) return std::string(bytes);
  return fromCp932(bytes);
}

std::string encode(std::string_view utf8) {
  if (auto cp = toCp932(utf8)) return *cp;
  std::string out(kBom);
  out.append(utf8);
  return out;
}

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

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0, i = 0, n = text.size();
  while (i < n) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.emplace_back(text.substr(start, i - start));
      if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < n) lines.emplace_back(text.substr(start));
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

std::size_t utf8CharLength(std::string_view s, std::size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t len = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
  if (i + len > s.size()) return 1;
  return len;
}

namespace {
// CP932 width of one UTF-8 character: ASCII and half-width katakana take one byte.
std::size_t cp932Width(std::string_view ch) {
  if (ch.size() == 1) return 1;
  if (ch.size() == 3) {
    unsigned int cp = ((ch[0] & 0x0F) << 12) | ((ch[1] & 0x3F) << 6) | (ch[2] & 0x3F);
    if (cp >= 0xFF61 && cp <= 0xFF9F) return 1;
  }
  return 2;
}
}  // namespace

std::size_t cp932Length(std::string_view utf8) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t len = utf8CharLength(utf8, i);
    total += cp932Width(utf8.substr(i, len));
    i += len;
  }
  return total;
}

std::string cutCp932(std::string_view utf8, std::size_t maxBytes) {
  std::size_t total = 0, i = 0;
  while (i < utf8.size()) {
    std::size_t len = utf8CharLength(utf8, i);
    std::size_t w = cp932Width(utf8.substr(i, len));
    if (total + w > maxBytes) break;
    total += w;
    i += len;
  }
  return std::string(utf8.substr(0, i));
}

}  // namespace tovela::text
