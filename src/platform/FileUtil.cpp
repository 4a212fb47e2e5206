#include "platform/FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/TextCodec.h"

namespace tovela::fs {
namespace stdfs = std::filesystem;

std::optional<std::string> readFile(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string data;
  if (st.st_size > 0) data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  while (true) {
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

bool writeFileAtomic(const std::string& path, const std::string& bytes) {
  std::string target = path;
  // Replace what a link points at, keeping the link.
  char resolved[PATH_MAX];
  struct stat lst {};
  if (lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode) && realpath(path.c_str(), resolved))
    target = resolved;
  if (isDirectory(target)) return false;

  stdfs::path p(target);
  std::string dir = p.parent_path().string();
  if (dir.empty()) dir = ".";
  std::string tmpl = dir + "/." + p.filename().string() + ".XXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) return false;

  mode_t mode = 0644;
  struct stat st {};
  if (stat(target.c_str(), &st) == 0) mode = st.st_mode & 07777;
  fchmod(fd, mode);

  const char* data = bytes.data();
  std::size_t left = bytes.size();
  bool ok = true;
  while (left > 0) {
    ssize_t n = ::write(fd, data, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  if (ok && fdatasync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(name.data(), target.c_str()) != 0) ok = false;
  if (!ok) ::unlink(name.data());
  return ok;
}

std::optional<std::vector<std::string>> readTextLines(const std::string& path) {
  auto bytes = readFile(path);
  if (!bytes) return std::nullopt;
  return text::splitLines(text::decode(*bytes));
}

bool writeTextLines(const std::string& path, const std::vector<std::string>& lines) {
  return writeFileAtomic(path, text::encode(text::joinLines(lines)));
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool isDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool removeFile(const std::string& path) { return ::unlink(path.c_str()) == 0; }

bool copyFile(const std::string& from, const std::string& to) {
  auto data = readFile(from);
  if (!data) return false;
  return writeFileAtomic(to, *data);
}

bool setNormalAttributes(const std::string& path) { return ::chmod(path.c_str(), 0644) == 0; }

std::string currentDir() {
  std::error_code ec;
  auto p = stdfs::current_path(ec);
  return ec ? std::string() : p.string();
}

bool setCurrentDir(const std::string& path) { return ::chdir(path.c_str()) == 0; }

bool makeDirs(const std::string& path) {
  std::error_code ec;
  stdfs::create_directories(path, ec);
  return isDirectory(path);
}

std::string absolutePath(const std::string& path, const std::string& base) {
  stdfs::path p(path);
  if (p.is_relative()) p = stdfs::path(base.empty() ? currentDir() : base) / p;
  return p.lexically_normal().string();
}

}  // namespace tovela::fs
