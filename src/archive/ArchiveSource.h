// SPDX-License-Identifier: MIT
#pragma once
// Songs inside archives (their paths: model/ArchivePath.h), read with libarchive; names are
// UTF-8 (CP932 names are decoded).
//
// Archives come from anywhere, so reading one is bounded: a listing stops after a number of
// entries no real song collection reaches, and an entry is unpacked only up to the size that
// the largest real song of its kind could have, after a free-space check, streamed to the
// file in blocks. What is refused is reported to the log (category archive).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/ArchivePath.h"

namespace tovela {

// Bounds of one listing. An archive with more entries, or with longer names, is hostile or
// damaged: what fits is listed, the rest is left out and logged.
struct ListLimits {
  // Headers looked at (files and folders): a plain ZIP or CAB holds at most 65535.
  std::size_t maxEntries = 65536;
  // An entry name longer than this is skipped: it could not be unpacked under its name
  // anyway (a file name holds 255 bytes) and would only swell the cassette.
  std::size_t maxNameBytes = 1024;
  // All names listed together.
  std::size_t maxTotalNameBytes = 8u << 20;
};

struct ArchiveListing {
  bool opened = false;               // the archive could be read at all
  std::vector<std::string> entries;  // file entries in archive order (folders left out)
};

// Entry names only: no entry's data is decompressed (ZIP, LZH, RAR and CAB members are
// skipped by their stored sizes).
ArchiveListing ListArchiveEntries(const std::string& archiveFile, const ListLimits& limits = {});
ArchiveListing ListArchiveEntries(const void* data, std::size_t size, ArchiveKind kind,
                                  const ListLimits& limits = {});

// Appends the archive paths of the playable entries (song extension, no double quote), in
// archive order; returns how many were added. An archive that cannot be read adds none.
std::size_t GetFileList(const std::string& archiveFile, std::vector<std::string>& batch);

// For a path with an archive extension: adds its playable entries to the batch. Says
// whether it was an archive at all and whether it held songs (an archive that cannot be
// read holds none); telling the user is the caller's.
enum class ArchiveRead { NotAnArchive, NoSongs, Songs };
ArchiveRead ReadArchive(const std::string& path, std::vector<std::string>& batch);

// The most an entry of this name may unpack to: more than the largest real song of its kind.
// Sequences (MIDI, Recomposer) 16 MiB; a CD track shortcut 64 KiB; compressed audio (MP3,
// WMA) 512 MiB; WAVE 1 GiB (80 minutes of CD audio is 847 MB); movies (AVI, MPEG, ASF,
// QuickTime) 4 GiB; any other name 16 MiB.
std::uint64_t MaxUnpackedSize(const std::string& entryName);

struct UnpackLimits {
  // 0: MaxUnpackedSize of the entry's name.
  std::uint64_t maxBytes = 0;
  // Free space that must remain in the target's folder beside the unpacked entry, so a
  // large song never fills the disk that holds the settings and the cassettes.
  std::uint64_t keepFree = 64u << 20;
  // Called after every block of data written, so that a long unpack can keep a window
  // painted. Empty: nothing is called.
  std::function<void()> progress;
};

enum class UnpackResult {
  Unpacked,
  NotAnArchivePath,
  ArchiveUnreadable,  // missing, not an archive of its kind, or damaged before the entry
  EntryMissing,
  NotASongName,  // the entry's last name component is no song file name
  TooLarge,      // declared or found larger than the bound
  NoSpace,       // the target's folder has not enough free space
  DataDamaged,   // the data cannot be decompressed (or its check fails)
  WriteFailed,   // the target's folder cannot be written
};
std::string_view describe(UnpackResult result);

// Unpacks one entry's data to target: streamed into a hidden file beside it, then renamed
// over it, so a failed or refused unpack leaves no file behind (any file at target stays as it
// was). Stale hidden files of an unpacking that was killed are removed on the way.
UnpackResult UnpackArchiveEntry(const std::string& archiveFile, const std::string& entry,
                                const std::string& target, const UnpackLimits& limits = {});
// The same, true when unpacked.
bool ExtractArchiveEntry(const std::string& archiveFile, const std::string& entry,
                         const std::string& target);

struct UnpackedSong {
  UnpackResult result = UnpackResult::ArchiveUnreadable;
  std::string file;  // the unpacked file when result is Unpacked
};

// Unpacks the song named by an archive path into the folder of the temporary play file,
// under the entry's last name component, and makes that file the temporary play file (the
// file it named before is deleted first). Nothing is written outside that folder. The
// caller stops the player before calling: the old file may be the one in play. A failure or
// refusal is logged with the archive path.
UnpackedSong UnpackArchiveSong(const std::string& archivePath, std::string& tempPlayFile,
                               const UnpackLimits& limits = {});
// The unpacked file's path, or nothing when the path is not an archive path or the song
// could not be unpacked (an unplayable song for the caller).
std::optional<std::string> ExtractArchiveSong(const std::string& archivePath,
                                              std::string& tempPlayFile,
                                              const std::function<void()>& progress = {});

}  // namespace tovela
