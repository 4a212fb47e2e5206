// SPDX-License-Identifier: MIT
#pragma once
// Which GStreamer plugins the engine knows of. GStreamer's full registry (every installed
// plugin, read at gst_init) costs tens of milliseconds and 4–5 MB; the jukebox's songs are
// nearly all WAV, MP3 and MIDI, which a dozen plugins play. With the common set first, only
// those are loaded at start; a song they cannot play (WMA, a movie, a CD track, a WAV of
// another codec) makes the engine scan the rest once, before that song is opened.
#include <string>

namespace tovela::media {

// Called before the engine's thread starts (it sets the environment that gst_init reads on
// that thread). Does nothing once GStreamer has started, or where the user has chosen a
// registry or a plugin path of their own.
void PrepareCommonFeatures();

// On the engine's thread: starts GStreamer (with the common set when it was prepared) and
// loads the plugins that nearly every song needs.
void InitFeatures();

// Whether the plugins loaded now play this file: MIDI (our sequencer), PCM or float WAV,
// MPEG audio. Decided from the file's first bytes; an unreadable file says yes (the open
// reports it).
bool CommonFeaturesPlay(const std::string& file, bool cdTrack);

// With the common set: loads the sound outputs other than PulseAudio, once; true when any
// was loaded now.
bool LoadOtherOutputs();

// Loads every installed plugin's features, once; true when that was done now.
bool WidenFeatures();

// Whether only the common set is known (for tests).
bool OnlyCommonFeatures();

}  // namespace tovela::media
