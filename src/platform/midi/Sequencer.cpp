#include "platform/midi/Sequencer.h"

#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <mutex>

namespace tovela::midi {

namespace {

void quietLog(int, const char*, void*) {}

// fluidsynth prints warnings about every odd SoundFont zone on stderr; only errors matter.
void quietFluidSynthOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (int level : {FLUID_WARN, FLUID_INFO, FLUID_DBG})
      fluid_set_log_function(level, quietLog, nullptr);
  });
}

int rankOf(const std::string& name) {
  static const std::array<const char*, 7> preferred = {
      "FluidR3_GM.sf2",        "FluidR3_GM.sf3", "FluidR3Mono_GM.sf3", "MuseScore_General.sf3",
      "MuseScore_General.sf2", "default-GM.sf2", "default-GM.sf3"};
  for (std::size_t i = 0; i < preferred.size(); ++i)
    if (name == preferred[i]) return int(i);
  if (name == "TimGM6mb.sf2") return int(preferred.size()) + 1;
  return int(preferred.size());  // an unknown SoundFont: better than the tiny default
}

bool isResetSysex(const std::vector<std::uint8_t>& d) {
  auto starts = [&](std::initializer_list<int> p) {
    if (d.size() < p.size()) return false;
    std::size_t i = 0;
    for (int b : p) {
      if (b >= 0 && d[i] != b) return false;
      ++i;
    }
    return true;
  };
  return starts({0x7E, -1, 0x09, 0x01}) ||                          // GM system on
         starts({0x7E, -1, 0x09, 0x03}) ||                          // GM2 system on
         starts({0x41, -1, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00}) ||  // GS reset
         starts({0x43, -1, 0x4C, 0x00, 0x00, 0x7E, 0x00});          // XG system on
}

}  // namespace

std::string findSoundFont(const std::vector<std::string>& dirs) {
  namespace stdfs = std::filesystem;
  std::string best;
  int bestRank = 1 << 30;
  std::uintmax_t bestSize = 0;
  for (const auto& dir : dirs) {
    std::error_code ec;
    for (stdfs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
      const stdfs::path& p = it->path();
      std::string ext = p.extension().string();
      std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
      if (ext != ".sf2" && ext != ".sf3") continue;
      std::error_code e2;
      if (!stdfs::is_regular_file(p, e2)) continue;  // follows links; skips dangling ones
      std::uintmax_t size = stdfs::file_size(p, e2);
      if (e2 || size == 0) continue;
      int rank = rankOf(p.filename().string());
      if (rank < bestRank || (rank == bestRank && size > bestSize)) {
        if (!fluid_is_soundfont(p.c_str())) continue;
        best = p.string();
        bestRank = rank;
        bestSize = size;
      }
    }
  }
  return best;
}

struct Sequencer::Synth {
  fluid_settings_t* settings = nullptr;
  fluid_synth_t* synth = nullptr;
  ~Synth() {
    if (synth) delete_fluid_synth(synth);
    if (settings) delete_fluid_settings(settings);
  }
};

Sequencer::Sequencer(int sampleRate) : synth_(std::make_unique<Synth>()), sampleRate_(sampleRate) {
  quietFluidSynthOnce();
  synth_->settings = new_fluid_settings();
  fluid_settings_setnum(synth_->settings, "synth.sample-rate", sampleRate);
  fluid_settings_setnum(synth_->settings, "synth.gain", 0.4);
  // We lock around the synth ourselves; its own locking would only cost time.
  fluid_settings_setint(synth_->settings, "synth.threadsafe-api", 0);
  synth_->synth = new_fluid_synth(synth_->settings);
}

Sequencer::~Sequencer() = default;

bool Sequencer::loadSoundFont(const std::string& path, std::string* error) {
  if (hasSoundFont() && path == soundFontPath_) return true;
  if (!synth_->synth) {
    if (error) *error = "the synthesizer could not be created";
    return false;
  }
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec) ||
      !fluid_is_soundfont(path.c_str())) {
    if (error)
      *error = path.empty() ? "no General MIDI SoundFont is installed" : "not a SoundFont: " + path;
    return false;
  }
  int id = fluid_synth_sfload(synth_->synth, path.c_str(), 1);
  if (id == FLUID_FAILED) {
    if (error) *error = "the SoundFont could not be loaded: " + path;
    return false;
  }
  if (soundFontId_ >= 0) fluid_synth_sfunload(synth_->synth, soundFontId_, 1);
  soundFontId_ = id;
  soundFontPath_ = path;
  return true;
}

void Sequencer::setSong(const MidiFile& file) {
  TempoMap map(file);
  events_.clear();
  for (Event& e : file.merged()) {
    if (e.status == 0xFF) continue;  // meta events only shape the tempo map
    auto frame = std::int64_t(std::llround(map.tickToMs(e.tick) * sampleRate_ / 1000.0));
    events_.push_back({frame, std::move(e)});
  }
  lengthMs_ = map.lengthMs();
  lengthFrames_ = std::int64_t(std::llround(lengthMs_ * sampleRate_ / 1000.0));
  reset();
}

