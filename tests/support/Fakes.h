// SPDX-License-Identifier: MIT
#pragma once
// Fakes of the platform interfaces: scripted prompts, a media player on a virtual clock,
// a recording shell, a settable clock and a scripted random source.
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/MediaPlayer.h"
#include "platform/Prompts.h"
#include "platform/Shell.h"

namespace tovela::fakes {

struct ShownMessage {
  std::string text, title;
  MsgIcon icon;
  MsgButtons buttons;
};

class FakePrompts : public Prompts {
 public:
  // Answers given in order; when none is queued the default answer for the buttons is used
  // (Ok, Yes, Yes).
  std::deque<Answer> answers;
  std::deque<std::vector<std::string>> openResults;
  std::deque<std::optional<std::string>> saveResults;
  std::deque<std::optional<std::string>> folderResults;

  std::vector<ShownMessage> messages;
  // Runs while a message is "shown": what a nested event loop would do meanwhile (ticks).
  std::function<void(const ShownMessage&)> whileShown;
  std::vector<FileDialogRequest> openRequests, saveRequests;

  Answer message(const std::string& text, const std::string& title, MsgIcon icon,
                 MsgButtons buttons) override;
  std::vector<std::string> openFiles(const FileDialogRequest& request) override;
  std::optional<std::string> saveFile(const FileDialogRequest& request) override;
  std::optional<std::string> browseFolder(const std::string& title,
                                          const std::string& initialDir) override;
};

// Plays every file on a virtual clock. Lengths come from `lengths` (default 180 s); files in
// `unplayable`, or missing on disk when `requireExistingFiles` is set, fail to open. By default
// an open is ready at once (or fails at once); with `openDelayMs` > 0 it stays Opening until the
// virtual clock has moved that far and poll() has run, as the real engine does, and an
// unplayable file then fails there.
class FakeMediaPlayer : public MediaPlayer {
 public:
  std::map<std::string, std::int64_t> lengths;
  std::set<std::string> unplayable;
  PlayerError unplayableError = PlayerError::CannotOpen;  // why the files in `unplayable` fail
  bool requireExistingFiles = false;
  std::int64_t defaultLength = 180000;
  std::int64_t openDelayMs = 0;
  std::vector<std::string> calls;  // "open x", "adopt x", "play", "pause", "stop", "close"
  // The songs last queued to follow. With `passesOn`, a song that plays to its end passes to
  // the first of them as the real engine does: it ends, and the next open() of that file
  // takes it, playing from its start ("adopt x"); any other open() or a close() drops it.
  std::vector<std::string> queued;
  bool passesOn = false;
  void queueNext(const std::vector<std::string>& files) override { queued = files; }

  // Moves the virtual clock.
  void advance(std::int64_t ms);
  // The song's stream ends where it is, before the length it reported.
  void endEarly();
  void setWakeUp(std::function<void()> wakeUp) override { wakeUp_ = std::move(wakeUp); }

  bool open(const std::string& file, SourceKind kind) override;
  void setStartPosition(std::int64_t ms) override {
    start_ = ms;
    startSet_ = true;
  }
  bool play() override;
  bool pause() override;
  bool stop() override;
  void close() override;
  bool position(std::int64_t& out) override;
  bool length(std::int64_t& out) override;
  int currentTrack() const override;
  PlayerMode mode() const override { return mode_; }
  PlayerError lastError() const override { return error_; }
  std::string lastErrorText() const override {
    return error_ != PlayerError::None ? "fake error" : "";
  }
  std::string fileName() const override { return file_; }
  void poll() override;
  SourceKind sourceKind() const { return kind_; }
  std::int64_t rawPosition() const { return pos_; }

 private:
  bool failsToOpen() const;
  bool halt();
  void ready();
  std::string file_;
  std::string follow_;  // the song the stream has passed to
  SourceKind kind_ = SourceKind::File;
  PlayerMode mode_ = PlayerMode::NotOpen;
  std::function<void()> wakeUp_;
  std::int64_t pos_ = 0, len_ = 0, start_ = 0, openWait_ = 0;
  bool startSet_ = false, playAsked_ = false;
  PlayerError error_ = PlayerError::None;
};

class FakeShell : public Shell {
 public:
  std::vector<std::string> calls;  // "folder x", "file x", "start prog a b"
  ShellResult result = ShellResult::Ok;
  bool startResult = true;
  ShellResult openFolder(const std::string& path) override;
  ShellResult openFile(const std::string& path) override;
  bool startProgram(const std::string& program, const std::vector<std::string>& args) override;
};

class FakeClock : public Clock {
 public:
  std::int64_t seconds = 1000000;
  std::int64_t ms = 0;
  std::int64_t nowSeconds() const override { return seconds; }
  std::int64_t nowMs() const override { return ms; }
};

// Returns queued values, then counts up from 0.
class FakeRandom : public Random {
 public:
  std::deque<std::uint32_t> values;
  std::vector<std::uint32_t> seeds;
  void seed(std::uint32_t value) override { seeds.push_back(value); }
  std::uint32_t next() override;

 private:
  std::uint32_t counter_ = 0;
};

// A fresh temporary folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes bytes to a file under the folder (folders made as needed); returns its path.
  std::string write(const std::string& name, const std::string& bytes) const;

 private:
  std::string path_;
};

// The bytes of a file, or empty when it cannot be read.
std::string ReadBytes(const std::string& path);

// The shared fixtures folder (../shared/fixtures beside the clone).
std::string fixturesDir();
// Where the built programs are.
std::string binDir();

}  // namespace tovela::fakes
