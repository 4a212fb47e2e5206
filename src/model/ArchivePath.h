// SPDX-License-Identifier: MIT
#pragma once
// The archive path syntax of the cassette: a song inside an archive is written "*" + the
// archive file's path + "\" + the entry's name as the archive lists it (the name may hold its
// own folders, "/" or "\"). Reading and unpacking archives is the archive library's; this is
// only how such a path is made and taken apart.
#include <optional>
#include <string>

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

}  // namespace tovela
