#include "platform/media/GstMediaPlayer.h"

#include <gst/app/app.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string_view>
#include <vector>

#include "platform/FileUtil.h"
#include "platform/midi/MidiFile.h"
#include "platform/midi/Sequencer.h"

namespace tovela::media {

namespace {

constexpr int kMidiRate = 44100;
// ~186 ms of MIDI audio per buffer: few wake-ups of the feeding and playing threads (a
// flushing seek still answers at once: what is queued is dropped, not played out).
constexpr std::size_t kMidiChunkFrames = 8192;
constexpr std::size_t kFrameBytes = sizeof(float) * 2;
constexpr int kSeekTimeoutMs = 5000;
constexpr unsigned kPlayFlagText = 1u << 2;  // playbin's subtitle flag

void initGstreamerOnce() {
  static std::once_flag once;
  std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

std::string extensionOf(const std::string& path) {
  auto slash = path.find_last_of('/');
  auto dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return lower(path.substr(dot));
}

// MIDI is recognised by content first (a song renamed to .dat still plays), then by name.
bool looksLikeMidi(const std::string& path) {
  char head[12] = {};
  std::ifstream in(path, std::ios::binary);
  in.read(head, sizeof head);
  auto n = in.gcount();
  if (n >= 4 && std::string(head, 4) == "MThd") return true;
  if (n >= 12 && std::string(head, 4) == "RIFF" && std::string(head + 8, 4) == "RMID") return true;
  std::string ext = extensionOf(path);
  return ext == ".mid" || ext == ".midi" || ext == ".rmi" || ext == ".kar";
}

// Formats that never carry a picture. Their songs get the null picture sink: a display
// sink in the pipeline connects to the display server at every open, which added some 50 ms
// to each change of song.
bool audioOnlyFormat(const std::string& path) {
  const std::string ext = extensionOf(path);
  return ext == ".wav" || ext == ".mp3";
}

// The CD track number from a ".cda" name: the two digits before the extension.
int trackFromName(const std::string& path) {
  auto dot = path.rfind('.');
  if (dot == std::string::npos || dot < 2) return 0;
  char a = path[dot - 2], b = path[dot - 1];
  if (!std::isdigit(static_cast<unsigned char>(a)) || !std::isdigit(static_cast<unsigned char>(b)))
    return 0;
  return (a - '0') * 10 + (b - '0');
}

GstElement* makeNullSink() {
  GstElement* sink = gst_element_factory_make("fakesink", nullptr);
  if (sink) g_object_set(sink, "sync", TRUE, nullptr);
  return sink;
}

// A sink that works is one that reaches READY (xvimagesink, for one, fails there without
// the Xv extension). Empty when none does.
std::string firstWorkingSink(std::initializer_list<const char*> names) {
  for (const char* name : names) {
    GstElement* sink = gst_element_factory_make(name, nullptr);
    if (!sink) continue;
    gst_object_ref_sink(sink);
    const bool works = gst_element_set_state(sink, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE;
    gst_element_set_state(sink, GST_STATE_NULL);
    gst_object_unref(sink);
    if (works) return name;
  }
  return {};
}

// Chosen explicitly: left to itself playbin may pick a framebuffer sink that takes the whole
// process down on a machine without a display. Which one works is found once: the probe
// talks to the display server, and would add tens of milliseconds to every change of song.
GstElement* makeVideoSink(Sinks sinks) {
  if (sinks == Sinks::Real) {
    static const std::string name = [] {
      if (std::getenv("DISPLAY")) return firstWorkingSink({"xvimagesink", "ximagesink"});
      if (std::getenv("WAYLAND_DISPLAY")) return firstWorkingSink({"waylandsink", "glimagesink"});
      return std::string{};
    }();
    if (!name.empty())
      if (GstElement* sink = gst_element_factory_make(name.c_str(), nullptr)) return sink;
  }
  return makeNullSink();
}

// Larger device buffers than the defaults: a jukebox needs no low latency, and fewer
// wake-ups keep the CPU idle while a song plays.
void onAudioChildAdded(GstChildProxy*, GObject* child, gchar*, gpointer) {
  if (GST_IS_AUDIO_BASE_SINK(child))
    g_object_set(child, "buffer-time", gint64(400000), "latency-time", gint64(40000), nullptr);
}

// Whether the machine has a sound output at all: autoaudiosink settles on a fake sink when
// it finds none. Asked once; without a device every song then goes straight to the null
// sink, which keeps real-time pace without probing every output (and its warnings) per song.
bool soundDevicePresent() {
  static const bool present = [] {
    GstElement* probe = gst_element_factory_make("autoaudiosink", nullptr);
    if (!probe) return false;
    gst_object_ref_sink(probe);
    bool real = false;
    if (gst_element_set_state(probe, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE) {
      GstIterator* it = gst_bin_iterate_elements(GST_BIN(probe));
      GValue item = G_VALUE_INIT;
      while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        auto* child = GST_ELEMENT(g_value_get_object(&item));
        GstElementFactory* factory = gst_element_get_factory(child);
        if (factory && std::string_view(GST_OBJECT_NAME(factory)) != "fakesink") real = true;
        g_value_reset(&item);
      }
      g_value_unset(&item);
      gst_iterator_free(it);
    }
    gst_element_set_state(probe, GST_STATE_NULL);
    gst_object_unref(probe);
    return real;
  }();
  return present;
}

GstElement* makeAudioSink(Sinks sinks) {
  if (sinks == Sinks::Real && soundDevicePresent()) {
    if (GstElement* sink = gst_element_factory_make("autoaudiosink", nullptr)) {
      g_signal_connect(sink, "child-added", G_CALLBACK(onAudioChildAdded), nullptr);
      return sink;
    }
  }
  return makeNullSink();
}

std::string errorText(GstMessage* msg) {
  GError* err = nullptr;
  gchar* debug = nullptr;
  gst_message_parse_error(msg, &err, &debug);
  std::string text = err && err->message ? err->message : "engine error";
  if (err) g_error_free(err);
  g_free(debug);
  return text;
}

// The first error waiting on the bus, if any.
std::string takeError(GstBus* bus) {
  std::string text;
  while (GstMessage* msg = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
    if (text.empty()) text = errorText(msg);
    gst_message_unref(msg);
  }
  return text;
}

}  // namespace

// The sequencer as seen by the appsrc threads. Only these callbacks and the caller's
// open() touch it, always under the lock.
struct MidiFeed {
  std::mutex lock;
  midi::Sequencer* sequencer = nullptr;
  std::uint64_t durationNs = 0;
};

namespace {

void midiNeedData(GstAppSrc* src, guint, gpointer user) {
  auto* feed = static_cast<MidiFeed*>(user);
  std::lock_guard<std::mutex> guard(feed->lock);
  midi::Sequencer* seq = feed->sequencer;
  if (!seq || seq->atEnd()) {
    gst_app_src_end_of_stream(src);
    return;
  }
  GstBuffer* buf = gst_buffer_new_allocate(nullptr, kMidiChunkFrames * kFrameBytes, nullptr);
  GstMapInfo map;
  if (!gst_buffer_map(buf, &map, GST_MAP_WRITE)) {
    gst_buffer_unref(buf);
    gst_app_src_end_of_stream(src);
    return;
  }
  std::int64_t first = seq->positionFrames();
  std::size_t n = seq->render(reinterpret_cast<float*>(map.data), kMidiChunkFrames);
  gst_buffer_unmap(buf, &map);
  if (n == 0) {
    gst_buffer_unref(buf);
    gst_app_src_end_of_stream(src);
    return;
  }
  gst_buffer_set_size(buf, gssize(n * kFrameBytes));
  // Timestamps from the frame count, so rounding never accumulates.
  GstClockTime pts = gst_util_uint64_scale_int(guint64(first), GST_SECOND, kMidiRate);
  GstClockTime end = gst_util_uint64_scale_int(guint64(first) + n, GST_SECOND, kMidiRate);
  GST_BUFFER_PTS(buf) = pts;
  GST_BUFFER_DURATION(buf) = end - pts;
  gst_app_src_push_buffer(src, buf);
  if (seq->atEnd()) gst_app_src_end_of_stream(src);
}

gboolean midiSeekData(GstAppSrc*, guint64 offsetNs, gpointer user) {
  auto* feed = static_cast<MidiFeed*>(user);
  std::lock_guard<std::mutex> guard(feed->lock);
  if (feed->sequencer) feed->sequencer->seek(double(offsetNs) / 1e6);
  return TRUE;
}

void midiSourceSetup(GstElement*, GstElement* source, gpointer user) {
  if (!GST_IS_APP_SRC(source)) return;
  auto* feed = static_cast<MidiFeed*>(user);
  GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, GST_AUDIO_NE(F32),
                                      "rate", G_TYPE_INT, kMidiRate, "channels", G_TYPE_INT, 2,
                                      "layout", G_TYPE_STRING, "interleaved", nullptr);
  g_object_set(source, "caps", caps, "format", GST_FORMAT_TIME, "stream-type",
               GST_APP_STREAM_TYPE_SEEKABLE, "duration", guint64(feed->durationNs), "max-bytes",
               guint64(2 * kMidiChunkFrames * kFrameBytes), nullptr);
  gst_caps_unref(caps);
  GstAppSrcCallbacks callbacks{};
  callbacks.need_data = midiNeedData;
  callbacks.seek_data = midiSeekData;
  gst_app_src_set_callbacks(GST_APP_SRC(source), &callbacks, feed, nullptr);
}

}  // namespace

struct GstMediaPlayer::Engine {
  GstElement* pipeline = nullptr;
  GstBus* bus = nullptr;
  bool midi = false;
  bool video = false;
  bool cd = false;
  int track = 0;
  bool ended = false;         // the stream ran to its end (EOS)
  bool needsPreroll = false;  // put back to READY at the end, so a movie's window closed
  bool resync = false;        // MIDI: resume through a seek, so no held note comes back
  std::int64_t offsetMs = 0;  // first position of the stream (MPEG program streams)
  std::int64_t durationMs = -1;
  std::int64_t lastPositionMs = 0;
  std::vector<std::int64_t> tocTrackMs;  // CD: every track's length, from the disc's TOC
  // Asked for the position when the song has sound: playbin would walk all its bins and
  // ask every sink, which was most of what a poll cost. Owned by the pipeline.
  GstElement* positionSink = nullptr;

