#include "platform/midi/MidiFile.h"

#include <algorithm>
#include <cstring>

#include "platform/FileUtil.h"

namespace tovela::midi {
namespace {

void setError(std::string* error, const std::string& text) {
  if (error) *error = text;
}

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
         p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }
std::uint32_t le32(const std::uint8_t* p) {
  return (std::uint32_t(p[3]) << 24) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) |
         p[0];
}

// Finds the SMF image inside a RIFF "RMID" file: the payload of its "data" chunk.
bool unwrapRiff(const std::uint8_t*& data, std::size_t& size, std::string* error) {
  if (size < 12 || std::memcmp(data + 8, "RMID", 4) != 0) {
    setError(error, "RIFF file is not RIFF MIDI (RMID)");
    return false;
  }
  std::size_t pos = 12;
  while (pos + 8 <= size) {
    std::uint32_t len = le32(data + pos + 4);
    if (std::memcmp(data + pos, "data", 4) == 0) {
      std::size_t avail = size - (pos + 8);
      data += pos + 8;
      size = std::min<std::size_t>(len, avail);  // a short last chunk still holds a song
      return true;
    }
    std::size_t next = pos + 8 + std::size_t(len) + (len & 1);  // chunks are word aligned
    if (next <= pos) break;
    pos = next;
  }
  setError(error, "RIFF MIDI file has no data chunk");
  return false;
}

class TrackReader {
 public:
  TrackReader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
  bool atEnd() const { return pos_ >= n_; }
  bool byte(std::uint8_t& out) {
    if (pos_ >= n_) return false;
    out = p_[pos_++];
    return true;
  }
  bool peek(std::uint8_t& out) const {
    if (pos_ >= n_) return false;
    out = p_[pos_];
    return true;
  }
  // Variable-length quantity: at most four bytes of seven bits each.
  bool vlq(std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      std::uint8_t b;
      if (!byte(b)) return false;
      out = (out << 7) | (b & 0x7f);
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  bool bytes(std::size_t count, std::vector<std::uint8_t>& out) {
    if (count > n_ - pos_) return false;
    out.assign(p_ + pos_, p_ + pos_ + count);
    pos_ += count;
    return true;
  }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
};

// Reads one MTrk body. Damage inside a track (real files often carry a cut-off last
// event) ends that track at the last whole event instead of rejecting the song.
std::vector<Event> readTrack(const std::uint8_t* p, std::size_t n, int index) {
  std::vector<Event> events;
  TrackReader r(p, n);
  std::uint64_t tick = 0;
  std::uint8_t running = 0;
  while (!r.atEnd()) {
    std::uint32_t delta;
    if (!r.vlq(delta)) break;
    tick += delta;
    std::uint8_t first;
    if (!r.peek(first)) break;
    Event e;
    e.tick = tick;
    e.track = index;
    std::uint8_t status;
    if (first & 0x80) {
      r.byte(status);
    } else {
      if (!running) break;  // a data byte with nothing to continue
      status = running;
    }
    e.status = status;
    if (status < 0xF0) {
      running = status;
      int count = (status & 0xE0) == 0xC0 ? 1 : 2;  // program change, channel pressure
      if (!r.bytes(count, e.data)) break;
      if (std::any_of(e.data.begin(), e.data.end(), [](std::uint8_t b) { return b & 0x80; })) break;
    } else if (status == 0xF0 || status == 0xF7) {
      std::uint32_t len;
      if (!r.vlq(len) || !r.bytes(len, e.data)) break;
    } else if (status == 0xFF) {
      std::uint8_t type;
      std::uint32_t len;
      if (!r.byte(type) || !r.vlq(len) || !r.bytes(len, e.data)) break;
      e.metaType = type;
      events.push_back(std::move(e));
      if (type == 0x2F) break;  // end of track
      continue;
    } else {
      break;  // system common / real-time bytes have no place in a file
    }
    events.push_back(std::move(e));
  }
  return events;
}

}  // namespace

