// SPDX-License-Identifier: MIT
#pragma once
// Replacing a file whole: the content goes to a temporary file in the same folder, which is
// then renamed over the file, so a crash or a full disk never leaves half a file behind.
// The jukebox and the path converter write every file they replace through here.
//
// Paths are program strings: escapes of raw bytes (TextCodec.h) are turned back into the
// bytes before the system sees them.
#include <cstddef>
#include <functional>
#include <string>

namespace tovela::fs {

// Writes to a temporary file in the same folder, then renames it over path and syncs the
// folder. A path that is a symbolic link replaces the link's target, not the link. Refused
// (false, the old file untouched) when the target exists and is no regular file, or when the
// user made it read-only (no write permission for us; for root: no write bit at all). A new
// file gets the user's umask; an existing one keeps its mode (and, where allowed, its owner).
// `Durability::Volatile` skips the flushes to disk: still replaced atomically (a reader never
// sees half a file), but a power cut may bring back the previous version. For values that are
// rewritten many times a second and are worthless after a crash.
enum class Durability { Flushed, Volatile };
bool writeFileAtomic(const std::string& path, const std::string& bytes,
                     Durability durability = Durability::Flushed);
// The same replace, with `fill` writing the content into the temporary file's descriptor.
bool replaceFile(const std::string& path, const std::function<bool(int fd)>& fill,
                 Durability durability = Durability::Flushed);
// Writes all of data to fd (retrying after interruptions); false on a write error.
bool writeAll(int fd, const char* data, std::size_t size);
// True when name is of writeFileAtomic's temporary naming (".<name>.tovela-<pid>-XXXXXX.tmp").
bool isTempFileName(const std::string& name, long* pid = nullptr);

}  // namespace tovela::fs
