// SPDX-License-Identifier: MIT
#include "platform/midi/MidiFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <queue>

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

// The header and where each track's bytes lie.
struct Layout {
  int format = 0;
  int division = 480;
  std::vector<std::span<const std::uint8_t>> tracks;
};

bool readLayout(const std::uint8_t* data, std::size_t size, Layout& out, std::string* error) {
  if (!data || size < 4) {
    setError(error, "file too short to be MIDI");
    return false;
  }
  if (std::memcmp(data, "RIFF", 4) == 0 && !unwrapRiff(data, size, error)) return false;
  if (size < 14 || std::memcmp(data, "MThd", 4) != 0) {
    setError(error, "no MIDI header (MThd)");
    return false;
  }
  std::uint32_t headerLen = be32(data + 4);
  if (headerLen < 6 || headerLen > size - 8) {
    setError(error, "bad MIDI header length");
    return false;
  }
  out.format = be16(data + 8);
  const std::size_t trackCount = be16(data + 10);
  std::uint16_t div = be16(data + 12);
  out.division = (div & 0x8000) ? int(std::int16_t(div)) : int(div);
  if (out.division == 0 || (out.division < 0 && (div & 0xff) == 0)) {
    setError(error, "bad MIDI time division");
    return false;
  }
  std::size_t pos = 8 + std::size_t(headerLen);
  while (pos + 8 <= size && out.tracks.size() < trackCount) {
    std::uint32_t len = be32(data + pos + 4);
    std::size_t body = pos + 8;
    std::size_t take = std::min<std::size_t>(len, size - body);  // a short last track still plays
    if (std::memcmp(data + pos, "MTrk", 4) == 0) out.tracks.emplace_back(data + body, take);
    pos = body + take;
  }
  if (out.tracks.empty()) {
    setError(error, "MIDI file has no tracks");
    return false;
  }
  return true;
}

// One event as it lies in the file; `data` points into the file's bytes.
struct RawEvent {
  std::uint64_t tick = 0;
  std::uint8_t status = 0;
  std::uint8_t metaType = 0;
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
};

// Reads the events of one MTrk body in order, its ticks counted from `base` (where the
// track starts in play order). Damage inside a track (real files often carry a cut-off last
// event) ends that track at the last whole event instead of rejecting the song; so does the
// end-of-track event. System common and real-time messages, which recorders sometimes leave
// in a file, are skipped by their lengths.
class TrackReader {
 public:
  explicit TrackReader(std::span<const std::uint8_t> body, std::uint64_t base = 0)
      : p_(body.data()), n_(body.size()), tick_(base) {}

  bool next(RawEvent& e) {
    while (!done_) {
      if (pos_ >= n_) break;  // the data ends at an event's edge: a whole track
      at_ = pos_;
      std::uint32_t delta;
      if (!vlq(delta)) return broken();
      // At most 2^28 per event and fewer events than bytes: the sum never wraps.
      tick_ += delta;
      if (pos_ >= n_) return broken();
      std::uint8_t status = p_[pos_];
      if (status & 0x80) {
        ++pos_;
      } else {
        if (!running_) return broken();  // a data byte with nothing to continue
        status = running_;
      }
      e.tick = tick_;
      e.status = status;
      e.metaType = 0;
      if (status < 0xF0) {
        running_ = status;
        const std::uint32_t count = (status & 0xE0) == 0xC0 ? 1 : 2;  // program, pressure
        if (!dataBytes(count)) return broken();
        take(e, count);
      } else if (status == 0xF0 || status == 0xF7) {
        std::uint32_t len;
        if (!vlq(len) || len > n_ - pos_) return broken();
        take(e, len);
      } else if (status == 0xFF) {
        if (pos_ >= n_) return broken();
        e.metaType = p_[pos_++];
        std::uint32_t len;
        if (!vlq(len) || len > n_ - pos_) return broken();
        take(e, len);
        if (e.metaType == 0x2F) done_ = true;  // end of track: the last event
      } else {
        // Song position (F2) takes two data bytes, time code (F1) and song select (F3) one,
        // the rest none. A system common message ends running status, a real-time one
        // (F8 and above) may fall anywhere and does not.
        const std::uint32_t count = status == 0xF2 ? 2 : (status == 0xF1 || status == 0xF3);
        if (!dataBytes(count)) return broken();
        pos_ += count;
        if (status < 0xF8) running_ = 0;
        continue;
      }
      return true;
    }
    done_ = true;
    return false;
  }

  // True when the track broke off inside an event; brokenAt() is where that event began.
  bool damaged() const { return damaged_; }
  std::size_t brokenAt() const { return at_; }

