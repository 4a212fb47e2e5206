// SPDX-License-Identifier: MIT
#pragma once
// The media player the jukebox drives. Opening is asynchronous: open() starts preparing the
// song and returns at once; the outcome arrives through poll(), which the 50 ms tick calls,
// so a slow disk, a large file or a CD spinning up never holds the window. All positions and
// lengths are milliseconds; a CD song's position and length are those of the track in play.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tovela {

// What a song is read from: a file, or an audio CD track (the file is the track's ".cda" name,
// which ends in the two-digit track number).
enum class SourceKind { File, CdTrack };

enum class PlayerMode {
  NotOpen,  // nothing opened, or closed
  Opening,  // open() was called; the song is being prepared (see poll())
  Stopped,  // ready and not running, or halted by pause()
  Playing,  // running (or asked to run; a song still opening starts when ready)
  Ended,    // ran to its end by itself, or broke off after it had sounded (lastError() Engine)
  Failed    // could not be opened or failed before any audio: an unplayable song
};

enum class PlayerError {
  None,
  NotOpen,       // no song is open
  FileNotFound,  // the file does not exist
  CannotOpen,    // not a playable file: the song's own fault
  Engine,        // the engine failed while playing
  // Faults of the system, not of the song: every song of the kind fails alike until the
  // user mends them, so no song may be judged unplayable for them.
  SoundFont,      // the synthesizer cannot load its SoundFont (MIDI songs)
  Output,         // the sound device (or a movie's display) cannot be opened
  MissingDecoder  // a decoder or element the song needs is not installed
};

// A short English text for logs and diagnostics.
std::string_view PlayerErrorName(PlayerError error);
// True for the faults of the system (see above), false for those of the song.
bool IsSystemFault(PlayerError error);

class MediaPlayer {
 public:
  virtual ~MediaPlayer() = default;

  // Closes any open song, then starts opening this one and returns without waiting. False
  // (mode() Failed, lastError() set) when it fails at once, e.g. a missing file; otherwise
  // mode() is Opening until poll() finds it ready (Stopped, or Playing once play() was asked)
  // or Failed.
  virtual bool open(const std::string& file, SourceKind kind) = 0;
  // Where the next play() starts (ms; ignored for a CD track, which starts at its beginning);
  // consumed by that play.
  virtual void setStartPosition(std::int64_t ms) = 0;
  // Starts (or resumes where pause() left it); a song still opening starts as soon as it is
  // ready. A seek is a setStartPosition() and a play() on the open song: it returns at once.
  virtual bool play() = 0;
  // Halts without closing: position() stays readable, play() resumes.
  virtual bool pause() = 0;
  virtual bool stop() = 0;
  virtual void close() = 0;

  // False when nothing is open. While a song opens, the position is where it will start;
  // after a seek, the place sought until the song plays on from there.
  virtual bool position(std::int64_t& ms) = 0;
  // False while the length is not known yet.
  virtual bool length(std::int64_t& ms) = 0;
  // The CD track in play (0 for a file): a CD plays on into the next track by itself.
  virtual int currentTrack() const { return 0; }
  // The General MIDI SoundFont for MIDI songs (empty: the best one installed); it takes
  // effect at the next song opened.
  virtual void setSoundFont(const std::string& path) { (void)path; }

  virtual PlayerMode mode() const = 0;
  virtual PlayerError lastError() const = 0;
  virtual std::string lastErrorText() const = 0;
  // The file given to the last open().
  virtual std::string fileName() const = 0;

  // The songs to follow the one in hand, in order, as later open()s would name them (empty:
  // none). An engine that can prepares them and lets the stream pass from one to the next
  // with no pause: the song in hand then ends (mode() Ended), and the open() of that very
  // file that follows takes the song already playing instead of opening it again. A changed
  // list, an open() of anything else or a close() makes the engine drop what is no longer
  // wanted, unheard. A song whose stream cannot follow on (another kind, missing) ends the
  // list there. A list of two lets a short song be followed too: playbin asks for the song
  // after it as soon as it has read it, before the caller has heard of its start.
  virtual void queueNext(const std::vector<std::string>& files) { (void)files; }

  // Collects the engine's messages (ready, end of stream, errors) on the caller's thread;
  // called from the 50 ms tick. Nothing from another thread ever reaches the core.
  virtual void poll() {}

  // Called on an engine thread when the song in hand has ended or failed, so that a caller
  // whose tick waits longer than usual can poll at once. It must only post to the caller's
  // thread. Empty: nobody is told.
  virtual void setWakeUp(std::function<void()> wakeUp) { (void)wakeUp; }
};

}  // namespace tovela
