// SPDX-License-Identifier: MIT
#include "titles/SongTitle.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/FileUtil.h"
#include "platform/TextCodec.h"

namespace tovela {
namespace {

// Only the first 2048 bytes may hold the start of a track-name event.
constexpr std::size_t kMidiScanLimit = 2048;
// No real title comes near this; a longer one from a file is cut (never inside a character),
// so a hostile tag or track name cannot make a title of megabytes.
constexpr std::size_t kMaxTitleBytes = 1024;

std::size_t lastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

std::string namePart(const std::string& path) {
  std::size_t p = lastSeparator(path);
  return p == std::string::npos ? path : path.substr(p + 1);
}

std::string upperExtension(const std::string& path) {
  std::string name = namePart(path);
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  std::string ext = name.substr(dot);
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return ext;
}

bool equalsUntitled(const std::string& bytes) {
  static constexpr std::string_view kUntitled = "UNTITLED";
  if (bytes.size() != kUntitled.size()) return false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    char c = bytes[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != kUntitled[i]) return false;
  }
  return true;
}

// Bytes of a buffer, read one at a time or in runs, counting what was read.
class MemorySource {
 public:
  explicit MemorySource(const std::string& bytes) : bytes_(bytes) {}
  int get() { return pos_ < bytes_.size() ? static_cast<unsigned char>(bytes_[pos_++]) : -1; }
  std::string read(std::size_t n) {
    std::size_t take = std::min(n, bytes_.size() - pos_);
    std::string out = bytes_.substr(pos_, take);
    pos_ += take;
    return out;
  }
  void skip(std::size_t n) { pos_ += std::min(n, bytes_.size() - pos_); }
  bool atEnd() const { return pos_ >= bytes_.size(); }
  std::size_t consumed() const { return pos_; }

 private:
  const std::string& bytes_;
  std::size_t pos_ = 0;
};

bool isCp932LeadByte(unsigned char c) {
  return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// A name cut short may end inside a character: the partial character is dropped, read as
// UTF-8 when the rest is UTF-8, else as CP932.
std::string dropPartialCharacter(std::string raw) {
  if (text::isValidUtf8(raw)) return raw;
  for (std::size_t drop = 1; drop <= 3 && drop < raw.size(); ++drop) {
    if (text::isValidUtf8(std::string_view(raw).substr(0, raw.size() - drop))) {
      raw.resize(raw.size() - drop);
      return raw;
    }
  }
  std::size_t i = 0;
  while (i < raw.size()) i += isCp932LeadByte(static_cast<unsigned char>(raw[i])) ? 2 : 1;
  if (i > raw.size()) raw.pop_back();  // a lead byte whose second byte was cut off
  return raw;
}

template <typename Source>
std::string scanTrackNames(Source& src) {
  while (!src.atEnd() && src.consumed() < kMidiScanLimit) {
    if (src.get() != 0xFF) continue;
    int type = src.get();
    if (type < 0) break;
    if (type != 0x03) continue;  // this byte is not looked at again as a possible FF
    // Variable-length quantity (four bytes in a real file). A longer run of high bits is no
    // length at all: the scan ends there rather than reading on to the end of the file.
    std::size_t length = 0;
    int bytes = 0;
    bool ended = false;
    while (true) {
      int b = src.get();
      if (b < 0 || ++bytes > 8) {
        ended = true;
        break;
      }
      length = (length << 7) | static_cast<std::size_t>(b & 0x7F);
      if ((b & 0x80) == 0) break;
    }
    if (ended) break;
    // Only the first bytes of a long name are read; the scan goes on after the whole name.
    std::string raw = src.read(std::min(length, kMaxTitleBytes));
    if (length > kMaxTitleBytes) {
      src.skip(length - kMaxTitleBytes);
      raw = dropPartialCharacter(std::move(raw));
    }
    std::string text = text::decode(raw);
    if (!equalsUntitled(raw) && !text::trimTrailingBlanks(text).empty())
      return text::cutCp932(text, kMaxTitleBytes);
  }
  return {};
}

bool isArchivePath(const std::string& path) { return !path.empty() && path[0] == '*'; }

}  // namespace

std::string ReadMidiTitleFromBytes(const std::string& bytes) {
  MemorySource src(bytes);
  return scanTrackNames(src);
}

std::string ReadMidiTitle(const std::string& file) {
  // A name event starting just before the scan limit: its type byte, at most eight length
  // bytes and the name bytes read of it all lie within this head, so the head decides
  // exactly as the whole file would.
  constexpr std::size_t kHead = kMidiScanLimit + 16 + kMaxTitleBytes;
  // readHead opens regular files only: a FIFO would block, a device never ends.
  auto head = fs::readHead(file, kHead);
  return head ? ReadMidiTitleFromBytes(*head) : std::string();
}

std::string ReadId3TitleFromBytes(std::string_view bytes) {
  if (bytes.size() < 128) return {};  // no complete tag can be there
  const std::string_view tag = bytes.substr(bytes.size() - 128);
  if (tag.substr(0, 3) != "TAG") return {};
  auto field = [&](std::size_t offset) {
    std::string_view raw = tag.substr(offset, 30);
    raw = raw.substr(0, raw.find('\0'));
    return text::trimTrailingBlanks(text::decode(raw));
  };
  std::string title = field(3);
  if (title.empty()) return {};
  if (std::string artist = field(33); !artist.empty()) title += " -" + artist;
  if (std::string album = field(63); !album.empty()) title += " /" + album;
  return title;
}

std::string ReadId3Title(const std::string& file) {
  // readTail opens regular files only: a FIFO would block, a device never ends.
  auto tail = fs::readTail(file, 128);
  return tail ? ReadId3TitleFromBytes(*tail) : std::string();
}

std::string SongTitle(const std::string& path, TitleContext& ctx) {
  // An archive path names no file on disk; its title is the entry's file name, and nothing
  // (not even the temporary play file) is touched for it.
  if (isArchivePath(path)) return namePart(path);

  const std::string ext = upperExtension(path);
  if (ext == ".MID" || ext == ".RMI") {
    if (std::string t = ReadMidiTitle(path); !t.empty()) return t;
  } else if (ext == ".RCP" || ext == ".R36" || ext == ".G36") {
    if (!ctx.tempPlayFile.empty()) {
      fs::removeFile(ctx.tempPlayFile);
      std::size_t slash = ctx.tempPlayFile.rfind('/');
      ctx.tempPlayFile =
          (slash == std::string::npos ? std::string() : ctx.tempPlayFile.substr(0, slash + 1)) +
          "Temp.mid";
      fs::removeFile(ctx.tempPlayFile);
      if (ctx.convertRecomposer) {
        try {
          ctx.convertRecomposer(path, ctx.tempPlayFile);
        } catch (...) {
          // A converter that fails produces no file; the file name is the title then.
        }
      }
      if (std::string t = ReadMidiTitle(ctx.tempPlayFile); !t.empty()) return t;
    }
    return namePart(path);
  } else if (ext == ".MP3" || ext == ".MPG" || ext == ".RMP") {
    if (std::string t = ReadId3Title(path); !t.empty()) return t;
  }
  // Modern files carry ID3v2, ASF, RIFF INFO or MP4 tags that the rules above do not read.
  if (std::string t = ReadTagLibTitle(path); !t.empty()) return t;
  return namePart(path);
}

}  // namespace tovela
