#include "platform/media/GstMediaPlayer.h"

#include <fcntl.h>
#include <gst/app/app.h>
#include <gst/audio/audio.h>
#include <gst/gst.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/FileUtil.h"
#include "platform/Log.h"
#include "platform/media/ErrorKind.h"
#include "platform/midi/MidiFile.h"
#include "platform/midi/Sequencer.h"

namespace tovela::media {

namespace {

using SteadyClock = std::chrono::steady_clock;
using TraceFn = std::shared_ptr<const std::function<void(std::string_view)>>;

constexpr int kMidiRate = 44100;
// ~186 ms of MIDI audio per buffer: few wake-ups of the feeding and playing threads (a
// flushing seek still answers at once: what is queued is dropped, not played out).
constexpr std::size_t kMidiChunkFrames = 8192;
constexpr std::size_t kFrameBytes = sizeof(float) * 2;
constexpr unsigned kPlayFlagText = 1u << 2;  // playbin's subtitle flag
// No start position beyond this (about 31 years): a position read from a damaged cassette
// must not overflow the engine's nanoseconds.
constexpr std::int64_t kMaxStartMs = 1'000'000'000'000;

void initGstreamerOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    gst_init(nullptr, nullptr);
    // MP3 through mpg123 rather than libav's decoder of the same rank, which wins on its
    // name: loading libav costs some 180 ms and 25 MB for the first MP3 song.
    if (GstPluginFeature* mpg123 =
            gst_registry_lookup_feature(gst_registry_get(), "mpg123audiodec")) {
      gst_plugin_feature_set_rank(mpg123, GST_RANK_PRIMARY);
      gst_object_unref(mpg123);
    }
  });
}