 private:
  bool broken() {
    done_ = true;
    damaged_ = true;
    return false;
  }
  bool dataBytes(std::uint32_t count) const {
    if (count > n_ - pos_) return false;
    for (std::uint32_t i = 0; i < count; ++i)
      if (p_[pos_ + i] & 0x80) return false;
    return true;
  }
  // Variable-length quantity: at most four bytes of seven bits each.
  bool vlq(std::uint32_t& out) {
    out = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos_ >= n_) return false;
      std::uint8_t b = p_[pos_++];
      out = (out << 7) | (b & 0x7f);
      if (!(b & 0x80)) return true;
    }
    return false;
  }
  void take(RawEvent& e, std::uint32_t count) {
    e.data = p_ + pos_;
    e.size = count;
    pos_ += count;
  }

  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
  std::size_t at_ = 0;
  std::uint64_t tick_ = 0;
  std::uint8_t running_ = 0;
  bool done_ = false;
  bool damaged_ = false;
};

using Segment = TempoMap::Segment;

// The tempo in force from `tick` on. Tempo events do not apply to SMPTE timing.
void firstSegment(std::vector<Segment>& segments, int division) {
  if (division < 0) {
    // Frames per second (29 means 29.97 drop-frame) times ticks per frame.
    int fps = -(division >> 8);
    int perFrame = division & 0xff;
    double rate = (fps == 29 ? 29.97 : double(fps)) * perFrame;
    segments.push_back({0, 0.0, 1000.0 / rate});
  } else {
    segments.push_back({0, 0.0, 500000.0 / 1000.0 / division});
  }
}

double msAt(const Segment& s, std::uint64_t tick) {
  return s.ms + double(tick - s.tick) * s.msPerTick;
}

// A tempo meta event at `tick`, not before the last segment's tick.
void applyTempo(std::vector<Segment>& segments, int division, std::uint64_t tick,
                const std::uint8_t* data, std::uint32_t size) {
  if (division < 0 || size < 3) return;
  std::uint32_t usPerQuarter =
      (std::uint32_t(data[0]) << 16) | (std::uint32_t(data[1]) << 8) | data[2];
  if (usPerQuarter == 0) return;  // would stop time; ignore rather than divide by zero
  double msPerTick = usPerQuarter / 1000.0 / division;
  Segment& last = segments.back();
  if (tick == last.tick)
    last.msPerTick = msPerTick;  // a later change at the same tick wins
  else
    segments.push_back({tick, msAt(last, tick), msPerTick});
}

// A format 2 file holds independent patterns played one after another; each starts at the
// default tempo until it sets its own. `tick` is where the pattern starts in play order.
void startPattern(std::vector<Segment>& segments, int division, std::uint64_t tick) {
  static constexpr std::uint8_t kDefaultTempo[3] = {0x07, 0xA1, 0x20};  // 500000 us a beat
  applyTempo(segments, division, tick, kDefaultTempo, 3);
}

bool hasNotes(const std::vector<Song::Event>& events) {
  return std::any_of(events.begin(), events.end(),
                     [](const Song::Event& e) { return (e.status & 0xF0) == 0x90 && e.data[1]; });
}

// Reads a whole regular file of at most `limit` bytes.
bool readBounded(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& out,
                 std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    setError(error, "cannot read " + path);
    return false;
  }
  struct stat st {};
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) {
    ::close(fd);
    setError(error, "not a file: " + path);
    return false;
  }
  if (std::uint64_t(st.st_size) > limit) {
    ::close(fd);
    setError(error, "the file is larger than " + std::to_string(limit >> 20) + " MB");
    return false;
  }
  out.resize(std::size_t(st.st_size));
  std::size_t got = 0;
  while (got < out.size()) {
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // shorter than it was: keep what is there
    got += std::size_t(n);
  }
  ::close(fd);
  out.resize(got);
  return true;
}

}  // namespace

std::optional<MidiFile> MidiFile::parse(const std::uint8_t* data, std::size_t size,
                                        std::string* error) {
  Layout layout;
  if (!readLayout(data, size, layout, error)) return std::nullopt;
  MidiFile file;
  file.format = layout.format;
  file.division = layout.division;
  std::uint64_t base = 0;
  for (auto body : layout.tracks) {
    std::vector<Event>& events = file.tracks.emplace_back();
    TrackReader reader(body, base);
    RawEvent raw;
    while (reader.next(raw))
      events.push_back({raw.tick, raw.status, raw.metaType,
                        std::vector<std::uint8_t>(raw.data, raw.data + raw.size),
                        int(file.tracks.size() - 1)});
    if (file.format == 2 && !events.empty()) base = events.back().tick;
  }
  return file;
}

