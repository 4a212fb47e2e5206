// SPDX-License-Identifier: MIT
#include "GstSetup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "platform/Log.h"
#include "platform/media/GstFeatures.h"

namespace tovela::media {

namespace {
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
}  // namespace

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

namespace {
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
}  // namespace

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

namespace {
// The sound outputs a desktop uses, in order: its sound server (PulseAudio, or PipeWire
// through its PulseAudio service), then ALSA. The others that autoaudiosink would try
// (OpenAL, JACK, OSS) are left out: probed on a machine without a sound server, their
// libraries print errors of their own. Found once; without one every song goes to the null
// sink, which keeps real-time pace.
const std::string& soundOutput() {
  static const std::string name = [] {
    std::string found = firstWorkingSink({"pulsesink", "alsasink"});
    // Started with the common plugins only, ALSA's comes in where the sound server is silent.
    if (found.empty() && LoadOtherOutputs()) found = firstWorkingSink({"alsasink"});
    if (found.empty())
      log::debug(log::Category::Engine, "no sound output answers: songs play into a null sink");
    return found;
  }();
  return name;
}
}  // namespace

GstElement* makeAudioSink(Sinks sinks) {
  if (sinks == Sinks::Real && !soundOutput().empty()) {
    if (GstElement* sink = gst_element_factory_make(soundOutput().c_str(), nullptr)) {
      // Larger device buffers than the defaults: a jukebox needs no low latency, and fewer
      // wake-ups keep the CPU idle while a song plays.
      g_object_set(sink, "buffer-time", gint64(400000), "latency-time", gint64(40000), nullptr);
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

}  // namespace tovela::media
