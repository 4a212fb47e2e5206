// SPDX-License-Identifier: MIT
// Titles from the tag kinds TagLib reads, composed like the ID3v1 rule.
#include <asffile.h>
#include <attachedpictureframe.h>
#include <fileref.h>
#include <flacfile.h>
#include <id3v1tag.h>
#include <id3v2tag.h>
#include <infotag.h>
#include <mp4file.h>
#include <mpegfile.h>
#include <tag.h>
#include <tpropertymap.h>
#include <wavfile.h>

#include <memory>

#include "platform/FileUtil.h"
#include "platform/TextCodec.h"
#include "titles/SongTags.h"
#include "titles/SongTitle.h"

namespace tovela {
namespace {

// ID3v1 text of this jukebox's songs is CP932, which TagLib would read as Latin-1.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class Cp932Id3v1Handler : public TagLib::ID3v1::StringHandler {
 public:
  // Fixed-width ID3v1 fields are NUL-padded, so the text ends at the first NUL; with none, find
  // gives npos and the whole field is kept. The bytes go through the same text::decode as the MIDI
  // track names and are handed to TagLib as UTF-8.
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

// The handlers are function statics, so the pointers given to TagLib stay valid for the rest of
// the program. The lambda initialising the static bool runs only on the first call, so each
// setStringHandler call happens once however often titles are read.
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

// The dot must come after the last separator: "/m/Song.mp3" gives ".MP3", while "/m/a.b/song"
// gives "" rather than ".B/SONG".
std::string upperExtension(const std::string& path) {
  std::size_t sep = path.find_last_of("/\\");
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return {};
  std::string ext = path.substr(dot);
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return ext;
}

// "Title -Artist /Album" as in the ID3v1 rule, with to8Bit(true) giving UTF-8. A blank title
// yields "" even when artist and album are set. The second trim removes blanks that the 1024-byte
// cut may leave at the end.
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

// The false argument skips reading audio properties; only the tag is wanted. A file TagLib cannot
// parse gives "".
template <typename File>
std::string readWith(const std::string& path) {
  File f(path.c_str(), false);
  return f.isValid() ? compose(f.tag()) : std::string();
}

// Sequences, CD tracks and AVI carry nothing TagLib reads: their files are not looked at; nor
// is anything but a regular file (a FIFO would block, a device never ends).
bool tagReadable(const std::string& path, const std::string& ext) {
  // These extensions return false before the file system is touched at all.
  if (ext == ".MID" || ext == ".RMI" || ext == ".RCP" || ext == ".R36" || ext == ".G36" ||
      ext == ".CDA" || ext == ".AVI")
    return false;
  return fs::isRegularFile(path);
}

}  // namespace

// The extension picks the TagLib file class, and anything not listed falls to FileRef's own
// detection. Any exception TagLib throws is caught and gives "".
std::string ReadTagLibTitle(const std::string& path) {
  const std::string ext = upperExtension(path);
  if (!tagReadable(path, ext)) return {};
  installCp932Handlers();
  try {
    if (ext == ".MP3" || ext == ".MPG" || ext == ".RMP") return readWith<TagLib::MPEG::File>(path);
    if (ext == ".WMA" || ext == ".ASF") return readWith<TagLib::ASF::File>(path);
    if (ext == ".WAV") {
      // TagLib 1.x's WAV tag() is the ID3v2 tag alone; RIFF INFO is asked for apart.
      TagLib::RIFF::WAV::File f(path.c_str(), false);
      if (!f.isValid()) return {};
      // The ID3v2 tag is tried first; RIFF INFO is used only when ID3v2 is absent or gives no
      // title.
      std::string t = f.hasID3v2Tag() ? compose(f.ID3v2Tag()) : std::string();
      return t.empty() && f.hasInfoTag() ? compose(f.InfoTag()) : t;
    }
    if (ext == ".QT") return readWith<TagLib::MP4::File>(path);
    // FileRef is null when TagLib knows no type for the file.
    TagLib::FileRef ref(path.c_str(), false);
    return ref.isNull() ? std::string() : compose(ref.tag());
  } catch (...) {
    return {};
  }
}

std::string ImageExtension(const std::string& b) {
  // The size check comes before the comparison, so a short buffer never matches: "BM" alone fails
  // both the size check here and the length test for BMP.
  auto starts = [&](std::string_view magic, std::size_t at = 0) {
    return b.size() >= at + magic.size() && std::string_view(b).substr(at, magic.size()) == magic;
  };
  if (starts("\xFF\xD8\xFF")) return ".jpg";
  if (starts("\x89PNG\r\n\x1A\n")) return ".png";
  if (starts("GIF87a") || starts("GIF89a")) return ".gif";
  if (starts("RIFF") && starts("WEBP", 8)) return ".webp";
  if (starts("BM") && b.size() > 54) return ".bmp";
  return {};
}

namespace {

// Trimming before the cut keeps trailing blanks from using up the 1024 bytes; trimming after
// removes blanks the cut leaves at the end.
std::string field(const TagLib::String& s) {
  // A tag frame may hold megabytes; no field shown on a desktop does.
  return text::trimTrailingBlanks(text::cutCp932(text::trimTrailingBlanks(s.to8Bit(true)), 1024));
}

// Keeps the front cover, else the first picture, among those offered.
class PictureChoice {
 public:
  PictureChoice(SongTags& out, std::size_t max) : out_(out), max_(max) {}
  void offer(const TagLib::ByteVector& data, bool front) {
    // A front cover already taken is never replaced, and a non-front picture never replaces one
    // already taken. A front cover replaces an earlier non-front one. With offers back, front1,
    // front2, the back picture is taken, then front1 replaces it, and front2 is ignored. An
    // oversized or unrecognised picture is skipped without counting as taken.
    if (data.size() > max_ || (taken_ && (front_ || !front))) return;
    std::string bytes(data.data(), data.size());
    std::string ext = ImageExtension(bytes);
    if (ext.empty()) return;
    out_.cover = std::move(bytes);
    out_.coverExtension = std::move(ext);
    taken_ = true;
    front_ = front;
  }

