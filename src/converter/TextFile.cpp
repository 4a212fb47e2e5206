// SPDX-License-Identifier: MIT
#include "converter/TextFile.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace hensuke {
namespace {

namespace text = tovela::text;
constexpr std::string_view kBom = "\xEF\xBB\xBF";

}  // namespace

void TextFile::useUtf8Reading() {
  if (!ambiguous) return;
  encoding = text::Encoding::Utf8;
  ambiguous = false;
  for (TextLine& line : lines) line.text = std::move(line.utf8);
}

std::vector<std::string> TextFile::texts() const {
  std::vector<std::string> out;
  out.reserve(lines.size());
  for (const TextLine& line : lines) out.push_back(line.text);
  return out;
}

TextFile parseText(std::string_view bytes) {
  TextFile file;
  const text::Detection d = text::detect(bytes);
  file.encoding = d.encoding;
  file.ambiguous = d.ambiguous;
  if (d.encoding == text::Encoding::Utf8Bom) bytes.remove_prefix(kBom.size());
  // CR and LF are never part of a character in either encoding, so raw bytes split safely.
  // Each end is one CR LF, one lone CR or one lone LF: two ends never merge.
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
    line.text = text::decodeAs(line.raw, file.encoding);
    if (file.ambiguous) line.utf8 = text::decodeAs(line.raw, text::Encoding::Utf8);
    file.lines.push_back(std::move(line));
  }
  return file;
}

std::string renderText(const TextFile& file) {
  std::string out;
  if (file.encoding == text::Encoding::Utf8Bom) out = kBom;
  for (const TextLine& line : file.lines) {
    if (!line.changed) {
      out += line.raw;
    } else if (file.encoding == text::Encoding::Cp932 || file.encoding == text::Encoding::Ascii) {
      // A changed line is built from parts of the decoded original, so it always fits;
      // should it not, the bytes as read are kept rather than lost.
      auto bytes = text::toCp932(line.text);
      out += bytes ? *bytes : line.raw;
    } else {
      out += text::toDiskBytes(line.text);
    }
    out += line.ending;
  }
  return out;
}

std::optional<std::string> readRegularFile(const std::string& path) {
  const std::string disk = text::toDiskBytes(path);
  struct stat st {};
  // A FIFO or a device is never opened: opening one may block or have effects.
  if (::stat(disk.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  int fd = ::open(disk.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      static_cast<unsigned long long>(st.st_size) > kMaxCassetteBytes) {
    ::close(fd);
    return std::nullopt;
  }
  std::string data;
  data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    if (data.size() + static_cast<std::size_t>(n) > kMaxCassetteBytes) {
      ::close(fd);
      return std::nullopt;
    }
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return data;
}

std::string realTarget(const std::string& path) {
  const std::string disk = text::toDiskBytes(path);
  char resolved[PATH_MAX];
  if (::realpath(disk.c_str(), resolved)) return text::fromDiskBytes(resolved);
  std::size_t slash = disk.rfind('/');
  std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : disk.substr(0, slash);
  if (!::realpath(dir.c_str(), resolved)) return path;
  std::string folder = resolved;
  if (folder != "/") folder += '/';
  return text::fromDiskBytes(folder + disk.substr(slash == std::string::npos ? 0 : slash + 1));
}

}  // namespace hensuke
