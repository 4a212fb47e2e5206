// Titles from the tag kinds TagLib reads, composed like the ID3v1 rule.
#include <asffile.h>
#include <fileref.h>
#include <id3v1tag.h>
#include <infotag.h>
#include <mp4file.h>
#include <mpegfile.h>
#include <tag.h>
#include <wavfile.h>

#include <memory>

#include "platform/FileUtil.h"
#include "platform/TextCodec.h"
#include "titles/SongTitle.h"

namespace tovela {
namespace {

// ID3v1 text of this jukebox's songs is CP932, which TagLib would read as Latin-1.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class Cp932Id3v1Handler : public TagLib::ID3v1::StringHandler {
 public:
  TagLib::String parse(const TagLib::ByteVector& data) const override {
    std::string_view raw(data.data(), data.size());
    raw = raw.substr(0, raw.find('\0'));
    return TagLib::String(text::decode(raw), TagLib::String::UTF8);
  }
};
#pragma GCC diagnostic pop

// RIFF INFO lists written on Japanese Windows are CP932 too; UTF-8 ones stay UTF-8.
class Cp932InfoHandler : public TagLib::RIFF::Info::StringHandler {
 public:
  TagLib::String parse(const TagLib::ByteVector& data) const override {
    std::string_view raw(data.data(), data.size());
    raw = raw.substr(0, raw.find('\0'));
    return TagLib::String(text::decode(raw), TagLib::String::UTF8);
  }
};

void installCp932Handlers() {
  static Cp932Id3v1Handler id3v1;
  static Cp932InfoHandler info;
  static const bool installed = [] {
    TagLib::ID3v1::Tag::setStringHandler(&id3v1);
    TagLib::RIFF::Info::Tag::setStringHandler(&info);
    return true;
  }();
  (void)installed;
}

std::string upperExtension(const std::string& path) {
  std::size_t sep = path.find_last_of("/\\");
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return {};
  std::string ext = path.substr(dot);
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return ext;
}

std::string compose(const TagLib::Tag* tag) {
  if (!tag) return {};
  std::string title = text::trimTrailingBlanks(tag->title().to8Bit(true));
  if (title.empty()) return {};
  if (std::string artist = text::trimTrailingBlanks(tag->artist().to8Bit(true)); !artist.empty())
    title += " -" + artist;
  if (std::string album = text::trimTrailingBlanks(tag->album().to8Bit(true)); !album.empty())
    title += " /" + album;
  // A tag frame may hold megabytes; no title does.
  return text::trimTrailingBlanks(text::cutCp932(title, 1024));
}

template <typename File>
std::string readWith(const std::string& path) {
  File f(path.c_str(), false);
  return f.isValid() ? compose(f.tag()) : std::string();
}

}  // namespace

std::string ReadTagLibTitle(const std::string& path) {
  const std::string ext = upperExtension(path);
  // Sequences, CD tracks and AVI carry nothing TagLib reads: their files are not looked at.
  if (ext == ".MID" || ext == ".RMI" || ext == ".RCP" || ext == ".R36" || ext == ".G36" ||
      ext == ".CDA" || ext == ".AVI")
    return {};
  if (!fs::isRegularFile(path)) return {};  // a FIFO would block, a device never ends
  installCp932Handlers();
  try {
    if (ext == ".MP3" || ext == ".MPG" || ext == ".RMP") return readWith<TagLib::MPEG::File>(path);
    if (ext == ".WMA" || ext == ".ASF") return readWith<TagLib::ASF::File>(path);
    if (ext == ".WAV") {
      // TagLib 1.x's WAV tag() is the ID3v2 tag alone; RIFF INFO is asked for apart.
      TagLib::RIFF::WAV::File f(path.c_str(), false);
      if (!f.isValid()) return {};
      std::string t = f.hasID3v2Tag() ? compose(f.ID3v2Tag()) : std::string();
      return t.empty() && f.hasInfoTag() ? compose(f.InfoTag()) : t;
    }
    if (ext == ".QT") return readWith<TagLib::MP4::File>(path);
    TagLib::FileRef ref(path.c_str(), false);
    return ref.isNull() ? std::string() : compose(ref.tag());
  } catch (...) {
    return {};
  }
}

}  // namespace tovela
