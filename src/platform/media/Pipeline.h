// SPDX-License-Identifier: MIT
#pragma once
// One song on the engine's thread: its playbin, where the song stands, and the asynchronous
// step under way with its deadline. WAV and MP3 songs queued to follow it play on in the same
// playbin with no pause; the Pipeline then stands for the song the stream has passed to.
// Only the engine's thread touches a Pipeline; GStreamer's streaming threads see only its
// Watch.
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "EngineTypes.h"
#include "MidiSource.h"

namespace tovela::media {

class Engine;

// A song to follow another in its stream: only a WAV or MP3 file that is there (empty:
// none).
struct Following {
  std::string file, uri;
  std::uint64_t serial = 0;
  bool withdrawn = false;  // armed, then no longer wanted
  bool empty() const { return uri.empty(); }
  // The song `file` as one to follow, or none when it cannot be (any thread).
  static Following of(const std::string& file, std::uint64_t serial);
};

// What the GStreamer callbacks of one song share, on the streaming threads. Lives as long as
// the song's Pipeline.
struct Watch {
  Engine* engine = nullptr;
  // The song the stream carries: changes when the stream passes to the following song.
  std::atomic<std::uint64_t> serial{0};
  GstElement* pipeline = nullptr;    // not owned
  std::atomic<bool> sounded{false};  // the pipeline has been playing
  std::string file;                  // under `lock` once the pipeline runs; see fileNow()
  MidiFeed* feed = nullptr;          // MIDI songs
  ReadFaults readFault;
  std::atomic<std::uint64_t> reads{0};
  OutputFault outputFault;
  // Diagnostics.
  TraceFn trace;
  GstElement* audioSink = nullptr;  // not owned
  std::atomic<bool> bufferSeen{false};
  std::atomic<bool> firstReported{false};
  // The sink's timeline, on its streaming thread: where the last buffer ended (running time)
  // and whether the next buffer begins a song the stream has passed to.
  GstSegment segment{};
  GstClockTime lastEnd = GST_CLOCK_TIME_NONE;
  // The same sink, on the switch probe: the song in hand's segment and how far its data has
  // reached in its own time (its length when the stream passes on).
  GstSegment songSegment{};
  GstClockTime songEnd = GST_CLOCK_TIME_NONE;
  bool measureGap = false;

  // The songs to follow in the same stream, without a pause, in order: `armed` once playbin
  // has taken them (about-to-finish), until the first data of each reaches the audio sink;
  // `queued` until then. A song withdrawn once armed is dropped at the sink instead of
  // sounding (with everything after it). All under `lock`.
  std::mutex lock;
  std::atomic<bool> followable{false};  // a sampled song without a picture: another may follow
  std::vector<Following> armed, queued;
  // Takes `wanted` as the songs to follow: those armed stay as far as they agree with it, the
  // first that does not (and all after it) is withdrawn, and the rest is queued.
  void want(std::vector<Following> wanted);
  std::atomic<bool> dropping{false};  // a withdrawn song's data is on its way to the sink
  // The stream group playbin gives the song at the sink (its stream-start's group id), on the
  // sink's streaming thread; a new group there is the following song.
  bool groupSeen = false;
  guint group = 0;

  std::string fileNow() {
    std::lock_guard<std::mutex> guard(lock);
    return file;
  }
  // The first buffer counts as written once it has reached the audio sink and the sink plays.
  void reportFirstBuffer() {
    if (!firstReported.exchange(true)) (*trace)("first audio buffer: " + fileNow());
  }
};

class Pipeline {
 public:
  using Clock = std::chrono::steady_clock;

  enum class State {
    Idle,       // no song
    Preparing,  // prerolling to the song's first frame
    Ready,      // prerolled; paused or playing as the caller asked
    Parked,     // a movie at its end, put to READY (its window closed) until a new start
    Over        // failed, overtaken or broken off: nothing more to do
  };
  // The asynchronous step under way, answered by the pipeline's ASYNC_DONE.
  enum class Step { None, Preroll, Seek, Restart };

  bool ready() const { return state == State::Ready || state == State::Parked; }
  bool over() const { return state == State::Over; }
  // A step waits for its confirmation (until `deadline`).
  bool waiting() const { return element && step != Step::None && state != State::Over; }
  void begin(Step s, int timeoutMs) {
    step = s;
    deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 1);
  }

  // Gives the playbin (and its audio sink) to this song: its URI and picture sink, the bus
  // handler and the probes the watch asks for.
  void attach(GstElement* playbin, GstElement* sink, const std::string& uri, GstElement* videoSink,
              std::unique_ptr<Watch> w);
  // Stops the song and takes its handlers off. With `keep`, the playbin stays at READY (its
  // sound output open) and is handed back with its sink for the next song; otherwise it is
  // released and null is returned.
  GstElement* detach(bool keep, GstElement*& sink);

  // The song.
  std::uint64_t serial = 0;
  std::string file;
  bool midi = false;
  bool cd = false;
  bool video = false;

  // GStreamer.
  GstElement* element = nullptr;    // the playbin (a reference held)
  GstBus* bus = nullptr;            // its bus (a reference held)
  GstElement* audioSink = nullptr;  // owned by the playbin
  std::unique_ptr<Watch> watch;

  // Where it stands.
  State state = State::Idle;
  Step step = Step::None;
  Clock::time_point deadline;  // of the step under way
  bool broken = false;         // failed: not kept for the next song
  bool atStart = true;         // prerolled at its start and never moved from there
  bool wantPlaying = false;    // what the caller asked for
  GstState target = GST_STATE_PAUSED;
  std::int64_t pendingStart = -1;  // a start asked for and not made yet
  std::uint64_t pendingSeekId = 0;
  std::uint64_t seekInFlight = 0;  // the seek whose confirmation is awaited
  std::uint64_t lastSeekId = 0;
  std::int64_t offsetMs = 0;  // first position of the stream (MPEG program streams)
  bool refused = false;       // a withdrawn following song runs on unheard in the stream

 private:
  gulong sourceSetup_ = 0;    // the song's handler of playbin's "source-setup"
  gulong traceProbe_ = 0;     // the song's probe on the audio sink (tracing only)
  gulong faultProbe_ = 0;     // the song's probe on the audio sink (output faults only)
  gulong switchProbe_ = 0;    // the song's probe on the audio sink: the passage to the next song
  gulong aboutToFinish_ = 0;  // the song's handler of playbin's "about-to-finish"
};

// The bus handler of a playbin that waits for a song: nothing is wanted from it.
GstBusSyncReply dropMessage(GstBus*, GstMessage* msg, gpointer);

}  // namespace tovela::media
