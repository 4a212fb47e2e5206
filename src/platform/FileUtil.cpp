// SPDX-License-Identifier: MIT
#include "platform/FileUtil.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace tovela::fs {
namespace stdfs = std::filesystem;

namespace {

using text::toDiskBytes;

// No file of the program has more lines than this: a million lines is half a million songs.
// Bounds the line vectors of a file of nothing but line ends.
constexpr std::size_t kMaxTextLines = std::size_t{1} << 20;
// A temporary file this old belongs to no writer still at work.
constexpr std::time_t kStaleSeconds = 10 * 60;

// Opens a regular file for reading without blocking (a FIFO or a device is never opened).
int openRegular(const std::string& diskPath, struct stat& st) {
  // stat first, so a FIFO or device is never opened at all.
  if (::stat(diskPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  // O_NONBLOCK keeps the open from hanging should the name turn into a FIFO after the stat.
  int fd = ::open(diskPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  // The name may have been replaced between the two looks: trust only the open descriptor.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool existsDisk(const std::string& diskPath) {
  struct stat st {};
  return ::stat(diskPath.c_str(), &st) == 0;
}

bool isRegularDisk(const std::string& diskPath) {
  struct stat st {};
  return ::stat(diskPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An archive path "*" + archive + separator + entry names an existing archive file.
bool archiveExists(const std::string& diskPath) {
  std::string_view rest(diskPath);
  // The leading "*" goes.
  rest.remove_prefix(1);
  for (std::size_t end = rest.find_last_of("/\\"); end != std::string_view::npos && end > 0;
       end = rest.find_last_of("/\\", end - 1)) {
    if (isRegularDisk(std::string(rest.substr(0, end)))) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> readFile(const std::string& path, std::size_t maxBytes) {
  struct stat st {};
  int fd = openRegular(toDiskBytes(path), st);
  if (fd < 0) return std::nullopt;
  // A file already larger than the bound is refused before anything is read.
  if (st.st_size < 0 || static_cast<unsigned long long>(st.st_size) > maxBytes) {
    ::close(fd);
    return std::nullopt;
  }
  // Read straight into the string: room for the size fstat gave and one byte more, so the
  // end shows without growing; a file that grows meanwhile still stops at the bound.
  std::string data(static_cast<std::size_t>(st.st_size) + 1, '\0');
  std::size_t got = 0;
  while (true) {
    // The buffer doubles but never beyond maxBytes + 1, so a file that grew past the bound is seen
    // one byte over and refused below.
    if (got == data.size()) data.resize(std::min(data.size() * 2, maxBytes + 1));
    ssize_t n = ::read(fd, data.data() + got, data.size() - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
    if (got > maxBytes) {
      ::close(fd);
      return std::nullopt;
    }
  }
  ::close(fd);
  // The string shrinks to the bytes actually read: a size of 100 leaves a buffer of 101, trimmed
  // back to 100.
  data.resize(got);
  return data;
}

namespace {

// Up to n bytes from offset (fewer at the end of the file); false on a read error.
bool readAt(int fd, off_t offset, std::size_t n, std::string& out) {
  out.resize(n);
  std::size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd, out.data() + got, n - got, offset + static_cast<off_t>(got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  out.resize(got);
  return true;
}

std::optional<std::string> readPart(const std::string& path, std::size_t n, bool tail) {
  struct stat st {};
  int fd = openRegular(toDiskBytes(path), st);
  if (fd < 0) return std::nullopt;
  // The head is read up to n bytes whatever the size said; the tail ends where fstat saw
  // the end.
  const auto size = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0));
  // Size 1000 with n 256 reads from 744; a tail longer than the file reads the whole of it from 0.
  const std::size_t take = tail ? std::min(n, size) : n;
  std::string data;
  const bool ok = readAt(fd, tail ? static_cast<off_t>(size - take) : 0, take, data);
  ::close(fd);
  if (!ok) return std::nullopt;
  return data;
}

}  // namespace

std::optional<std::string> readHead(const std::string& path, std::size_t n) {
  return readPart(path, n, false);
}

std::optional<std::string> readTail(const std::string& path, std::size_t n) {
  return readPart(path, n, true);
}

std::size_t removeStaleTempFiles(const std::string& folder) {
  const std::string dir = toDiskBytes(folder);
  DIR* d = ::opendir(dir.c_str());
  if (!d) return 0;
  std::size_t removed = 0;
  const std::time_t now = std::time(nullptr);
  while (dirent* e = ::readdir(d)) {
    long pid = 0;
    // Only names of writeFileAtomic's pattern; lstat below skips a link that wears such a name.
    if (!isTempFileName(e->d_name, &pid)) continue;
    const std::string file = dir + "/" + e->d_name;
    struct stat st {};
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    const bool old = now - st.st_mtime > kStaleSeconds;
    // Signal 0 only probes: EPERM means the process exists under another user. A pid of 0 counts
    // as no owner, so the file goes.
    const bool ownerAlive = pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
    if (old || !ownerAlive) {
      if (::unlink(file.c_str()) == 0) ++removed;
    }
  }
  ::closedir(d);
  return removed;
}

std::optional<TextReading> readTextFile(const std::string& path) {
  auto bytes = readFile(path, kMaxTextFileBytes);
  if (!bytes) return std::nullopt;
  // Counted before decoding, so a file of nothing but line ends never builds a huge line vector.
  if (text::countLineEnds(*bytes) > kMaxTextLines) return std::nullopt;
  text::Reading r = text::decodeText(std::move(*bytes));
  // The raw bytes are freed before the lines are split.
  bytes.reset();
  TextReading out;
  out.encoding = r.encoding;
  out.lines = text::splitLines(r.text);
  if (r.utf8Alternative) out.utf8Lines = text::splitLines(*r.utf8Alternative);
  return out;
}

std::vector<std::string> chooseLines(TextReading reading, const ReadingScore& score) {
  // The UTF-8 reading wins only with a strictly higher score; a tie or no score keeps the
  // decoder's own choice.
  if (reading.utf8Lines && score && score(*reading.utf8Lines) > score(reading.lines))
    return std::move(*reading.utf8Lines);
  return std::move(reading.lines);
}

std::optional<std::vector<std::string>> readTextLines(const std::string& path,
                                                      const ReadingScore& score) {
  auto reading = readTextFile(path);
  if (!reading) return std::nullopt;
  return chooseLines(std::move(*reading), score);
}

bool writeTextLines(const std::string& path, const std::vector<std::string>& lines) {
  return writeFileAtomic(path, text::encodeLines(lines));
}

std::size_t countExistingFiles(const std::vector<std::string>& lines, std::size_t count,
                               const std::string& baseDir) {
  std::size_t found = 0;
  const std::string base = toDiskBytes(baseDir);
  // count is capped by the lines there are.
  for (std::size_t i = 0; i < count && i < lines.size(); ++i) {
    const std::string line = toDiskBytes(lines[i]);
    if (line.empty()) continue;
    bool hit = false;
    if (line[0] == '*') {
      hit = line.size() > 1 &&
            archiveExists(line[1] == '/' ? line : "*" + base + "/" + line.substr(1));
    } else if (line[0] == '/') {
      hit = existsDisk(line);
    } else if (!(line.size() >= 2 && line[1] == ':') && line.rfind("\\\\", 0) != 0) {
      const std::string full = base + "/" + line;
      hit = existsDisk(full);
      // Backslash separators are tried again as slashes: "sub\\a.mid" becomes "<base>/sub/a.mid".
      if (!hit && line.find('\\') != std::string::npos) {
        std::string slashed = full;
        for (char& c : slashed)
          if (c == '\\') c = '/';
        hit = existsDisk(slashed);
      }
    }
    if (hit) ++found;
  }
  return found;
}

std::optional<std::string> findOnDisk(const std::string& path) {
  const std::string disk = toDiskBytes(path);
  if (disk.empty()) return std::nullopt;
  // The whole path as converted is tried first, the cheap case.
  if (existsDisk(disk)) return text::fromDiskBytes(disk);
  // Component by component: the folders may have UTF-8 names and the file a Shift-JIS one.
  std::string built;
  std::size_t start = 0;
  if (path[0] == '/') {
    built = "/";
    start = 1;
  }
  // Each part is tried as converted bytes, then in CP932; empty parts from "//" or a trailing
  // slash are skipped. For "/songs/<Japanese name>.mid" the folder may match in UTF-8 and the file
  // only in CP932.
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    const bool last = end == path.size();
    if (!part.empty()) {
      std::string candidate = built + toDiskBytes(part);
      if (!existsDisk(candidate)) {
        auto cp = text::toCp932(part);
        if (!cp) return std::nullopt;
        candidate = built + *cp;
        if (!existsDisk(candidate)) return std::nullopt;
      }
      built = candidate;
      if (!last) built += '/';
    }
    start = end + 1;
  }
  return text::fromDiskBytes(built);
}

std::optional<std::string> realPath(const std::string& path) {
  // realpath needs a buffer of PATH_MAX bytes.
  char resolved[PATH_MAX];
  if (!::realpath(toDiskBytes(path).c_str(), resolved)) return std::nullopt;
  return text::fromDiskBytes(resolved);
}

bool exists(const std::string& path) { return existsDisk(toDiskBytes(path)); }

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(toDiskBytes(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) { return isRegularDisk(toDiskBytes(path)); }

// unlink removes no folder.
bool removeFile(const std::string& path) { return ::unlink(toDiskBytes(path).c_str()) == 0; }

bool copyFile(const std::string& from, const std::string& to) {
  struct stat st {};
  // The source is opened before anything else, so a missing source leaves the destination
  // untouched.
  int in = openRegular(toDiskBytes(from), st);
  if (in < 0) return false;
  // Through replaceFile the destination is replaced whole and, when it existed, keeps its mode.
  bool ok = replaceFile(to, [in](int out) {
    char buf[65536];
    while (true) {
      ssize_t n = ::read(in, buf, sizeof buf);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      if (n == 0) return true;
      if (!writeAll(out, buf, static_cast<std::size_t>(n))) return false;
    }
  });
  ::close(in);
  return ok;
}

bool setNormalAttributes(const std::string& path) {
  // Sets every mode bit outright, which clears a read-only state.
  return ::chmod(toDiskBytes(path).c_str(), 0644) == 0;
}

std::string currentDir() {
  std::error_code ec;
  auto p = stdfs::current_path(ec);
  // An empty string when the current folder cannot be had.
  return ec ? std::string() : text::fromDiskBytes(p.string());
}

bool setCurrentDir(const std::string& path) { return ::chdir(toDiskBytes(path).c_str()) == 0; }

bool makeDirs(const std::string& path) {
  std::error_code ec;
  // Errors are ignored: success is whether the folder is there afterwards, so an existing folder
  // counts too.
  stdfs::create_directories(toDiskBytes(path), ec);
  return isDirectory(path);
}

std::string absolutePath(const std::string& path, const std::string& base) {
  stdfs::path p(path);
  // An empty base means the current folder; lexically_normal folds ".." without touching the disk:
  // "/usr/bin/../share/tovela" becomes "/usr/share/tovela".
  if (p.is_relative()) p = stdfs::path(base.empty() ? currentDir() : base) / p;
  return p.lexically_normal().string();
}

}  // namespace tovela::fs
