// SPDX-License-Identifier: MIT
#pragma once
// File helpers. Every file the program replaces goes through writeFileAtomic, so a crash or
// a full disk never leaves half a file behind. Every file the program reads whole goes
// through readFile: regular files only, never blocking, never more than a bound.
//
// Paths are program strings: escapes of raw bytes (TextCodec.h) are turned back into the
// bytes before the system sees them.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/AtomicFile.h"
#include "platform/TextCodec.h"

namespace tovela::fs {

// The largest text file of the program that is read (cassettes, "Tovela.ini", hand-off
// files). A cassette of 10,000 songs with long paths and titles takes about 2 MB; 16 MiB
// holds 100,000 such songs, more than any list the window can sensibly show, and keeps what
// a hostile file can make us hold (the file, its decoded text and its lines) near 150 MB.
inline constexpr std::size_t kMaxTextFileBytes = std::size_t{16} << 20;
// The bound of readFile when the caller gives none (whole songs read into memory).
inline constexpr std::size_t kMaxFileBytes = std::size_t{64} << 20;

// The whole content of a regular file of at most maxBytes bytes. nullopt, at once, for a
// missing file, a folder, a FIFO, a device (also through a link), a larger file or a read
// error: the caller shows its usual read-failure message.
std::optional<std::string> readFile(const std::string& path, std::size_t maxBytes = kMaxFileBytes);
// The first (readHead) or last (readTail) at most n bytes of a regular file, by the same
// rules as readFile: one open, no reading past what is asked for. For the title readers,
// which look at a song's first kilobytes or its last 128 bytes.
std::optional<std::string> readHead(const std::string& path, std::size_t n);
std::optional<std::string> readTail(const std::string& path, std::size_t n);

// Removes the temporary files of writeFileAtomic left in folder by writers that died
// (their process is gone, or the file is older than ten minutes). Returns how many.
std::size_t removeStaleTempFiles(const std::string& folder);

// ---- Text files -------------------------------------------------------------------------

// A text file read by the one rule of TextCodec (decodeText), as lines.
struct TextReading {
  text::Encoding encoding = text::Encoding::Ascii;
  std::vector<std::string> lines;  // the rule's reading (ambiguous text as CP932)
  // Only when the rule cannot decide: the lines read as UTF-8.
  std::optional<std::vector<std::string>> utf8Lines;
};
// Regular files of at most kMaxTextFileBytes only; nullopt otherwise.
std::optional<TextReading> readTextFile(const std::string& path);

// How well a reading fits: a cassette reader counts the path lines naming existing files.
using ReadingScore = std::function<std::size_t(const std::vector<std::string>& lines)>;
// The lines of the reading to use: the UTF-8 alternative only when score gives it more
// than the CP932 reading; without a score, or on a tie, the CP932 reading.
std::vector<std::string> chooseLines(TextReading reading, const ReadingScore& score = {});
// readTextFile + chooseLines.
std::optional<std::vector<std::string>> readTextLines(const std::string& path,
                                                      const ReadingScore& score = {});
// CP932 or BOM + UTF-8 (TextCodec encode) with CR LF, written atomically.
bool writeTextLines(const std::string& path, const std::vector<std::string>& lines);

// How many of lines[0, count) name existing files: absolute lines as they stand, relative
// ones against baseDir (a "\" path is also tried with "/"). Each line is taken only in its
// own on-disk form (toDiskBytes), so two readings of the same bytes can be told apart.
std::size_t countExistingFiles(const std::vector<std::string>& lines, std::size_t count,
                               const std::string& baseDir);

// ---- Paths --------------------------------------------------------------------------------

// The name on disk of a path read from a cassette or the settings: the path as it stands
// (toDiskBytes) when that exists, else with each missing component tried in its CP932 form
// (a song whose file name on an old disk is raw Shift-JIS bytes). nullopt when neither
// exists. The result is in disk bytes, to be given to the system as it is.
std::optional<std::string> findOnDisk(const std::string& path);
// The canonical absolute path of an existing file, symbolic links resolved; nullopt when it
// does not exist.
std::optional<std::string> realPath(const std::string& path);

bool exists(const std::string& path);
bool isDirectory(const std::string& path);
bool isRegularFile(const std::string& path);
bool removeFile(const std::string& path);
// Copies a regular file of any size (streamed) and replaces to atomically.
bool copyFile(const std::string& from, const std::string& to);
// Gives a file ordinary permissions (owner read/write, everybody read).
bool setNormalAttributes(const std::string& path);
std::string currentDir();
bool setCurrentDir(const std::string& path);
bool makeDirs(const std::string& path);
// A path made absolute against base (or the current folder) and cleaned of "." and "..".
std::string absolutePath(const std::string& path, const std::string& base = {});

}  // namespace tovela::fs
