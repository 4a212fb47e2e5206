#include "converter/TextFile.h"

#include <fcntl.h>
#include <iconv.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

namespace hensuke {
namespace {

std::optional<std::string> iconvAll(const char* to, const char* from, std::string_view in) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out;
  out.resize(in.size() * 4 + 16);
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char* dst = out.data();
  std::size_t dstLeft = out.size();
  bool ok = true;
  while (srcLeft > 0) {
    if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) {
        std::size_t used = out.size() - dstLeft;
        out.resize(out.size() * 2);
        dst = out.data() + used;
        dstLeft = out.size() - used;
        continue;
      }
      ok = false;
      break;
    }
  }
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(out.size() - dstLeft);
  return out;
}

bool isValidUtf8(std::string_view s, bool& hasNonAscii) {
  hasNonAscii = false;
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) {
      ++i;
      continue;
    }
    hasNonAscii = true;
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
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      auto t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (t & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += len;
  }
  return true;
}

}  // namespace

std::optional<std::string> cp932ToUtf8(std::string_view cp932) {
  return iconvAll("UTF-8", "CP932", cp932);
}
std::optional<std::string> utf8ToCp932(std::string_view utf8) {
  return iconvAll("CP932", "UTF-8", utf8);
}

TextFile parseText(std::string_view bytes) {
  TextFile file;
  constexpr std::string_view bom = "\xEF\xBB\xBF";
  bool nonAscii = false;
  if (bytes.substr(0, 3) == bom) {
    file.encoding = Encoding::Utf8Bom;
    bytes.remove_prefix(3);
  } else if (isValidUtf8(bytes, nonAscii) && nonAscii) {
    file.encoding = Encoding::Utf8;
  }
  // CR and LF never occur as the second byte of a CP932 character, so raw bytes split safely.
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", start);
    TextLine line;
    if (end == std::string_view::npos) {
      line.raw = std::string(bytes.substr(start));
      start = bytes.size();
    } else {
      line.raw = std::string(bytes.substr(start, end - start));
      std::size_t endLen =
          (bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ? 2 : 1;
      line.ending = std::string(bytes.substr(end, endLen));
      start = end + endLen;
    }
    if (file.encoding == Encoding::Cp932) {
      if (auto t = cp932ToUtf8(line.raw)) {
        line.text = std::move(*t);
        line.decoded = true;
      }
    } else {
      line.text = line.raw;
      line.decoded = true;
    }
    file.lines.push_back(std::move(line));
  }
  return file;
}

std::string renderText(const TextFile& file) {
  std::string out;
  if (file.encoding == Encoding::Utf8Bom) out = "\xEF\xBB\xBF";
  for (const TextLine& line : file.lines) {
    if (!line.changed) {
      out += line.raw;
    } else if (file.encoding == Encoding::Cp932) {
      // A changed line is built from parts of the decoded original, so it always fits;
      // should it not, the original bytes are kept rather than lost.
      auto bytes = utf8ToCp932(line.text);
      out += bytes ? *bytes : line.raw;
    } else {
      out += line.text;
    }
    out += line.ending;
  }
  return out;
}

std::optional<std::string> readRegularFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string data;
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

bool writeFileAtomic(const std::string& path, std::string_view bytes) {
  std::string target = path;
  struct stat lst {};
  if (lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    char resolved[PATH_MAX];
    if (!realpath(path.c_str(), resolved)) return false;
    target = resolved;
  }
  struct stat st {};
  bool existing = ::stat(target.c_str(), &st) == 0;
  if (existing && (!S_ISREG(st.st_mode) || ::access(target.c_str(), W_OK) != 0)) return false;

  std::size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string tmpl = dir + (slash == std::string::npos ? "/." : ".") + name + ".XXXXXX";
  std::vector<char> tmp(tmpl.begin(), tmpl.end());
  tmp.push_back('\0');
  int fd = mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) return false;

  mode_t mode;
  if (existing) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  bool ok = fchmod(fd, mode) == 0;
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (ok && left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (ok && fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.data(), target.c_str()) != 0) ok = false;
  if (!ok) ::unlink(tmp.data());
  return ok;
}

}  // namespace hensuke
