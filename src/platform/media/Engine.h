// SPDX-License-Identifier: MIT
#pragma once
// The engine's thread: it takes the caller's requests and the pipelines' messages in order,
// drives the song's Pipeline through its steps, hands playbin the songs queued to follow in
// the same stream, keeps a playbin ready for the next song and the MIDI sequencer across
// songs, and hands its results back for poll().
#include <gst/gst.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "EngineTypes.h"
#include "MidiSource.h"
#include "Pipeline.h"
#include "platform/midi/Sequencer.h"

namespace tovela::media {

class Engine {
 public:
  // Starts the engine's thread, which starts GStreamer while the caller goes on.
  explicit Engine(GstMediaPlayerOptions opts);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // ---- Called on the caller's thread ----

  void post(Request item) {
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
    return askLive(serial, [&](GstElement* pipeline, GstElement* sink) {
      if (sink && gst_element_query_position(sink, GST_FORMAT_TIME, &ns)) return true;
      return gst_element_query_position(pipeline, GST_FORMAT_TIME, &ns) != 0;
    });
  }

  bool queryDuration(std::uint64_t serial, gint64& ns) {
    return askLive(serial, [&](GstElement* pipeline, GstElement*) {
      return gst_element_query_duration(pipeline, GST_FORMAT_TIME, &ns) != 0;
    });
  }

  // Asks the live song's pipeline (and its sink) outside `liveLock`: the streaming threads
  // take that lock from inside the pipeline (the passage to the following song), so it is
  // never held across a call into GStreamer. An answer is kept only if the song is still the
  // live one afterwards.
  template <class Ask>
  bool askLive(std::uint64_t serial, Ask ask) {
    GstElement* pipeline = nullptr;
    GstElement* sink = nullptr;
    {
      std::lock_guard<std::mutex> guard(liveLock);
      if (serial != liveSerial || !livePipeline) return false;
      pipeline = GST_ELEMENT(gst_object_ref(livePipeline));
      if (liveSink) sink = GST_ELEMENT(gst_object_ref(liveSink));
    }
    bool ok = ask(pipeline, sink);
    if (sink) gst_object_unref(sink);
    gst_object_unref(pipeline);
    if (ok) {
      std::lock_guard<std::mutex> guard(liveLock);
      ok = serial == liveSerial;
    }
    return ok;
  }

  // ---- Called on the streaming threads (bus sync handler) ----

  void postMessage(std::uint64_t serial, GstMessage* msg) {
    Request item(Request::Kind::Message);
    item.serial = serial;
    item.message = gst_message_ref(msg);
    post(std::move(item));
  }

  // The stream of song `from` has reached the song queued to follow it: it plays now
  // (`accepted`), or it was withdrawn and is dropped. Told once, at the audio sink;
  // `endedAtMs`: where the song before ended, in its own time (-1 when unknown).
  void streamPassed(std::uint64_t from, const Following& to, bool accepted, std::int64_t endedAtMs);

  // The songs of the last queue request for song `serial` still waiting in the inbox, if
  // any: playbin may ask for the following song before the engine's thread has read the
  // request made with the song's open.
  bool waitingQueue(std::uint64_t serial, std::vector<Following>& wanted);

  // The caller's wake-up for an end or a failure; set and called under its own lock so it is
  // never called once it has been replaced.
  void setWakeUp(std::function<void()> wakeUp) {
    std::lock_guard<std::mutex> guard(wakeUpLock_);
    wakeUp_ = std::move(wakeUp);
  }

  // Shared with the caller and the streaming threads.
  std::mutex lock;
  std::condition_variable wake;
  std::deque<Request> inbox;
  std::vector<Report> outbox;
  std::atomic<std::uint64_t> latestOpen{0};

  // The ready song's pipeline and position sink, for the caller's queries (refs held).
  std::mutex liveLock;
  std::uint64_t liveSerial = 0;
  GstElement* livePipeline = nullptr;
  GstElement* liveSink = nullptr;

 private:
  std::mutex wakeUpLock_;
  std::function<void()> wakeUp_;
  // ---- The engine's thread ----
  void run();
  void report(Report r);
  void reportSeekDone(std::uint64_t serial, std::uint64_t id);
  void failOpen(PlayerError error, const std::string& text);
  // The text of an error that this song's pipeline has already posted, if any, and its kind.
  std::string postedError(PlayerError* kind = nullptr);

  // The SoundFont for MIDI songs: the user's, else the options', else the best installed
  // (looked up once: a directory scan).
  std::string soundFontPath(const std::string& chosen);

  void stepTimedOut();
  GstElement* newPipeline(GstElement*& audioSink);
  void warmUp();
  void dropSpare();
  void open(const Request& item);
  void onMessage(GstMessage* msg);
  void becomeReady();
  void queueNext(const Request& item);
  void passOn(const Request& item);
  void settle();
  void teardown();

  // The engine's thread only.
  GstMediaPlayerOptions options;
  Pipeline cur;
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

}  // namespace tovela::media
