// SPDX-License-Identifier: MIT
#include "platform/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <string_view>

#include "platform/TextCodec.h"

namespace tovela::fs {

namespace {

using text::toDiskBytes;

// The pieces of the temporary name ".<name>.tovela-<pid>-<6 letters or digits>.tmp", shared by
// replaceFile and isTempFileName.
constexpr std::string_view kTempTag = ".tovela-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::size_t kTempRandom = 6;

}  // namespace

bool writeAll(int fd, const char* data, std::size_t left) {
  while (left > 0) {
    // A short write only advances the pointer; the loop writes the remainder.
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

namespace {

// The user may replace a file only when it is writable for them. Root may write anything,
// so for root a file with no write bit at all counts as made read-only.
bool userMayWrite(const std::string& diskPath, const struct stat& st) {
  // Any write bit, for owner, group or others (0222), counts for root.
  if (geteuid() == 0) return (st.st_mode & 0222) != 0;
  // AT_EACCESS checks with the effective ids, the ids the process will write with.
  return faccessat(AT_FDCWD, diskPath.c_str(), W_OK, AT_EACCESS) == 0;
}

std::string randomTag() {
  // The counter makes two calls within one clock tick differ, and is atomic for calls from several
  // threads.
  static std::atomic<unsigned long> counter{0};
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // Time and counter are mixed into one seed; each round then scrambles it with shifts and a
  // multiply and picks one of the 62 letters and digits (sizeof less the NUL).
  unsigned long long x =
      static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<unsigned long long>(counter.fetch_add(1)) * 0x9E3779B97F4A7C15ull);
  std::string out;
  for (std::size_t i = 0; i < kTempRandom; ++i) {
    x ^= x >> 29;
    x *= 0xBF58476D1CE4E5B9ull;
    x ^= x >> 32;
    out += kChars[x % (sizeof kChars - 1)];
  }
  return out;
}

void syncFolder(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // The folder's fsync makes the rename itself last through a power cut.
  fsync(fd);  // some file systems cannot; the file itself is already on disk
  ::close(fd);
}

}  // namespace

bool replaceFile(const std::string& path, const std::function<bool(int fd)>& fill,
                 Durability durability) {
  const bool flush = durability == Durability::Flushed;
  const std::string given = toDiskBytes(path);
  std::string target = given;
  struct stat lst {};
  // lstat sees the link itself; stat would look through it.
  if (::lstat(given.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
    // Write what the link points at and keep the link; a dangling link is refused rather
    // than replaced by a file.
    char resolved[PATH_MAX];
    // realpath resolves the whole chain of links and fails on a dangling one.
    if (!::realpath(given.c_str(), resolved)) return false;
    target = resolved;
  }
  struct stat st {};
  const bool existing = ::stat(target.c_str(), &st) == 0;
  // A missing target is fine and becomes a new file; a folder, device or FIFO is refused.
  if (existing && (!S_ISREG(st.st_mode) || !userMayWrite(target, st))) return false;

  const std::size_t slash = target.rfind('/');
  // "song.cas" gives dir "." and name "song.cas"; "/x" gives "/" and "x"; a trailing slash leaves
  // the name empty and is refused.
  const std::string dir = slash == std::string::npos ? "."
                          : slash == 0               ? "/"
                                                     : target.substr(0, slash);
  const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name.empty()) return false;
  // "/home/u/.config/tovela/Tovela.ini" from process 4242 gives
  // ".../tovela/.Tovela.ini.tovela-4242-" before the random tag: the same folder, so the rename
  // stays on one file system, and the pid tells removeStaleTempFiles whether the writer lives.
  const std::string prefix = (dir == "/" ? "/" : dir + "/") + "." + name + std::string(kTempTag) +
                             std::to_string(::getpid()) + "-";
  std::string tmp;
  int fd = -1;
  // O_EXCL turns a name clash into EEXIST and a new tag, up to 100 tries; any other error gives up
  // at once. O_NOFOLLOW refuses a link planted at the temporary name.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    tmp = prefix + randomTag() + std::string(kTempSuffix);
    // Created like any new file of the user: 0666 less the umask (and default ACLs).
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;

  bool ok = true;
  if (existing) {
    if (st.st_uid != ::geteuid() || st.st_gid != ::getegid())
      (void)!fchown(fd, st.st_uid, st.st_gid);  // kept where we may; a copy of ours otherwise
    // The mode is set after the owner change, since changing the owner can clear set-id bits.
    ok = fchmod(fd, st.st_mode & 07777) == 0;
  }
  // fill is not called once the mode could not be copied.
  ok = ok && fill(fd);
  if (ok && flush && fsync(fd) != 0) ok = false;
  // close can report a delayed write error, so it is checked even without fsync.
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) ok = false;
  // On any failure the temporary file goes and the target keeps its old content.
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  if (flush) syncFolder(dir);
  return true;
}

bool writeFileAtomic(const std::string& path, const std::string& bytes, Durability durability) {
  // bytes is captured by reference; replaceFile calls fill before returning.
  return replaceFile(
      path, [&](int fd) { return writeAll(fd, bytes.data(), bytes.size()); }, durability);
}

// Parsed from the end: ".Tovela.ini.tovela-4242-aB3xYz.tmp" loses ".tmp", the six letters, "-",
// then "4242", and must end in ".tovela-" with the dot and at least one name letter before it.
bool isTempFileName(const std::string& name, long* pid) {
  std::string_view n(name);
  if (n.size() < 2 || n.front() != '.') return false;
  if (n.size() < kTempSuffix.size() + kTempRandom + 1 ||
      n.substr(n.size() - kTempSuffix.size()) != kTempSuffix)
    return false;
  n.remove_suffix(kTempSuffix.size());
  for (char c : n.substr(n.size() - kTempRandom))
    if (!std::isalnum(static_cast<unsigned char>(c))) return false;
  n.remove_suffix(kTempRandom);
  if (n.empty() || n.back() != '-') return false;
  n.remove_suffix(1);
  std::size_t digits = 0;
  while (digits < n.size() && std::isdigit(static_cast<unsigned char>(n[n.size() - 1 - digits])))
    ++digits;
  // Nine digits at most, so strtol stays within a long even where it has 32 bits.
  if (digits == 0 || digits > 9) return false;
  long value = std::strtol(std::string(n.substr(n.size() - digits)).c_str(), nullptr, 10);
  n.remove_suffix(digits);
  if (n.size() <= kTempTag.size() + 1 || n.substr(n.size() - kTempTag.size()) != kTempTag)
    return false;
  if (pid) *pid = value;
  return true;
}

}  // namespace tovela::fs