  std::unique_ptr<midi::Sequencer> sequencer;  // kept across songs: the SoundFont loads once
  MidiFeed feed;

  // Diagnostics only (set when the options ask for a trace); read on the engine's threads.
  const std::function<void(std::string_view)>* trace = nullptr;
  std::string traceName;
  GstElement* audioSink = nullptr;  // owned by the pipeline
  std::atomic<bool> bufferSeen{false};
  std::atomic<bool> firstReported{false};

  // The first buffer counts as written once it has reached the audio sink and the sink plays.
  void reportFirstBuffer() {
    if (!firstReported.exchange(true)) (*trace)("first audio buffer: " + traceName);
  }

  void teardown() {
    if (bus && trace) gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    if (pipeline) {
      gst_element_set_state(pipeline, GST_STATE_NULL);
      gst_object_unref(pipeline);
      pipeline = nullptr;
    }
    if (bus) {
      gst_object_unref(bus);
      bus = nullptr;
    }
    {
      std::lock_guard<std::mutex> guard(feed.lock);
      feed.sequencer = nullptr;
    }
    audioSink = nullptr;
    positionSink = nullptr;
    bufferSeen = firstReported = false;
    midi = video = cd = ended = needsPreroll = resync = false;
    track = 0;
    offsetMs = 0;
    durationMs = -1;
    lastPositionMs = 0;
    tocTrackMs.clear();
  }
};

namespace {

GstPadProbeReturn traceSinkBuffer(GstPad*, GstPadProbeInfo*, gpointer user) {
  auto* e = static_cast<GstMediaPlayer::Engine*>(user);
  e->bufferSeen = true;
  if (e->audioSink && GST_STATE(e->audioSink) == GST_STATE_PLAYING) e->reportFirstBuffer();
  return e->firstReported ? GST_PAD_PROBE_REMOVE : GST_PAD_PROBE_OK;
}

// Sees every message as it is posted, on the poster's thread; only writes trace lines.
GstBusSyncReply traceBusMessage(GstBus*, GstMessage* msg, gpointer user) {
  auto* e = static_cast<GstMediaPlayer::Engine*>(user);
  switch (GST_MESSAGE_TYPE(msg)) {
    case GST_MESSAGE_STATE_CHANGED:
      if (e->audioSink && GST_MESSAGE_SRC(msg) == GST_OBJECT(e->audioSink)) {
        GstState next = GST_STATE_NULL;
        gst_message_parse_state_changed(msg, nullptr, &next, nullptr);
        if (next == GST_STATE_PLAYING && e->bufferSeen) e->reportFirstBuffer();
      }
      break;
    case GST_MESSAGE_EOS:
      (*e->trace)("end of stream: " + e->traceName);
      break;
    case GST_MESSAGE_ERROR:
      (*e->trace)("engine error: " + errorText(msg) + ": " + e->traceName);
      break;
    default:
      break;
  }
  return GST_BUS_PASS;
}

}  // namespace

GstMediaPlayer::GstMediaPlayer(GstMediaPlayerOptions options)
    : options_(std::move(options)), engine_(std::make_unique<Engine>()) {
  initGstreamerOnce();
}

void GstMediaPlayer::setTrace(std::function<void(std::string_view)> trace) {
  close();
  trace_ = std::move(trace);
  engine_->trace = trace_ ? &trace_ : nullptr;
}

GstMediaPlayer::~GstMediaPlayer() { engine_->teardown(); }

bool GstMediaPlayer::fail(PlayerError code, const std::string& text) {
  error_ = code;
  errorText_ = text;
  return false;
}

void GstMediaPlayer::succeed() {
  error_ = PlayerError::None;
  errorText_.clear();
}

bool GstMediaPlayer::isMidi() const { return engine_->midi; }
bool GstMediaPlayer::hasVideo() const { return engine_->video; }

void GstMediaPlayer::setStartPosition(std::int64_t position) {
  start_ = position;
  startSet_ = true;
}

bool GstMediaPlayer::waitForState(int timeoutMs) {
  GstState state;
  GstStateChangeReturn r = gst_element_get_state(engine_->pipeline, &state, nullptr,
                                                 GstClockTime(timeoutMs) * GST_MSECOND);
  if (r == GST_STATE_CHANGE_FAILURE) {
    std::string text = takeError(engine_->bus);
    return fail(PlayerError::CannotOpen, text.empty() ? "the engine cannot play this file" : text);
  }
  if (r == GST_STATE_CHANGE_ASYNC)
    return fail(PlayerError::CannotOpen, "the engine did not get ready in time");
  return true;
}

bool GstMediaPlayer::open(const std::string& file, SourceKind kind) {
  close();
  file_ = file;
  startSet_ = false;
  Engine& e = *engine_;
  // A failed open leaves the player Failed; a successful one sets its own mode below.
  mode_ = PlayerMode::Failed;
  std::string uri;
  if (kind == SourceKind::CdTrack) {
    int track = trackFromName(file);
    if (track <= 0) return fail(PlayerError::CannotOpen, "no CD track number in " + file);
    e.cd = true;
    e.track = track;
    uri = "cdda://" + std::to_string(track);
  } else {
    if (!fs::exists(file)) return fail(PlayerError::FileNotFound, "file not found: " + file);
    if (!fs::isRegularFile(file)) return fail(PlayerError::CannotOpen, "not a file: " + file);
    if (looksLikeMidi(file)) {
      std::string why;
      auto song = midi::MidiFile::load(file, &why);
      if (!song) return fail(PlayerError::CannotOpen, "not a readable MIDI file (" + why + "): " + file);
      if (!e.sequencer) e.sequencer = std::make_unique<midi::Sequencer>(kMidiRate);
      std::string soundFont =
          options_.soundFont.empty() ? midi::findSoundFont() : options_.soundFont;
      if (!e.sequencer->loadSoundFont(soundFont, &why))
        return fail(PlayerError::CannotOpen, "MIDI songs cannot be played: " + why);
      e.sequencer->setSong(*song);
      e.midi = true;
      e.durationMs = std::llround(e.sequencer->lengthMs());
      std::lock_guard<std::mutex> guard(e.feed.lock);
      e.feed.sequencer = e.sequencer.get();
      e.feed.durationNs = guint64(e.sequencer->lengthMs() * 1e6);
      uri = "appsrc://";
    } else {
      gchar* u = gst_filename_to_uri(fs::absolutePath(file).c_str(), nullptr);
      if (!u) return fail(PlayerError::CannotOpen, "cannot address " + file);
      uri = u;
      g_free(u);
    }
  }

  e.pipeline = gst_element_factory_make("playbin", nullptr);
  if (!e.pipeline) {
    e.teardown();
    return fail(PlayerError::CannotOpen, "GStreamer's playbin is not installed");
  }
  gst_object_ref_sink(e.pipeline);
  e.bus = gst_element_get_bus(e.pipeline);
  guint flags = 0;
  g_object_get(e.pipeline, "flags", &flags, nullptr);
  GstElement* audioSink = makeAudioSink(options_.sinks);
  g_object_set(e.pipeline, "uri", uri.c_str(), "flags", flags & ~kPlayFlagText, "audio-sink",
               audioSink, "video-sink",
               makeVideoSink(e.midi || e.cd || audioOnlyFormat(file) ? Sinks::Null : options_.sinks),
               nullptr);
  if (e.trace && audioSink) {
    e.traceName = file;
    e.audioSink = audioSink;
    if (GstPad* pad = gst_element_get_static_pad(audioSink, "sink")) {
      gst_pad_add_probe(pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                        traceSinkBuffer, &e, nullptr);
      gst_object_unref(pad);
    }
    gst_bus_set_sync_handler(e.bus, traceBusMessage, &e, nullptr);
  }
  if (e.midi) g_signal_connect(e.pipeline, "source-setup", G_CALLBACK(midiSourceSetup), &e.feed);

  if (gst_element_set_state(e.pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
    std::string text = takeError(e.bus);
    e.teardown();
    return fail(PlayerError::CannotOpen, text.empty() ? "the engine cannot play " + file : text);
  }
  if (!waitForState(options_.openTimeoutMs)) {
    e.teardown();
    return false;
  }
  gint videoStreams = 0, audioStreams = 0;
  g_object_get(e.pipeline, "n-video", &videoStreams, "n-audio", &audioStreams, nullptr);
  e.video = videoStreams > 0;
  if (audioStreams > 0 || e.midi) e.positionSink = audioSink;
  if (!e.midi) {
    // Some streams (MPEG program streams) start at a position above zero: positions count
    // from there.
    gint64 first = 0;
    if (gst_element_query_position(e.pipeline, GST_FORMAT_TIME, &first) && first > 0)
      e.offsetMs = first / GST_MSECOND;
    // Parsers of streams without an index (MP3 without a Xing header) know the length a
    // moment after preroll; give them that moment so the first poll already has it.
    for (int i = 0; i < 10 && lengthMs() < 0; ++i) g_usleep(20000);
  }
  mode_ = PlayerMode::Stopped;
  succeed();
  return true;
}

bool GstMediaPlayer::seekTo(std::int64_t ms) {
  Engine& e = *engine_;
  auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
  if (!gst_element_seek_simple(e.pipeline, GST_FORMAT_TIME, flags, (ms + e.offsetMs) * GST_MSECOND))
    return fail(PlayerError::Engine, "the engine cannot seek in " + file_);
  e.ended = false;
  e.lastPositionMs = ms;
  // A flushing seek prerolls again; wait for it so position() answers the new place.
  if (gst_element_get_state(e.pipeline, nullptr, nullptr,
                            GstClockTime(kSeekTimeoutMs) * GST_MSECOND) == GST_STATE_CHANGE_FAILURE)
    return fail(PlayerError::Engine, takeError(e.bus));
  return true;
}

bool GstMediaPlayer::play() {
  Engine& e = *engine_;
  if (mode_ == PlayerMode::NotOpen || !e.pipeline) return fail(PlayerError::NotOpen, "no song is open");
  if (e.needsPreroll) {
    gst_element_set_state(e.pipeline, GST_STATE_PAUSED);
    if (!waitForState(options_.openTimeoutMs)) return false;
    e.needsPreroll = false;
    if (!startSet_) {  // at the end already: nothing left to play
      mode_ = PlayerMode::Ended;
      succeed();
      return true;
    }
  }
  if (startSet_) {
    std::int64_t len = lengthMs();
    std::int64_t target = e.cd ? 0 : std::max<std::int64_t>(0, start_);
    if (len >= 0) target = std::min(target, len);
    startSet_ = false;
    if (!seekTo(target)) return false;
  } else if (e.ended) {
    mode_ = PlayerMode::Ended;
    succeed();
    return true;
  } else if (e.midi && e.resync) {
    if (!seekTo(positionMs())) return false;
  }
  e.resync = false;
  if (gst_element_set_state(e.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
    std::string text = takeError(e.bus);
    return fail(PlayerError::Engine, text.empty() ? "the engine cannot play " + file_ : text);
  }
  mode_ = PlayerMode::Playing;
  succeed();
  return true;
}

bool GstMediaPlayer::pause() {
  Engine& e = *engine_;
  if (mode_ == PlayerMode::NotOpen || !e.pipeline) return fail(PlayerError::NotOpen, "no song is open");
  if (mode_ == PlayerMode::Playing) {
    e.lastPositionMs = positionMs();
    if (!e.needsPreroll) gst_element_set_state(e.pipeline, GST_STATE_PAUSED);
    // Held notes do not come back on resume: the sequencer restarts there with all notes off.
    if (e.midi) e.resync = true;
  }
  mode_ = PlayerMode::Stopped;
  succeed();
  return true;
}

// The device keeps its place when stopped, as pause does; only close() lets go of the song.
bool GstMediaPlayer::stop() { return pause(); }

void GstMediaPlayer::close() {
  engine_->teardown();
  mode_ = PlayerMode::NotOpen;
}

std::int64_t GstMediaPlayer::lengthMs() {
  Engine& e = *engine_;
  if (e.durationMs < 0 && e.pipeline) {
    gint64 d = 0;
    if (gst_element_query_duration(e.pipeline, GST_FORMAT_TIME, &d) && d > 0)
      e.durationMs = d / GST_MSECOND;
  }
  return e.durationMs;
}

std::int64_t GstMediaPlayer::positionMs() {
  Engine& e = *engine_;
  std::int64_t len = lengthMs();
  if (e.ended && len >= 0) return len;  // a finished song stands at its very end
  if (e.pipeline && !e.needsPreroll) {
    gint64 p = 0;
    // Right after a seek the sinks may not answer yet; the last known place stands then.
    bool known = e.positionSink && gst_element_query_position(e.positionSink, GST_FORMAT_TIME, &p);
    if (!known) known = gst_element_query_position(e.pipeline, GST_FORMAT_TIME, &p);
    if (known && p >= 0) {
      std::int64_t ms = std::max<std::int64_t>(0, p / GST_MSECOND - e.offsetMs);
      e.lastPositionMs = len >= 0 ? std::min(ms, len) : ms;
    }
  }
  return e.lastPositionMs;
}

bool GstMediaPlayer::position(std::int64_t& out) {
  if (mode_ == PlayerMode::NotOpen || mode_ == PlayerMode::Failed) return false;
  out = positionMs();
  return true;
}

bool GstMediaPlayer::length(std::int64_t& out) {
  if (mode_ == PlayerMode::NotOpen || mode_ == PlayerMode::Failed) return false;
  Engine& e = *engine_;
  std::int64_t ms = -1;
  if (e.cd && e.track >= 1 && std::size_t(e.track) <= e.tocTrackMs.size())
    ms = e.tocTrackMs[std::size_t(e.track - 1)];
  if (ms < 0) ms = lengthMs();
  if (ms < 0) return false;
  out = ms;
  return true;
}

int GstMediaPlayer::currentTrack() const { return engine_->cd ? engine_->track : 0; }

void GstMediaPlayer::poll() {
  Engine& e = *engine_;
  if (!e.bus) return;
  while (GstMessage* msg = gst_bus_pop(e.bus)) {
    switch (GST_MESSAGE_TYPE(msg)) {
      case GST_MESSAGE_EOS:
        e.ended = true;
        if (mode_ == PlayerMode::Playing) mode_ = PlayerMode::Ended;
        if (e.video) {
          // READY closes the movie's window; play() prerolls again when asked.
          gst_element_set_state(e.pipeline, GST_STATE_READY);
          e.needsPreroll = true;
        }
        break;
      case GST_MESSAGE_ERROR:
        error_ = PlayerError::Engine;
        errorText_ = errorText(msg);
        // The song cannot go on: it counts as over, with the error kept for the caller.
        if (mode_ == PlayerMode::Playing) mode_ = PlayerMode::Ended;
        break;
      case GST_MESSAGE_DURATION_CHANGED:
        if (!e.midi) e.durationMs = -1;
        break;
      case GST_MESSAGE_TOC: {
        GstToc* toc = nullptr;
        gst_message_parse_toc(msg, &toc, nullptr);
        if (toc) {
          e.tocTrackMs.clear();
          for (GList* l = gst_toc_get_entries(toc); l; l = l->next) {
            gint64 start = 0, stop = 0;
            auto* entry = static_cast<GstTocEntry*>(l->data);
            e.tocTrackMs.push_back(gst_toc_entry_get_start_stop_times(entry, &start, &stop)
                                       ? (stop - start) / GST_MSECOND
                                       : -1);
          }
          gst_toc_unref(toc);
        }
        break;
      }
      default:
        break;
    }
    gst_message_unref(msg);
  }
}

}  // namespace tovela::media
