// SPDX-License-Identifier: MIT
#pragma once
// A SoundFont narrowed to the presets a song can select. The synth keeps every preset,
// instrument and zone of a loaded SoundFont in memory (about 2 KB a zone, some 4 MB for
// a small General MIDI font) even when it reads samples only for the presets in use; a
// song selects a handful of them. The narrowed font keeps the presets of the song's
// program numbers in every bank, so the synth's own choice and fallbacks pick the same
// preset they would in the whole font, and the sample data is the original file's.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovela::midi {

// The RIFF layout and preset data of one SoundFont file (SF2, or SF3 with compressed
// samples).
class SoundFontLayout {
 public:
  // Reads the file's chunk layout and its preset data; nullopt with a reason when the
  // layout is not one this reader follows (the caller then loads the whole file).
  static std::optional<SoundFontLayout> read(const std::string& path, std::string* why);

  // A byte image of the SoundFont holding only the presets whose program number is in
  // `programs` (any bank) and the instruments they use; samples stay where they are.
  struct Image;
  std::shared_ptr<const Image> narrowTo(const std::set<int>& programs) const;

  const std::string& path() const { return path_; }
  // How many presets the file holds.
  std::size_t presetCount() const;

 private:
  struct Chunk {
    std::uint64_t offset;  // of its header in the file
    std::uint32_t size;    // of its body
  };
  std::string path_;
  std::vector<Chunk> top_;  // the chunks of the RIFF form, in file order
  std::size_t pdtaIndex_ = 0;
  // The preset data's sub-chunks, each a table of fixed-size records.
  std::vector<std::uint8_t> phdr_, pbag_, pmod_, pgen_, inst_, ibag_, imod_, igen_, shdr_;
};

// One narrowed image: pieces of memory and ranges of the original file, in order.
struct SoundFontLayout::Image {
  struct Piece {
    std::vector<std::uint8_t> bytes;  // when empty: the file range below
    std::uint64_t fileOffset = 0;
    std::uint64_t length = 0;
  };
  std::string path;  // the original file
  std::vector<Piece> pieces;
  std::uint64_t size() const;
};

// Reads an image as a file: what the synth's file callbacks hand out.
class SoundFontImageReader {
 public:
  explicit SoundFontImageReader(std::shared_ptr<const SoundFontLayout::Image> image);
  ~SoundFontImageReader();
  SoundFontImageReader(const SoundFontImageReader&) = delete;
  SoundFontImageReader& operator=(const SoundFontImageReader&) = delete;
  bool ok() const { return file_ != nullptr; }
  bool read(void* buf, std::uint64_t count);
  bool seek(std::int64_t offset, int origin);
  std::uint64_t tell() const { return pos_; }
  std::uint64_t size() const { return image_->size(); }

 private:
  std::shared_ptr<const SoundFontLayout::Image> image_;
  std::FILE* file_ = nullptr;
  std::uint64_t pos_ = 0;
};

}  // namespace tovela::midi
