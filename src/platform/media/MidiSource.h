// SPDX-License-Identifier: MIT
#pragma once
// A MIDI song's PCM enters the pipeline through appsrc: the appsrc's threads ask the
// sequencer for blocks as the pipeline needs them.
#include <gst/gst.h>

#include <cstdint>
#include <mutex>

#include "platform/midi/Sequencer.h"

namespace tovela::media {

constexpr int kMidiRate = 44100;

// The sequencer as seen by the appsrc threads. Only these callbacks and the engine's thread
// touch it, always under the lock.
struct MidiFeed {
  std::mutex lock;
  midi::Sequencer* sequencer = nullptr;
  std::uint64_t durationNs = 0;
};

// Makes playbin's appsrc play what `feed` renders (float stereo at kMidiRate, seekable).
void setUpMidiSource(GstElement* appsrc, MidiFeed* feed);

}  // namespace tovela::media
