// SPDX-License-Identifier: MIT
#include "model/SongPath.h"

#include <algorithm>

#include "model/ArchivePath.h"
#include "model/Paths.h"
#include "platform/FileUtil.h"

namespace tovela {

namespace {

bool isDrivePath(const std::string& path) {
  return path.size() >= 3 && path[1] == ':' && path[2] == '\\';
}

// A path that names nothing as written may name a file whose name on disk is raw Shift-JIS
// bytes (old disks and archives): the name as the disk has it, when there is one.
std::string onDisk(const std::string& path) {
  if (path.empty() || fs::exists(path)) return path;
  if (auto found = fs::findOnDisk(path)) return *found;
  return path;
}

std::string resolveFile(const std::string& path, const std::string& base) {
  if (path.empty()) return path;
  if (IsAbsoluteSongPath(path)) return path[0] == '/' ? onDisk(path) : path;
  std::string asWritten = fs::absolutePath(path, base);
  if (path.find('\\') == std::string::npos || fs::exists(asWritten)) return onDisk(asWritten);
  std::string slashed = path;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  std::string alt = fs::absolutePath(slashed, base);
  return fs::exists(alt) ? alt : onDisk(asWritten);
}

}  // namespace

bool IsAbsoluteSongPath(const std::string& path) {
  return (!path.empty() && path[0] == '/') || isDrivePath(path);
}

std::string ResolveSongPath(const std::string& path, const std::string& cassetteFileName) {
  // Relative to the real file's folder: a cassette reached through a link keeps the paths
  // the path converter wrote relative to the file itself.
  std::string base;
  if (cassetteFileName != kNewCassetteName) {
    const auto real = fs::realPath(cassetteFileName);
    base = PathPart(real ? *real : cassetteFileName, PathPartKind::Folder);
  }
  if (base.empty()) base = fs::currentDir();
  if (!path.empty() && path[0] == '*') {
    const std::string archive = ArchiveFileOf(path);
    if (archive.empty() || IsAbsoluteSongPath(archive)) return path;
    return "*" + resolveFile(archive, base) + path.substr(1 + archive.size());
  }
  return resolveFile(path, base);
}

std::optional<int> CdTrackNumber(const std::string& path) {
  if (path.size() < 6) return std::nullopt;
  const char a = path[path.size() - 6], b = path[path.size() - 5];
  if (a < '0' || a > '9' || b < '0' || b > '9') return std::nullopt;
  return (a - '0') * 10 + (b - '0');
}

}  // namespace tovela
