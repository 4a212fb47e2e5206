// SPDX-License-Identifier: MIT
#pragma once
// The media player on GStreamer: playbin for sampled media, movies and CD tracks
// (cdda://N); Standard MIDI and RIFF MIDI files through our own sequencer, whose PCM enters
// the same playbin through appsrc.
//
// Nothing the caller does waits for the engine. Every call hands its request to the
// engine's own thread, which builds, prerolls, seeks and tears down pipelines, reads and
// sequences MIDI files and loads the SoundFont; its results come back through poll(). Each
// open carries a serial, so a late result or bus message of an earlier song is dropped. The
// caller's thread touches GStreamer only to ask the audio sink for the position (and the
// pipeline for a length it does not know yet), which never blocks.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/MediaPlayer.h"

namespace tovela::media {

class Engine;   // the engine's thread (Engine.h)
struct Report;  // one result of the engine, handed to poll() (EngineTypes.h)

enum class Sinks {
  Real,  // the desktop's sound output (a null sink when there is no sound device) and a
         // window of its own for a movie's picture
  Null   // clock-paced null sinks: tests and machines without a sound device
};

// What a test or a benchmark makes of one read of a song's file (see readFault).
struct ReadFault {
  int delayMs = 0;    // the read is held back this long, as on a slow disk
  bool fail = false;  // the engine reports a read error for it
};

struct GstMediaPlayerOptions {
  Sinks sinks = Sinks::Real;
  // The SoundFont for MIDI songs; empty: the best General MIDI one installed.
  std::string soundFont;
  // How long a song may take to get ready before it counts as unplayable.
  int openTimeoutMs = 10000;
  // GStreamer starts knowing only the plugins that WAV, MP3 and MIDI songs need (faster, and
  // 4–5 MB less); the first song that needs another loads every plugin. Takes effect for
  // the process's first player, before GStreamer has started.
  bool commonFeaturesFirst = false;
  // How long a seek may wait for the pipeline's confirmation before it is given up.
  int stepTimeoutMs = 5000;
};

// Asked for every buffer and end of stream (`end` true) on its way to the audio output: true
// loses it, as an output that takes nothing would (a seek is then never confirmed). Tests only.
using OutputFault = std::function<bool(bool end)>;

// Asked on the engine's threads before every read of a song's file (for a MIDI file, once
// before it is read) with the file and the number of reads before this one.
using ReadFaults = std::function<ReadFault(const std::string& file, std::uint64_t read)>;

class GstMediaPlayer : public MediaPlayer {
 public:
  explicit GstMediaPlayer(GstMediaPlayerOptions options = {});
  ~GstMediaPlayer() override;
  GstMediaPlayer(const GstMediaPlayer&) = delete;
  GstMediaPlayer& operator=(const GstMediaPlayer&) = delete;

  bool open(const std::string& file, SourceKind kind) override;
  void setStartPosition(std::int64_t position) override;
  bool play() override;
  bool pause() override;
  bool stop() override;
  void close() override;

  bool position(std::int64_t& out) override;
  bool length(std::int64_t& out) override;
  int currentTrack() const override;
  void setSoundFont(const std::string& path) override { soundFont_ = path; }

  PlayerMode mode() const override { return mode_; }
  PlayerError lastError() const override { return error_; }
  std::string lastErrorText() const override { return errorText_; }
  std::string fileName() const override { return file_; }
  void queueNext(const std::vector<std::string>& files) override;
  void poll() override;
  void setWakeUp(std::function<void()> wakeUp) override;

  // True when the open song is played by our MIDI sequencer (known once it is ready).
  bool isMidi() const { return midi_; }
  // True when the open song has a picture (known once it is ready).
  bool hasVideo() const { return video_; }

  // Fault injection for tests and benchmarks, for songs opened after this call. By default
  // the environment variable TOVELA_ENGINE_SLOW_READ_MS, when set, holds back every read
  // that many milliseconds, so a whole-program test can play a song from a "slow disk".
  void setReadFaults(ReadFaults faults);
  // Fault injection for tests, for songs opened after this call: see OutputFault.
  void setOutputFault(OutputFault fault) { outputFault_ = std::move(fault); }

  // Diagnostics: `trace` is told of the moments of play ("first audio buffer: FILE", "end of
  // stream: FILE") as they happen, from the engine's own threads, for songs opened after this
  // call. Unset (the default), nothing is watched.
  void setTrace(std::function<void(std::string_view)> trace);

 private:
  bool fail(PlayerError code, const std::string& text);
  void succeed();
  void forget();
  bool adopt(const std::string& file);
  void apply(const Report& report);
  std::int64_t positionMs();
  std::int64_t lengthMs();

  GstMediaPlayerOptions options_;
  std::unique_ptr<Engine> engine_;
  std::shared_ptr<const std::function<void(std::string_view)>> trace_;
  ReadFaults readFaults_;
  OutputFault outputFault_;
  std::string soundFont_;  // chosen by the user; empty: the options', else the best installed

  // The song as the caller sees it; only the caller's thread touches these.
  std::uint64_t serials_ = 0;  // the last serial given out
  std::uint64_t serial_ = 0;
  // The song queued to follow in the same stream, and, once the stream has passed to it, the
  // song there to be taken by the next open() of its file (its reports kept until then).
  // What the engine was last told to queue; none: not known (the stream has passed on with
  // songs of an earlier list).
  std::optional<std::vector<std::string>> queued_{std::in_place};
  std::uint64_t followSerial_ = 0;
  std::string followFile_;
  std::vector<Report> followReports_;
  bool fresh_ = false;  // taken over from the stream at its start: a play from 0 stays there
  std::string file_;
  bool cd_ = false;
  int track_ = 0;
  PlayerMode mode_ = PlayerMode::NotOpen;
  PlayerError error_ = PlayerError::None;
  std::string errorText_;
  std::int64_t start_ = 0;
  bool startSet_ = false;
  bool playAsked_ = false;      // play() while opening
  std::int64_t openingAt_ = 0;  // where a song still opening will start
  bool midi_ = false;
  bool video_ = false;
  bool ended_ = false;         // the stream ran to its end
  bool resync_ = false;        // MIDI: resume through a seek, so no held note comes back
  std::uint64_t seekId_ = 0;   // the last seek asked of the engine
  bool seekPending_ = false;   // position() answers the target until the engine is there
  std::int64_t offsetMs_ = 0;  // first position of the stream (MPEG program streams)
  std::int64_t durationMs_ = -1;
  bool durationStale_ = false;  // the stream said its length changed: ask again
  std::int64_t lastPositionMs_ = 0;
  std::vector<std::int64_t> tocTrackMs_;  // CD: every track's length, from the disc's TOC
};

}  // namespace tovela::media
