// SPDX-License-Identifier: MIT
#include "platform/media/GstFeatures.h"

#include <fcntl.h>
#include <gst/gst.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

#include "platform/Log.h"

#ifndef TOVELA_GST_PLUGIN_DIR
#define TOVELA_GST_PLUGIN_DIR "/usr/lib/x86_64-linux-gnu/gstreamer-1.0"
#endif

namespace tovela::media {

namespace {

// What a WAV, an MP3 or a MIDI song needs on its way to the sound output (MIDI enters
// through appsrc), and the outputs autoaudiosink chooses from on a desktop.
constexpr const char* kCommonPlugins[] = {
    "coreelements", "playback",   "typefindfunctions", "audioconvert", "audioresample",
    "volume",       "app",        "wavparse",          "audioparsers", "id3demux",
    "mpg123",       "autodetect", "pulseaudio"};

// The other sound outputs autoaudiosink would try, loaded only where PulseAudio (or
// PipeWire's server for it) does not answer.
constexpr const char* kOtherOutputs[] = {"alsa", "jack", "oss4", "ossaudio", "openal"};

constexpr const char* kRegistryVars[] = {"GST_REGISTRY_1_0", "GST_REGISTRY",
                                         "GST_PLUGIN_SYSTEM_PATH_1_0", "GST_PLUGIN_SYSTEM_PATH"};

std::mutex lock;
bool prepared = false;            // the environment asks gst_init for no plugins at all
std::atomic<bool> narrow{false};  // only the common set is known

void loadByName(const char* name) {
  if (GstPlugin* plugin = gst_plugin_load_by_name(name)) gst_object_unref(plugin);
}

bool loadByFile(const char* name) {
  const std::string file = std::string(TOVELA_GST_PLUGIN_DIR "/libgst") + name + ".so";
  GError* err = nullptr;
  GstPlugin* plugin = gst_plugin_load_file(file.c_str(), &err);
  if (err) g_error_free(err);
  if (plugin) gst_object_unref(plugin);
  return plugin != nullptr;
}

// A rank the user gave in GST_PLUGIN_FEATURE_RANK ("name:RANK,..."), for features that
// joined the registry after gst_init applied it.
void applyUserRanks() {
  const char* ranks = std::getenv("GST_PLUGIN_FEATURE_RANK");
  if (!ranks) return;
  gchar** entries = g_strsplit(ranks, ",", 0);
  for (gchar** e = entries; *e; ++e) {
    gchar** pair = g_strsplit(*e, ":", 2);
    if (pair[0] && pair[1]) {
      const std::string_view r = pair[1];
      guint rank = 0;
      if (r == "NONE")
        rank = GST_RANK_NONE;
      else if (r == "MARGINAL")
        rank = GST_RANK_MARGINAL;
      else if (r == "SECONDARY")
        rank = GST_RANK_SECONDARY;
      else if (r == "PRIMARY")
        rank = GST_RANK_PRIMARY;
      else if (r == "MAX")
        rank = G_MAXINT;
      else
        rank = guint(std::strtoul(pair[1], nullptr, 10));
      if (GstPluginFeature* f = gst_registry_lookup_feature(gst_registry_get(), pair[0])) {
        gst_plugin_feature_set_rank(f, rank);
        gst_object_unref(f);
      }
    }
    g_strfreev(pair);
  }
  g_strfreev(entries);
}

// MP3 through mpg123 rather than libav's decoder of the same rank, which wins on its name:
// loading libav costs some 180 ms and 25 MB for the first MP3 song.
void preferMpg123() {
  if (GstPluginFeature* mpg123 =
          gst_registry_lookup_feature(gst_registry_get(), "mpg123audiodec")) {
    gst_plugin_feature_set_rank(mpg123, GST_RANK_PRIMARY);
    gst_object_unref(mpg123);
  }
}

bool readAt(int fd, off_t at, unsigned char* buf, std::size_t n) {
  return ::pread(fd, buf, n, at) == static_cast<ssize_t>(n);
}

std::uint32_t le32(const unsigned char* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t(p[3]) << 24);
}

// An MPEG audio frame header (layer I, II or III) at `p`; ADTS (AAC) has layer bits 00.
bool mpegAudioFrame(const unsigned char* p) {
  return p[0] == 0xFF && (p[1] & 0xE0) == 0xE0 && ((p[1] >> 3) & 3) != 1 && ((p[1] >> 1) & 3) != 0;
}

// A RIFF WAVE file whose samples are PCM or float (wavparse gives raw audio).
bool rawWave(int fd) {
  off_t at = 12;
  for (int chunks = 0; chunks < 64; ++chunks) {
    unsigned char head[8];
    if (!readAt(fd, at, head, sizeof head)) return false;
    const std::uint32_t size = le32(head + 4);
    if (std::memcmp(head, "fmt ", 4) == 0) {
      unsigned char fmt[26] = {};
      if (size < 16 || !readAt(fd, at + 8, fmt, size >= 26 ? 26 : 16)) return false;
      unsigned tag = fmt[0] | (fmt[1] << 8);
      if (tag == 0xFFFE && size >= 26) tag = fmt[24] | (fmt[25] << 8);  // the sub-format
      return tag == 1 || tag == 3;
    }
    at += 8 + off_t(size) + (size & 1);
  }
  return false;
}

// Every installed plugin's features join the registry (the lock held).
bool widen() {
  if (!narrow) return false;
  // Where GStreamer itself looks when no path is set: the user's plugins, then the system's.
  GstRegistry* registry = gst_registry_get();
  gchar* home = g_build_filename(g_get_user_data_dir(), "gstreamer-1.0", "plugins", nullptr);
  gst_registry_scan_path(registry, home);
  g_free(home);
  gst_registry_scan_path(registry, TOVELA_GST_PLUGIN_DIR);
  narrow = false;
  applyUserRanks();
  preferMpg123();
  log::info(log::Category::Engine, "all installed GStreamer plugins loaded");
  return true;
}

}  // namespace