 private:
  SongTags& out_;
  std::size_t max_;
  bool taken_ = false, front_ = false;
};

void readFields(SongTags& out, const TagLib::Tag* tag, const TagLib::PropertyMap& props) {
  if (!tag) return;
  out.title = field(tag->title());
  out.album = field(tag->album());
  // Only 1 to 99999 is kept as a track number; anything else becomes 0.
  out.track = tag->track() > 0 && tag->track() < 100000 ? static_cast<int>(tag->track()) : 0;
  // Several artists are separate values of one field in most tag kinds.
  if (auto it = props.find("ARTIST"); it != props.end())
    for (const TagLib::String& a : it->second)
      if (std::string s = field(a); !s.empty() && out.artists.size() < 16) out.artists.push_back(s);
  // Without an ARTIST property (at most 16 values are taken), the tag's single artist string is
  // used.
  if (out.artists.empty())
    if (std::string s = field(tag->artist()); !s.empty()) out.artists.push_back(s);
}

void id3v2Pictures(TagLib::ID3v2::Tag* tag, PictureChoice& pick) {
  if (!tag) return;
  // Only APIC frames are looked at; the cast skips any frame in that list that is not a picture
  // frame.
  for (TagLib::ID3v2::Frame* f : tag->frameList("APIC"))
    if (auto* p = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(f))
      pick.offer(p->picture(), p->type() == TagLib::ID3v2::AttachedPictureFrame::FrontCover);
}

}  // namespace

// The fields are read first and the pictures after. PictureChoice writes into out through a
// reference, so out must outlive pick, which it does here. The early returns give a fresh empty
// SongTags.
SongTags ReadSongTags(const std::string& path, std::size_t maxCoverBytes) {
  SongTags out;
  const std::string ext = upperExtension(path);
  if (!tagReadable(path, ext)) return out;
  installCp932Handlers();
  PictureChoice pick(out, maxCoverBytes);
  try {
    if (ext == ".MP3" || ext == ".MPG" || ext == ".RMP") {
      TagLib::MPEG::File f(path.c_str(), false);
      if (!f.isValid()) return {};
      readFields(out, f.tag(), f.properties());
      if (f.hasID3v2Tag()) id3v2Pictures(f.ID3v2Tag(), pick);
    } else if (ext == ".WMA" || ext == ".ASF") {
      TagLib::ASF::File f(path.c_str(), false);
      if (!f.isValid()) return {};
      readFields(out, f.tag(), f.properties());
      if (TagLib::ASF::Tag* t = f.tag(); t && t->contains("WM/Picture"))
        for (const TagLib::ASF::Attribute& a : t->attribute("WM/Picture")) {
          const TagLib::ASF::Picture p = a.toPicture();
          if (p.isValid()) pick.offer(p.picture(), p.type() == TagLib::ASF::Picture::FrontCover);
        }
    } else if (ext == ".WAV") {
      TagLib::RIFF::WAV::File f(path.c_str(), false);
      if (!f.isValid()) return {};
      if (f.hasID3v2Tag()) readFields(out, f.ID3v2Tag(), f.ID3v2Tag()->properties());
      if (out.title.empty() && f.hasInfoTag()) {
        // Clears whatever the ID3v2 tag filled (artists, album, track) so INFO fields never mix
        // with ID3v2 ones; no cover is set yet at this point.
        out = {};
        readFields(out, f.InfoTag(), f.InfoTag()->properties());
      }
      if (f.hasID3v2Tag()) id3v2Pictures(f.ID3v2Tag(), pick);
    } else if (ext == ".QT" || ext == ".M4A" || ext == ".MP4") {
      TagLib::MP4::File f(path.c_str(), false);
      if (!f.isValid()) return {};
      readFields(out, f.tag(), f.properties());
      if (TagLib::MP4::Tag* t = f.tag(); t && t->contains("covr"))
        for (const TagLib::MP4::CoverArt& c : t->item("covr").toCoverArtList())
          pick.offer(c.data(), false);
    } else if (ext == ".FLAC") {
      TagLib::FLAC::File f(path.c_str(), false);
      if (!f.isValid()) return {};
      readFields(out, f.tag(), f.properties());
      for (TagLib::FLAC::Picture* p : f.pictureList())
        pick.offer(p->data(), p->type() == TagLib::FLAC::Picture::FrontCover);
    } else {
      // Other formats go through FileRef, which gives fields but no cover.
      TagLib::FileRef ref(path.c_str(), false);
      if (ref.isNull()) return {};
      readFields(out, ref.tag(), ref.file()->properties());
    }
  } catch (...) {
    // An exception discards any fields already read; the result is all empty.
    return {};
  }
  return out;
}

}  // namespace tovela
