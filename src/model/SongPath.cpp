#include "model/SongPath.h"

#include <algorithm>

#include "model/Paths.h"
#include "platform/FileUtil.h"
#include "archive/ArchiveSource.h"

namespace tovela {

namespace {

bool isDrivePath(const std::string& path) {
  return path.size() >= 3 && path[1] == ':' && path[2] == '\\';
}

std::string resolveFile(const std::string& path, const std::string& base) {
  if (path.empty() || IsAbsoluteSongPath(path)) return path;
  std::string asWritten = fs::absolutePath(path, base);
  if (path.find('\\') == std::string::npos || fs::exists(asWritten)) return asWritten;
  std::string slashed = path;
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  std::string alt = fs::absolutePath(slashed, base);
  return fs::exists(alt) ? alt : asWritten;
}

}  // namespace

bool IsAbsoluteSongPath(const std::string& path) {
  return (!path.empty() && path[0] == '/') || isDrivePath(path);
}

std::string ResolveSongPath(const std::string& path, const std::string& cassetteFileName) {
  std::string base = cassetteFileName == kNewCassetteName
                         ? fs::currentDir()
                         : PathPart(cassetteFileName, PathPartKind::Folder);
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