void PrepareCommonFeatures() {
  std::lock_guard<std::mutex> guard(lock);
  static bool asked = false;
  if (asked) return;
  asked = true;
  if (gst_is_initialized()) return;
  for (const char* var : kRegistryVars)
    if (std::getenv(var)) return;
  // No system plugins scanned and a registry file of our own that the empty scan leaves
  // unwritten; the common plugins are loaded by file after gst_init.
  const std::string registry = std::string(g_get_user_cache_dir()) + "/tovela/gst-registry.bin";
  setenv("GST_REGISTRY_1_0", registry.c_str(), 1);
  setenv("GST_PLUGIN_SYSTEM_PATH_1_0", "", 1);
  prepared = true;
}

void InitFeatures() {
  std::lock_guard<std::mutex> guard(lock);
  static bool done = false;
  if (done) return;
  done = true;
  const bool common = prepared && !gst_is_initialized();
  gst_init(nullptr, nullptr);
  if (prepared) {
    // The programs this one starts see the environment it was given. Ours were the last
    // variables set, so removing them moves no other variable another thread may read.
    unsetenv("GST_REGISTRY_1_0");
    unsetenv("GST_PLUGIN_SYSTEM_PATH_1_0");
  }
  if (!common) {
    for (const char* name : kCommonPlugins) loadByName(name);
    preferMpg123();
    return;
  }
  narrow = true;
  bool playback = false;
  for (const char* name : kCommonPlugins)
    if (loadByFile(name) && std::strcmp(name, "playback") == 0) playback = true;
  applyUserRanks();
  preferMpg123();
  // Plugins installed elsewhere than this build expects: everything, as GStreamer finds it.
  if (!playback) widen();
}

bool CommonFeaturesPlay(const std::string& file, bool cdTrack) {
  if (!narrow) return true;
  if (cdTrack) return false;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return true;
  unsigned char head[16] = {};
  const bool read = readAt(fd, 0, head, sizeof head);
  bool plays = false;
  if (!read) {
    plays = true;  // too short to be anything: the open says so
  } else if (std::memcmp(head, "MThd", 4) == 0 ||
             (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "RMID", 4) == 0)) {
    plays = true;  // our sequencer
  } else if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) {
    plays = rawWave(fd);
  } else if (std::memcmp(head, "ID3", 3) == 0) {
    // The tag's size (synch-safe), its footer, then the first frame.
    off_t at = 10 + ((off_t(head[6] & 0x7F) << 21) | ((head[7] & 0x7F) << 14) |
                     ((head[8] & 0x7F) << 7) | (head[9] & 0x7F));
    if (head[5] & 0x10) at += 10;
    unsigned char frame[4];
    plays = readAt(fd, at, frame, sizeof frame) && mpegAudioFrame(frame);
  } else {
    plays = mpegAudioFrame(head);
  }
  ::close(fd);
  if (!plays) {
    // MIDI is also known by its name alone (the engine's sequencer says whether it reads).
    const auto dot = file.rfind('.');
    if (dot != std::string::npos) {
      std::string ext = file.substr(dot);
      for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
      plays = ext == ".mid" || ext == ".midi" || ext == ".rmi" || ext == ".kar";
    }
  }
  return plays;
}

bool LoadOtherOutputs() {
  std::lock_guard<std::mutex> guard(lock);
  static bool loaded = false;
  if (!narrow || loaded) return false;
  loaded = true;
  bool any = false;
  for (const char* name : kOtherOutputs) any = loadByFile(name) || any;
  applyUserRanks();
  return any;
}

bool WidenFeatures() {
  std::lock_guard<std::mutex> guard(lock);
  return widen();
}

bool OnlyCommonFeatures() { return narrow; }

}  // namespace tovela::media