std::optional<MidiFile> MidiFile::load(const std::string& path, std::string* error) {
  std::vector<std::uint8_t> bytes;
  if (!readBounded(path, kMaxFileBytes, bytes, error)) return std::nullopt;
  return parse(bytes.data(), bytes.size(), error);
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
  firstSegment(segments_, file.division);
  // Where each pattern of a format 2 file starts: where the one before it ends.
  std::vector<std::uint64_t> starts(file.tracks.size(), 0);
  for (std::size_t t = 1; file.format == 2 && t < file.tracks.size(); ++t)
    starts[t] = file.tracks[t - 1].empty() ? starts[t - 1] : file.tracks[t - 1].back().tick;
  std::vector<bool> started(file.tracks.size(), false);
  if (file.division > 0)
    for (const Event& e : file.merged()) {
      const auto t = std::size_t(e.track);
      if (file.format == 2 && t > 0 && !started[t])
        startPattern(segments_, file.division, starts[t]);
      started[t] = true;
      if (e.status == 0xFF && e.metaType == 0x51)
        applyTempo(segments_, file.division, e.tick, e.data.data(), std::uint32_t(e.data.size()));
    }
  lengthMs_ = tickToMs(lastTick);
}

double TempoMap::tickToMs(std::uint64_t tick) const {
  auto it = std::upper_bound(segments_.begin(), segments_.end(), tick,
                             [](std::uint64_t t, const Segment& s) { return t < s.tick; });
  return msAt(*std::prev(it), tick);
}

std::uint64_t TempoMap::msToTick(double ms) const {
  if (!(ms > 0)) return 0;
  auto it = std::upper_bound(segments_.begin(), segments_.end(), ms,
                             [](double m, const Segment& s) { return m < s.ms; });
  const Segment& s = *std::prev(it);
  double tick = double(s.tick) + (ms - s.ms) / s.msPerTick + 1e-6;
  // 2^64 as a double; anything at or beyond it saturates.
  if (!(tick < 18446744073709551616.0)) return std::numeric_limits<std::uint64_t>::max();
  return std::uint64_t(tick);
}

