// SPDX-License-Identifier: MIT
#include "platform/IniFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>

#include "platform/FileUtil.h"
#include "platform/TextCodec.h"

namespace tovela {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool isSectionLine(std::string_view line, std::string_view* name = nullptr) {
  auto t = trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  auto close = t.find(']');
  if (close == std::string_view::npos) return false;
  if (name) *name = trim(t.substr(1, close - 1));
  return true;
}

// Key of a "key=value" line, or empty for comments and other lines.
std::string_view keyOf(std::string_view line) {
  auto t = trim(line);
  if (t.empty() || t.front() == ';' || t.front() == '#') return {};
  auto eq = t.find('=');
  if (eq == std::string_view::npos) return {};
  return trim(t.substr(0, eq));
}

}  // namespace

IniFile IniFile::parse(const std::string& text) {
  IniFile f;
  f.lines_ = text::splitLines(text);
  return f;
}

IniFile IniFile::load(const std::string& path) {
  // A FIFO, a device or a runaway file gives the defaults at once.
  auto bytes = fs::readFile(path, fs::kMaxTextFileBytes);
  if (!bytes) return IniFile();
  // The plain reading rule (ambiguous text is CP932); bytes no encoding explains are kept,
  // so a write gives them back unchanged.
  return parse(text::decodeText(*bytes).text);
}

std::string IniFile::text() const { return text::joinLines(lines_); }

int IniFile::findSection(const std::string& section) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    std::string_view name;
    if (isSectionLine(lines_[i], &name) && equalsNoCase(name, section)) return static_cast<int>(i);
  }
  return -1;
}

int IniFile::findKey(int sectionLine, const std::string& key) const {
  for (std::size_t i = static_cast<std::size_t>(sectionLine) + 1; i < lines_.size(); ++i) {
    if (isSectionLine(lines_[i])) break;
    auto k = keyOf(lines_[i]);
    if (!k.empty() && equalsNoCase(k, key)) return static_cast<int>(i);
  }
  return -1;
}

bool IniFile::has(const std::string& section, const std::string& key) const {
  int s = findSection(section);
  return s >= 0 && findKey(s, key) >= 0;
}

std::string IniFile::readString(const std::string& section, const std::string& key,
                                const std::string& def) const {
  int s = findSection(section);
  if (s < 0) return def;
  int k = findKey(s, key);
  if (k < 0) return def;
  std::string_view line = lines_[static_cast<std::size_t>(k)];
  auto value = trim(line.substr(line.find('=') + 1));
  // A value written in quotes reads without them, as Windows profile functions read it.
  if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                            (value.front() == '\'' && value.back() == '\'')))
    value = value.substr(1, value.size() - 2);
  return std::string(value);
}

long long IniFile::readInt(const std::string& section, const std::string& key,
                           long long def) const {
  std::string s = readString(section, key, "");
  std::string_view v = trim(s);
  if (v.empty()) return def;
  long long out = 0;
  const char* first = v.data();
  const char* last = v.data() + v.size();
  if (*first == '+') ++first;
  int base = 10;
  bool neg = false;
  if (first < last && *first == '-') {
    neg = true;
    ++first;
  }
  if (first < last && *first == '$') {  // "$1F" is hexadecimal too, as Windows profiles wrote it
    base = 16;
    ++first;
  } else if (last - first > 2 && first[0] == '0' && (first[1] == 'x' || first[1] == 'X')) {
    base = 16;
    first += 2;
  }
  if (first == last) return def;
  auto r = std::from_chars(first, last, out, base);
  if (r.ec != std::errc() || r.ptr != last) return def;
  return neg ? -out : out;
}

bool IniFile::readBool(const std::string& section, const std::string& key, bool def) const {
  return readInt(section, key, def ? 1 : 0) != 0;
}

void IniFile::writeString(const std::string& section, const std::string& key,
                          const std::string& value) {
  std::string line = key + "=" + value;
  int s = findSection(section);
  if (s < 0) {
    if (!lines_.empty() && !trim(lines_.back()).empty()) lines_.emplace_back();
    lines_.push_back("[" + section + "]");
    lines_.push_back(line);
    return;
  }
  int k = findKey(s, key);
  if (k >= 0) {
    lines_[static_cast<std::size_t>(k)] = line;
    return;
  }
  // Append after the section's last non-blank line.
  std::size_t end = static_cast<std::size_t>(s) + 1;
  std::size_t insertAt = end;
  for (; end < lines_.size() && !isSectionLine(lines_[end]); ++end)
    if (!trim(lines_[end]).empty()) insertAt = end + 1;
  lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insertAt), line);
}

void IniFile::writeInt(const std::string& section, const std::string& key, long long value) {
  writeString(section, key, std::to_string(value));
}

void IniFile::writeBool(const std::string& section, const std::string& key, bool value) {
  writeString(section, key, value ? "1" : "0");
}

bool IniFile::update(const std::string& path, const std::function<void(IniFile&)>& edit,
                     fs::Durability durability) {
  // The lock lives in a file of its own: the profile itself is replaced by rename, which
  // would drop a lock held on its old inode.
  std::string lockPath = text::toDiskBytes(path) + ".lock";
  int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
  struct stat st {};
  if (lockFd >= 0 && (fstat(lockFd, &st) != 0 || !S_ISREG(st.st_mode))) {
    // Something that is no lock file of ours: go on without the lock rather than hang.
    ::close(lockFd);
    lockFd = -1;
  }
  if (lockFd >= 0) {
    while (flock(lockFd, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  IniFile f = load(path);
  std::string before = f.text();
  edit(f);
  bool ok = true;
  std::string after = f.text();
  if (after != before || !fs::exists(path))
    ok = fs::writeFileAtomic(path, text::encode(after), durability);
  if (lockFd >= 0) {
    flock(lockFd, LOCK_UN);
    ::close(lockFd);
  }
  return ok;
}

}  // namespace tovela
