// SPDX-License-Identifier: MIT
#include "link/DisplayLink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <functional>
#include <utility>

#include "platform/IniFile.h"
#include "platform/TextCodec.h"

namespace tovela::link {
namespace {

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

FileStamp stampFrom(const struct stat& st) {
  FileStamp s;
  s.exists = true;
  s.regular = S_ISREG(st.st_mode);
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtimeNs = nanoseconds(st.st_mtim);
  s.ctimeNs = nanoseconds(st.st_ctim);
  return s;
}

// A file that may be opened for the update: missing (the update creates it) or a regular
// file of a sane size. Anything else is left alone; a FIFO would block the opener.
bool mayOpen(const FileStamp& s) { return !s.exists || (s.regular && s.size <= kMaxProfileBytes); }

// Checked under the profile's lock, after IniFile::update has read the file: an existing
// file this process cannot read was read as empty, and writing the edit would replace it
// with the edit alone.
bool readable(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno == ENOENT;
  return S_ISREG(st.st_mode) && ::access(path.c_str(), R_OK) == 0;
}

int toMethod(long long value) {
  return value < INT_MIN || value > INT_MAX ? 0 : static_cast<int>(value);
}

// IniFile::update for the link's keys; false when the edit was refused or not written.
bool guardedUpdate(const std::string& path, const std::function<void(IniFile&)>& edit,
                   fs::Durability durability = fs::Durability::Flushed) {
  if (!mayOpen(StampOf(path))) return false;
  bool applied = false;
  bool written = IniFile::update(
      path,
      [&](IniFile& ini) {
        if (!readable(path)) return;
        edit(ini);
        applied = true;
      },
      durability);
  return applied && written;
}

}  // namespace

std::string MinutesSeconds(int minutes, int seconds) {
  minutes = std::max(minutes, 0);
  seconds = std::max(seconds, 0);
  std::string out = std::to_string(minutes / 10);
  out += static_cast<char>('0' + minutes % 10);
  out += ':';
  out += std::to_string(seconds / 10);
  out += static_cast<char>('0' + seconds % 10);
  return out;
}

std::string ProfileValue(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
  return out;
}

FileStamp StampOf(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return stampFrom(st);
}

std::optional<std::string> ReadRegularFile(const std::string& path, FileStamp* stamp) {
  // Looked at before opening: opening some devices has effects of its own.
  if (!StampOf(path).regular) return std::nullopt;
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> result;
  struct stat before {};
  if (::fstat(fd, &before) == 0 && S_ISREG(before.st_mode) && before.st_size <= kMaxProfileBytes) {
    std::string data;
    data.reserve(static_cast<std::size_t>(before.st_size));
    char buf[16384];
    bool ok = true;
    while (data.size() <= static_cast<std::size_t>(kMaxProfileBytes)) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) ok = false;
      if (n <= 0) break;
      data.append(buf, static_cast<std::size_t>(n));
    }
    struct stat after {};
    // A file changed in place while it was read gives no stamp: the caller must not
    // trust what it read to belong to any one version.
    if (ok && data.size() <= static_cast<std::size_t>(kMaxProfileBytes) &&
        ::fstat(fd, &after) == 0) {
      if (stamp) *stamp = stampFrom(before) == stampFrom(after) ? stampFrom(after) : FileStamp{};
      result = std::move(data);
    }
  }
  ::close(fd);
  return result;
}

std::optional<DisplaySnapshot> ReadDisplayLink(const std::string& iniPath, FileStamp* stamp) {
  auto bytes = ReadRegularFile(iniPath, stamp);
  if (!bytes) return std::nullopt;
  IniFile ini = IniFile::parse(text::decode(*bytes));
  DisplaySnapshot s;
  s.casFile = ini.readString(kSection, kCasFile, "");
  s.playSong = ini.readString(kSection, kPlaySong, kStoppedSong);
  s.playingIndex = toMethod(ini.readInt(kSection, kPlayingIndex, 0));
  s.total = ini.readString(kSection, kTotal, kZeroTime);
  s.current = ini.readString(kSection, kCurrent, kZeroTime);
  s.play = ini.readBool(kSection, kPlay, false);
  s.stop = ini.readBool(kSection, kStop, false);
  s.count = toMethod(ini.readInt(kSection, kCount, 0));
  s.how = toMethod(ini.readInt(kSection, kHow, 0));
  s.visible = ini.readBool(kSection, kVisible, false);
  s.ended = ini.has(kSection, kVisible) && ini.readInt(kSection, kVisible, 1) == 0;
  return s;
}

