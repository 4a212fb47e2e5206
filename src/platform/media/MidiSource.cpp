// SPDX-License-Identifier: MIT
#include "MidiSource.h"

#include <gst/app/app.h>
#include <gst/audio/audio.h>

namespace tovela::media {

namespace {

// ~186 ms of MIDI audio per buffer: few wake-ups of the feeding and playing threads (a
// flushing seek still answers at once: what is queued is dropped, not played out).
constexpr std::size_t kMidiChunkFrames = 8192;
// One frame is a stereo pair of 32-bit floats (8 bytes), so a full chunk is 8192 × 8 = 65536
// bytes.
constexpr std::size_t kFrameBytes = sizeof(float) * 2;

// Runs when appsrc asks for data. Under the feed's lock it renders up to one chunk. It ends the
// stream instead when there is no sequencer, the song is over, the buffer cannot be mapped, or
// nothing was rendered.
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
  // The buffer was allocated for a full chunk, so it is cut down to the frames actually rendered.
  gst_buffer_set_size(buf, gssize(n * kFrameBytes));
  // Timestamps from the frame count, so rounding never accumulates.
  GstClockTime pts = gst_util_uint64_scale_int(guint64(first), GST_SECOND, kMidiRate);
  // Example: first = 44100 and n = 8192 give pts = 1 s and end = 52292/44100 s ≈ 1.1858 s. Each
  // duration is a difference of these values.
  GstClockTime end = gst_util_uint64_scale_int(guint64(first) + n, GST_SECOND, kMidiRate);
  GST_BUFFER_PTS(buf) = pts;
  GST_BUFFER_DURATION(buf) = end - pts;
  gst_app_src_push_buffer(src, buf);
  // Ending right after the last block means appsrc does not ask for data again.
  if (seq->atEnd()) gst_app_src_end_of_stream(src);
}

// The offset is in nanoseconds because the source uses TIME format; dividing by 1e6 gives the
// milliseconds passed to the sequencer.
gboolean midiSeekData(GstAppSrc*, guint64 offsetNs, gpointer user) {
  auto* feed = static_cast<MidiFeed*>(user);
  std::lock_guard<std::mutex> guard(feed->lock);
  if (feed->sequencer) feed->sequencer->seek(double(offsetNs) / 1e6);
  return TRUE;
}

}  // namespace

void setUpMidiSource(GstElement* source, MidiFeed* feed) {
  GstCaps* caps = gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, GST_AUDIO_NE(F32),
                                      "rate", G_TYPE_INT, kMidiRate, "channels", G_TYPE_INT, 2,
                                      "layout", G_TYPE_STRING, "interleaved", nullptr);
  // max-bytes lets appsrc's queue hold at most two chunks (131072 bytes).
  g_object_set(source, "caps", caps, "format", GST_FORMAT_TIME, "stream-type",
               GST_APP_STREAM_TYPE_SEEKABLE, "duration", guint64(feed->durationNs), "max-bytes",
               guint64(2 * kMidiChunkFrames * kFrameBytes), nullptr);
  gst_caps_unref(caps);
  GstAppSrcCallbacks callbacks{};
  callbacks.need_data = midiNeedData;
  callbacks.seek_data = midiSeekData;
  // The feed is passed without a destroy notify, so it must outlive these callbacks.
  gst_app_src_set_callbacks(GST_APP_SRC(source), &callbacks, feed, nullptr);
}

}  // namespace tovela::media
