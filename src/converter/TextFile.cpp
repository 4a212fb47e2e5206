#include "converter/TextFile.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <vector>

namespace hensuke {
namespace {

namespace text = tovela::text;
constexpr std::string_view kBom = "\xEF\xBB\xBF";

bool writeAll(int fd, std::string_view bytes) {
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// The same temporary naming as the jukebox's writer: ".<name>.tovela-<pid>-XXXXXX.tmp".
std::string tempName(const std::string& dir, const std::string& name) {
  static std::atomic<unsigned long> counter{0};
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned long long x =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<unsigned long long>(counter.fetch_add(1)) * 0x9E3779B97F4A7C15ull);
  std::string tag;
  for (int i = 0; i < 6; ++i) {
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    tag += kChars[x % (sizeof kChars - 1)];
  }
  return dir + "." + name + ".tovela-" + std::to_string(::getpid()) + "-" + tag + ".tmp";
}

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

bool writeFileAtomic(const std::string& path, std::string_view bytes) {
  std::string target = text::toDiskBytes(path);
  struct stat lst {};
  if (lstat(target.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    char resolved[PATH_MAX];
    if (!realpath(target.c_str(), resolved)) return false;
    target = resolved;
  }
  struct stat st {};
  const bool existing = ::stat(target.c_str(), &st) == 0;
  if (existing) {
    if (!S_ISREG(st.st_mode)) return false;
    // Root may write anything: for root, a file without any write bit counts as read-only.
    const bool writable = ::geteuid() == 0
                              ? (st.st_mode & 0222) != 0
                              : faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0;
    if (!writable) return false;
  }

  std::size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? "./" : target.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty()) return false;
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = tempName(dir, name);
    // Created as any new file of the user: 0666 less the umask.
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;

  bool ok = true;
  if (existing) {
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
      (void)!fchown(fd, st.st_uid, st.st_gid);
    ok = fchmod(fd, st.st_mode & 07777) == 0;
  }
  ok = ok && writeAll(fd, bytes);
  if (ok && fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) ok = false;
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    fsync(dirFd);
    ::close(dirFd);
  }
  return true;
}

}  // namespace hensuke