std::optional<Song> Song::parse(const std::uint8_t* data, std::size_t size, int sampleRate,
                                std::string* error, const std::function<bool()>& cancelled,
                                std::size_t maxEvents) {
  Layout layout;
  if (!readLayout(data, size, layout, error)) return std::nullopt;
  if (sampleRate <= 0) {
    setError(error, "bad sample rate");
    return std::nullopt;
  }
  constexpr std::size_t kAskEvery = 1 << 16;
  auto stop = [&](std::size_t n) { return cancelled && n % kAskEvery == 0 && cancelled(); };

  // First pass: how many events will be kept, so the song is refused before it is built
  // and its event list is allocated once, at its size; where each pattern of a format 2
  // file starts; which tracks break off.
  const std::size_t tracks = layout.tracks.size();
  std::vector<std::uint64_t> starts(tracks, 0);
  std::vector<Damage> damage;
  std::size_t count = 0, exclusiveBytes = 0;
  std::uint64_t base = 0;
  for (std::size_t t = 0; t < tracks; ++t) {
    starts[t] = base;
    TrackReader reader(layout.tracks[t], base);
    RawEvent raw;
    while (reader.next(raw)) {
      if (layout.format == 2) base = raw.tick;
      if (raw.status == 0xFF) continue;
      if (raw.status >= 0xF0) exclusiveBytes += raw.size;
      if (++count > maxEvents) {
        setError(error, "the song has more than " + std::to_string(maxEvents) + " events");
        return std::nullopt;
      }
      if (stop(count)) {
        setError(error, "cancelled");
        return std::nullopt;
      }
    }
    if (reader.damaged())
      damage.push_back({int(t), std::size_t(layout.tracks[t].data() - data) + reader.brokenAt()});
  }

  Song song;
  song.sampleRate_ = sampleRate;
  song.damage_ = std::move(damage);
  song.events_.reserve(count);
  song.exclusiveBytes_.reserve(exclusiveBytes);
  const double framesPerMs = sampleRate / 1000.0;
  auto frameAt = [&](double ms) {
    const double frame = ms * framesPerMs;
    constexpr auto kLast = std::numeric_limits<std::uint32_t>::max();
    return frame >= double(kLast) ? kLast : std::uint32_t(std::llround(frame));
  };

  // Second pass: the tracks merged in time order (equal ticks: track order, then file
  // order), each event timed through the tempo changes met so far.
  std::vector<TrackReader> readers;
  std::vector<RawEvent> current(tracks);
  std::vector<bool> started(tracks, false);
  readers.reserve(tracks);
  struct Head {
    std::uint64_t tick;
    std::uint32_t track;
    bool operator>(const Head& o) const { return tick != o.tick ? tick > o.tick : track > o.track; }
  };
  std::priority_queue<Head, std::vector<Head>, std::greater<Head>> heads;
  for (std::size_t t = 0; t < tracks; ++t) {
    readers.emplace_back(layout.tracks[t], starts[t]);
    if (readers[t].next(current[t])) heads.push({current[t].tick, std::uint32_t(t)});
  }
  std::vector<Segment> tempo;
  firstSegment(tempo, layout.division);
  double lastMs = 0;
  std::size_t seen = 0;
  while (!heads.empty()) {
    const std::uint32_t t = heads.top().track;
    heads.pop();
    const RawEvent e = current[t];
    if (readers[t].next(current[t])) heads.push({current[t].tick, t});
    if (layout.format == 2 && t > 0 && !started[t]) startPattern(tempo, layout.division, starts[t]);
    started[t] = true;
    if (stop(++seen)) {
      setError(error, "cancelled");
      return std::nullopt;
    }

    const double ms = msAt(tempo.back(), e.tick);
    if (!(ms <= kMaxSongMs)) {  // every later event is later still
      song.cut_ = true;
      break;
    }
    lastMs = ms;
    if (e.status == 0xFF) {
      if (e.metaType == 0x51) applyTempo(tempo, layout.division, e.tick, e.data, e.size);
      continue;  // other meta events do not sound
    }
    if (e.status < 0xF0) {
      song.events_.push_back(
          {frameAt(ms), e.status, {e.data[0], std::uint8_t(e.size > 1 ? e.data[1] : 0), 0}});
      continue;
    }
    // Exclusive: an F0 event's payload, or an F7 escape that carries a whole F0 message;
    // other escapes (raw bytes for a device) are not for a synthesizer.
    const std::uint8_t* body = e.data;
    std::uint32_t len = e.size;
    if (e.status == 0xF7) {
      if (len == 0 || body[0] != 0xF0) continue;
      ++body;
      --len;
    }
    if (len > 0 && body[len - 1] == 0xF7) --len;
    if (len == 0) continue;
    const auto index = std::uint32_t(song.spans_.size());
    if (index >= (1u << 24)) {
      setError(error, "the song has too many exclusive messages");
      return std::nullopt;
    }
    song.spans_.push_back({std::uint32_t(song.exclusiveBytes_.size()), len});
    song.exclusiveBytes_.insert(song.exclusiveBytes_.end(), body, body + len);
    song.events_.push_back(
        {frameAt(ms),
         0xF0,
         {std::uint8_t(index), std::uint8_t(index >> 8), std::uint8_t(index >> 16)}});
  }
  song.lengthMs_ = song.cut_ ? kMaxSongMs : lastMs;
  song.lengthFrames_ = std::llround(song.lengthMs_ * framesPerMs);
  // Damage that leaves no note to hear makes the song unplayable, not a silent success.
  if (!song.damage_.empty() && (song.lengthFrames_ == 0 || !hasNotes(song.events_))) {
    setError(error, "the file is damaged (track " + std::to_string(song.damage_[0].track + 1) +
                        " breaks off at byte " + std::to_string(song.damage_[0].offset) +
                        ") and has nothing left to play");
    return std::nullopt;
  }
  // Only a song cut short holds much less than counted; give that room back.
  if (song.events_.size() < song.events_.capacity() / 4 * 3) song.events_.shrink_to_fit();
  return song;
}

std::optional<Song> Song::load(const std::string& path, int sampleRate, std::string* error,
                               const std::function<bool()>& cancelled) {
  std::vector<std::uint8_t> bytes;
  if (!readBounded(path, kMaxFileBytes, bytes, error)) return std::nullopt;
  return parse(bytes.data(), bytes.size(), sampleRate, error, cancelled);
}

std::span<const std::uint8_t> Song::exclusive(const Event& e) const {
  const std::uint32_t index =
      e.data[0] | (std::uint32_t(e.data[1]) << 8) | (std::uint32_t(e.data[2]) << 16);
  if (e.status != 0xF0 || index >= spans_.size()) return {};
  const Span& s = spans_[index];
  return {exclusiveBytes_.data() + s.offset, s.size};
}

std::size_t Song::memoryBytes() const {
  return events_.capacity() * sizeof(Event) + spans_.capacity() * sizeof(Span) +
         exclusiveBytes_.capacity();
}

}  // namespace tovela::midi
