// SPDX-License-Identifier: MIT
#pragma once
// A song's tags as separate fields, for the desktop's media controls: title, artists, album,
// track number and the embedded cover picture. Read with TagLib (ID3v2, ID3v1, ASF, MP4,
// FLAC, Vorbis comments, RIFF INFO); texts are UTF-8.
#include <cstddef>
#include <string>
#include <vector>

namespace tovela {

struct SongTags {
  std::string title;
  std::vector<std::string> artists;
  std::string album;
  int track = 0;  // 0: none
  // The front cover (else the first picture), as stored; empty when there is none or it is
  // larger than the bound given to the reader.
  std::string cover;
  std::string coverExtension;  // ".jpg", ".png", ".gif", ".bmp" or ".webp", from its bytes

  bool empty() const { return title.empty() && artists.empty() && album.empty() && track == 0; }
  bool operator==(const SongTags&) const = default;
};

// The tags of a local file; all fields empty when it has none, is not a regular file, or
// TagLib cannot read it. Pictures over maxCoverBytes, and pictures in no image format
// recognised by their first bytes, are left out.
SongTags ReadSongTags(const std::string& file, std::size_t maxCoverBytes);

// The extension for an image by its first bytes; empty when it is none of the formats above.
std::string ImageExtension(const std::string& bytes);

}  // namespace tovela
