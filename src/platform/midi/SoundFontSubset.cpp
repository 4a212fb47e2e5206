// SPDX-License-Identifier: MIT
#include "platform/midi/SoundFontSubset.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace tovela::midi {

namespace {

// Record sizes of the preset data's tables (SoundFont 2.01, section 7).
constexpr std::size_t kPhdr = 38, kBag = 4, kMod = 10, kGen = 4, kInst = 22, kShdr = 46;
// The preset generator whose amount is an instrument index; narrowTo renumbers these amounts when
// it drops instruments.
constexpr std::uint16_t kGenInstrument = 41;
// Passed as the link generator for the instrument level, so no instrument generator is renumbered:
// sample links keep their values because the whole sample header table is copied unchanged.
constexpr std::uint16_t kNoLink = 0xFFFF;  // instruments link to samples, which all stay
// Preset data far beyond any real font's (a large GM font holds a few MB of it).
constexpr std::uint32_t kMaxPresetData = 64u << 20;

// Little-endian read with no bounds check: bytes 0x34, 0x12 give 0x1234. Callers keep `at + 1`
// inside the table, which consistent() makes possible.
std::uint16_t u16(const std::vector<std::uint8_t>& t, std::size_t at) {
  return std::uint16_t(t[at] | (t[at + 1] << 8));
}
// Writes only the low 16 bits of `v`, so a value above 0xFFFF is cut short without any error.
void putU16(std::vector<std::uint8_t>& t, std::size_t at, std::size_t v) {
  t[at] = std::uint8_t(v & 0xFF);
  t[at + 1] = std::uint8_t((v >> 8) & 0xFF);
}
std::uint32_t u32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
         std::uint32_t(p[3]) << 24;
}
void appendU32(std::vector<std::uint8_t>& out, std::uint64_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(std::uint8_t((v >> (8 * i)) & 0xFF));
}
// Copies record `index` of a table whose records are `size` bytes; the record must lie wholly
// inside `table`.
void appendRecord(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& table,
                  std::size_t index, std::size_t size) {
  out.insert(out.end(), table.begin() + std::ptrdiff_t(index * size),
             table.begin() + std::ptrdiff_t((index + 1) * size));
}
// Writes a RIFF chunk: id, body size without padding, body, and one zero pad byte for an odd size.
// A 5-byte body therefore takes 8 + 5 + 1 = 14 bytes.
void appendChunk(std::vector<std::uint8_t>& out, const char* id,
                 const std::vector<std::uint8_t>& body) {
  out.insert(out.end(), id, id + 4);
  appendU32(out, body.size());
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() & 1) out.push_back(0);
}

// Uses fseeko so offsets past 2 GiB work; a failed seek or a short read both give false.
bool readAt(std::FILE* f, std::uint64_t offset, void* buf, std::size_t n) {
  return fseeko(f, off_t(offset), SEEK_SET) == 0 && std::fread(buf, 1, n, f) == n;
}

// A headers -> bags -> generators/modulators level (presets or instruments): record i's
// zones are bags [bag(i), bag(i+1)), bag k's generators [gen(k), gen(k+1)), and so on.
struct Level {
  // Holds references only, so the tables must outlive the Level.
  const std::vector<std::uint8_t>& headers;
  std::size_t headerSize, bagAt;  // record size, offset of the bag index in a record
  const std::vector<std::uint8_t>& bags;
  const std::vector<std::uint8_t>& mods;
  const std::vector<std::uint8_t>& gens;

  // Counts records without the closing terminal record. It is only meaningful once the header
  // table holds at least one record, which consistent() checks first.
  std::size_t count() const { return headers.size() / headerSize - 1; }  // without terminal
  std::size_t bag(std::size_t i) const { return u16(headers, i * headerSize + bagAt); }
  std::size_t gen(std::size_t b) const { return u16(bags, b * kBag); }
  std::size_t mod(std::size_t b) const { return u16(bags, b * kBag + 2); }

