// SPDX-License-Identifier: MIT
#include "platform/media/GstMediaPlayer.h"

// The caller's side of the engine: what the jukebox sees of the song (mode, position,
// length, the last error), kept on the caller's thread from the engine's reports. The
// engine's thread (Engine.cpp) drives each song's pipeline (Pipeline.cpp).
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "Engine.h"
#include "EngineTypes.h"
#include "GstSetup.h"
#include "platform/Log.h"
#include "platform/media/GstFeatures.h"

namespace tovela::media {

namespace {

// No start position beyond this (about 31 years): a position read from a damaged cassette
// must not overflow the engine's nanoseconds.
constexpr std::int64_t kMaxStartMs = 1'000'000'000'000;

}  // namespace

GstMediaPlayer::GstMediaPlayer(GstMediaPlayerOptions options) : options_(std::move(options)) {
  if (const char* slow = std::getenv("TOVELA_ENGINE_SLOW_READ_MS")) {
    const int ms = std::atoi(slow);
    if (ms > 0)
      readFaults_ = [ms](const std::string&, std::uint64_t) { return ReadFault{ms, false}; };
  }
  // GStreamer starts on the engine's thread, while the caller goes on with its own start.
  if (options_.commonFeaturesFirst) PrepareCommonFeatures();
  engine_ = std::make_unique<Engine>(options_);
}

GstMediaPlayer::~GstMediaPlayer() = default;

void GstMediaPlayer::setReadFaults(ReadFaults faults) { readFaults_ = std::move(faults); }

void GstMediaPlayer::setWakeUp(std::function<void()> wakeUp) {
  engine_->setWakeUp(std::move(wakeUp));
}

void GstMediaPlayer::setTrace(std::function<void(std::string_view)> trace) {
  trace_ = trace ? std::make_shared<const std::function<void(std::string_view)>>(std::move(trace))
                 : nullptr;
}

bool GstMediaPlayer::fail(PlayerError code, const std::string& text) {
  error_ = code;
  errorText_ = text;
  return false;
}

void GstMediaPlayer::succeed() {
  error_ = PlayerError::None;
  errorText_.clear();
}

// Drops everything known of the song in hand; its late reports no longer match the serial.
void GstMediaPlayer::forget() {
  serial_ = ++serials_;
  queued_.emplace();
  followSerial_ = 0;
  followFile_.clear();
  followReports_.clear();
  fresh_ = false;
  seekId_ = 0;
  cd_ = false;
  track_ = 0;
  startSet_ = playAsked_ = midi_ = video_ = ended_ = resync_ = seekPending_ = false;
  openingAt_ = offsetMs_ = lastPositionMs_ = 0;
  durationMs_ = -1;
  durationStale_ = false;
  tocTrackMs_.clear();
}

bool GstMediaPlayer::open(const std::string& file, SourceKind kind) {
  if (kind == SourceKind::File && adopt(file)) return true;
  forget();
  file_ = file;
  succeed();
  mode_ = PlayerMode::Failed;
  auto refuse = [&](PlayerError code, const std::string& text) {
    log::warning(log::Category::Engine, text + ": " + file);
    engine_->latestOpen = serial_;
    engine_->post(Request(Request::Kind::Close, serial_));  // the song before stops all the same
    return fail(code, text);
  };
  if (kind == SourceKind::CdTrack) {
    track_ = trackFromName(file);
    if (track_ <= 0) return refuse(PlayerError::CannotOpen, "no CD track number");
    cd_ = true;
  } else {
    // One look at the disk on the caller's thread; everything else is the engine's.
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return refuse(PlayerError::FileNotFound, "file not found");
    if (!S_ISREG(st.st_mode)) return refuse(PlayerError::CannotOpen, "not a file");
  }
  Request item(Request::Kind::Open, serial_);
  item.file = file;
  item.source = kind;
  item.trace = trace_;
  item.readFaults = readFaults_;
  item.outputFault = outputFault_;
  item.soundFont = soundFont_;
  engine_->latestOpen = serial_;
  engine_->post(std::move(item));
  mode_ = PlayerMode::Opening;
  return true;
}

// The stream has passed to the song queued after the one in hand and this is its file: it
// becomes the song in hand, playing from its start, as a fresh open and play would leave it.
bool GstMediaPlayer::adopt(const std::string& file) {
  if (!followSerial_ || file != followFile_) return false;
  const std::uint64_t serial = followSerial_;
  std::vector<Report> reports = std::move(followReports_);
  forget();
  serial_ = serial;
  file_ = file;
  succeed();
  mode_ = PlayerMode::Playing;
  fresh_ = true;
  queued_.reset();  // the engine may hold songs queued after the one before
  for (const Report& r : reports) apply(r);
  return true;
}

void GstMediaPlayer::queueNext(const std::vector<std::string>& files) {
  const bool inHand =
      mode_ == PlayerMode::Opening || mode_ == PlayerMode::Playing || mode_ == PlayerMode::Stopped;
  const std::vector<std::string> want = inHand && !cd_ ? files : std::vector<std::string>();
  if (want == queued_) return;
  queued_ = want;
  Request item(Request::Kind::QueueNext, serial_);
  for (const std::string& file : want) item.following.emplace_back(file, ++serials_);
  engine_->post(std::move(item));
}

void GstMediaPlayer::setStartPosition(std::int64_t position) {
  start_ = std::clamp<std::int64_t>(position, 0, kMaxStartMs);
  startSet_ = true;
}

bool GstMediaPlayer::play() {
  if (mode_ == PlayerMode::NotOpen || mode_ == PlayerMode::Failed)
    return fail(PlayerError::NotOpen, "no song is open");
  Request item(Request::Kind::Play, serial_);
  if (mode_ == PlayerMode::Opening) {
    playAsked_ = true;
    if (startSet_) {
      openingAt_ = cd_ ? 0 : start_;
      startSet_ = false;
    }
    // A start at the very beginning costs nothing: the engine makes no seek for it.
    item.start = openingAt_;
    item.seekId = ++seekId_;
    seekPending_ = true;
    lastPositionMs_ = openingAt_;
    engine_->post(std::move(item));
    succeed();
    return true;
  }
  std::int64_t target = -1;
  if (std::exchange(fresh_, false) && startSet_ && start_ == 0) {
    startSet_ = false;  // it plays from its start already: a seek there would only stutter
  } else if (startSet_) {
    startSet_ = false;
    target = cd_ ? 0 : start_;
    const std::int64_t len = lengthMs();
    if (len >= 0) target = std::min(target, len);
  } else if (ended_) {
    mode_ = PlayerMode::Ended;  // at the end already: nothing left to play
    succeed();
    return true;
  } else if (midi_ && resync_) {
    target = lastPositionMs_;
  }
  resync_ = false;
  if (target >= 0) {
    item.start = target;
    item.seekId = ++seekId_;
    seekPending_ = true;
    ended_ = false;
    lastPositionMs_ = target;
  }
  engine_->post(std::move(item));
  mode_ = PlayerMode::Playing;
  succeed();
  return true;
}

bool GstMediaPlayer::pause() {
  if (mode_ == PlayerMode::NotOpen || mode_ == PlayerMode::Failed)
    return fail(PlayerError::NotOpen, "no song is open");
  fresh_ = false;
  if (mode_ == PlayerMode::Opening) {
    playAsked_ = false;
  } else {
    if (mode_ == PlayerMode::Playing) {
      lastPositionMs_ = positionMs();
      // Held notes do not come back on resume: the sequencer restarts there with all notes off.
      if (midi_) resync_ = true;
    }
    mode_ = PlayerMode::Stopped;
  }
  engine_->post(Request(Request::Kind::Pause, serial_));
  succeed();
  return true;
}

// The device keeps its place when stopped, as pause does; only close() lets go of the song.
bool GstMediaPlayer::stop() { return pause(); }

void GstMediaPlayer::close() {
  if (mode_ == PlayerMode::NotOpen) return;
  forget();
  engine_->latestOpen = serial_;  // an open still waiting is dropped
  engine_->post(Request(Request::Kind::Close, serial_));
  mode_ = PlayerMode::NotOpen;
}

std::int64_t GstMediaPlayer::lengthMs() {
  if ((durationMs_ < 0 || durationStale_) && !midi_ &&
      (mode_ == PlayerMode::Stopped || mode_ == PlayerMode::Playing ||
       mode_ == PlayerMode::Ended)) {
    gint64 d = 0;
    // Once the stream has passed to the following song, the pipeline answers for that one:
    // the song before keeps the length it was last known by.
    if (engine_->queryDuration(serial_, d) && d > 0) {
      durationMs_ = d / GST_MSECOND;
      durationStale_ = false;
    }
  }
  return durationMs_;
}

std::int64_t GstMediaPlayer::positionMs() {
  const std::int64_t len = lengthMs();
  if (ended_ && len >= 0) return len;  // a finished song stands at its very end
  if (mode_ == PlayerMode::Playing && !seekPending_) {
    gint64 p = 0;
    if (engine_->queryPosition(serial_, p) && p >= 0) {
      const std::int64_t ms = std::max<std::int64_t>(0, p / GST_MSECOND - offsetMs_);
      lastPositionMs_ = len >= 0 ? std::min(ms, len) : ms;
    }
  }
  return lastPositionMs_;
}

bool GstMediaPlayer::position(std::int64_t& out) {
  if (mode_ == PlayerMode::NotOpen || mode_ == PlayerMode::Failed) return false;
  if (mode_ == PlayerMode::Opening)
    out = startSet_ ? start_ : openingAt_;
  else
    out = positionMs();
  return true;
}

bool GstMediaPlayer::length(std::int64_t& out) {
  if (mode_ == PlayerMode::NotOpen || mode_ == PlayerMode::Failed || mode_ == PlayerMode::Opening)
    return false;
  std::int64_t ms = -1;
  if (cd_ && track_ >= 1 && std::size_t(track_) <= tocTrackMs_.size())
    ms = tocTrackMs_[std::size_t(track_ - 1)];
  if (ms < 0) ms = lengthMs();
  if (ms < 0) return false;
  out = ms;
  return true;
}

int GstMediaPlayer::currentTrack() const { return cd_ ? track_ : 0; }

void GstMediaPlayer::apply(const Report& r) {
  using Kind = Report::Kind;
  switch (r.kind) {
    case Kind::Ready:
      midi_ = r.midi;
      video_ = r.video;
      offsetMs_ = r.offsetMs;
      if (r.lengthMs >= 0) durationMs_ = r.lengthMs;
      if (mode_ == PlayerMode::Opening) {
        mode_ = playAsked_ ? PlayerMode::Playing : PlayerMode::Stopped;
        if (!playAsked_) lastPositionMs_ = 0;
        if (durationMs_ >= 0) lastPositionMs_ = std::min(lastPositionMs_, durationMs_);
      }
      break;
    case Kind::Failed:
      mode_ = PlayerMode::Failed;
      error_ = r.error;
      errorText_ = r.text;
      break;
    case Kind::Error:
      error_ = PlayerError::Engine;
      errorText_ = r.text;
      // The song cannot go on: it counts as over, with the error kept for the caller.
      if (mode_ == PlayerMode::Playing) mode_ = PlayerMode::Ended;
      break;
    case Kind::Ended:
      if (r.seekId != seekId_) break;  // a seek asked since then has moved the song away
      ended_ = true;
      if (mode_ == PlayerMode::Playing) mode_ = PlayerMode::Ended;
      break;
    case Kind::SeekDone:
      if (r.seekId == seekId_) seekPending_ = false;
      break;
    case Kind::Duration:
      if (!midi_) durationStale_ = true;  // asked again when next wanted
      break;
    case Kind::Toc:
      tocTrackMs_ = r.toc;
      break;
    case Kind::Advanced:
      // The song in hand has played to its end; the queued one plays on in its stream.
      queued_.reset();
      // Its length as the pipeline last gave it, else where its data ended at the sink.
      if ((durationMs_ < 0 || durationStale_) && r.lengthMs >= 0) {
        durationMs_ = r.lengthMs;
        durationStale_ = false;
      }
      followSerial_ = r.next;
      followFile_ = r.text;
      ended_ = true;
      if (mode_ == PlayerMode::Playing) mode_ = PlayerMode::Ended;
      break;
  }
}

void GstMediaPlayer::poll() {
  for (Report& r : engine_->takeReports()) {
    if (r.serial == serial_)
      apply(r);
    else if (followSerial_ && r.serial == followSerial_)
      followReports_.push_back(std::move(r));
  }
}

}  // namespace tovela::media
