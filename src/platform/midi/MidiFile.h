// SPDX-License-Identifier: MIT
#pragma once
// Standard MIDI File reading. Accepts plain SMF and the RIFF "RMID" wrapper.
//
// Two forms of a file: `MidiFile` keeps every event of every track with its payload (for
// inspecting a file, as the Recomposer converter's checks do), and
// `Song` is what the sequencer plays: only the events that sound, merged into play order,
// timed in frames through the tempo map, 8 bytes each, with exclusive payloads in one shared
// buffer. A song is refused beyond `kMaxSongEvents` events and cut at `kMaxSongMs`. A format 2
// file's patterns play one after another.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tovela::midi {

// A MIDI file larger than this is not read at all. The largest ordinary songs are a few
// megabytes; this leaves room for files packed with exclusive data.
inline constexpr std::size_t kMaxFileBytes = std::size_t(128) << 20;
// The events one song may have. Dense orchestral files hold a few hundred thousand, the
// densest ones written for listening a couple of million; 8 million (64 MB in play form) is
// well above them. Beyond it lie files made to be looked at (note walls of tens of millions
// of notes) that no software synthesizer renders in real time anyway.
inline constexpr std::size_t kMaxSongEvents = 8'000'000;
// Where a song is cut: nothing after a day of play is heard. A file with a damaged delta
// time may put its last event thousands of years away; it plays its music, then its cut end.
inline constexpr double kMaxSongMs = 24.0 * 60 * 60 * 1000;

struct Event {
  std::uint64_t tick = 0;          // absolute tick in play order (format 2: patterns in turn)
  std::uint8_t status = 0;         // channel status (0x80..0xEF), 0xF0/0xF7 exclusive, 0xFF meta
  std::uint8_t metaType = 0;       // meta events only
  std::vector<std::uint8_t> data;  // channel: 1-2 data bytes; exclusive/meta: the payload
  int track = 0;                   // index of the track chunk it came from
};

struct MidiFile {
  int format = 0;
  int division = 480;  // ticks per quarter note (a negative value: SMPTE timing)
  std::vector<std::vector<Event>> tracks;

  // nullopt (and a reason in *error) for data that is not a readable MIDI file.
  static std::optional<MidiFile> parse(const std::uint8_t* data, std::size_t size,
                                       std::string* error = nullptr);
  static std::optional<MidiFile> load(const std::string& path, std::string* error = nullptr);

  // Every event of every track in time order; events at one tick keep track order, then
  // file order.
  std::vector<Event> merged() const;
};

// Tick <-> millisecond mapping through every tempo change of the file.
class TempoMap {
 public:
  explicit TempoMap(const MidiFile& file);
  double tickToMs(std::uint64_t tick) const;
  // The first tick at or after `ms` (saturating for times beyond any tick).
  std::uint64_t msToTick(double ms) const;
  // Time of the last event (the song's length).
  double lengthMs() const { return lengthMs_; }

  struct Segment {
    std::uint64_t tick;
    double ms;
    double msPerTick;
  };

 private:
  std::vector<Segment> segments_;
  double lengthMs_ = 0;
};

// A song in the form the sequencer plays it.
class Song {
 public:
  // One channel or exclusive event. Channel events carry their status and data bytes;
  // an exclusive event (status 0xF0) carries in data[] the 24-bit index of its payload.
  struct Event {
    std::uint32_t frame;  // when it is due, in frames from the start
    std::uint8_t status;
    std::uint8_t data[3];
  };
  static_assert(sizeof(Event) == 8);

  // nullopt (and a reason in *error) for data that is not a playable MIDI file, one with
  // more than `maxEvents` events, or when `cancelled` (asked now and then) says to stop.
  static std::optional<Song> parse(const std::uint8_t* data, std::size_t size, int sampleRate,
                                   std::string* error = nullptr,
                                   const std::function<bool()>& cancelled = {},
                                   std::size_t maxEvents = kMaxSongEvents);
  static std::optional<Song> load(const std::string& path, int sampleRate,
                                  std::string* error = nullptr,
                                  const std::function<bool()>& cancelled = {});

  Song() = default;
  const std::vector<Event>& events() const { return events_; }
  // The payload of an exclusive event (without F0 and the closing F7).
  std::span<const std::uint8_t> exclusive(const Event& e) const;
  int sampleRate() const { return sampleRate_; }
  std::int64_t lengthFrames() const { return lengthFrames_; }
  double lengthMs() const { return lengthMs_; }
  // True when the file lasts longer than kMaxSongMs and was cut there.
  bool cut() const { return cut_; }
  // A track that breaks off inside an event: it plays up to there.
  struct Damage {
    int track;           // 0-based
    std::size_t offset;  // in the file's bytes, where the broken event begins
  };
  const std::vector<Damage>& damage() const { return damage_; }
  // Heap memory the song holds.
  std::size_t memoryBytes() const;

 private:
  struct Span {
    std::uint32_t offset, size;
  };
  std::vector<Event> events_;
  std::vector<Span> spans_;
  std::vector<std::uint8_t> exclusiveBytes_;
  std::vector<Damage> damage_;
  int sampleRate_ = 44100;
  std::int64_t lengthFrames_ = 0;
  double lengthMs_ = 0;
  bool cut_ = false;
};

}  // namespace tovela::midi
