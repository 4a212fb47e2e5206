// SPDX-License-Identifier: MIT
#pragma once
// GStreamer's start-up and the engine's choice of sinks, and what it reads of a song's name
// and of the messages its pipeline posts.
#include <gst/gst.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/media/GstMediaPlayer.h"

namespace tovela::media {

// MIDI is recognised by content first (a song renamed to .dat still plays), then by name.
bool looksLikeMidi(const std::string& path);
// Formats that never carry a picture.
bool audioOnlyFormat(const std::string& path);
// The CD track number from a ".cda" name: the two digits before the extension; 0 if none.
int trackFromName(const std::string& path);

// A clock-paced null sink.
GstElement* makeNullSink();
// The sink for a movie's picture; the null sink when there is no display (or Sinks::Null).
GstElement* makeVideoSink(Sinks sinks);
// The desktop's sound output (its sound server, else ALSA) with the jukebox's buffer sizes;
// the null sink, quietly, when neither answers (or Sinks::Null).
GstElement* makeAudioSink(Sinks sinks);

// The text of an error or warning message.
std::string errorText(GstMessage* msg);
// Every track's length (ms, -1 unknown) from a TOC message.
std::vector<std::int64_t> tocTrackLengths(GstMessage* msg);

}  // namespace tovela::media
