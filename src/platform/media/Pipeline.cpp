// SPDX-License-Identifier: MIT
#include "Pipeline.h"

#include <gst/app/app.h>

#include <utility>

#include "Engine.h"
#include "GstSetup.h"

namespace tovela::media {

namespace {

// Stays until the song ends (its pipeline removes it then), however soon it has reported.
GstPadProbeReturn traceSinkBuffer(GstPad*, GstPadProbeInfo*, gpointer user) {
  auto* w = static_cast<Watch*>(user);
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
  gst_message_unref(msg);  // dropped: ours to release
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
  if (w->trace && audioSink) {
    w->audioSink = audioSink;
    traceProbe_ = probeSink(
        audioSink, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
        traceSinkBuffer, w.get());
  }
  if (w->outputFault && audioSink)
    faultProbe_ =
        probeSink(audioSink,
                  GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST |
                                  GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                  loseOutput, w.get());
  gst_bus_set_sync_handler(bus, onBusMessage, w.get(), nullptr);
  sourceSetup_ = g_signal_connect(element, "source-setup", G_CALLBACK(onSourceSetup), w.get());
  watch = std::move(w);
}

GstElement* Pipeline::detach(bool keep, GstElement*& sink) {
  sink = nullptr;
  if (!element) return nullptr;
  // READY stops the song (and closes a movie's window) but keeps the sound output open.
  gst_element_set_state(element, keep ? GST_STATE_READY : GST_STATE_NULL);
  gst_bus_set_sync_handler(bus, dropMessage, nullptr, nullptr);
  if (sourceSetup_) g_signal_handler_disconnect(element, sourceSetup_);
  for (gulong probe : {traceProbe_, faultProbe_}) {
    if (!probe || !audioSink) continue;
    if (GstPad* pad = gst_element_get_static_pad(audioSink, "sink")) {
      gst_pad_remove_probe(pad, probe);
      gst_object_unref(pad);
    }
  }
  gst_object_unref(bus);
  bus = nullptr;
  sourceSetup_ = traceProbe_ = faultProbe_ = 0;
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
