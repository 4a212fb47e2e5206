// SPDX-License-Identifier: MIT
#pragma once
// Our own MIDI sequencer: plays a Song through libfluidsynth, every event at the time the
// tempo map gives it, rendering PCM on demand (the caller paces it: an audio pipeline in the
// player, a plain loop in tests and benchmarks). Not thread-safe: one thread at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/midi/MidiFile.h"

namespace tovela::midi {

class SoundFontLayout;

// The General MIDI SoundFont to use: a large one (FluidR3_GM and the like) when installed,
// else the distribution's default GM one, else TimGM6mb, else any other. Empty when none.
std::string findSoundFont(const std::vector<std::string>& dirs = {"/usr/share/sounds/sf2",
                                                                  "/usr/share/sounds/sf3"});

class Sequencer {
 public:
  static constexpr int kChannels = 2;  // interleaved stereo float

  static constexpr int kPolyphony = 128;  // voices sounding at once

  explicit Sequencer(int sampleRate = 44100, int polyphony = kPolyphony);
  ~Sequencer();
  Sequencer(const Sequencer&) = delete;
  Sequencer& operator=(const Sequencer&) = delete;

  // How much of a SoundFont the synth holds: the presets of the song's program numbers
  // (narrowed again when a song needs one it lacks), or every preset.
  enum class SoundFontUse { PresetsInUse, Whole };
  // Loads the SoundFont once; later songs reuse it. False with a reason on failure.
  bool loadSoundFont(const std::string& path, std::string* error = nullptr,
                     SoundFontUse use = SoundFontUse::PresetsInUse);
  bool hasSoundFont() const { return soundFontId_ >= 0; }
  const std::string& soundFontPath() const { return soundFontPath_; }

  // Takes a song (made for this sequencer's sample rate) and rewinds to its start with the
  // synth in its power-on state. The SoundFont's presets are narrowed anew when the song
  // selects a program the loaded ones lack.
  void setSong(Song song);
  int sampleRate() const { return sampleRate_; }
  std::int64_t lengthFrames() const { return lengthFrames_; }
  double lengthMs() const { return lengthMs_; }
  std::int64_t positionFrames() const { return position_; }
  double positionMs() const { return double(position_) * 1000.0 / sampleRate_; }
  bool atEnd() const { return position_ >= lengthFrames_; }

  // Renders up to `frames` frames into `out` (frames * 2 floats) and returns how many were
  // written: fewer only at the end of the song.
  std::size_t render(float* out, std::size_t frames);

  // Silences everything, then brings programs, banks, controllers (with RPN/NRPN state),
  // pitch bend, pressure and exclusive settings to what they are at `ms`, so the song
  // continues from there as if it had played up to it.
  void seek(double ms);
  // Cuts every sounding voice at once (stop and pause).
  void allSoundsOff();

  // Channel state, for checks.
  int program(int channel) const;
  int bank(int channel) const;
  int controller(int channel, int cc) const;
  int pitchBend(int channel) const;
  int pitchBendRange(int channel) const;

 private:
  void dispatch(const Song::Event& e, bool notes);
  // Silences the synth and brings it to power-on state; narrows the font on the way.
  void reset(const std::set<int>* narrowing = nullptr);
  // Loads the font of `path` (narrowed to `programs` when `layout` is given) and returns
  // its id, FLUID_FAILED when the synth refuses it; `name` is what the synth opened.
  int loadFont(const std::string& path, const SoundFontLayout* layout,
               const std::set<int>& programs, std::string* name);
  void unloadFont();
  void narrowTo(const std::set<int>& programs);

  struct Synth;
  std::unique_ptr<Synth> synth_;
  int sampleRate_;
  int soundFontId_ = -1;
  std::string soundFontPath_;
  std::string soundFontName_;  // what the synth opened: a narrowed image's registered name
  SoundFontUse use_ = SoundFontUse::PresetsInUse;
  std::unique_ptr<SoundFontLayout> layout_;  // null: the whole font is loaded
  std::set<int> programs_;                   // the program numbers the narrowed font holds
  Song song_;
  std::size_t cursor_ = 0;
  std::int64_t position_ = 0;
  std::int64_t lengthFrames_ = 0;
  double lengthMs_ = 0;
};

}  // namespace tovela::midi