  // Every index ascends and stays inside its table; a generator naming a lower table stays
  // below `lowerCount`.
  bool consistent(std::uint16_t linkGen, std::size_t lowerCount) const {
    const std::size_t nBags = bags.size() / kBag, nGens = gens.size() / kGen,
                      nMods = mods.size() / kMod;
    // Each table must be a whole number of records and hold at least its terminal record;
    // otherwise the index checks below would read out of range.
    if (headers.size() % headerSize || headers.size() < headerSize || bags.size() % kBag ||
        nBags == 0 || gens.size() % kGen || nGens == 0 || mods.size() % kMod || nMods == 0)
      return false;
    for (std::size_t i = 0; i < count(); ++i)
      if (bag(i) > bag(i + 1)) return false;
    // The terminal header's bag index bounds every record's zones, so `bag(i + 1)` always names an
    // existing bag.
    if (bag(count()) > nBags - 1) return false;
    for (std::size_t b = 0; b + 1 < nBags; ++b)
      if (gen(b) > gen(b + 1) || mod(b) > mod(b + 1)) return false;
    // The last bag bounds every generator and modulator range in the same way.
    if (gen(nBags - 1) > nGens - 1 || mod(nBags - 1) > nMods - 1) return false;
    // The terminal generator is skipped. A link amount must name an existing lower record: with 3
    // instruments, amount 3 is rejected, which keeps narrowTo's `newIndexOf` lookup in range.
    for (std::size_t g = 0; g + 1 < nGens; ++g)
      if (linkGen != kNoLink && u16(gens, g * kGen) == linkGen &&
          u16(gens, g * kGen + 2) >= lowerCount)
        return false;
    return true;
  }

  // Copies the records in `keep` (ascending) with their zones into fresh tables, each
  // closed with the source's terminal record; `relink` renumbers the link generator.
  template <class Relink>
  void copy(const std::vector<std::size_t>& keep, std::uint16_t linkGen, Relink relink,
            std::vector<std::uint8_t>& outHeaders, std::vector<std::uint8_t>& outBags,
            std::vector<std::uint8_t>& outMods, std::vector<std::uint8_t>& outGens) const {
    // Each new bag points at the current ends of the output generator and modulator tables, so the
    // copied zones stay contiguous and ascending.
    auto addBag = [&](std::size_t g, std::size_t m) {
      outBags.resize(outBags.size() + kBag);
      putU16(outBags, outBags.size() - kBag, g);
      putU16(outBags, outBags.size() - kBag + 2, m);
    };
    for (std::size_t i : keep) {
      appendRecord(outHeaders, headers, i, headerSize);
      // The copied header's bag index is rewritten to where its zones now begin.
      putU16(outHeaders, outHeaders.size() - headerSize + bagAt, outBags.size() / kBag);
      for (std::size_t b = bag(i); b < bag(i + 1); ++b) {
        addBag(outGens.size() / kGen, outMods.size() / kMod);
        for (std::size_t m = mod(b); m < mod(b + 1); ++m) appendRecord(outMods, mods, m, kMod);
        for (std::size_t g = gen(b); g < gen(b + 1); ++g) {
          appendRecord(outGens, gens, g, kGen);
          if (u16(gens, g * kGen) == linkGen)
            putU16(outGens, outGens.size() - kGen + 2, relink(u16(gens, g * kGen + 2)));
        }
      }
    }
    // Closes the tables the way the source does. Keeping presets 0 and 2, with two zones and one
    // zone, gives bags 0 to 2, a terminal header at bag 3, then a terminal bag, modulator and
    // generator.
    appendRecord(outHeaders, headers, count(), headerSize);
    putU16(outHeaders, outHeaders.size() - headerSize + bagAt, outBags.size() / kBag);
    addBag(outGens.size() / kGen, outMods.size() / kMod);
    appendRecord(outMods, mods, mods.size() / kMod - 1, kMod);
    appendRecord(outGens, gens, gens.size() / kGen - 1, kGen);
  }
};

}  // namespace