std::optional<MidiFile> MidiFile::parse(const std::uint8_t* data, std::size_t size,
                                        std::string* error) {
  if (!data || size < 4) {
    setError(error, "file too short to be MIDI");
    return std::nullopt;
  }
  if (std::memcmp(data, "RIFF", 4) == 0 && !unwrapRiff(data, size, error)) return std::nullopt;
  if (size < 14 || std::memcmp(data, "MThd", 4) != 0) {
    setError(error, "no MIDI header (MThd)");
    return std::nullopt;
  }
  std::uint32_t headerLen = be32(data + 4);
  if (headerLen < 6 || headerLen > size - 8) {
    setError(error, "bad MIDI header length");
    return std::nullopt;
  }
  MidiFile file;
  file.format = be16(data + 8);
  int trackCount = be16(data + 10);
  std::uint16_t div = be16(data + 12);
  file.division = (div & 0x8000) ? int(std::int16_t(div)) : int(div);
  if (file.division == 0 || (file.division < 0 && (div & 0xff) == 0)) {
    setError(error, "bad MIDI time division");
    return std::nullopt;
  }
  std::size_t pos = 8 + std::size_t(headerLen);
  while (pos + 8 <= size && int(file.tracks.size()) < trackCount) {
    std::uint32_t len = be32(data + pos + 4);
    std::size_t body = pos + 8;
    std::size_t avail = size - body;
    std::size_t take = std::min<std::size_t>(len, avail);  // a short last track still plays
    if (std::memcmp(data + pos, "MTrk", 4) == 0)
      file.tracks.push_back(readTrack(data + body, take, int(file.tracks.size())));
    pos = body + take;
  }
  if (file.tracks.empty()) {
    setError(error, "MIDI file has no tracks");
    return std::nullopt;
  }
  return file;
}

std::optional<MidiFile> MidiFile::load(const std::string& path, std::string* error) {
  auto bytes = fs::readFile(path);
  if (!bytes) {
    setError(error, "cannot read " + path);
    return std::nullopt;
  }
  return parse(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size(), error);
}

std::vector<Event> MidiFile::merged() const {
  std::vector<Event> all;
  std::size_t total = 0;
  for (const auto& t : tracks) total += t.size();
  all.reserve(total);
  for (const auto& t : tracks) all.insert(all.end(), t.begin(), t.end());
  // Gathered in track order then file order, so a stable sort keeps both at equal ticks.
  std::stable_sort(all.begin(), all.end(),
                   [](const Event& a, const Event& b) { return a.tick < b.tick; });
  return all;
}

TempoMap::TempoMap(const MidiFile& file) {
  std::uint64_t lastTick = 0;
  for (const auto& t : file.tracks)
    if (!t.empty()) lastTick = std::max(lastTick, t.back().tick);

  if (file.division < 0) {
    // SMPTE timing: frames per second (29 means 29.97 drop-frame) times ticks per frame;
    // tempo events do not apply.
    int fps = -(file.division >> 8);
    int perFrame = file.division & 0xff;
    double rate = (fps == 29 ? 29.97 : double(fps)) * perFrame;
    segments_.push_back({0, 0.0, 1000.0 / rate});
  } else {
    double ticksPerQuarter = file.division;
    segments_.push_back({0, 0.0, 500000.0 / 1000.0 / ticksPerQuarter});
    for (const Event& e : file.merged()) {
      if (e.status != 0xFF || e.metaType != 0x51 || e.data.size() < 3) continue;
      std::uint32_t usPerQuarter = (std::uint32_t(e.data[0]) << 16) | (e.data[1] << 8) | e.data[2];
      if (usPerQuarter == 0) continue;  // would stop time; ignore rather than divide by zero
      double msPerTick = usPerQuarter / 1000.0 / ticksPerQuarter;
      Segment& last = segments_.back();
      if (e.tick == last.tick) {
        last.msPerTick = msPerTick;  // a later change at the same tick wins
      } else {
        double ms = last.ms + double(e.tick - last.tick) * last.msPerTick;
        segments_.push_back({e.tick, ms, msPerTick});
      }
    }
  }
  lengthMs_ = tickToMs(lastTick);
}

double TempoMap::tickToMs(std::uint64_t tick) const {
  auto it = std::upper_bound(segments_.begin(), segments_.end(), tick,
                             [](std::uint64_t t, const Segment& s) { return t < s.tick; });
  const Segment& s = *std::prev(it);
  return s.ms + double(tick - s.tick) * s.msPerTick;
}

std::uint64_t TempoMap::msToTick(double ms) const {
  if (!(ms > 0)) return 0;
  auto it = std::upper_bound(segments_.begin(), segments_.end(), ms,
                             [](double m, const Segment& s) { return m < s.ms; });
  const Segment& s = *std::prev(it);
  double ticks = (ms - s.ms) / s.msPerTick;
  return s.tick + std::uint64_t(ticks + 1e-6);
}

}  // namespace tovela::midi
