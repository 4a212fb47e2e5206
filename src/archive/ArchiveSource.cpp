// SPDX-License-Identifier: MIT
#include "archive/ArchiveSource.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>

#include "model/Paths.h"
#include "platform/FileUtil.h"
#include "platform/Log.h"
#include "platform/TextCodec.h"

namespace tovela {
namespace {

std::size_t lastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

std::string lastComponent(const std::string& path) {
  std::size_t p = lastSeparator(path);
  return p == std::string::npos ? path : path.substr(p + 1);
}

// libarchive converts names through the thread's locale, which must be UTF-8 (a program
// that never called setlocale is in "C"). Switches this thread only, for one use.
class Utf8CtypeScope {
 public:
  Utf8CtypeScope() {
    const char* codeset = nl_langinfo(CODESET);
    if (codeset && std::strcmp(codeset, "UTF-8") == 0) return;
    loc_ = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    if (loc_) old_ = uselocale(loc_);
  }
  ~Utf8CtypeScope() {
    if (loc_) {
      uselocale(old_);
      freelocale(loc_);
    }
  }
  Utf8CtypeScope(const Utf8CtypeScope&) = delete;
  Utf8CtypeScope& operator=(const Utf8CtypeScope&) = delete;

 private:
  locale_t loc_ = static_cast<locale_t>(nullptr);
  locale_t old_ = static_cast<locale_t>(nullptr);
};

constexpr std::size_t kBlock = 64 * 1024;

// A ZIP's central directory is read whole, before the first entry, by libarchive's seeking
// ZIP reader: one with a million entries costs seconds and some hundred MB before a listing
// could stop. Larger than this, the ZIP is read member by member instead.
constexpr std::uint64_t kMaxCentralDirectoryBytes = 16u << 20;

// libarchive, with the compression, crypto and XML libraries it pulls in (some 0.8 MB), is
// loaded when the first archive is read rather than at every start of the program.
#define TOVELA_ARCHIVE_FUNCTIONS(X)             \
  X(archive_read_new)                           \
  X(archive_read_free)                          \
  X(archive_read_support_format_lha)            \
  X(archive_read_set_format_option)             \
  X(archive_read_support_format_zip)            \
  X(archive_read_support_format_zip_streamable) \
  X(archive_read_support_format_cab)            \
  X(archive_read_support_format_rar)            \
  X(archive_read_support_format_rar5)           \
  X(archive_read_open_fd)                       \
  X(archive_read_open_memory)                   \
  X(archive_read_next_header)                   \
  X(archive_read_data)                          \
  X(archive_error_string)                       \
  X(archive_entry_pathname)                     \
  X(archive_entry_pathname_utf8)                \
  X(archive_entry_filetype)                     \
  X(archive_entry_size_is_set)                  \
  X(archive_entry_size)

struct LibArchive {
#define TOVELA_ARCHIVE_MEMBER(name) decltype(&::name) name = nullptr;
  TOVELA_ARCHIVE_FUNCTIONS(TOVELA_ARCHIVE_MEMBER)
#undef TOVELA_ARCHIVE_MEMBER
  std::string error;  // why it could not be loaded; empty when it was
};

const LibArchive& la() {
  static const LibArchive api = [] {
    LibArchive l;
    void* lib = dlopen(TOVELA_LIBARCHIVE_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* why = dlerror();
      l.error = std::string("the archive library could not be loaded: ") + (why ? why : "");
      return l;
    }
#define TOVELA_ARCHIVE_LOAD(name)                                 \
  l.name = reinterpret_cast<decltype(l.name)>(dlsym(lib, #name)); \
  if (!l.name && l.error.empty()) l.error = "the archive library has no " #name;
    TOVELA_ARCHIVE_FUNCTIONS(TOVELA_ARCHIVE_LOAD)
#undef TOVELA_ARCHIVE_LOAD
    return l;
  }();
  return api;
}

void logArchive(const std::string& text) { log::warning(log::Category::Archive, text); }

struct ReaderDeleter {
  void operator()(struct archive* a) const { la().archive_read_free(a); }
};
using Reader = std::unique_ptr<struct archive, ReaderDeleter>;

// Where the archive's bytes come from: an open regular file or a buffer.
struct Source {
  int fd = -1;
  const void* data = nullptr;
  std::uint64_t size = 0;

  bool readAt(std::uint64_t offset, std::size_t n, std::string& out) const {
    if (offset > size || n > size - offset) return false;
    out.resize(n);
    if (fd < 0) {
      std::memcpy(out.data(), static_cast<const char*>(data) + offset, n);
      return true;
    }
    std::size_t got = 0;
    while (got < n) {
      ssize_t r = ::pread(fd, out.data() + got, n - got, static_cast<off_t>(offset + got));
      if (r < 0 && errno == EINTR) continue;
      if (r <= 0) return false;
      got += static_cast<std::size_t>(r);
    }
    return true;
  }
};

std::uint64_t leBytes(const std::string& b, std::size_t at, int n) {
  std::uint64_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b[at + i]);
  return v;
}

// Whether the ZIP's end record announces a central directory larger than a listing would look
// at. The end record is searched from the end, as the seeking reader does; a ZIP64 end
// record (more than 65535 entries or 4 GiB) is followed through its locator.
bool zipCentralDirectoryTooLarge(const Source& src, std::size_t maxEntries) {
  const std::uint64_t tailSize = std::min<std::uint64_t>(src.size, 22 + 65535);
  std::string tail;
  if (tailSize < 22 || !src.readAt(src.size - tailSize, tailSize, tail)) return false;
  for (std::size_t p = tail.size() - 22 + 1; p-- > 0;) {
    if (tail.compare(p, 4, "PK\x05\x06") != 0) continue;
    std::uint64_t entries = leBytes(tail, p + 10, 2);
    std::uint64_t cdSize = leBytes(tail, p + 12, 4);
    if (entries == 0xFFFF || cdSize == 0xFFFFFFFF) {
      std::string z64;
      if (p >= 20 && tail.compare(p - 20, 4, "PK\x06\x07") == 0 &&
          src.readAt(leBytes(tail, p - 20 + 8, 8), 56, z64) &&
          z64.compare(0, 4, "PK\x06\x06") == 0) {
        entries = leBytes(z64, 32, 8);
        cdSize = leBytes(z64, 40, 8);
      }
    }
    return entries > maxEntries || cdSize > kMaxCentralDirectoryBytes;
  }
  return false;
}

Reader newReader(ArchiveKind kind, const Source& src, std::size_t maxEntries) {
  if (!la().error.empty()) {
    logArchive(la().error);
    return Reader();
  }
  Reader a(la().archive_read_new());
  if (!a) return a;
  switch (kind) {
    case ArchiveKind::Lzh:
      la().archive_read_support_format_lha(a.get());
      // Without it the listing stops at the first Shift-JIS name.
      la().archive_read_set_format_option(a.get(), "lha", "hdrcharset", "CP932");
      break;
    case ArchiveKind::Zip:
      if (zipCentralDirectoryTooLarge(src, maxEntries))
        la().archive_read_support_format_zip_streamable(a.get());
      else
        la().archive_read_support_format_zip(a.get());
      break;
    case ArchiveKind::Cab:
      la().archive_read_support_format_cab(a.get());
      break;
    case ArchiveKind::Rar:
      la().archive_read_support_format_rar(a.get());
      la().archive_read_support_format_rar5(a.get());
      break;
  }
  int r = src.fd >= 0 ? la().archive_read_open_fd(a.get(), src.fd, kBlock)
                      : la().archive_read_open_memory(a.get(), src.data,
                                                      static_cast<std::size_t>(src.size));
  if (r != ARCHIVE_OK) a.reset();
  return a;
}

// An archive file opened for reading. Only a regular file is opened (non-blocking, so a FIFO
// cannot hang the open), and the reader works on that very descriptor.
class ArchiveFile {
 public:
  ArchiveFile(const std::string& path, ArchiveKind kind, std::size_t maxEntries) {
    src_.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (src_.fd < 0) return;
    struct stat st {};
    if (fstat(src_.fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    src_.size = static_cast<std::uint64_t>(st.st_size);
    reader_ = newReader(kind, src_, maxEntries);
  }
  ~ArchiveFile() {
    reader_.reset();  // before the descriptor it reads from
    if (src_.fd >= 0) ::close(src_.fd);
  }
  ArchiveFile(const ArchiveFile&) = delete;
  ArchiveFile& operator=(const ArchiveFile&) = delete;
  struct archive* get() const {
    return reader_.get();
  }

 private:
  Source src_;
  Reader reader_;
};

bool isCp932LeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// The RAR reader turns every "\" byte of a raw name into "/", including the second byte of
// a double-byte character such as 表 (95 5C). "/" is never a second byte in CP932, so a lead
// byte followed by "/" was such a character and gets its byte back.
std::string restoreSecondBytes(std::string raw) {
  for (std::size_t i = 0; i + 1 < raw.size(); ++i) {
    if (!isCp932LeadByte(static_cast<unsigned char>(raw[i]))) continue;
    if (raw[i + 1] == '/') raw[i + 1] = '\\';
    ++i;
  }
  return raw;
}

// The entry's name in UTF-8. Names without a charset mark come through as raw bytes; those
// that are not UTF-8 are CP932 (old ZIP, CAB and RAR archives made on Japanese Windows).
std::optional<std::string> entryName(struct archive_entry* e) {
  const char* name = la().archive_entry_pathname(e);
  if (!name) name = la().archive_entry_pathname_utf8(e);
  if (!name) return std::nullopt;
  if (text::isValidUtf8(name)) return std::string(name);
  return text::fromCp932(restoreSecondBytes(name));
}

bool isFileEntry(struct archive_entry* e) {
  mode_t type = la().archive_entry_filetype(e);
  return type != AE_IFDIR && type != AE_IFLNK;
}

enum class WalkEnd { Finished, Stopped, Damaged, Capped };

// Walks at most maxEntries headers; visit returns false to stop.
WalkEnd walk(struct archive* a, std::size_t maxEntries,
             const std::function<bool(struct archive_entry*)>& visit) {
  struct archive_entry* e = nullptr;
  for (std::size_t seen = 0;; ++seen) {
    if (seen >= maxEntries) return WalkEnd::Capped;
    int r = la().archive_read_next_header(a, &e);
    if (r == ARCHIVE_EOF) return WalkEnd::Finished;
    if (r < ARCHIVE_WARN) return WalkEnd::Damaged;
    if (!visit(e)) return WalkEnd::Stopped;
  }
}

// The entry's name, or nothing when it is longer than maxBytes (before or after decoding).
std::optional<std::string> boundedEntryName(struct archive_entry* e, std::size_t maxBytes) {
  const char* raw = la().archive_entry_pathname(e);
  if (!raw) raw = la().archive_entry_pathname_utf8(e);
  if (!raw || std::strlen(raw) > maxBytes) return std::nullopt;
  auto name = entryName(e);
  if (!name || name->size() > maxBytes) return std::nullopt;
  return name;
}

ArchiveListing listOpened(struct archive* a, const ListLimits& limits, const std::string& what) {
  ArchiveListing out;
  std::size_t total = 0, longNames = 0, headers = 0;
  bool full = false;
  // The next header call skips the data without decompressing it where the format allows
  // (seeking past ZIP, LZH and RAR members).
  WalkEnd end = walk(a, limits.maxEntries, [&](struct archive_entry* e) {
    ++headers;
    if (!isFileEntry(e)) return true;
    auto name = boundedEntryName(e, limits.maxNameBytes);
    if (!name) {
      ++longNames;
      return true;
    }
    if (total + name->size() > limits.maxTotalNameBytes) {
      full = true;
      return false;
    }
    total += name->size();
    out.entries.push_back(std::move(*name));
    return true;
  });
  // A damaged archive keeps what was listed before the damage.
  out.opened = end != WalkEnd::Damaged || headers > 0;
  if (longNames > 0)
    logArchive(what + ": " + std::to_string(longNames) + " entries with names longer than " +
               std::to_string(limits.maxNameBytes) + " bytes left out");
  if (end == WalkEnd::Capped)
    logArchive(what + ": listing stopped after " + std::to_string(limits.maxEntries) + " entries");
  if (full)
    logArchive(what + ": listing stopped after " + std::to_string(total) + " bytes of names");
  if (end == WalkEnd::Damaged) logArchive(what + ": damaged; listing stopped there");
  return out;
}

bool hasFreeSpace(const std::string& folder, std::uint64_t bytes) {
  struct statvfs vfs {};
  if (statvfs(folder.c_str(), &vfs) != 0) return true;  // unknown: writing will tell
  const std::uint64_t avail = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return avail >= bytes;
}

// Hidden files of an unpacking killed midway. One still being written is touched at least
// every block, so ten minutes without a change means it is dead.
constexpr std::string_view kUnpackPrefix = ".unpack-";
void removeStaleUnpackFiles(const std::string& folder) {
  DIR* d = opendir(folder.c_str());
  if (!d) return;
  const std::time_t now = std::time(nullptr);
  while (dirent* e = readdir(d)) {
    std::string_view name = e->d_name;
    if (name.size() != kUnpackPrefix.size() + 6 ||
        name.substr(0, kUnpackPrefix.size()) != kUnpackPrefix)
      continue;
    const std::string path = folder + "/" + std::string(name);
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime > 600)
      ::unlink(path.c_str());
  }
  closedir(d);
}

bool writeAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

ArchiveListing ListArchiveEntries(const std::string& archiveFile, const ListLimits& limits) {
  auto kind = ArchiveKindOf(archiveFile);
  if (!kind) return {};
  Utf8CtypeScope utf8;
  ArchiveFile a(archiveFile, *kind, limits.maxEntries);
  if (!a.get()) return {};
  return listOpened(a.get(), limits, archiveFile);
}

ArchiveListing ListArchiveEntries(const void* data, std::size_t size, ArchiveKind kind,
                                  const ListLimits& limits) {
  Utf8CtypeScope utf8;
  Source src;
  src.data = data;
  src.size = size;
  Reader a = newReader(kind, src, limits.maxEntries);
  if (!a) return {};
  return listOpened(a.get(), limits, "archive in memory");
}

std::size_t GetFileList(const std::string& archiveFile, std::vector<std::string>& batch) {
  std::size_t added = 0;
  for (const std::string& entry : ListArchiveEntries(archiveFile).entries) {
    // A double quote cannot stand in a Windows file name, so no song made there has one;
    // such names are left out, keeping the lists of the same archive equal everywhere.
    if (!IsPlayableEntryName(entry) || entry.find('"') != std::string::npos) continue;
    batch.push_back(MakeArchivePath(archiveFile, entry));
    ++added;
  }
  return added;
}

ArchiveRead ReadArchive(const std::string& path, std::vector<std::string>& batch) {
  if (!ArchiveKindOf(path)) return ArchiveRead::NotAnArchive;
  return GetFileList(path, batch) == 0 ? ArchiveRead::NoSongs : ArchiveRead::Songs;
}

std::uint64_t MaxUnpackedSize(const std::string& entryName) {
  constexpr std::uint64_t MiB = 1u << 20;
  const std::string ext = UpperExtension(entryName);
  if (ext == ".CDA") return 64 * 1024;
  if (ext == ".MP3" || ext == ".RMP" || ext == ".WMA") return 512 * MiB;
  if (ext == ".WAV") return 1024 * MiB;
  if (ext == ".AVI" || ext == ".MPG" || ext == ".ASF" || ext == ".QT") return 4096 * MiB;
  return 16 * MiB;  // sequences (.MID, .RMI, .RCP, .R36, .G36) and anything else
}

std::string_view describe(UnpackResult result) {
  switch (result) {
    case UnpackResult::Unpacked:
      return "unpacked";
    case UnpackResult::NotAnArchivePath:
      return "not an archive path";
    case UnpackResult::ArchiveUnreadable:
      return "the archive cannot be read";
    case UnpackResult::EntryMissing:
      return "no such entry in the archive";
    case UnpackResult::NotASongName:
      return "not a song file name";
    case UnpackResult::TooLarge:
      return "larger than any real song of its kind";
    case UnpackResult::NoSpace:
      return "not enough free space";
    case UnpackResult::DataDamaged:
      return "the data is damaged or cannot be unpacked";
    case UnpackResult::WriteFailed:
      return "the unpacked file cannot be written";
  }
  return "unknown";
}

UnpackResult UnpackArchiveEntry(const std::string& archiveFile, const std::string& entry,
                                const std::string& target, const UnpackLimits& limits) {
  auto refuse = [&](UnpackResult r, const std::string& detail = {}) {
    logArchive(archiveFile + ": " + entry + ": " + std::string(describe(r)) +
               (detail.empty() ? "" : " (" + detail + ")"));
    return r;
  };
  auto kind = ArchiveKindOf(archiveFile);
  if (!kind) return refuse(UnpackResult::ArchiveUnreadable);
  Utf8CtypeScope utf8;
  const ListLimits listLimits;
  ArchiveFile a(archiveFile, *kind, listLimits.maxEntries);
  if (!a.get()) return refuse(UnpackResult::ArchiveUnreadable);

  struct archive_entry* found = nullptr;
  WalkEnd end = walk(a.get(), listLimits.maxEntries, [&](struct archive_entry* e) {
    if (!isFileEntry(e)) return true;
    auto name = boundedEntryName(e, listLimits.maxNameBytes);
    if (name && *name == entry) found = e;
    return !found;
  });
  if (!found)
    return refuse(end == WalkEnd::Damaged ? UnpackResult::ArchiveUnreadable
                                          : UnpackResult::EntryMissing);

  // Refused before anything is written when the archive itself declares too much.
  const std::uint64_t bound = limits.maxBytes ? limits.maxBytes : MaxUnpackedSize(entry);
  const bool sizeKnown =
      la().archive_entry_size_is_set(found) && la().archive_entry_size(found) >= 0;
  const std::uint64_t declared =
      sizeKnown ? static_cast<std::uint64_t>(la().archive_entry_size(found)) : 0;
  if (declared > bound)
    return refuse(UnpackResult::TooLarge, "declared " + std::to_string(declared) +
                                              " bytes, at most " + std::to_string(bound));

  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0               ? std::string("/")
                                                        : target.substr(0, slash);
  removeStaleUnpackFiles(folder);
  if (!hasFreeSpace(folder, declared + limits.keepFree))
    return refuse(UnpackResult::NoSpace, folder);

  std::string temp = folder + "/" + std::string(kUnpackPrefix) + "XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return refuse(UnpackResult::WriteFailed, folder + ": " + std::strerror(errno));

  // Streamed in blocks, counting: a declared size may lie, the count does not.
  UnpackResult result = UnpackResult::Unpacked;
  std::string detail;
  std::uint64_t written = 0, nextSpaceCheck = 16u << 20;
  std::array<char, kBlock> buf;
  while (true) {
    la_ssize_t n = la().archive_read_data(a.get(), buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {  // damaged data, or a format libarchive cannot decompress (solid RAR 4)
      result = UnpackResult::DataDamaged;
      if (const char* why = la().archive_error_string(a.get())) detail = why;
      break;
    }
    if (static_cast<std::uint64_t>(n) > bound - written) {
      result = UnpackResult::TooLarge;
      detail = "more than " + std::to_string(bound) + " bytes";
      break;
    }
    if (!writeAll(fd, buf.data(), static_cast<std::size_t>(n))) {
      result =
          errno == ENOSPC || errno == EDQUOT ? UnpackResult::NoSpace : UnpackResult::WriteFailed;
      detail = std::strerror(errno);
      break;
    }
    written += static_cast<std::uint64_t>(n);
    if (limits.progress) limits.progress();
    if (written >= nextSpaceCheck) {  // an entry without a size, or one that lied about it
      nextSpaceCheck += 16u << 20;
      if (!hasFreeSpace(folder, limits.keepFree)) {
        result = UnpackResult::NoSpace;
        detail = folder;
        break;
      }
    }
  }
  if (::close(fd) != 0 && result == UnpackResult::Unpacked) result = UnpackResult::WriteFailed;
  if (result == UnpackResult::Unpacked && ::rename(temp.c_str(), target.c_str()) != 0) {
    result = UnpackResult::WriteFailed;
    detail = target + ": " + std::strerror(errno);
  }
  if (result != UnpackResult::Unpacked) {
    ::unlink(temp.c_str());
    return refuse(result, detail);
  }
  return result;
}

bool ExtractArchiveEntry(const std::string& archiveFile, const std::string& entry,
                         const std::string& target) {
  return UnpackArchiveEntry(archiveFile, entry, target) == UnpackResult::Unpacked;
}

UnpackedSong UnpackArchiveSong(const std::string& archivePath, std::string& tempPlayFile,
                               const UnpackLimits& limits) {
  UnpackedSong out;
  const std::string archiveFile = ArchiveFileOf(archivePath);
  if (archiveFile.empty()) {
    out.result = UnpackResult::NotAnArchivePath;
    logArchive(archivePath + ": " + std::string(describe(out.result)));
    return out;
  }
  const std::string entry = ArchiveEntryOf(archivePath);

  if (!tempPlayFile.empty()) fs::removeFile(tempPlayFile);

  // Only the last component names the unpacked file, so "../../x.mid" stays in the folder.
  // Names without a song extension are refused: a hand-edited cassette could otherwise
  // overwrite the settings file or a cassette kept in the same folder.
  const std::string name = lastComponent(entry);
  const std::size_t slash = tempPlayFile.rfind('/');
  if (name.empty() || name == "." || name == ".." || !IsPlayableEntryName(name) ||
      slash == std::string::npos) {
    out.result =
        slash == std::string::npos ? UnpackResult::WriteFailed : UnpackResult::NotASongName;
    logArchive(archivePath + ": " + std::string(describe(out.result)));
    return out;
  }
  tempPlayFile = tempPlayFile.substr(0, slash + 1) + name;
  fs::removeFile(tempPlayFile);

  out.result = UnpackArchiveEntry(archiveFile, entry, tempPlayFile, limits);
  if (out.result != UnpackResult::Unpacked) return out;
  fs::setNormalAttributes(tempPlayFile);
  out.file = tempPlayFile;
  return out;
}

std::optional<std::string> ExtractArchiveSong(const std::string& archivePath,
                                              std::string& tempPlayFile,
                                              const std::function<void()>& progress) {
  UnpackLimits limits;
  limits.progress = progress;
  UnpackedSong song = UnpackArchiveSong(archivePath, tempPlayFile, limits);
  if (song.result != UnpackResult::Unpacked) return std::nullopt;
  return song.file;
}

}  // namespace tovela