std::optional<SoundFontLayout> SoundFontLayout::read(const std::string& path, std::string* why) {
  auto fail = [&](const char* text) -> std::optional<SoundFontLayout> {
    if (why) *why = text;
    return std::nullopt;
  };
  std::error_code ec;
  const std::uint64_t fileSize = std::filesystem::file_size(path, ec);
  if (ec) return fail("cannot read the file's size");
  // The file is closed by fclose on every return path.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!f) return fail("cannot open the file");
  std::uint8_t head[12];
  if (!readAt(f.get(), 0, head, sizeof head) || std::memcmp(head, "RIFF", 4) ||
      std::memcmp(head + 8, "sfbk", 4))
    return fail("not a RIFF sfbk file");
  SoundFontLayout layout;
  layout.path_ = path;
  // Chunk walking stops at the RIFF size or the file size, whichever is smaller, so trailing bytes
  // are ignored and a truncated file stays bounded.
  const std::uint64_t end = std::min<std::uint64_t>(fileSize, 8 + std::uint64_t(u32(head + 4)));
  bool found = false;
  for (std::uint64_t at = 12; at + 8 <= end;) {
    std::uint8_t ch[12];
    if (!readAt(f.get(), at, ch, 8)) return fail("cannot read a chunk header");
    // Twelve bytes: the 8-byte chunk header plus room for a LIST chunk's 4-byte type.
    const Chunk chunk{at, u32(ch + 4)};
    if (at + 8 + chunk.size > fileSize) return fail("a chunk runs past the end of the file");
    if (!std::memcmp(ch, "LIST", 4) && chunk.size >= 4 && readAt(f.get(), at + 8, ch + 8, 4) &&
        !std::memcmp(ch + 8, "pdta", 4)) {
      if (found) return fail("two preset data lists");
      if (chunk.size > kMaxPresetData) return fail("preset data too large");
      found = true;
      // Remembers where the preset data list sits among the top-level chunks, so narrowTo can put
      // its rebuilt list in that place.
      layout.pdtaIndex_ = layout.top_.size();
      struct Named {
        const char* id;
        std::vector<std::uint8_t>* table;
      };
      const Named tables[] = {
          {"phdr", &layout.phdr_}, {"pbag", &layout.pbag_}, {"pmod", &layout.pmod_},
          {"pgen", &layout.pgen_}, {"inst", &layout.inst_}, {"ibag", &layout.ibag_},
          {"imod", &layout.imod_}, {"igen", &layout.igen_}, {"shdr", &layout.shdr_}};
      // Each table is read straight into its place: no second copy of the list is held.
      const std::uint64_t listEnd = at + 8 + chunk.size;
      for (std::uint64_t p = at + 12; p + 8 <= listEnd;) {
        std::uint8_t sub[8];
        if (!readAt(f.get(), p, sub, sizeof sub)) return fail("cannot read the preset data");
        const std::uint32_t size = u32(sub + 4);
        // This subtraction cannot wrap because the loop condition keeps `p + 8` within `listEnd`.
        if (size > listEnd - p - 8) return fail("a preset table runs past its list");
        // Unknown table ids are skipped. A repeated id overwrites the earlier read, so the last
        // occurrence wins.
        for (const Named& t : tables)
          if (!std::memcmp(sub, t.id, 4)) {
            t.table->resize(size);
            if (size && !readAt(f.get(), p + 8, t.table->data(), size))
              return fail("cannot read the preset data");
          }
        // Sub-chunks, like top-level chunks, are padded to an even length.
        p += 8 + std::uint64_t(size) + (size & 1);
      }
    }
    // Every top-level chunk is recorded by offset and size, the preset data list included.
    layout.top_.push_back(chunk);
    at += 8 + std::uint64_t(chunk.size) + (chunk.size & 1);
  }
  if (!found) return fail("no preset data");
  if (layout.shdr_.empty() || layout.shdr_.size() % kShdr) return fail("bad sample headers");
  // Offsets 20 and 24 are where the bag index sits in an instrument record and in a preset header.
  // Presets are checked so that each instrument link is below the instrument count.
  const Level instruments{layout.inst_, kInst, 20, layout.ibag_, layout.imod_, layout.igen_};
  const Level presets{layout.phdr_, kPhdr, 24, layout.pbag_, layout.pmod_, layout.pgen_};
  if (!instruments.consistent(kNoLink, 0) ||
      !presets.consistent(kGenInstrument, instruments.count()))
    return fail("inconsistent preset data");
  return layout;
}

std::size_t SoundFontLayout::presetCount() const { return phdr_.size() / kPhdr - 1; }