void Sequencer::reset() {
  if (fluid_synth_t* s = synth_->synth) {
    // Voice kills take effect only when a block is rendered; a reset issued before that
    // leaves the old notes fading out. Render two scratch blocks (discarded) around it so
    // nothing of the old position leaks into the new one.
    float scratch[2 * 64];
    fluid_synth_all_sounds_off(s, -1);
    fluid_synth_write_float(s, 64, scratch, 0, 2, scratch, 1, 2);
    fluid_synth_system_reset(s);
    fluid_synth_write_float(s, 64, scratch, 0, 2, scratch, 1, 2);
  }
  cursor_ = 0;
  position_ = 0;
}

void Sequencer::dispatch(const Event& e, bool notes) {
  fluid_synth_t* s = synth_->synth;
  int ch = e.status & 0x0F;
  int d0 = e.data.size() > 0 ? e.data[0] : 0;
  int d1 = e.data.size() > 1 ? e.data[1] : 0;
  switch (e.status & 0xF0) {
    case 0x80:
      if (notes) fluid_synth_noteoff(s, ch, d0);
      return;
    case 0x90:
      if (!notes) return;
      if (d1 == 0)
        fluid_synth_noteoff(s, ch, d0);
      else
        fluid_synth_noteon(s, ch, d0, d1);
      return;
    case 0xA0:
      if (notes) fluid_synth_key_pressure(s, ch, d0, d1);
      return;
    case 0xB0:
      fluid_synth_cc(s, ch, d0, d1);
      return;
    case 0xC0:
      fluid_synth_program_change(s, ch, d0);
      return;
    case 0xD0:
      fluid_synth_channel_pressure(s, ch, d0);
      return;
    case 0xE0:
      fluid_synth_pitch_bend(s, ch, d0 | (d1 << 7));
      return;
    default:
      break;
  }
  // Exclusive: an F0 event's payload, or an F7 escape that carries a whole F0 message.
  std::vector<std::uint8_t> body;
  if (e.status == 0xF0)
    body = e.data;
  else if (e.status == 0xF7 && !e.data.empty() && e.data[0] == 0xF0)
    body.assign(e.data.begin() + 1, e.data.end());
  else
    return;
  if (!body.empty() && body.back() == 0xF7) body.pop_back();
  if (body.empty()) return;
  fluid_synth_sysex(s, reinterpret_cast<const char*>(body.data()), int(body.size()), nullptr,
                    nullptr, nullptr, 0);
  // A module reset puts every channel back to power-on state, whatever fluidsynth made of it.
  if (isResetSysex(body)) fluid_synth_system_reset(s);
}

std::size_t Sequencer::render(float* out, std::size_t frames) {
  if (!synth_->synth) return 0;
  std::size_t done = 0;
  while (done < frames && position_ < lengthFrames_) {
    while (cursor_ < events_.size() && events_[cursor_].frame <= position_)
      dispatch(events_[cursor_++].event, true);
    std::int64_t next = cursor_ < events_.size() ? events_[cursor_].frame : lengthFrames_;
    next = std::min(next, lengthFrames_);
    auto n = std::size_t(std::min<std::int64_t>(std::int64_t(frames - done), next - position_));
    if (n == 0) continue;  // an event is due right here: the loop above takes it
    fluid_synth_write_float(synth_->synth, int(n), out, int(done * 2), 2, out, int(done * 2 + 1),
                            2);
    done += n;
    position_ += std::int64_t(n);
  }
  return done;
}

void Sequencer::seek(double ms) {
  auto target = std::int64_t(std::llround(std::max(0.0, ms) * sampleRate_ / 1000.0));
  target = std::min(target, lengthFrames_);
  reset();  // power-on state, every voice cut
  // Replaying every non-note event in order restores exactly what the song set, including
  // RPN/NRPN selections that data-entry controllers depend on.
  while (cursor_ < events_.size() && events_[cursor_].frame < target)
    dispatch(events_[cursor_++].event, false);
  position_ = target;
}

void Sequencer::allSoundsOff() {
  if (!synth_->synth) return;
  fluid_synth_all_sounds_off(synth_->synth, -1);
}

int Sequencer::program(int channel) const {
  int sf = 0, bank = 0, preset = 0;
  fluid_synth_get_program(synth_->synth, channel, &sf, &bank, &preset);
  return preset;
}

int Sequencer::bank(int channel) const {
  int sf = 0, bank = 0, preset = 0;
  fluid_synth_get_program(synth_->synth, channel, &sf, &bank, &preset);
  return bank;
}

int Sequencer::controller(int channel, int cc) const {
  int v = 0;
  fluid_synth_get_cc(synth_->synth, channel, cc, &v);
  return v;
}

int Sequencer::pitchBend(int channel) const {
  int v = 0;
  fluid_synth_get_pitch_bend(synth_->synth, channel, &v);
  return v;
}

int Sequencer::pitchBendRange(int channel) const {
  int v = 0;
  fluid_synth_get_pitch_wheel_sens(synth_->synth, channel, &v);
  return v;
}

}  // namespace tovela::midi
