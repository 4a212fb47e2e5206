#include "archive/ArchiveSource.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "platform/FileUtil.h"
#include "platform/TextCodec.h"

namespace tovela {
namespace {

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

std::size_t lastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

std::string lastComponent(const std::string& path) {
  std::size_t p = lastSeparator(path);
  return p == std::string::npos ? path : path.substr(p + 1);
}

// Extension with its dot, in capitals, of the last name component.
std::string upperExtension(const std::string& path) {
  std::string name = lastComponent(path);
  std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : upper(name.substr(dot));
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

struct ReaderDeleter {
  void operator()(struct archive* a) const { archive_read_free(a); }
};
using Reader = std::unique_ptr<struct archive, ReaderDeleter>;

Reader newReader(ArchiveKind kind) {
  Reader a(archive_read_new());
  if (!a) return a;
  switch (kind) {
    case ArchiveKind::Lzh:
      archive_read_support_format_lha(a.get());
      // Without it the listing stops at the first Shift-JIS name.
      archive_read_set_format_option(a.get(), "lha", "hdrcharset", "CP932");
      break;
    case ArchiveKind::Zip:
      archive_read_support_format_zip(a.get());
      break;
    case ArchiveKind::Cab:
      archive_read_support_format_cab(a.get());
      break;
    case ArchiveKind::Rar:
      archive_read_support_format_rar(a.get());
      archive_read_support_format_rar5(a.get());
      break;
  }
  return a;
}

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
  const char* name = archive_entry_pathname(e);
  if (!name) name = archive_entry_pathname_utf8(e);
  if (!name) return std::nullopt;
  if (text::isValidUtf8(name)) return std::string(name);
  return text::fromCp932(restoreSecondBytes(name));
}

bool isFileEntry(struct archive_entry* e) {
  mode_t type = archive_entry_filetype(e);
  return type != AE_IFDIR && type != AE_IFLNK;
}

// Walks the headers; visit returns false to stop. Returns whether the archive opened.
bool walk(struct archive* a, const std::function<bool(struct archive_entry*)>& visit) {
  struct archive_entry* e = nullptr;
  bool any = false;
  while (true) {
    int r = archive_read_next_header(a, &e);
    if (r == ARCHIVE_EOF) return true;
    if (r < ARCHIVE_WARN) return any;  // damaged from here on: keep what was listed
    any = true;
    if (!visit(e)) return true;
  }
}

ArchiveListing listOpened(struct archive* a) {
  ArchiveListing out;
  out.opened = walk(a, [&](struct archive_entry* e) {
    if (!isFileEntry(e)) return true;
    if (auto name = entryName(e)) out.entries.push_back(std::move(*name));
    // The next header call skips the data without decompressing it where the format
    // allows (seeking past ZIP, LZH and RAR members).
    return true;
  });
  return out;
}

constexpr std::size_t kBlock = 64 * 1024;

}  // namespace

std::optional<ArchiveKind> ArchiveKindOf(const std::string& path) {
  const std::string ext = upperExtension(path);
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
  const std::string ext = upperExtension(name);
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
    std::size_t p = lastSeparator(path);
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

ArchiveListing ListArchiveEntries(const std::string& archiveFile) {
  auto kind = ArchiveKindOf(archiveFile);
  if (!kind) return {};
  Utf8CtypeScope utf8;
  Reader a = newReader(*kind);
  if (!a || archive_read_open_filename(a.get(), archiveFile.c_str(), kBlock) != ARCHIVE_OK)
    return {};
  return listOpened(a.get());
}

ArchiveListing ListArchiveEntries(const void* data, std::size_t size, ArchiveKind kind) {
  Utf8CtypeScope utf8;
  Reader a = newReader(kind);
  if (!a || archive_read_open_memory(a.get(), data, size) != ARCHIVE_OK) return {};
  return listOpened(a.get());
}

std::size_t GetFileList(const std::string& archiveFile, std::vector<std::string>& batch) {
  std::size_t added = 0;
  for (const std::string& entry : ListArchiveEntries(archiveFile).entries) {
    // A double quote could not be passed to the old archiver commands; such names are
    // still left out so cassettes stay the same.
    if (!IsPlayableEntryName(entry) || entry.find('"') != std::string::npos) continue;
    batch.push_back(MakeArchivePath(archiveFile, entry));
    ++added;
  }
  return added;
}

void ReadArchive(const std::string& path, std::vector<std::string>& batch, Prompts& prompts) {
  if (!ArchiveKindOf(path)) return;
  if (GetFileList(path, batch) == 0) {
    prompts.message(
        "このアーカイブファイルには、TOVELAが再生可能な曲ファイルが含まれていません。\n" + path,
        "TOVELA 情報", MsgIcon::Information, MsgButtons::Ok);
  }
}

bool ExtractArchiveEntry(const std::string& archiveFile, const std::string& entry,
                         const std::string& target) {
  auto kind = ArchiveKindOf(archiveFile);
  if (!kind) return false;
  Utf8CtypeScope utf8;
  Reader a = newReader(*kind);
  if (!a || archive_read_open_filename(a.get(), archiveFile.c_str(), kBlock) != ARCHIVE_OK)
    return false;

  bool found = false;
  walk(a.get(), [&](struct archive_entry* e) {
    if (!isFileEntry(e)) return true;
    auto name = entryName(e);
    found = name && *name == entry;
    return !found;
  });
  if (!found) return false;

  const std::size_t slash = target.rfind('/');
  const std::string folder =
      slash == std::string::npos ? std::string(".") : target.substr(0, slash);
  std::string temp = folder + "/.unpack-XXXXXX";
  int fd = mkstemp(temp.data());
  if (fd < 0) return false;

  bool ok = true;
  std::array<char, kBlock> buf;
  while (true) {
    la_ssize_t n = archive_read_data(a.get(), buf.data(), buf.size());
    if (n == 0) break;
    if (n < 0) {  // damaged data, or a format libarchive cannot decompress (solid RAR 4)
      ok = false;
      break;
    }
    const char* p = buf.data();
    std::size_t left = static_cast<std::size_t>(n);
    while (left > 0) {
      ssize_t w = ::write(fd, p, left);
      if (w < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      p += w;
      left -= static_cast<std::size_t>(w);
    }
    if (!ok) break;
  }
  if (::close(fd) != 0) ok = false;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

std::optional<std::string> ExtractArchiveSong(const std::string& archivePath,
                                              std::string& tempPlayFile) {
  const std::string archiveFile = ArchiveFileOf(archivePath);
  if (archiveFile.empty()) return std::nullopt;
  const std::string entry = ArchiveEntryOf(archivePath);

  if (!tempPlayFile.empty()) fs::removeFile(tempPlayFile);

  // Only the last component names the unpacked file, so "../../x.mid" stays in the folder.
  // Names without a song extension are refused: a hand-edited cassette could otherwise
  // overwrite the settings file or a cassette kept in the same folder.
  const std::string name = lastComponent(entry);
  if (name.empty() || name == "." || name == ".." || !IsPlayableEntryName(name))
    return std::nullopt;
  const std::size_t slash = tempPlayFile.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  tempPlayFile = tempPlayFile.substr(0, slash + 1) + name;
  fs::removeFile(tempPlayFile);

  if (!ExtractArchiveEntry(archiveFile, entry, tempPlayFile)) return std::nullopt;
  fs::setNormalAttributes(tempPlayFile);
  return tempPlayFile;
}

}  // namespace tovela
