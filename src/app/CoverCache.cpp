// SPDX-License-Identifier: MIT
#include "app/CoverCache.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <cstdlib>

#include "platform/FileUtil.h"

namespace tovela {

// XDG_CACHE_HOME counts only when it starts with '/'; a relative value falls back to HOME. With
// XDG_CACHE_HOME unset and HOME=/home/a the result is /home/a/.cache/tovela/covers.
std::string CoverFolder() {
  std::string base;
  if (const char* x = std::getenv("XDG_CACHE_HOME"); x && x[0] == '/') {
    base = x;
  } else if (const char* h = std::getenv("HOME"); h && h[0] == '/') {
    base = std::string(h) + "/.cache";
  } else {
    return {};
  }
  return base + "/tovela/covers";
}

std::string StoreCover(const std::string& folder, const std::string& bytes,
                       const std::string& extension, std::size_t keep) {
  if (folder.empty() || bytes.empty()) return {};
  // The SHA-256 hex digest has 64 characters and only its first 40 name the file, which is the
  // length the pruning pattern below expects.
  const QByteArray hash =
      QCryptographicHash::hash(QByteArray::fromRawData(bytes.data(), qsizetype(bytes.size())),
                               QCryptographicHash::Sha256)
          .toHex()
          .left(40);
  const std::string path = folder + "/" + hash.toStdString() + extension;
  const QString qpath = QString::fromStdString(path);
  // A file of the same name and size is taken as the same picture and is not written again.
  if (fs::isRegularFile(path) && QFileInfo(qpath).size() == qsizetype(bytes.size())) {
    // In use again: the newest, so the pruning keeps it.
    QFile f(qpath);
    if (f.open(QIODevice::ReadWrite))
      f.setFileTime(QDateTime::currentDateTimeUtc(), QFileDevice::FileModificationTime);
  } else if (!fs::makeDirs(folder) || !fs::writeFileAtomic(path, bytes, fs::Durability::Volatile)) {
    return {};
  }

  // Only files of this naming are ours to remove.
  static const QRegularExpression ours("^[0-9a-f]{40}\\.(jpg|png|gif|bmp|webp)$");
  // QDir::Time lists the newest first, so the freshly written or touched cover heads the list.
  QFileInfoList files = QDir(QString::fromStdString(folder))
                            .entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Time);
  std::size_t kept = 0;
  for (const QFileInfo& f : files) {
    if (!ours.match(f.fileName()).hasMatch()) continue;
    if (f.absoluteFilePath() == qpath) continue;
    // The stored cover is skipped, so it stays with keep-1 others. With keep 64, the 63 newest
    // others stay and the 64th onward are removed; with keep 0 or 1, every other cover goes.
    if (++kept < keep) continue;
    QFile::remove(f.absoluteFilePath());
  }
  return path;
}

}  // namespace tovela
