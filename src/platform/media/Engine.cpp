// SPDX-License-Identifier: MIT
#include "Engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <utility>

#include "GstSetup.h"
#include "platform/FileUtil.h"
#include "platform/Log.h"
#include "platform/media/ErrorKind.h"
#include "platform/media/GstFeatures.h"
#include "platform/midi/MidiFile.h"

namespace tovela::media {

namespace {

constexpr unsigned kPlayFlagText = 1u << 2;  // playbin's subtitle flag

}  // namespace

Engine::Engine(GstMediaPlayerOptions opts) : options(std::move(opts)) {
  thread = std::thread([this] { run(); });
}

Engine::~Engine() {
  latestOpen = ~std::uint64_t(0);  // a MIDI file being read stops at once
  post(Request(Request::Kind::Quit));
  thread.join();
  for (Request& item : inbox)
    if (item.message) gst_message_unref(item.message);
}

void Engine::run() {
  warmUp();
  for (;;) {
    Request item;
    bool timedOut = false;
    {
      std::unique_lock<std::mutex> guard(lock);
      while (inbox.empty() && !timedOut) {
        if (cur.waiting()) {
          timedOut =
              wake.wait_until(guard, cur.deadline) == std::cv_status::timeout && inbox.empty();
        } else {
          wake.wait(guard);
        }
      }
      if (!timedOut) {
        item = std::move(inbox.front());
        inbox.pop_front();
      }
    }
    if (timedOut) {
      stepTimedOut();
      continue;
    }
    switch (item.kind) {
      case Request::Kind::Quit:
        teardown();
        dropSpare();
        return;
      case Request::Kind::Open:
        // A newer open is already waiting: this song would only be torn down again.
        if (item.serial != latestOpen.load()) break;
        try {
          open(item);
        } catch (const std::exception& e) {  // memory for a song, for one
          failOpen(PlayerError::CannotOpen, e.what());
          teardown();
        }
        break;
      case Request::Kind::Play:
        if (item.serial != cur.serial || cur.over()) {
          reportSeekDone(item.serial, item.seekId);
          break;
        }
        if (item.start >= 0) {
          reportSeekDone(cur.serial, cur.pendingSeekId);  // overtaken by this one
          cur.pendingStart = item.start;
          cur.pendingSeekId = item.seekId;
          cur.lastSeekId = item.seekId;
        }
        cur.wantPlaying = true;
        settle();
        break;
      case Request::Kind::Pause:
        if (item.serial != cur.serial) break;
        cur.wantPlaying = false;
        settle();
        break;
      case Request::Kind::Close:
        if (cur.serial <= item.serial) teardown();
        break;
      case Request::Kind::Message:
        if (item.serial == cur.serial && !cur.over()) onMessage(item.message);
        gst_message_unref(item.message);
        break;
      case Request::Kind::QueueNext:
        if (item.serial == cur.serial && !cur.over()) queueNext(item);
        break;
      case Request::Kind::Switched:
        if (item.serial == cur.serial && !cur.over()) passOn(item);
        break;
    }
  }
}

void Engine::report(Report r) {
  const bool wakes = r.kind == Report::Kind::Ended || r.kind == Report::Kind::Failed ||
                     r.kind == Report::Kind::Error || r.kind == Report::Kind::Advanced;
  {
    std::lock_guard<std::mutex> guard(lock);
    outbox.push_back(std::move(r));
  }
  if (!wakes) return;
  std::lock_guard<std::mutex> guard(wakeUpLock_);
  if (wakeUp_) wakeUp_();
}

void Engine::reportSeekDone(std::uint64_t serial, std::uint64_t id) {
  if (!id) return;
  Report r(Report::Kind::SeekDone, serial);
  r.seekId = id;
  report(std::move(r));
}

void Engine::failOpen(PlayerError error, const std::string& text) {
  log::warning(log::Category::Engine, text + ": " + cur.file);
  Report r(Report::Kind::Failed, cur.serial, error, text);
  report(std::move(r));
  cur.state = Pipeline::State::Over;
  cur.broken = true;
}

std::string Engine::postedError(PlayerError* kind) {
  std::lock_guard<std::mutex> guard(lock);
  for (const Request& item : inbox)
    if (item.kind == Request::Kind::Message && item.serial == cur.serial &&
        GST_MESSAGE_TYPE(item.message) == GST_MESSAGE_ERROR) {
      if (kind) *kind = ErrorKindOf(item.message, *kind);
      return errorText(item.message);
    }
  return {};
}

std::string Engine::soundFontPath(const std::string& chosen) {
  if (!chosen.empty()) return chosen;
  if (!options.soundFont.empty()) return options.soundFont;
  if (foundSoundFont.empty()) foundSoundFont = midi::findSoundFont();
  return foundSoundFont;
}

void Engine::open(const Request& item) {
  teardown();
  // A song that the plugins loaded so far cannot play makes the engine load the rest first.
  if (!CommonFeaturesPlay(item.file, item.source == SourceKind::CdTrack)) WidenFeatures();
  cur.serial = item.serial;
  cur.file = item.file;
  cur.state = Pipeline::State::Preparing;
  auto watch = std::make_unique<Watch>();
  watch->engine = this;
  watch->serial = item.serial;
  watch->file = item.file;
  watch->readFault = item.readFaults;
  watch->trace = item.trace;
  watch->outputFault = item.outputFault;

  std::string uri;
  if (item.source == SourceKind::CdTrack) {
    cur.cd = true;
    uri = "cdda://" + std::to_string(trackFromName(item.file));
  } else if (looksLikeMidi(item.file)) {
    if (watch->readFault) {
      const ReadFault fault = watch->readFault(item.file, watch->reads++);
      if (fault.delayMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(fault.delayMs));
      if (fault.fail) return failOpen(PlayerError::CannotOpen, "Could not read from the file.");
    }
    std::string why;
    const std::uint64_t serial = item.serial;
    auto overtaken = [this, serial] { return latestOpen.load() != serial; };
    auto song = midi::Song::load(item.file, kMidiRate, &why, overtaken);
    if (!song) {
      if (overtaken()) {
        cur.state =
            Pipeline::State::Over;  // a newer song waits; this one is of no interest any more
        return;
      }
      return failOpen(PlayerError::CannotOpen, "not a readable MIDI file (" + why + ")");
    }
    if (song->cut())
      log::info(log::Category::Engine, "the song lasts longer than a day; cut there: " + item.file);
    for (const midi::Song::Damage& d : song->damage())
      log::warning(log::Category::Engine, "track " + std::to_string(d.track + 1) +
                                              " breaks off at byte " + std::to_string(d.offset) +
                                              " and plays up to there: " + item.file);
    if (!sequencer) sequencer = std::make_unique<midi::Sequencer>(kMidiRate);
    if (!sequencer->loadSoundFont(soundFontPath(item.soundFont), &why))
      return failOpen(PlayerError::SoundFont, "MIDI songs cannot be played: " + why);
    {
      std::lock_guard<std::mutex> guard(feed.lock);
      feed.durationNs =
          gst_util_uint64_scale_int(guint64(song->lengthFrames()), GST_SECOND, kMidiRate);
      sequencer->setSong(std::move(*song));
      feed.sequencer = sequencer.get();
    }
    cur.midi = true;
    watch->feed = &feed;
    uri = "appsrc://";
  } else {
    gchar* u = gst_filename_to_uri(fs::absolutePath(item.file).c_str(), nullptr);
    if (!u) return failOpen(PlayerError::CannotOpen, "cannot address the file");
    uri = u;
    g_free(u);
  }

  GstElement* playbin = nullptr;
  GstElement* sink = nullptr;
  if (spare) {
    playbin = std::exchange(spare, nullptr);
    sink = std::exchange(spareSink, nullptr);
  } else {
    playbin = newPipeline(sink);
  }
  if (!playbin)
    return failOpen(PlayerError::MissingDecoder, "GStreamer's playbin is not installed");
  const bool pictureless = cur.midi || cur.cd || audioOnlyFormat(item.file);
  GstElement* videoSink = makeVideoSink(pictureless ? Sinks::Null : options.sinks);
  if (watch->trace && !pictureless && videoSink)
    if (GstElementFactory* f = gst_element_get_factory(videoSink))
      (*watch->trace)(std::string("video sink: ") + GST_OBJECT_NAME(f));
  // A WAV or MP3 has no picture: a song may follow it even before it is ready.
  watch->followable = !cur.midi && !cur.cd && audioOnlyFormat(item.file);
  cur.attach(playbin, sink, uri, videoSink, std::move(watch));

  cur.begin(Pipeline::Step::Preroll, options.openTimeoutMs);
  if (gst_element_set_state(cur.element, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
    PlayerError kind = PlayerError::CannotOpen;
    const std::string text = postedError(&kind);
    failOpen(kind, text.empty() ? "the engine cannot play this file" : text);
    teardown();
  }
}

void Engine::becomeReady() {
  cur.state = Pipeline::State::Ready;
  gint videoStreams = 0, audioStreams = 0;
  g_object_get(cur.element, "n-video", &videoStreams, "n-audio", &audioStreams, nullptr);
  cur.video = videoStreams > 0;
  Report r(Report::Kind::Ready, cur.serial);
  r.midi = cur.midi;
  r.video = cur.video;
  if (cur.midi) {
    r.lengthMs = std::llround(sequencer->lengthMs());
  } else {
    // Some streams (MPEG program streams) start at a position above zero: positions count
    // from there.
    gint64 first = 0;
    if (gst_element_query_position(cur.element, GST_FORMAT_TIME, &first) && first > 0)
      cur.offsetMs = first / GST_MSECOND;
    // Parsers of streams without an index (an MP3 without a Xing header) may know the
    // length only a moment later; the caller asks again then.
    gint64 d = 0;
    if (gst_element_query_duration(cur.element, GST_FORMAT_TIME, &d) && d > 0)
      r.lengthMs = d / GST_MSECOND;
  }
  r.offsetMs = cur.offsetMs;
  {
    std::lock_guard<std::mutex> guard(liveLock);
    liveSerial = cur.serial;
    livePipeline = GST_ELEMENT(gst_object_ref(cur.element));
    GstElement* sink = audioStreams > 0 || cur.midi ? cur.audioSink : nullptr;
    liveSink = sink ? GST_ELEMENT(gst_object_ref(sink)) : nullptr;
  }
  report(std::move(r));
  cur.watch->followable = !cur.video && !cur.midi && !cur.cd;
}

void Engine::streamPassed(std::uint64_t from, const Following& to, bool accepted,
                          std::int64_t endedAtMs) {
  if (accepted) {
    // Position queries of the song before fail from here on: it is over.
    std::lock_guard<std::mutex> guard(liveLock);
    if (liveSerial == from) liveSerial = to.serial;
  }
  Request item(Request::Kind::Switched, from);
  item.next = to.serial;
  item.file = to.file;
  item.accepted = accepted;
  item.start = endedAtMs;
  post(std::move(item));
}

// The song to follow the one in play within its stream, with no pause between them. Only a
// sampled song without a picture is followed, and only by a WAV or MP3 file that is there: a
// MIDI song, a CD track, a movie or any other file is left to be opened as a song of its own.
void Engine::queueNext(const Request& item) {
  if (!cur.watch) return;
  std::vector<Following> wanted;
  for (const auto& [file, serial] : item.following) {
    Following next = Following::of(file, serial);
    if (next.empty()) break;
    wanted.push_back(std::move(next));
  }
  Watch& w = *cur.watch;
  std::lock_guard<std::mutex> guard(w.lock);
  if (w.serial == item.serial) w.want(std::move(wanted));  // else the stream has passed on
}

bool Engine::waitingQueue(std::uint64_t serial, std::vector<Following>& wanted) {
  std::vector<std::pair<std::string, std::uint64_t>> following;
  bool found = false;
  {
    std::lock_guard<std::mutex> guard(lock);
    for (const Request& item : inbox) {
      if (item.kind == Request::Kind::Open || item.kind == Request::Kind::Close) return false;
      if (item.kind == Request::Kind::QueueNext && item.serial == serial) {
        found = true;
        following = item.following;
      }
    }
  }
  wanted.clear();
  for (const auto& [file, next] : following) {
    Following f = Following::of(file, next);
    if (f.empty()) break;
    wanted.push_back(std::move(f));
  }
  return found;
}

// The stream has reached the following song: it is the song in hand now, or, withdrawn, it
// runs on unheard and the song before counts as ended.
void Engine::passOn(const Request& item) {
  if (!item.accepted) {
    cur.refused = true;
    cur.watch->followable = false;
    Report r(Report::Kind::Ended, cur.serial);
    r.seekId = cur.lastSeekId;
    report(std::move(r));
    return;
  }
  Report r(Report::Kind::Advanced, cur.serial);
  r.lengthMs = item.start;  // where the song before ended
  r.next = item.next;
  r.text = item.file;
  cur.serial = item.next;
  cur.file = item.file;
  cur.atStart = false;
  cur.offsetMs = 0;
  cur.pendingStart = -1;
  cur.pendingSeekId = cur.seekInFlight = cur.lastSeekId = 0;
  report(std::move(r));
}

void Engine::onMessage(GstMessage* msg) {
  switch (GST_MESSAGE_TYPE(msg)) {
    case GST_MESSAGE_ASYNC_DONE:
      if (cur.step == Pipeline::Step::None) break;
      cur.step = Pipeline::Step::None;
      if (!cur.ready()) {
        becomeReady();
      } else if (cur.seekInFlight) {
        reportSeekDone(cur.serial, cur.seekInFlight);
        cur.seekInFlight = 0;
      }
      settle();
      break;
    case GST_MESSAGE_ERROR: {
      const std::string text = errorText(msg);
      log::warning(log::Category::Engine, text + ": " + cur.file);
      // An error before the song has sounded makes it an unplayable song; after that, the
      // song broke off.
      Report r(cur.ready() && cur.watch->sounded ? Report::Kind::Error : Report::Kind::Failed,
               cur.serial,
               ErrorKindOf(msg, cur.ready() ? PlayerError::Engine : PlayerError::CannotOpen), text);
      report(std::move(r));
      cur.state = Pipeline::State::Over;
      cur.broken = true;
      break;
    }
    case GST_MESSAGE_WARNING:
      log::debug(log::Category::Engine, errorText(msg) + ": " + cur.file);
      break;
    case GST_MESSAGE_EOS: {
      if (cur.seekInFlight) break;  // the end of what was there before the seek
      Report r(Report::Kind::Ended, cur.serial);
      r.seekId = cur.lastSeekId;
      report(std::move(r));
      if (cur.video) {
        // READY closes the movie's window; a new start prerolls it again.
        gst_element_set_state(cur.element, GST_STATE_READY);
        cur.state = Pipeline::State::Parked;
        cur.target = GST_STATE_READY;
      }
      break;
    }
    case GST_MESSAGE_DURATION_CHANGED: {
      // Once playbin has taken the following song, the song in hand was read to its end: its
      // length is final, and a change is the following song's.
      bool following = false;
      if (cur.watch) {
        std::lock_guard<std::mutex> guard(cur.watch->lock);
        following = !cur.watch->armed.empty();
      }
      if (!cur.midi && !cur.refused && !following)
        report(Report(Report::Kind::Duration, cur.serial));
      break;
    }
    case GST_MESSAGE_TOC: {
      Report r(Report::Kind::Toc, cur.serial);
      r.toc = tocTrackLengths(msg);
      report(std::move(r));
      break;
    }
    default:
      break;
  }
}

// The pipeline did not confirm its step in time. A song that never gets ready is unplayable;
// a seek that is never confirmed is given up (the song stays where GStreamer left it) so
// that the requests after it are served; a finished movie that cannot start again is over.
void Engine::stepTimedOut() {
  const Pipeline::Step step = std::exchange(cur.step, Pipeline::Step::None);
  if (step == Pipeline::Step::Preroll) {
    failOpen(PlayerError::CannotOpen, "the engine did not get ready in time");
    teardown();
  } else if (step == Pipeline::Step::Seek) {
    log::warning(log::Category::Engine, "the engine did not confirm a seek in time: " + cur.file);
    reportSeekDone(cur.serial, std::exchange(cur.seekInFlight, 0));
    settle();
  } else if (step == Pipeline::Step::Restart) {
    log::warning(log::Category::Engine, "the engine did not restart in time: " + cur.file);
    report(Report(Report::Kind::Error, cur.serial, PlayerError::Engine,
                  "the engine did not restart the song in time"));
    cur.state = Pipeline::State::Over;
    cur.broken = true;
  }
}

// Brings the pipeline to what the caller asked for, one step at a time: while a preroll or
// a seek is under way, the next step waits for its ASYNC_DONE.
void Engine::settle() {
  if (!cur.element || cur.over() || cur.step != Pipeline::Step::None) return;
  if (cur.state == Pipeline::State::Parked) {
    if (cur.pendingStart < 0) return;  // only a new start brings a finished movie back
    cur.state = Pipeline::State::Ready;
    cur.begin(Pipeline::Step::Restart, options.openTimeoutMs);
    cur.atStart = true;
    cur.target = GST_STATE_PAUSED;
    gst_element_set_state(cur.element, GST_STATE_PAUSED);
    return;
  }
  if (cur.pendingStart >= 0) {
    std::int64_t start = cur.pendingStart;
    // A start asked before the length was known may lie beyond the end: the end it is.
    gint64 d = 0;
    if (cur.midi)
      start = std::min<std::int64_t>(start, std::llround(sequencer->lengthMs()));
    else if (gst_element_query_duration(cur.element, GST_FORMAT_TIME, &d) && d > 0)
      start = std::min<std::int64_t>(start, d / GST_MSECOND);
    const std::uint64_t id = cur.pendingSeekId;
    cur.pendingStart = -1;
    cur.pendingSeekId = 0;
    if (start == 0 && cur.atStart) {
      reportSeekDone(cur.serial, id);  // already there: a flushing seek would only preroll again
    } else {
      auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
      if (gst_element_seek_simple(cur.element, GST_FORMAT_TIME, flags,
                                  (start + cur.offsetMs) * GST_MSECOND)) {
        cur.begin(Pipeline::Step::Seek, options.stepTimeoutMs);
        cur.seekInFlight = id ? id : ~std::uint64_t(0);
        cur.atStart = false;
      } else {
        log::warning(log::Category::Engine, "the engine cannot seek in " + cur.file);
        reportSeekDone(cur.serial, id);
      }
    }
  }
  const GstState want = cur.wantPlaying ? GST_STATE_PLAYING : GST_STATE_PAUSED;
  if (want != cur.target) {
    cur.target = want;
    if (want == GST_STATE_PLAYING) cur.atStart = false;
    if (gst_element_set_state(cur.element, want) == GST_STATE_CHANGE_FAILURE) {
      const std::string text = postedError();
      if (text.empty()) {
        // An error message, when there is one, reports this itself.
        log::warning(log::Category::Engine, "the engine cannot play " + cur.file);
        Report r(cur.watch->sounded ? Report::Kind::Error : Report::Kind::Failed, cur.serial,
                 PlayerError::Engine, "the engine cannot play this file");
        report(std::move(r));
        cur.state = Pipeline::State::Over;
      }
      cur.broken = true;
    }
  }
}

// A playbin with our flags and an audio sink, its bus quiet until a song is given to it.
GstElement* Engine::newPipeline(GstElement*& audioSink) {
  GstElement* pipeline = gst_element_factory_make("playbin", nullptr);
  if (!pipeline) return nullptr;
  gst_object_ref_sink(pipeline);
  guint flags = 0;
  g_object_get(pipeline, "flags", &flags, nullptr);
  audioSink = makeAudioSink(options.sinks);
  g_object_set(pipeline, "flags", flags & ~kPlayFlagText, "audio-sink", audioSink, nullptr);
  GstBus* bus = gst_element_get_bus(pipeline);
  gst_bus_set_sync_handler(bus, dropMessage, nullptr, nullptr);
  gst_object_unref(bus);
  return pipeline;
}

// Done once, on the engine's thread, while the program goes on with its own start: what the
// first song would otherwise wait for.
void Engine::warmUp() {
  InitFeatures();
  spare = newPipeline(spareSink);
  // The sound output opens now (the sink joins the pipeline at READY when the song comes).
  if (spareSink) gst_element_set_state(spareSink, GST_STATE_READY);
}

void Engine::dropSpare() {
  if (!spare) return;
  gst_element_set_state(spare, GST_STATE_NULL);
  gst_object_unref(spare);
  spare = spareSink = nullptr;
}

void Engine::teardown() {
  if (cur.element) {
    {
      std::lock_guard<std::mutex> guard(liveLock);
      if (livePipeline) gst_object_unref(livePipeline);
      if (liveSink) gst_object_unref(liveSink);
      livePipeline = liveSink = nullptr;
      liveSerial = 0;
    }
    // The pipeline waits at READY for the next song, unless it failed.
    GstElement* sink = nullptr;
    if (GstElement* kept = cur.detach(!cur.broken && !spare, sink)) {
      spare = kept;
      spareSink = sink;
    }
  }
  {
    std::lock_guard<std::mutex> guard(feed.lock);
    feed.sequencer = nullptr;
  }
  cur = Pipeline{};
}

}  // namespace tovela::media