// Loads, ahead of the first song, the plugins that nearly every song needs: done on the
// engine's thread while the program builds its window, it takes the first song's plugin
// loading off its way to the first sound. Decoders of rarer formats load when first needed.
void loadCommonPlugins() {
  for (const char* name :
       {"playback", "coreelements", "typefindfunctions", "audioconvert", "audioresample", "volume",
        "wavparse", "audioparsers", "id3demux", "mpg123", "app"})
    if (GstPlugin* plugin = gst_plugin_load_by_name(name)) gst_object_unref(plugin);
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
  ssize_t n = 0;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd >= 0) {
    n = ::read(fd, head, sizeof head);
    ::close(fd);
  }
  if (n >= 4 && std::memcmp(head, "MThd", 4) == 0) return true;
  if (n >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "RMID", 4) == 0)
    return true;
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
std::string firstWorkingSink(const std::vector<const char*>& names) {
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

// The desktop's video sinks, best first. A movie plays in a window of its own, so on a Wayland
// desktop it goes to the compositor directly (through Xwayland an X sink rarely has Xv and
// copies every frame); the X sinks remain for when no compositor answers.
std::vector<const char*> desktopVideoSinks() {
  std::vector<const char*> names;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const char* x = std::getenv("DISPLAY");
  if (wayland && *wayland) names.push_back("waylandsink");
  if (x && *x) names.insert(names.end(), {"xvimagesink", "ximagesink"});
  if (wayland && *wayland) names.push_back("glimagesink");
  return names;
}

// Chosen explicitly: left to itself playbin may pick a framebuffer sink that takes the whole
// process down on a machine without a display. Which one works is found once: the probe
// talks to the display server, and would add tens of milliseconds to every change of song.
GstElement* makeVideoSink(Sinks sinks) {
  if (sinks == Sinks::Real) {
    static const std::string name = firstWorkingSink(desktopVideoSinks());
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
  if (GST_MESSAGE_TYPE(msg) == GST_MESSAGE_WARNING)
    gst_message_parse_warning(msg, &err, &debug);
  else
    gst_message_parse_error(msg, &err, &debug);
  std::string text = err && err->message ? err->message : "engine error";
  if (err) g_error_free(err);
  g_free(debug);
  return text;
}

std::vector<std::int64_t> tocTrackLengths(GstMessage* msg) {
  std::vector<std::int64_t> lengths;
  GstToc* toc = nullptr;
  gst_message_parse_toc(msg, &toc, nullptr);
  if (!toc) return lengths;
  for (GList* l = gst_toc_get_entries(toc); l; l = l->next) {
    gint64 start = 0, stop = 0;
    auto* entry = static_cast<GstTocEntry*>(l->data);
    lengths.push_back(gst_toc_entry_get_start_stop_times(entry, &start, &stop) && stop >= start
                          ? (stop - start) / GST_MSECOND
                          : -1);
  }
  gst_toc_unref(toc);
  return lengths;
}

// The sequencer as seen by the appsrc threads. Only these callbacks and the engine's thread
// touch it, always under the lock.
struct MidiFeed {
  std::mutex lock;
  midi::Sequencer* sequencer = nullptr;
  std::uint64_t durationNs = 0;
};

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

}  // namespace

// One request of the caller, or one bus message, for the engine's thread.
namespace {
struct Item {
  enum class Kind { Open, Play, Pause, Close, Quit, Message };
  Item() = default;
  explicit Item(Kind k, std::uint64_t s = 0) : kind(k), serial(s) {}
  Kind kind = Kind::Quit;
  std::uint64_t serial = 0;
  std::string file;
  SourceKind source = SourceKind::File;
  std::int64_t start = -1;        // Play: where to start; -1: where the song stands
  std::uint64_t seekId = 0;       // Play with a start: answered by a SeekDone report
  GstMessage* message = nullptr;  // Message: owned
  TraceFn trace;                  // Open
  ReadFaults readFaults;          // Open
  std::string soundFont;          // Open: the user's choice, if any
};
}  // namespace

struct GstMediaPlayer::Report {
  enum class Kind { Ready, Failed, Error, Ended, SeekDone, Duration, Toc };
  Report(Kind k, std::uint64_t s, PlayerError e = PlayerError::None, std::string t = {})
      : kind(k), serial(s), error(e), text(std::move(t)) {}
  Kind kind;
  std::uint64_t serial;
  PlayerError error;
  std::string text;
  bool midi = false;
  bool video = false;
  std::int64_t lengthMs = -1;
  std::int64_t offsetMs = 0;
  std::uint64_t seekId = 0;  // SeekDone: the seek; Ended: the last seek made before the end
  std::vector<std::int64_t> toc;
};

namespace {

// What the callbacks of one pipeline share. Lives until the pipeline is torn down.
struct Watch {
  GstMediaPlayer::Engine* engine = nullptr;
  std::uint64_t serial = 0;
  GstElement* pipeline = nullptr;    // not owned
  std::atomic<bool> sounded{false};  // the pipeline has been playing
  std::string file;
  MidiFeed* feed = nullptr;  // MIDI songs
  ReadFaults readFault;
  std::atomic<std::uint64_t> reads{0};
  // Diagnostics.
  TraceFn trace;
  GstElement* audioSink = nullptr;  // not owned
  std::atomic<bool> bufferSeen{false};
  std::atomic<bool> firstReported{false};

  // The first buffer counts as written once it has reached the audio sink and the sink plays.
  void reportFirstBuffer() {
    if (!firstReported.exchange(true)) (*trace)("first audio buffer: " + file);
  }
};

GstBusSyncReply onBusMessage(GstBus*, GstMessage* msg, gpointer user);

// The bus of a pipeline that waits for a song: nothing is wanted from it.
GstBusSyncReply dropMessage(GstBus*, GstMessage*, gpointer) { return GST_BUS_DROP; }

}  // namespace

struct GstMediaPlayer::Engine {
  explicit Engine(GstMediaPlayerOptions opts) : options(std::move(opts)) {
    thread = std::thread([this] { run(); });
  }
  ~Engine() {
    latestOpen = ~std::uint64_t(0);  // a MIDI file being read stops at once
    post(Item(Item::Kind::Quit));
    thread.join();
    for (Item& item : inbox)
      if (item.message) gst_message_unref(item.message);
  }

  // ---- Called on the caller's thread ----

  void post(Item item) {
    {
      std::lock_guard<std::mutex> guard(lock);
      inbox.push_back(std::move(item));
    }
    wake.notify_one();
  }

  std::vector<Report> takeReports() {
    std::vector<Report> out;
    std::lock_guard<std::mutex> guard(lock);
    out.swap(outbox);
    return out;
  }

  // The stream position (ns) of the song with this serial, asked of its audio sink; false
  // when it is not ready or does not answer. Non-blocking: the sink answers from its clock.
  bool queryPosition(std::uint64_t serial, gint64& ns) {
    std::lock_guard<std::mutex> guard(liveLock);
    if (serial != liveSerial || !livePipeline) return false;
    if (liveSink && gst_element_query_position(liveSink, GST_FORMAT_TIME, &ns)) return true;
    return gst_element_query_position(livePipeline, GST_FORMAT_TIME, &ns);
  }

  bool queryDuration(std::uint64_t serial, gint64& ns) {
    std::lock_guard<std::mutex> guard(liveLock);
    if (serial != liveSerial || !livePipeline) return false;
    return gst_element_query_duration(livePipeline, GST_FORMAT_TIME, &ns);
  }

  // ---- Called on the streaming threads (bus sync handler) ----

  void postMessage(std::uint64_t serial, GstMessage* msg) {
    Item item(Item::Kind::Message);
    item.serial = serial;
    item.message = gst_message_ref(msg);
    post(std::move(item));
  }

  // ---- The engine's thread ----

  struct Current {
    std::uint64_t serial = 0;
    std::string file;
    bool midi = false;
    bool cd = false;
    bool video = false;
    GstElement* pipeline = nullptr;
    GstBus* bus = nullptr;
    GstElement* audioSink = nullptr;  // owned by the pipeline
    std::unique_ptr<Watch> watch;
    gulong sourceSetup = 0;  // the song's handler of playbin's "source-setup"
    gulong traceProbe = 0;   // the song's probe on the audio sink (tracing only)
    bool broken = false;     // failed: not kept for the next song
    bool ready = false;      // prerolled once and reported
    bool busy = false;       // an ASYNC_DONE is awaited (preroll, flushing seek)
    bool done = false;       // failed or broken: nothing more to do
    bool atStart = true;     // prerolled at its start and never moved from there
    bool parked = false;     // a movie put to READY at its end (its window closed)
    bool wantPlaying = false;
    GstState target = GST_STATE_PAUSED;
    std::int64_t pendingStart = -1;
    std::uint64_t pendingSeekId = 0;
    std::uint64_t seekInFlight = 0;
    std::uint64_t lastSeekId = 0;
    std::int64_t offsetMs = 0;
    SteadyClock::time_point deadline;
  };

  void run() {
    warmUp();
    for (;;) {
      Item item;
      bool timedOut = false;
      {
        std::unique_lock<std::mutex> guard(lock);
        while (inbox.empty() && !timedOut) {
          if (cur.pipeline && !cur.ready && !cur.done) {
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
        failOpen(PlayerError::CannotOpen, "the engine did not get ready in time");
        teardown();
        continue;
      }
      switch (item.kind) {
        case Item::Kind::Quit:
          teardown();
          dropSpare();
          return;
        case Item::Kind::Open:
          // A newer open is already waiting: this song would only be torn down again.
          if (item.serial != latestOpen.load()) break;
          try {
            open(item);
          } catch (const std::exception& e) {  // memory for a song, for one
            failOpen(PlayerError::CannotOpen, e.what());
            teardown();
          }
          break;
        case Item::Kind::Play:
          if (item.serial != cur.serial || cur.done) {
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
        case Item::Kind::Pause:
          if (item.serial != cur.serial) break;
          cur.wantPlaying = false;
          settle();
          break;
        case Item::Kind::Close:
          if (cur.serial <= item.serial) teardown();
          break;
        case Item::Kind::Message:
          if (item.serial == cur.serial && !cur.done) onMessage(item.message);
          gst_message_unref(item.message);
          break;
      }
    }
  }

  void report(Report r) {
    const bool wakes = r.kind == Report::Kind::Ended || r.kind == Report::Kind::Failed ||
                       r.kind == Report::Kind::Error;
    {
      std::lock_guard<std::mutex> guard(lock);
      outbox.push_back(std::move(r));
    }
    if (!wakes) return;
    std::lock_guard<std::mutex> guard(wakeUpLock);
    if (wakeUp) wakeUp();
  }

  void reportSeekDone(std::uint64_t serial, std::uint64_t id) {
    if (!id) return;
    Report r(Report::Kind::SeekDone, serial);
    r.seekId = id;
    report(std::move(r));
  }

  void failOpen(PlayerError error, const std::string& text) {
    log::warning(log::Category::Engine, text + ": " + cur.file);
    Report r(Report::Kind::Failed, cur.serial, error, text);
    report(std::move(r));
    cur.done = cur.broken = true;
  }

  // The text of an error that this song's pipeline has already posted, if any, and its kind.
  std::string postedError(PlayerError* kind = nullptr) {
    std::lock_guard<std::mutex> guard(lock);
    for (const Item& item : inbox)
      if (item.kind == Item::Kind::Message && item.serial == cur.serial &&
          GST_MESSAGE_TYPE(item.message) == GST_MESSAGE_ERROR) {
        if (kind) *kind = ErrorKindOf(item.message, *kind);
        return errorText(item.message);
      }
    return {};
  }

  // The SoundFont for MIDI songs: the user's, else the options', else the best installed
  // (looked up once: a directory scan).
  std::string soundFontPath(const std::string& chosen) {
    if (!chosen.empty()) return chosen;
    if (!options.soundFont.empty()) return options.soundFont;
    if (foundSoundFont.empty()) foundSoundFont = midi::findSoundFont();
    return foundSoundFont;
  }

  GstElement* newPipeline(GstElement*& audioSink);
  void warmUp();
  void dropSpare();
  void open(const Item& item);
  void onMessage(GstMessage* msg);
  void becomeReady();
  void settle();
  void teardown();

  // The caller's wake-up for an end or a failure; set and called under its own lock so it is
  // never called once it has been replaced.
  std::mutex wakeUpLock;
  std::function<void()> wakeUp;

  // Shared with the caller and the streaming threads.
  std::mutex lock;
  std::condition_variable wake;
  std::deque<Item> inbox;
  std::vector<Report> outbox;
  std::atomic<std::uint64_t> latestOpen{0};

  // The ready song's pipeline and position sink, for the caller's queries (refs held).
  std::mutex liveLock;
  std::uint64_t liveSerial = 0;
  GstElement* livePipeline = nullptr;
  GstElement* liveSink = nullptr;

  // The engine's thread only.
  GstMediaPlayerOptions options;
  Current cur;
  std::unique_ptr<midi::Sequencer> sequencer;  // kept across songs: the SoundFont loads once
  std::string foundSoundFont;
  MidiFeed feed;
  // A playbin at READY, its audio sink open (connected to the sound server), waiting for
  // the next song: made while the program starts, then each song's pipeline is kept for the
  // next one. A change of song then skips building the pipeline and opening the sound
  // output (some 15 ms each with a sound server).
  GstElement* spare = nullptr;
  GstElement* spareSink = nullptr;  // owned by the spare
  std::thread thread;
};

namespace {

// Stays until the song ends (its pipeline removes it then), however soon it has reported.
GstPadProbeReturn traceSinkBuffer(GstPad*, GstPadProbeInfo*, gpointer user) {
  auto* w = static_cast<Watch*>(user);
  if (w->firstReported) return GST_PAD_PROBE_OK;
  w->bufferSeen = true;
  if (w->audioSink && GST_STATE(w->audioSink) == GST_STATE_PLAYING) w->reportFirstBuffer();
  return GST_PAD_PROBE_OK;
}

void traceMessage(Watch* w, GstMessage* msg) {
  switch (GST_MESSAGE_TYPE(msg)) {
    case GST_MESSAGE_STATE_CHANGED:
      if (w->audioSink && GST_MESSAGE_SRC(msg) == GST_OBJECT(w->audioSink)) {
        GstState next = GST_STATE_NULL;
        gst_message_parse_state_changed(msg, nullptr, &next, nullptr);
        if (next == GST_STATE_PLAYING && w->bufferSeen) w->reportFirstBuffer();
      }
      break;
    case GST_MESSAGE_EOS:
      (*w->trace)("end of stream: " + w->file);
      break;
    case GST_MESSAGE_ERROR:
      (*w->trace)("engine error: " + errorText(msg) + ": " + w->file);
      break;
    default:
      break;
  }
}

// Sees every message as it is posted, on the poster's thread, and hands the few the engine
// needs to its thread; nothing queues on the bus.
GstBusSyncReply onBusMessage(GstBus*, GstMessage* msg, gpointer user) {
  auto* w = static_cast<Watch*>(user);
  if (w->trace) traceMessage(w, msg);
  switch (GST_MESSAGE_TYPE(msg)) {
    case GST_MESSAGE_STATE_CHANGED:
      if (GST_MESSAGE_SRC(msg) == GST_OBJECT(w->pipeline)) {
        GstState next = GST_STATE_NULL;
        gst_message_parse_state_changed(msg, nullptr, &next, nullptr);
        if (next == GST_STATE_PLAYING) w->sounded = true;
      }
      break;
    case GST_MESSAGE_ASYNC_DONE:
      if (GST_MESSAGE_SRC(msg) == GST_OBJECT(w->pipeline)) w->engine->postMessage(w->serial, msg);
      break;
    case GST_MESSAGE_ERROR:
    case GST_MESSAGE_WARNING:
    case GST_MESSAGE_EOS:
    case GST_MESSAGE_DURATION_CHANGED:
    case GST_MESSAGE_TOC:
      w->engine->postMessage(w->serial, msg);
      break;
    default:
      break;
  }
  return GST_BUS_DROP;
}

// Every read of the song's file passes here when a read fault is asked for.
GstPadProbeReturn onSourceRead(GstPad* pad, GstPadProbeInfo* info, gpointer user) {
  if (!GST_PAD_PROBE_INFO_BUFFER(info)) return GST_PAD_PROBE_OK;
  auto* w = static_cast<Watch*>(user);
  const ReadFault fault = w->readFault(w->file, w->reads++);
  if (fault.delayMs > 0) g_usleep(gulong(fault.delayMs) * 1000);
  if (fault.fail) {
    if (GstElement* source = gst_pad_get_parent_element(pad)) {
      GError* err = g_error_new_literal(GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ,
                                        "Could not read from the file.");
      gst_element_post_message(source, gst_message_new_error(GST_OBJECT(source), err, nullptr));
      g_error_free(err);
      gst_object_unref(source);
    }
  }
  return GST_PAD_PROBE_OK;
}

void onSourceSetup(GstElement*, GstElement* source, gpointer user) {
  auto* w = static_cast<Watch*>(user);
  if (GST_IS_APP_SRC(source)) {
    if (!w->feed) return;
    GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, GST_AUDIO_NE(F32),
                                        "rate", G_TYPE_INT, kMidiRate, "channels", G_TYPE_INT, 2,
                                        "layout", G_TYPE_STRING, "interleaved", nullptr);
    g_object_set(source, "caps", caps, "format", GST_FORMAT_TIME, "stream-type",
                 GST_APP_STREAM_TYPE_SEEKABLE, "duration", guint64(w->feed->durationNs),
                 "max-bytes", guint64(2 * kMidiChunkFrames * kFrameBytes), nullptr);
    gst_caps_unref(caps);
    GstAppSrcCallbacks callbacks{};
    callbacks.need_data = midiNeedData;
    callbacks.seek_data = midiSeekData;
    gst_app_src_set_callbacks(GST_APP_SRC(source), &callbacks, w->feed, nullptr);
    return;
  }
  if (w->readFault) {
    if (GstPad* pad = gst_element_get_static_pad(source, "src")) {
      gst_pad_add_probe(pad,
                        GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_PUSH |
                                        GST_PAD_PROBE_TYPE_PULL),
                        onSourceRead, w, nullptr);
      gst_object_unref(pad);
    }
  }
}

}  // namespace

void GstMediaPlayer::Engine::open(const Item& item) {
  teardown();
  cur.serial = item.serial;
  cur.file = item.file;
  cur.deadline = SteadyClock::now() + std::chrono::milliseconds(std::max(1, options.openTimeoutMs));
  auto watch = std::make_unique<Watch>();
  watch->engine = this;
  watch->serial = item.serial;
  watch->file = item.file;
  watch->readFault = item.readFaults;
  watch->trace = item.trace;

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
        cur.done = true;  // a newer song waits; this one is of no interest any more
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

  if (spare) {
    cur.pipeline = std::exchange(spare, nullptr);
    cur.audioSink = std::exchange(spareSink, nullptr);
  } else {
    cur.pipeline = newPipeline(cur.audioSink);
  }
  if (!cur.pipeline)
    return failOpen(PlayerError::MissingDecoder, "GStreamer's playbin is not installed");
  cur.bus = gst_element_get_bus(cur.pipeline);
  watch->pipeline = cur.pipeline;
  const bool pictureless = cur.midi || cur.cd || audioOnlyFormat(item.file);
  GstElement* videoSink = makeVideoSink(pictureless ? Sinks::Null : options.sinks);
  if (watch->trace && !pictureless && videoSink)
    if (GstElementFactory* f = gst_element_get_factory(videoSink))
      (*watch->trace)(std::string("video sink: ") + GST_OBJECT_NAME(f));
  g_object_set(cur.pipeline, "uri", uri.c_str(), "video-sink", videoSink, nullptr);
  if (watch->trace && cur.audioSink) {
    watch->audioSink = cur.audioSink;
    if (GstPad* pad = gst_element_get_static_pad(cur.audioSink, "sink")) {
      cur.traceProbe = gst_pad_add_probe(
          pad, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
          traceSinkBuffer, watch.get(), nullptr);
      gst_object_unref(pad);
    }
  }
  gst_bus_set_sync_handler(cur.bus, onBusMessage, watch.get(), nullptr);
  cur.sourceSetup =
      g_signal_connect(cur.pipeline, "source-setup", G_CALLBACK(onSourceSetup), watch.get());
  cur.watch = std::move(watch);

  cur.busy = true;
  if (gst_element_set_state(cur.pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) {
    PlayerError kind = PlayerError::CannotOpen;
    const std::string text = postedError(&kind);
    failOpen(kind, text.empty() ? "the engine cannot play this file" : text);
    teardown();
  }
}

void GstMediaPlayer::Engine::becomeReady() {
  cur.ready = true;
  gint videoStreams = 0, audioStreams = 0;
  g_object_get(cur.pipeline, "n-video", &videoStreams, "n-audio", &audioStreams, nullptr);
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
    if (gst_element_query_position(cur.pipeline, GST_FORMAT_TIME, &first) && first > 0)
      cur.offsetMs = first / GST_MSECOND;
    // Parsers of streams without an index (an MP3 without a Xing header) may know the
    // length only a moment later; the caller asks again then.
    gint64 d = 0;
    if (gst_element_query_duration(cur.pipeline, GST_FORMAT_TIME, &d) && d > 0)
      r.lengthMs = d / GST_MSECOND;
  }
  r.offsetMs = cur.offsetMs;
  {
    std::lock_guard<std::mutex> guard(liveLock);
    liveSerial = cur.serial;
    livePipeline = GST_ELEMENT(gst_object_ref(cur.pipeline));
    GstElement* sink = audioStreams > 0 || cur.midi ? cur.audioSink : nullptr;
    liveSink = sink ? GST_ELEMENT(gst_object_ref(sink)) : nullptr;
  }
  report(std::move(r));
}

void GstMediaPlayer::Engine::onMessage(GstMessage* msg) {
  switch (GST_MESSAGE_TYPE(msg)) {
    case GST_MESSAGE_ASYNC_DONE:
      if (!cur.busy) break;
      cur.busy = false;
      if (!cur.ready) {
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
      Report r(cur.ready && cur.watch->sounded ? Report::Kind::Error : Report::Kind::Failed,
               cur.serial,
               ErrorKindOf(msg, cur.ready ? PlayerError::Engine : PlayerError::CannotOpen), text);
      report(std::move(r));
      cur.done = cur.broken = true;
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
        gst_element_set_state(cur.pipeline, GST_STATE_READY);
        cur.parked = true;
        cur.target = GST_STATE_READY;
      }
      break;
    }
    case GST_MESSAGE_DURATION_CHANGED:
      if (!cur.midi) report(Report(Report::Kind::Duration, cur.serial));
      break;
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

// Brings the pipeline to what the caller asked for, one step at a time: while a preroll or
// a seek is under way, the next step waits for its ASYNC_DONE.
void GstMediaPlayer::Engine::settle() {
  if (!cur.pipeline || cur.done || cur.busy) return;
  if (cur.parked) {
    if (cur.pendingStart < 0) return;  // only a new start brings a finished movie back
    cur.parked = false;
    cur.busy = true;
    cur.atStart = true;
    cur.target = GST_STATE_PAUSED;
    gst_element_set_state(cur.pipeline, GST_STATE_PAUSED);
    return;
  }
  if (cur.pendingStart >= 0) {
    std::int64_t start = cur.pendingStart;
    // A start asked before the length was known may lie beyond the end: the end it is.
    gint64 d = 0;
    if (cur.midi)
      start = std::min<std::int64_t>(start, std::llround(sequencer->lengthMs()));
    else if (gst_element_query_duration(cur.pipeline, GST_FORMAT_TIME, &d) && d > 0)
      start = std::min<std::int64_t>(start, d / GST_MSECOND);
    const std::uint64_t id = cur.pendingSeekId;
    cur.pendingStart = -1;
    cur.pendingSeekId = 0;
    if (start == 0 && cur.atStart) {
      reportSeekDone(cur.serial, id);  // already there: a flushing seek would only preroll again
    } else {
      auto flags = GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
      if (gst_element_seek_simple(cur.pipeline, GST_FORMAT_TIME, flags,
                                  (start + cur.offsetMs) * GST_MSECOND)) {
        cur.busy = true;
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
    if (gst_element_set_state(cur.pipeline, want) == GST_STATE_CHANGE_FAILURE) {
      const std::string text = postedError();
      if (text.empty()) {
        // An error message, when there is one, reports this itself.
        log::warning(log::Category::Engine, "the engine cannot play " + cur.file);
        Report r(cur.watch->sounded ? Report::Kind::Error : Report::Kind::Failed, cur.serial,
                 PlayerError::Engine, "the engine cannot play this file");
        report(std::move(r));
        cur.done = true;
      }
      cur.broken = true;
    }
  }
}

// A playbin with our flags and an audio sink, its bus quiet until a song is given to it.
GstElement* GstMediaPlayer::Engine::newPipeline(GstElement*& audioSink) {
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
void GstMediaPlayer::Engine::warmUp() {
  initGstreamerOnce();
  loadCommonPlugins();
  spare = newPipeline(spareSink);
  // The sound output opens now (the sink joins the pipeline at READY when the song comes).
  if (spareSink) gst_element_set_state(spareSink, GST_STATE_READY);
}

void GstMediaPlayer::Engine::dropSpare() {
  if (!spare) return;
  gst_element_set_state(spare, GST_STATE_NULL);
  gst_object_unref(spare);
  spare = spareSink = nullptr;
}

void GstMediaPlayer::Engine::teardown() {
  if (cur.pipeline) {
    {
      std::lock_guard<std::mutex> guard(liveLock);
      if (livePipeline) gst_object_unref(livePipeline);
      if (liveSink) gst_object_unref(liveSink);
      livePipeline = liveSink = nullptr;
      liveSerial = 0;
    }
    // READY stops the song (and closes a movie's window) but keeps the sound output open: the
    // pipeline waits there for the next song, unless it failed.
    const bool keep = !cur.broken && !spare;
    gst_element_set_state(cur.pipeline, keep ? GST_STATE_READY : GST_STATE_NULL);
    gst_bus_set_sync_handler(cur.bus, dropMessage, nullptr, nullptr);
    if (cur.sourceSetup) g_signal_handler_disconnect(cur.pipeline, cur.sourceSetup);
    if (cur.traceProbe && cur.audioSink) {
      if (GstPad* pad = gst_element_get_static_pad(cur.audioSink, "sink")) {
        gst_pad_remove_probe(pad, cur.traceProbe);
        gst_object_unref(pad);
      }
    }
    if (keep) {
      spare = cur.pipeline;
      spareSink = cur.audioSink;
    } else {
      gst_object_unref(cur.pipeline);
    }
    gst_object_unref(cur.bus);
  }
  {
    std::lock_guard<std::mutex> guard(feed.lock);
    feed.sequencer = nullptr;
  }
  cur = Current{};
}

// ---------------------------------------------------------------------------------------
// The caller's side

GstMediaPlayer::GstMediaPlayer(GstMediaPlayerOptions options) : options_(std::move(options)) {
  if (const char* slow = std::getenv("TOVELA_ENGINE_SLOW_READ_MS")) {
    const int ms = std::atoi(slow);
    if (ms > 0)
      readFaults_ = [ms](const std::string&, std::uint64_t) { return ReadFault{ms, false}; };
  }
  // GStreamer starts on the engine's thread, while the caller goes on with its own start.
  engine_ = std::make_unique<Engine>(options_);
}

GstMediaPlayer::~GstMediaPlayer() = default;

void GstMediaPlayer::setReadFaults(ReadFaults faults) { readFaults_ = std::move(faults); }

void GstMediaPlayer::setWakeUp(std::function<void()> wakeUp) {
  std::lock_guard<std::mutex> guard(engine_->wakeUpLock);
  engine_->wakeUp = std::move(wakeUp);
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
  ++serial_;
  seekId_ = 0;
  cd_ = false;
  track_ = 0;
  startSet_ = playAsked_ = midi_ = video_ = ended_ = resync_ = seekPending_ = false;
  openingAt_ = offsetMs_ = lastPositionMs_ = 0;
  durationMs_ = -1;
  tocTrackMs_.clear();
}

bool GstMediaPlayer::open(const std::string& file, SourceKind kind) {
  forget();
  file_ = file;
  succeed();
  mode_ = PlayerMode::Failed;
  auto refuse = [&](PlayerError code, const std::string& text) {
    log::warning(log::Category::Engine, text + ": " + file);
    engine_->latestOpen = serial_;
    engine_->post(Item(Item::Kind::Close, serial_));  // the song before stops all the same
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
  Item item(Item::Kind::Open, serial_);
  item.file = file;
  item.source = kind;
  item.trace = trace_;
  item.readFaults = readFaults_;
  item.soundFont = soundFont_;
  engine_->latestOpen = serial_;
  engine_->post(std::move(item));
  mode_ = PlayerMode::Opening;
  return true;
}

void GstMediaPlayer::setStartPosition(std::int64_t position) {
  start_ = std::clamp<std::int64_t>(position, 0, kMaxStartMs);
  startSet_ = true;
}

bool GstMediaPlayer::play() {
  if (mode_ == PlayerMode::NotOpen || mode_ == PlayerMode::Failed)
    return fail(PlayerError::NotOpen, "no song is open");
  Item item(Item::Kind::Play, serial_);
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
  if (startSet_) {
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
  engine_->post(Item(Item::Kind::Pause, serial_));
  succeed();
  return true;
}

// The device keeps its place when stopped, as pause does; only close() lets go of the song.
bool GstMediaPlayer::stop() { return pause(); }

void GstMediaPlayer::close() {
  if (mode_ == PlayerMode::NotOpen) return;
  forget();
  engine_->latestOpen = serial_;  // an open still waiting is dropped
  engine_->post(Item(Item::Kind::Close, serial_));
  mode_ = PlayerMode::NotOpen;
}

std::int64_t GstMediaPlayer::lengthMs() {
  if (durationMs_ < 0 && !midi_ &&
      (mode_ == PlayerMode::Stopped || mode_ == PlayerMode::Playing ||
       mode_ == PlayerMode::Ended)) {
    gint64 d = 0;
    if (engine_->queryDuration(serial_, d) && d > 0) durationMs_ = d / GST_MSECOND;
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
      if (!midi_) durationMs_ = -1;  // asked again when next wanted
      break;
    case Kind::Toc:
      tocTrackMs_ = r.toc;
      break;
  }
}

void GstMediaPlayer::poll() {
  for (const Report& r : engine_->takeReports())
    if (r.serial == serial_) apply(r);
}

}  // namespace tovela::media
