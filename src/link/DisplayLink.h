// SPDX-License-Identifier: MIT
#pragma once
// The companion display link: the jukebox's side of the MIRUSUKE section of Tovela.ini.
//
// Each tick publishes the state of play in that section and reads back `How`, the play
// method, which the display program may change. Both sides change the file only through
// IniFile::update (one locked read-modify-write that keeps every other key), so a press in
// the display program is never overwritten by a tick and neither side loses the other's keys.
//
// A tick costs one stat() when neither the state nor the file changed since the last one:
// the file is re-read and re-written only when a value or the file itself changed.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tovela::link {

inline constexpr const char* kSection = "MIRUSUKE";
inline constexpr const char* kVisible = "Visible";
inline constexpr const char* kHow = "How";
inline constexpr const char* kCasFile = "CasFile";
inline constexpr const char* kPlaySong = "PlaySong";
inline constexpr const char* kPlayingIndex = "PlayingIndex";
inline constexpr const char* kTotal = "Total";
inline constexpr const char* kCurrent = "Current";
inline constexpr const char* kPlay = "Play";
inline constexpr const char* kStop = "Stop";
inline constexpr const char* kCount = "Count";

// PlaySong while nothing plays; Total and Current while nothing plays.
inline constexpr const char* kStoppedSong = "停止";
inline constexpr const char* kZeroTime = "00:00";
// The play methods `How` names (any other value is passed through unchanged).
inline constexpr int kContinuous = 0;
inline constexpr int kRepeatOne = 1;
inline constexpr int kStopAfterOne = 2;

// "MM:SS": minutes with at least two digits (as many as needed past 99), seconds with two.
// Negative parts count as 0.
std::string MinutesSeconds(int minutes, int seconds);

// A value made safe for one profile line: line breaks and other control characters become
// spaces, so a title or path can never add a line, a key or a section to the file.
std::string ProfileValue(const std::string& text);

// One version of a file: a replacement by rename changes the inode, an edit in place the
// size or the times. `exists` false for a missing file.
struct FileStamp {
  bool exists = false;
  bool regular = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  std::int64_t mtimeNs = 0, ctimeNs = 0;
  bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const std::string& path);

// Larger than any real Tovela.ini; a bigger file is not read.
inline constexpr off_t kMaxProfileBytes = 4 << 20;

// The bytes of a regular file of at most kMaxProfileBytes, with the stamp of the version
// read. Never blocks: a FIFO, a device or a folder gives nullopt without being read.
std::optional<std::string> ReadRegularFile(const std::string& path, FileStamp* stamp = nullptr);

// What the display program reads from the section (defaults for missing keys).
struct DisplaySnapshot {
  std::string casFile;
  std::string playSong = kStoppedSong;
  int playingIndex = 0;
  std::string total = kZeroTime, current = kZeroTime;
  bool play = false, stop = false;
  int count = 0;
  int how = 0;
  bool visible = false;
  // The file says `Visible=0` in so many words: the jukebox ended the link. A file without
  // the key (a partial or foreign write) says nothing of the kind.
  bool ended = false;
  bool operator==(const DisplaySnapshot&) const = default;
};
// The section as it is now; nullopt when the file is missing or cannot be read.
std::optional<DisplaySnapshot> ReadDisplayLink(const std::string& iniPath,
                                               FileStamp* stamp = nullptr);

// Writes `How` alone in one locked update that keeps every other key: the display program's
// press, and the jukebox's own menu choice while the link is on. False when the file could
// not be written or exists but cannot be read (a file that cannot be read is never replaced,
// which would lose its other keys).
bool WriteHow(const std::string& iniPath, int method);

// What one tick tells the display program.
struct DisplayLinkState {
  std::string casFile;      // CassetteFileName: the full path, or "新規カセット"
  bool playing = false;     // Playing
  bool paused = false;      // Paused
  std::string title;        // the title at CurrentIndex while playing (empty when none)
  int playingIndex = 0;     // CurrentIndex + 1 while playing
  bool timesValid = false;  // the tick could read the position and the length
  int positionMinutes = 0, positionSeconds = 0;
  int lengthMinutes = 0, lengthSeconds = 0;
  int count = 0;       // songs in the cassette
  int playMethod = 0;  // in force before the tick; kept when the file cannot be read
};

class DisplayLink {
 public:
  explicit DisplayLink(std::string iniPath);

  // One tick while the link is on. In one locked update of the file: reads `How` (default 0;
  // a value that is not a number, or too large for an int, gives 0), writes CasFile, PlaySong,
  // PlayingIndex, Total, Current, Play, Stop, Count, and `How` = the value read. Returns the play
  // method to apply (the value read, whatever it is). When the file exists but cannot be read (not
  // a regular file, unreadable, absurdly large) nothing is written and state.playMethod is
  // returned.
  //
  // Total and Current on a tick that could not read the player (timesValid false): the last
  // values written for the same song in play, else "00:00". A failed read is a passing
  // hiccup (a seek, the engine busy for a moment); showing 00:00 for one tick would make the
  // display flicker and cost two writes for nothing.
  int Exchange(const DisplayLinkState& state);

  // The user chose a play method in the jukebox's own menu while the link is on: `How` is
  // written at once (one locked update), so the next tick reads it back instead of undoing
  // the choice. False when the file could not be written.
  bool WritePlayMethod(int method);

  // A file that did not change is trusted for this long; then one tick re-reads it anyway.
  // Guards against a file replaced twice within one timestamp tick reusing the inode that
  // was seen, which would otherwise hide a press until the next value change.
  void setRecheckInterval(std::chrono::milliseconds interval) { recheck_ = interval; }

  // Locked read-modify-writes tried so far (ticks that found nothing changed try none).
  std::uint64_t lockedUpdates() const { return updates_; }

 private:
  struct Values {
    std::string casFile, playSong, total, current;
    int playingIndex = 0, count = 0;
    bool play = false, stop = false;
    bool operator==(const Values&) const = default;
  };

  bool sameInputs(const DisplayLinkState& s) const;
  Values render(const DisplayLinkState& s);
  // After an update: remembers the file's stamp when the file holds exactly what the tick
  // wrote (nobody changed it since), so later ticks can skip it.
  void trustFileIfUnchanged(const Values& v, int how);

  std::string path_;
  std::chrono::milliseconds recheck_{1000};
  std::uint64_t updates_ = 0;

  // The inputs of the last tick that updated the file, and the `How` it read.
  DisplayLinkState last_;
  int lastHow_ = 0;
  // Set when the file was seen to hold what that tick wrote, at this stamp.
  bool trusted_ = false;
  FileStamp trustedStamp_;
  std::chrono::steady_clock::time_point trustedAt_;
  // The times last written for the song in play, kept over a tick that cannot read them.
  bool haveTimes_ = false;
  int timesIndex_ = 0;
  std::string timesTitle_, timesTotal_, timesCurrent_;
};

}  // namespace tovela::link
