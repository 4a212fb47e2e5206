// Titles from the tag kinds TagLib reads, composed like the ID3v1 rule.
#include <asffile.h>
#include <fileref.h>
#include <id3v1tag.h>
#include <mp4file.h>
#include <mpegfile.h>
#include <tag.h>
#include <wavfile.h>

#include <memory>

#include "platform/TextCodec.h"
#include "playback/titles/SongTitle.h"
#include "playback/titles/TitleTrim.h"

namespace tovela {
namespace {

using titles_detail::TrimTrailingSpaces;

// ID3v1 text of this jukebox's songs is CP932, which TagLib would read as Latin-1.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class Cp932Id3v1Handler : public TagLib::ID3v1::StringHandler {
 public:
  // Keeps the bytes before the first NUL, so a padded field "Song\0\0\0" becomes "Song", then
  // builds a TagLib string from the decoded text as UTF-8.
  TagLib::String parse(const TagLib::ByteVector& data) const override {
    std::string_view raw(data.data(), data.size());
    raw = raw.substr(0, raw.find('\0'));
    return TagLib::String(text::decode(raw), TagLib::String::UTF8);
  }
};
#pragma GCC diagnostic pop

// The handler is a function-local static, so the pointer given to TagLib stays valid for the whole
// program. The flag's initializer runs once, even under concurrent first calls, so every title
// read can call this cheaply.
void installCp932Handler() {
  static Cp932Id3v1Handler handler;
  static const bool installed = [] {
    TagLib::ID3v1::Tag::setStringHandler(&handler);
    return true;
  }();
  (void)installed;
}

// Returns the last extension with its dot, ASCII letters uppercased: "dir/Song.mp3" gives ".MP3".
// For "dir.x/README" the only dot lies before the last separator, so the result is empty.
std::string upperExtension(const std::string& path) {
  std::size_t sep = path.find_last_of("/\\");
  std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return {};
  std::string ext = path.substr(dot);
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return ext;
}

// A title is required; artist and album are appended only when non-empty after trimming. Title
// "Song  ", artist "Band" and no album give "Song -Band". The strings are taken as UTF-8
// (to8Bit(true)).
std::string compose(const TagLib::Tag* tag) {
  if (!tag) return {};
  std::string title = TrimTrailingSpaces(tag->title().to8Bit(true));
  if (title.empty()) return {};
  if (std::string artist = TrimTrailingSpaces(tag->artist().to8Bit(true)); !artist.empty())
    title += " -" + artist;
  if (std::string album = TrimTrailingSpaces(tag->album().to8Bit(true)); !album.empty())
    title += " /" + album;
  return title;
}

template <typename File>
std::string readWith(const std::string& path) {
  // false asks TagLib not to read audio properties; only the tag is needed.
  File f(path.c_str(), false);
  return f.isValid() ? compose(f.tag()) : std::string();
}

}  // namespace

std::string ReadTagLibTitle(const std::string& path) {
  installCp932Handler();
  const std::string ext = upperExtension(path);
  try {
    // Sequences, CD tracks and AVI carry nothing TagLib reads.
    if (ext == ".MID" || ext == ".RMI" || ext == ".RCP" || ext == ".R36" || ext == ".G36" ||
        ext == ".CDA" || ext == ".AVI")
      return {};
    if (ext == ".MP3" || ext == ".MPG" || ext == ".RMP") return readWith<TagLib::MPEG::File>(path);
    if (ext == ".WMA" || ext == ".ASF") return readWith<TagLib::ASF::File>(path);
    if (ext == ".WAV") return readWith<TagLib::RIFF::WAV::File>(path);
    if (ext == ".QT") return readWith<TagLib::MP4::File>(path);
    // Any other extension is left to FileRef, which yields a null reference when it has no
    // matching file type.
    TagLib::FileRef ref(path.c_str(), false);
    return ref.isNull() ? std::string() : compose(ref.tag());
  } catch (...) {
    return {};
  }
}

}  // namespace tovela
