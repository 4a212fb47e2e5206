#pragma once
// The media player the jukebox drives: a small verb set modelled on the device-control
// contract the jukebox was written against. Positions are milliseconds, except for CD
// tracks, which answer in the packed track/minute/second/frame form (see Tmsf below).
#include <cstdint>
#include <string>

namespace tovela {

enum class DeviceType { AutoSelect, CDAudio };
enum class TimeFormat { Milliseconds, Tmsf };

// The player's own state, as a player object reports it.
enum class PlayerMode {
  NotOpen,  // nothing opened, or closed
  Stopped,  // opened (prerolled) and not running, or halted by pause()
  Playing,  // running; the song plays on by itself
  Ended     // ran to its end by itself
};

// Packed CD position: byte 0 track, byte 1 minutes, byte 2 seconds, byte 3 frames.
struct Tmsf {
  static constexpr std::int64_t pack(int track, int min, int sec, int frame) {
    return (track & 0xff) | ((min & 0xff) << 8) | ((sec & 0xff) << 16) |
           (static_cast<std::int64_t>(frame & 0xff) << 24);
  }
  static constexpr int track(std::int64_t v) { return static_cast<int>(v & 0xff); }
  static constexpr int minutes(std::int64_t v) { return static_cast<int>((v >> 8) & 0xff); }
  static constexpr int seconds(std::int64_t v) { return static_cast<int>((v >> 16) & 0xff); }
  static constexpr int frames(std::int64_t v) { return static_cast<int>((v >> 24) & 0xff); }
};
// Packed CD track length: byte 0 minutes, byte 1 seconds, byte 2 frames.
struct Msf {
  static constexpr std::int64_t pack(int min, int sec, int frame) {
    return (min & 0xff) | ((sec & 0xff) << 8) | ((frame & 0xff) << 16);
  }
  static constexpr int minutes(std::int64_t v) { return static_cast<int>(v & 0xff); }
  static constexpr int seconds(std::int64_t v) { return static_cast<int>((v >> 8) & 0xff); }
};

class MediaPlayer {
 public:
  virtual ~MediaPlayer() = default;

  // Opens a file synchronously: returns once the song is ready to play or has failed.
  // An open device is closed first. Failure: returns false and lastError() != 0.
  // For CDAudio the file is a ".cda" name; the track comes from setStartPosition (Tmsf).
  virtual bool open(const std::string& file, DeviceType type) = 0;
  // Where the next play() starts (ms, or Tmsf for CD); consumed by that play.
  virtual void setStartPosition(std::int64_t position) = 0;
  // Starts asynchronously from the start position (or where pause() left it).
  virtual bool play() = 0;
  // Halts without closing: position() stays readable, play() resumes.
  virtual bool pause() = 0;
  virtual bool stop() = 0;
  virtual void close() = 0;

  virtual void setTimeFormat(TimeFormat format) = 0;
  virtual TimeFormat timeFormat() const = 0;
  // In the current time format. Fails (returns false) when nothing is open.
  virtual bool position(std::int64_t& out) = 0;
  virtual bool length(std::int64_t& out) = 0;
  // Length of one CD track in Msf form.
  virtual bool trackLength(int track, std::int64_t& out) = 0;

  virtual PlayerMode mode() const = 0;
  // 0 when the last command succeeded.
  virtual int lastError() const = 0;
  virtual std::string lastErrorText() const = 0;
  // The file given to the last open().
  virtual std::string fileName() const = 0;

  // Collects engine messages (end of stream, errors) on the caller's thread; called from
  // the 50 ms tick. Nothing from another thread ever reaches the core.
  virtual void poll() {}
};

}  // namespace tovela