bool WriteHow(const std::string& iniPath, int method) {
  return guardedUpdate(iniPath, [method](IniFile& ini) { ini.writeInt(kSection, kHow, method); });
}

// ---------------------------------------------------------------------------------------

namespace {

void writeValues(IniFile& ini, const auto& v, int how) {
  ini.writeString(kSection, kCasFile, v.casFile);
  ini.writeString(kSection, kPlaySong, v.playSong);
  ini.writeInt(kSection, kPlayingIndex, v.playingIndex);
  ini.writeString(kSection, kTotal, v.total);
  ini.writeString(kSection, kCurrent, v.current);
  ini.writeBool(kSection, kPlay, v.play);
  ini.writeBool(kSection, kStop, v.stop);
  ini.writeInt(kSection, kCount, v.count);
  ini.writeInt(kSection, kHow, how);
}

}  // namespace

DisplayLink::DisplayLink(std::string iniPath) : path_(std::move(iniPath)) {}

bool DisplayLink::sameInputs(const DisplayLinkState& s) const {
  const DisplayLinkState& l = last_;
  if (s.casFile != l.casFile || s.playing != l.playing || s.paused != l.paused ||
      s.count != l.count)
    return false;
  if (!s.playing) return true;  // the song and the times are not written then
  if (s.playingIndex != l.playingIndex || s.title != l.title || s.timesValid != l.timesValid)
    return false;
  return !s.timesValid ||
         (s.positionMinutes == l.positionMinutes && s.positionSeconds == l.positionSeconds &&
          s.lengthMinutes == l.lengthMinutes && s.lengthSeconds == l.lengthSeconds);
}

DisplayLink::Values DisplayLink::render(const DisplayLinkState& s) {
  Values v;
  v.casFile = ProfileValue(s.casFile);
  v.play = s.playing;
  v.stop = s.paused;
  v.count = s.count;
  if (!s.playing) {
    v.playSong = kStoppedSong;
    v.total = v.current = kZeroTime;
    haveTimes_ = false;
    return v;
  }
  v.playSong = ProfileValue(s.title);
  v.playingIndex = s.playingIndex;
  if (s.timesValid) {
    v.total = MinutesSeconds(s.lengthMinutes, s.lengthSeconds);
    v.current = MinutesSeconds(s.positionMinutes, s.positionSeconds);
    haveTimes_ = true;
    timesIndex_ = s.playingIndex;
    timesTitle_ = s.title;
    timesTotal_ = v.total;
    timesCurrent_ = v.current;
  } else if (haveTimes_ && timesIndex_ == s.playingIndex && timesTitle_ == s.title) {
    v.total = timesTotal_;
    v.current = timesCurrent_;
  } else {
    v.total = v.current = kZeroTime;
  }
  return v;
}

int DisplayLink::Exchange(const DisplayLinkState& state) {
  const auto now = std::chrono::steady_clock::now();
  if (trusted_ && now - trustedAt_ < recheck_ && sameInputs(state) &&
      StampOf(path_) == trustedStamp_)
    return lastHow_;

  trusted_ = false;
  Values v = render(state);
  last_ = state;
  int how = state.playMethod;
  ++updates_;
  bool applied = false;
  // The state of play is rewritten every second while a song plays and is worthless after a
  // crash: replaced atomically, but not flushed to the disk each time.
  guardedUpdate(
      path_,
      [&](IniFile& ini) {
        how = toMethod(ini.readInt(kSection, kHow, 0));
        writeValues(ini, v, how);
        applied = true;
      },
      fs::Durability::Volatile);
  if (!applied) return state.playMethod;
  lastHow_ = how;
  trustFileIfUnchanged(v, how);
  if (trusted_) trustedAt_ = now;
  return how;
}

void DisplayLink::trustFileIfUnchanged(const Values& v, int how) {
  FileStamp stamp;
  auto bytes = ReadRegularFile(path_, &stamp);
  if (!bytes || !stamp.exists) return;
  // Compared as a reader sees the values (trimmed, unquoted), which may differ from the
  // text written.
  IniFile expected;
  writeValues(expected, v, how);
  IniFile file = IniFile::parse(text::decode(*bytes));
  for (const char* key :
       {kCasFile, kPlaySong, kPlayingIndex, kTotal, kCurrent, kPlay, kStop, kCount, kHow}) {
    if (!file.has(kSection, key) ||
        file.readString(kSection, key, "") != expected.readString(kSection, key, ""))
      return;
  }
  trusted_ = true;
  trustedStamp_ = stamp;
}

bool DisplayLink::WritePlayMethod(int method) {
  trusted_ = false;
  return WriteHow(path_, method);
}

}  // namespace tovela::link
