// SPDX-License-Identifier: MIT
#include "Pipeline.h"

#include <gst/app/app.h>
#include <sys/stat.h>

#include <cstdio>
#include <utility>

#include "Engine.h"
#include "GstSetup.h"
#include "platform/FileUtil.h"
#include "platform/media/GstFeatures.h"

namespace tovela::media {

namespace {

// The first buffer's time and the last one's end, of a buffer or a list of them, where the
// buffers carry them (the end is left unset otherwise).
bool bufferSpan(GstPadProbeInfo* info, GstClockTime& pts, GstClockTime& end) {
  GstBufferList* list = GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER_LIST
                            ? GST_PAD_PROBE_INFO_BUFFER_LIST(info)
                            : nullptr;
  if (list && !gst_buffer_list_length(list)) list = nullptr;
  GstBuffer* first = list ? gst_buffer_list_get(list, 0)
                     : GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_BUFFER
                         ? GST_PAD_PROBE_INFO_BUFFER(info)
                         : nullptr;
  if (!first || !GST_BUFFER_PTS_IS_VALID(first)) return false;
  pts = GST_BUFFER_PTS(first);
  GstBuffer* last = list ? gst_buffer_list_get(list, gst_buffer_list_length(list) - 1) : first;
  if (GST_BUFFER_PTS_IS_VALID(last) && GST_BUFFER_DURATION_IS_VALID(last))
    end = GST_BUFFER_PTS(last) + GST_BUFFER_DURATION(last);
  return true;
}

// Stays until the song ends (its pipeline removes it then), however soon it has reported.
// It also follows the sink's timeline, so the passage from one song to the next in the same
// stream is traced with the silence between them, from the buffers' times (the samples), not
// from a clock.
GstPadProbeReturn traceSinkData(GstPad*, GstPadProbeInfo* info, gpointer user) {
  auto* w = static_cast<Watch*>(user);
  if (w->dropping) return GST_PAD_PROBE_OK;
  if (GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) gst_event_copy_segment(event, &w->segment);
    return GST_PAD_PROBE_OK;
  }
  GstClockTime pts = GST_CLOCK_TIME_NONE, endPts = GST_CLOCK_TIME_NONE;
  if (bufferSpan(info, pts, endPts) && w->segment.format == GST_FORMAT_TIME) {
    const GstClockTime begin = gst_segment_to_running_time(&w->segment, GST_FORMAT_TIME, pts);
    if (std::exchange(w->measureGap, false) && GST_CLOCK_TIME_IS_VALID(begin) &&
        GST_CLOCK_TIME_IS_VALID(w->lastEnd)) {
      const double gapMs = double(GST_CLOCK_DIFF(w->lastEnd, begin)) / double(GST_MSECOND);
      char text[64];
      std::snprintf(text, sizeof text, "stream passed on, gap %.3f ms: ", gapMs);
      (*w->trace)(text + w->fileNow());
    }
    if (GST_CLOCK_TIME_IS_VALID(endPts) && GST_CLOCK_TIME_IS_VALID(begin))
      w->lastEnd = gst_segment_to_running_time(&w->segment, GST_FORMAT_TIME, endPts);
  }
  if (w->firstReported) return GST_PAD_PROBE_OK;
  w->bufferSeen = true;
  if (w->audioSink && GST_STATE(w->audioSink) == GST_STATE_PLAYING) w->reportFirstBuffer();
  return GST_PAD_PROBE_OK;
}

// Loses what the output fault asks for: buffers and the end of stream, never a flush.
GstPadProbeReturn loseOutput(GstPad*, GstPadProbeInfo* info, gpointer user) {
  auto* w = static_cast<Watch*>(user);
  const bool event = GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM;
  if (event && GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) != GST_EVENT_EOS)
    return GST_PAD_PROBE_OK;
  return w->outputFault(event) ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

// playbin has read the song to its end and asks what follows: the queued song, if any, goes
// into the same stream and plays without a pause.
void onAboutToFinish(GstElement* playbin, gpointer user) {
  auto* w = static_cast<Watch*>(user);
  std::lock_guard<std::mutex> guard(w->lock);
  if (!w->followable) return;
  std::vector<Following> wanted;
  if (w->engine->waitingQueue(w->serial, wanted)) w->want(std::move(wanted));
  if (w->queued.empty() || (!w->armed.empty() && w->armed.back().withdrawn)) return;
  g_object_set(playbin, "uri", w->queued.front().uri.c_str(), nullptr);
  w->armed.push_back(std::move(w->queued.front()));
  w->queued.erase(w->queued.begin());
  if (w->trace) (*w->trace)("next song taken into the stream: " + w->armed.back().file);
}

// Sees everything that reaches the audio sink, in stream order. The following song's first
// event there marks the moment the stream passes to it; a song withdrawn after playbin took
// it is dropped from there on, so it never sounds.
GstPadProbeReturn watchSinkData(GstPad*, GstPadProbeInfo* info, gpointer user) {
  auto* w = static_cast<Watch*>(user);
  const bool event = GST_PAD_PROBE_INFO_TYPE(info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM;
  if (!event && !w->dropping) {
    // Where the song in hand has reached, in its own time: its length once the stream has
    // passed on (the pipeline answers for the following song from then on).
    GstClockTime pts = GST_CLOCK_TIME_NONE, end = GST_CLOCK_TIME_NONE;
    if (bufferSpan(info, pts, end) && GST_CLOCK_TIME_IS_VALID(end) &&
        w->songSegment.format == GST_FORMAT_TIME) {
      const guint64 at = gst_segment_to_stream_time(&w->songSegment, GST_FORMAT_TIME, end);
      if (GST_CLOCK_TIME_IS_VALID(at)) w->songEnd = at;
    }
  }
  if (event && GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_SEGMENT)
    gst_event_copy_segment(GST_PAD_PROBE_INFO_EVENT(info), &w->songSegment);
  if (event && GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_STREAM_START) {
    // The song's own start may come after playbin has taken the following song (a short
    // file is read to its end before its first data reaches the sink): only another group
    // is the following song.
    guint group = 0;
    if (!gst_event_parse_group_id(GST_PAD_PROBE_INFO_EVENT(info), &group)) group = 0;
    const bool first = !std::exchange(w->groupSeen, true);
    const bool another = !first && group != std::exchange(w->group, group);
    std::unique_lock<std::mutex> guard(w->lock);
    if (another && !w->armed.empty()) {
      Following next = std::move(w->armed.front());
      w->armed.erase(w->armed.begin());
      const std::uint64_t from = w->serial;
      const bool accepted = !next.withdrawn;
      std::string ended;
      if (accepted) {
        ended = std::exchange(w->file, next.file);
        const std::int64_t endedAt =
            GST_CLOCK_TIME_IS_VALID(w->songEnd) ? std::int64_t(w->songEnd / GST_MSECOND) : -1;
        w->songEnd = GST_CLOCK_TIME_NONE;
        w->engine->streamPassed(from, next, true, endedAt);
        w->serial = next.serial;  // after the engine was told: its later messages follow
        w->firstReported = w->bufferSeen = false;
        w->measureGap = true;
      } else {
        w->dropping = true;
        w->armed.clear();
        w->queued.clear();
        w->engine->streamPassed(from, next, false, -1);
      }
      guard.unlock();
      if (w->trace) (*w->trace)("end of stream: " + (accepted ? ended : w->fileNow()));
    }
  }
  return w->dropping ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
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
      (*w->trace)("end of stream: " + w->fileNow());
      break;
    case GST_MESSAGE_ERROR:
      (*w->trace)("engine error: " + errorText(msg) + ": " + w->fileNow());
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
  gst_message_unref(msg);  // dropped: ours to release
  return GST_BUS_DROP;
}

// Every read of the song's file passes here when a read fault is asked for.
GstPadProbeReturn onSourceRead(GstPad* pad, GstPadProbeInfo* info, gpointer user) {
  if (!GST_PAD_PROBE_INFO_BUFFER(info)) return GST_PAD_PROBE_OK;
  auto* w = static_cast<Watch*>(user);
  const ReadFault fault = w->readFault(w->fileNow(), w->reads++);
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
    if (w->feed) setUpMidiSource(source, w->feed);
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

gulong probeSink(GstElement* sink, GstPadProbeType type, GstPadProbeCallback callback, Watch* w) {
  gulong id = 0;
  if (GstPad* pad = gst_element_get_static_pad(sink, "sink")) {
    id = gst_pad_add_probe(pad, type, callback, w, nullptr);
    gst_object_unref(pad);
  }
  return id;
}

}  // namespace

Following Following::of(const std::string& file, std::uint64_t serial) {
  Following next;
  struct stat st {};
  if (file.empty() || ::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      !audioOnlyFormat(file) || looksLikeMidi(file) || !CommonFeaturesPlay(file, false))
    return next;
  if (gchar* u = gst_filename_to_uri(fs::absolutePath(file).c_str(), nullptr)) {
    next.uri = u;
    g_free(u);
    next.file = file;
    next.serial = serial;
  }
  return next;
}

void Watch::want(std::vector<Following> wanted) {
  std::size_t i = 0;
  for (; i < armed.size(); ++i) {
    if (i >= wanted.size() || wanted[i].uri != armed[i].uri) break;
    armed[i].withdrawn = false;  // wanted again
    armed[i].serial = wanted[i].serial;
    armed[i].file = wanted[i].file;
  }
  if (i < armed.size()) {
    for (; i < armed.size(); ++i) armed[i].withdrawn = true;
    queued.clear();
    return;
  }
  queued.assign(std::make_move_iterator(wanted.begin() + std::ptrdiff_t(armed.size())),
                std::make_move_iterator(wanted.end()));
}

// A sync handler that drops a message owns it: a message left unreferenced would keep its
// element (and with it the song's whole decoding chain) alive for good.
GstBusSyncReply dropMessage(GstBus*, GstMessage* msg, gpointer) {
  gst_message_unref(msg);
  return GST_BUS_DROP;
}

void Pipeline::attach(GstElement* playbin, GstElement* sink, const std::string& uri,
                      GstElement* videoSink, std::unique_ptr<Watch> w) {
  element = playbin;
  audioSink = sink;
  bus = gst_element_get_bus(element);
  w->pipeline = element;
  g_object_set(element, "uri", uri.c_str(), "video-sink", videoSink, nullptr);
  // First of the sink's probes: a withdrawn song's data goes no further.
  if (audioSink)
    switchProbe_ =
        probeSink(audioSink,
                  GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                  GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                  watchSinkData, w.get());
  if (w->trace && audioSink) {
    w->audioSink = audioSink;
    traceProbe_ =
        probeSink(audioSink,
                  GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                  GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                  traceSinkData, w.get());
  }
  if (w->outputFault && audioSink)
    faultProbe_ =
        probeSink(audioSink,
                  GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                  GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                  loseOutput, w.get());
  gst_bus_set_sync_handler(bus, onBusMessage, w.get(), nullptr);
  sourceSetup_ = g_signal_connect(element, "source-setup", G_CALLBACK(onSourceSetup), w.get());
  aboutToFinish_ =
      g_signal_connect(element, "about-to-finish", G_CALLBACK(onAboutToFinish), w.get());
  watch = std::move(w);
}

GstElement* Pipeline::detach(bool keep, GstElement*& sink) {
  sink = nullptr;
  if (!element) return nullptr;
  // READY stops the song (and closes a movie's window) but keeps the sound output open.
  gst_element_set_state(element, keep ? GST_STATE_READY : GST_STATE_NULL);
  gst_bus_set_sync_handler(bus, dropMessage, nullptr, nullptr);
  if (sourceSetup_) g_signal_handler_disconnect(element, sourceSetup_);
  if (aboutToFinish_) g_signal_handler_disconnect(element, aboutToFinish_);
  for (gulong probe : {switchProbe_, traceProbe_, faultProbe_}) {
    if (!probe || !audioSink) continue;
    if (GstPad* pad = gst_element_get_static_pad(audioSink, "sink")) {
      gst_pad_remove_probe(pad, probe);
      gst_object_unref(pad);
    }
  }
  gst_object_unref(bus);
  bus = nullptr;
  sourceSetup_ = aboutToFinish_ = switchProbe_ = traceProbe_ = faultProbe_ = 0;
  GstElement* playbin = std::exchange(element, nullptr);
  if (keep) {
    sink = std::exchange(audioSink, nullptr);
    return playbin;
  }
  audioSink = nullptr;
  gst_object_unref(playbin);
  return nullptr;
}

}  // namespace tovela::media
