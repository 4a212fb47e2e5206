#pragma once
// Songs inside archives. An archive path is "*" + the archive file's path + "\" + the
// entry's name as the archive lists it (the name may hold its own folders, "/" or "\").
// Archives are read with libarchive; names are UTF-8 (CP932 names are decoded).
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/Prompts.h"

namespace tovela {

enum class ArchiveKind { Lzh, Zip, Cab, Rar };

// The kind chosen by the extension (".LZH", ".ZIP", ".CAB", ".RAR" in any case).
std::optional<ArchiveKind> ArchiveKindOf(const std::string& path);

// Whether a name's extension (of its last component) is one of the fourteen song
// extensions that count inside archives.
bool IsPlayableEntryName(const std::string& name);

// "*" + archiveFile + "\" + entry.
std::string MakeArchivePath(const std::string& archiveFile, const std::string& entry);

// The archive file of an archive path: the longest leading part, read from the right, that
// ends in an archive extension, without the "*". Empty for a path that is not an archive
// path (no leading "*", or no archive extension in it).
std::string ArchiveFileOf(const std::string& archivePath);
// The entry part of an archive path (after the archive file and its "\"); empty when the
// path is not an archive path.
std::string ArchiveEntryOf(const std::string& archivePath);

struct ArchiveListing {
  bool opened = false;               // the archive could be read at all
  std::vector<std::string> entries;  // file entries in archive order (folders left out)
};

// Entry names only: no entry's data is decompressed.
ArchiveListing ListArchiveEntries(const std::string& archiveFile);
ArchiveListing ListArchiveEntries(const void* data, std::size_t size, ArchiveKind kind);

// Appends the archive paths of the playable entries (song extension, no double quote), in
// archive order; returns how many were added. An archive that cannot be read adds none.
std::size_t GetFileList(const std::string& archiveFile, std::vector<std::string>& batch);

// For a path with an archive extension: adds its playable entries to the batch, or tells
// the user that it holds none (also when it cannot be read). Other paths: nothing.
void ReadArchive(const std::string& path, std::vector<std::string>& batch, Prompts& prompts);

// Unpacks one entry's data to target (written beside it, then renamed over it, so a failed
// unpack leaves no partial file). False when the archive, the entry or its data cannot be
// read.
bool ExtractArchiveEntry(const std::string& archiveFile, const std::string& entry,
                         const std::string& target);

// Unpacks the song named by an archive path into the folder of the temporary play file,
// under the entry's last name component, and makes that file the temporary play file (the
// file it named before is deleted first). Returns the unpacked file's path, or nothing when
// the path is not an archive path, the entry's name is not a song file name, or unpacking
// failed. The caller stops the player before calling: the old file may be the one in play.
std::optional<std::string> ExtractArchiveSong(const std::string& archivePath,
                                              std::string& tempPlayFile);

}  // namespace tovela
