#pragma once
// Standard MIDI File reader and tempo map, shared by the sequencer, the title reader and the
// Recomposer converter's tests. Accepts plain SMF and the RIFF "RMID" wrapper.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tovela::midi {

struct Event {
  std::uint64_t tick = 0;   // absolute tick within the file
  std::uint8_t status = 0;  // channel status (0x80..0xEF), 0xF0/0xF7 exclusive, 0xFF meta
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
  std::uint64_t msToTick(double ms) const;
  // Time of the last event (the song's length).
  double lengthMs() const { return lengthMs_; }

 private:
  struct Segment {
    std::uint64_t tick;
    double ms;
    double msPerTick;
  };
  std::vector<Segment> segments_;
  double lengthMs_ = 0;
};

}  // namespace tovela::midi
