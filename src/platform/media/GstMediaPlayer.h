#pragma once
// The media player on GStreamer: playbin for sampled media, movies and CD tracks
// (cdda://N); Standard MIDI and RIFF MIDI files through our own sequencer, whose PCM enters
// the same playbin through appsrc. Every call, and every message the engine posts, is
// handled on the caller's thread (messages in poll()); the engine's own threads touch only
// the sequencer, under its lock.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/MediaPlayer.h"

namespace tovela::media {

enum class Sinks {
  Real,  // the desktop's sound output (a null sink when there is no sound device) and a
         // window of its own for a movie's picture
  Null   // clock-paced null sinks: tests and machines without a sound device
};

struct GstMediaPlayerOptions {
  Sinks sinks = Sinks::Real;
  // The SoundFont for MIDI songs; empty: the best General MIDI one installed.
  std::string soundFont;
  // How long open() waits for the song to be ready.
  int openTimeoutMs = 10000;
};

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

  PlayerMode mode() const override { return mode_; }
  PlayerError lastError() const override { return error_; }
  std::string lastErrorText() const override { return errorText_; }
  std::string fileName() const override { return file_; }
  void poll() override;

  // True when the open song is played by our MIDI sequencer.
  bool isMidi() const;
  // True when the open song has a picture.
  bool hasVideo() const;

  // Diagnostics: `trace` is told of the moments of play ("first audio buffer: FILE", "end of
  // stream: FILE") as they happen, from the engine's own threads, for songs opened after this
  // call. Unset (the default), nothing is watched.
  void setTrace(std::function<void(std::string_view)> trace);

  // The GStreamer side; named here only so the engine's callbacks can reach it.
  struct Engine;

 private:
  bool fail(PlayerError code, const std::string& text);
  void succeed();
  bool waitForState(int timeoutMs);
  bool seekTo(std::int64_t ms);
  std::int64_t positionMs();
  std::int64_t lengthMs();

  GstMediaPlayerOptions options_;
  std::unique_ptr<Engine> engine_;
  std::string file_;
  PlayerMode mode_ = PlayerMode::NotOpen;
  PlayerError error_ = PlayerError::None;
  std::string errorText_;
  std::int64_t start_ = 0;
  bool startSet_ = false;
  std::function<void(std::string_view)> trace_;
};

}  // namespace tovela::media