// Returns an image of the file in which the preset data list holds only the presets whose program
// number is in `programs`. Every other chunk is still read from the original file.
std::shared_ptr<const SoundFontLayout::Image> SoundFontLayout::narrowTo(
    const std::set<int>& programs) const {
  const Level presets{phdr_, kPhdr, 24, pbag_, pmod_, pgen_};
  const Level instruments{inst_, kInst, 20, ibag_, imod_, igen_};

  std::vector<std::size_t> keptPresets;
  for (std::size_t i = 0; i < presets.count(); ++i)
    if (programs.count(u16(phdr_, i * kPhdr + 20))) keptPresets.push_back(i);
  // Used instruments are first marked 0, then numbered in source order. If the kept presets use
  // instruments 4 and 1, then instrument 1 becomes 0 and instrument 4 becomes 1.
  std::vector<int> newIndexOf(instruments.count(), -1);
  for (std::size_t i : keptPresets)
    for (std::size_t b = presets.bag(i); b < presets.bag(i + 1); ++b)
      for (std::size_t g = presets.gen(b); g < presets.gen(b + 1); ++g)
        if (u16(pgen_, g * kGen) == kGenInstrument) newIndexOf[u16(pgen_, g * kGen + 2)] = 0;
  std::vector<std::size_t> keptInstruments;
  for (std::size_t i = 0; i < newIndexOf.size(); ++i)
    if (newIndexOf[i] == 0) {
      newIndexOf[i] = int(keptInstruments.size());
      keptInstruments.push_back(i);
    }

  std::vector<std::uint8_t> phdr, pbag, pmod, pgen, inst, ibag, imod, igen;
  presets.copy(
      keptPresets, kGenInstrument, [&](std::size_t i) { return std::size_t(newIndexOf[i]); }, phdr,
      pbag, pmod, pgen);
  instruments.copy(
      keptInstruments, kNoLink, [](std::size_t i) { return i; }, inst, ibag, imod, igen);

  // The four zero bytes are the list size, filled in once the sub-chunks are appended.
  std::vector<std::uint8_t> pdta{'L', 'I', 'S', 'T', 0, 0, 0, 0, 'p', 'd', 't', 'a'};
  appendChunk(pdta, "phdr", phdr);
  appendChunk(pdta, "pbag", pbag);
  appendChunk(pdta, "pmod", pmod);
  appendChunk(pdta, "pgen", pgen);
  appendChunk(pdta, "inst", inst);
  appendChunk(pdta, "ibag", ibag);
  appendChunk(pdta, "imod", imod);
  appendChunk(pdta, "igen", igen);
  appendChunk(pdta, "shdr", shdr_);
  // The size counts everything after the size field, the 'pdta' type included.
  const std::uint64_t listSize = pdta.size() - 8;
  for (int i = 0; i < 4; ++i) pdta[4 + std::size_t(i)] = std::uint8_t((listSize >> (8 * i)) & 0xFF);

  auto image = std::make_shared<Image>();
  image->path = path_;
  // The RIFF header gets its size once the total length of all pieces is known.
  image->pieces.push_back({{'R', 'I', 'F', 'F', 0, 0, 0, 0, 's', 'f', 'b', 'k'}, 0, 12});
  for (std::size_t c = 0; c < top_.size(); ++c) {
    if (c == pdtaIndex_) {
      const std::uint64_t n = pdta.size();
      image->pieces.push_back({std::move(pdta), 0, n});
      continue;
    }
    // Chunks other than the preset data are referenced by file offset and read lazily, so sample
    // data is never held in memory. An odd size gets a separate one-byte pad piece.
    image->pieces.push_back({{}, top_[c].offset, 8 + std::uint64_t(top_[c].size)});
    if (top_[c].size & 1) image->pieces.push_back({{0}, 0, 1});
  }
  const std::uint64_t riffSize = image->size() - 8;
  for (int i = 0; i < 4; ++i)
    image->pieces[0].bytes[4 + std::size_t(i)] = std::uint8_t((riffSize >> (8 * i)) & 0xFF);
  return image;
}

std::uint64_t SoundFontLayout::Image::size() const {
  std::uint64_t n = 0;
  for (const Piece& p : pieces) n += p.length;
  return n;
}

// The image is shared, so it outlives any reader that still points at it.
SoundFontImageReader::SoundFontImageReader(std::shared_ptr<const SoundFontLayout::Image> image)
    : image_(std::move(image)), file_(std::fopen(image_->path.c_str(), "rb")) {}

SoundFontImageReader::~SoundFontImageReader() {
  if (file_) std::fclose(file_);
}

// Walks the pieces while summing their start offsets, and copies from `pos_` across as many pieces
// as `count` needs. It returns false when the image ends first or a file read fails; `pos_` has
// then advanced past whatever was copied.
bool SoundFontImageReader::read(void* buf, std::uint64_t count) {
  auto* out = static_cast<std::uint8_t*>(buf);
  std::uint64_t start = 0;
  for (const auto& piece : image_->pieces) {
    if (count == 0) break;
    const std::uint64_t end = start + piece.length;
    if (pos_ < end) {
      const std::uint64_t within = pos_ - start;
      const std::uint64_t n = std::min(count, piece.length - within);
      if (!piece.bytes.empty())
        std::memcpy(out, piece.bytes.data() + within, n);
      else if (!readAt(file_, piece.fileOffset + within, out, n))
        return false;
      out += n;
      pos_ += n;
      count -= n;
    }
    start = end;
  }
  return count == 0;
}

// Seeking past the end is allowed, and a later read of any bytes then returns false. Only a
// negative resulting position is refused.
bool SoundFontImageReader::seek(std::int64_t offset, int origin) {
  std::int64_t base = origin == SEEK_SET   ? 0
                      : origin == SEEK_CUR ? std::int64_t(pos_)
                                           : std::int64_t(image_->size());
  if (base + offset < 0) return false;
  pos_ = std::uint64_t(base + offset);
  return true;
}

}  // namespace tovela::midi
