// SPDX-License-Identifier: MIT
#pragma once
// Whose fault an engine error is: the song's (a damaged or unknown file) or the system's (no
// output device, a decoder that is not installed). The jukebox judges a song unplayable only
// for the former.
#include <gst/gst.h>

#include "platform/MediaPlayer.h"

namespace tovela::media {

// The kind of an error message posted by a pipeline; `songFault` is the kind given when the
// error is the song's (CannotOpen before the song has played, Engine after).
PlayerError ErrorKindOf(GstMessage* error, PlayerError songFault);

}  // namespace tovela::media
