// SPDX-License-Identifier: MIT
#include "model/ArchivePath.h"

#include <array>
#include <string_view>

#include "model/Paths.h"
#include "platform/FileUtil.h"

namespace tovela {

std::optional<ArchiveKind> ArchiveKindOf(const std::string& path) {
  const std::string ext = UpperExtension(path);
  if (ext == ".LZH") return ArchiveKind::Lzh;
  if (ext == ".ZIP") return ArchiveKind::Zip;
  if (ext == ".CAB") return ArchiveKind::Cab;
  if (ext == ".RAR") return ArchiveKind::Rar;
  return std::nullopt;
}

bool IsPlayableEntryName(const std::string& name) {
  static const std::array<std::string_view, 14> kSongExtensions = {
      ".MID", ".RMI", ".RCP", ".R36", ".G36", ".WAV", ".WMA",
      ".MP3", ".RMP", ".CDA", ".AVI", ".ASF", ".QT",  ".MPG"};
  const std::string ext = UpperExtension(name);
  for (auto s : kSongExtensions)
    if (ext == s) return true;
  return false;
}

std::string MakeArchivePath(const std::string& archiveFile, const std::string& entry) {
  return "*" + archiveFile + "\\" + entry;
}

std::string ArchiveFileOf(const std::string& archivePath) {
  if (archivePath.empty() || archivePath[0] != '*') return {};
  // Candidates from the right. An entry's own folders may carry an archive extension
  // ("old.lzh/a.mid" inside pack.zip): the rightmost candidate that is a file on disk wins,
  // and only when none is (an archive moved away) the rightmost one is taken.
  std::string path = archivePath;
  std::string rightmost;
  while (path.size() > 1) {
    if (ArchiveKindOf(path)) {
      std::string file = path.substr(1);
      if (fs::isRegularFile(file)) return file;
      if (rightmost.empty()) rightmost = std::move(file);
    }
    const std::size_t p = path.find_last_of("/\\");
    if (p == std::string::npos) break;
    path.resize(p);
  }
  return rightmost;
}

std::string ArchiveEntryOf(const std::string& archivePath) {
  const std::string file = ArchiveFileOf(archivePath);
  if (file.empty()) return {};
  const std::size_t start = 1 + file.size() + 1;
  return start <= archivePath.size() ? archivePath.substr(start) : std::string();
}

}  // namespace tovela
