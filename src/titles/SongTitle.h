// SPDX-License-Identifier: MIT
#pragma once
// The display title of a song, made once when the song is added: a MIDI track name, the
// track name of a converted Recomposer file, an ID3v1 tag, a tag TagLib understands, or
// else the file name. All texts are UTF-8.
#include <functional>
#include <string>
#include <string_view>

namespace tovela {

struct TitleContext {
  // The temporary play file (full path). Reading a Recomposer title deletes the file it
  // names and moves it to "Temp.mid" in the same folder.
  std::string tempPlayFile;
  // Writes a Standard MIDI File converted from src to dst; the result is not examined, only
  // whether dst then exists. Empty: Recomposer files give no file, hence their file name.
  std::function<int(const std::string& src, const std::string& dst)> convertRecomposer;
};

// The title shown for a song path (plain file or archive path "*archive\entry").
std::string SongTitle(const std::string& path, TitleContext& ctx);

// The first track-name event starting in the first 2048 bytes that is neither "untitled"
// (any case) nor blank, returned as read (decoded from CP932, or UTF-8 when valid UTF-8);
// empty when there is none or the file cannot be read.
std::string ReadMidiTitle(const std::string& file);
// The same scan over bytes already in memory.
std::string ReadMidiTitleFromBytes(const std::string& bytes);

// "Title -Artist /Album" from the ID3v1 tag in the last 128 bytes; empty when there is no
// tag, the title is blank, or the file cannot be read (or is shorter than a tag).
std::string ReadId3Title(const std::string& file);
// The same rule over a file's bytes already in memory (the tag is their last 128 bytes).
std::string ReadId3TitleFromBytes(std::string_view bytes);

// The same composition from the tags TagLib reads (ID3v2, ASF, RIFF INFO, MP4, Vorbis
// comments, ...), chosen by the file's extension; empty when none gives a title.
std::string ReadTagLibTitle(const std::string& file);

}  // namespace tovela
