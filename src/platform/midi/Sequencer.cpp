// SPDX-License-Identifier: MIT
#include "platform/midi/Sequencer.h"

#include <dlfcn.h>
#include <fluidsynth.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <span>
#include <string_view>

#include "platform/Log.h"
#include "platform/midi/SoundFontSubset.h"

namespace tovela::midi {

namespace {

// libfluidsynth, with the fifty libraries it pulls in (some 6 MB and 13 ms), is loaded when
// the first MIDI song needs it rather than at every start of the program.
#define TOVELA_FLUID_FUNCTIONS(X)     \
  X(new_fluid_settings)               \
  X(delete_fluid_settings)            \
  X(new_fluid_synth)                  \
  X(delete_fluid_synth)               \
  X(fluid_settings_setnum)            \
  X(fluid_settings_setint)            \
  X(fluid_set_log_function)           \
  X(fluid_synth_sfload)               \
  X(fluid_synth_sfunload)             \
  X(fluid_synth_all_sounds_off)       \
  X(fluid_synth_write_float)          \
  X(fluid_synth_system_reset)         \
  X(fluid_synth_noteoff)              \
  X(fluid_synth_noteon)               \
  X(fluid_synth_key_pressure)         \
  X(fluid_synth_cc)                   \
  X(fluid_synth_program_change)       \
  X(fluid_synth_channel_pressure)     \
  X(fluid_synth_pitch_bend)           \
  X(fluid_synth_sysex)                \
  X(fluid_synth_get_program)          \
  X(fluid_synth_get_cc)               \
  X(fluid_synth_get_pitch_bend)       \
  X(fluid_synth_get_pitch_wheel_sens) \
  X(new_fluid_defsfloader)            \
  X(fluid_sfloader_set_callbacks)     \
  X(fluid_synth_add_sfloader)

struct FluidSynth {
#define TOVELA_FLUID_MEMBER(name) decltype(&::name) name = nullptr;
  TOVELA_FLUID_FUNCTIONS(TOVELA_FLUID_MEMBER)
#undef TOVELA_FLUID_MEMBER
  std::string error;  // why it could not be loaded; empty when it was
};

const FluidSynth& fluid() {
  static const FluidSynth api = [] {
    FluidSynth f;
    void* lib = dlopen(TOVELA_FLUIDSYNTH_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* why = dlerror();
      f.error = std::string("the synthesizer library could not be loaded: ") + (why ? why : "");
      return f;
    }
#define TOVELA_FLUID_LOAD(name)                                   \
  f.name = reinterpret_cast<decltype(f.name)>(dlsym(lib, #name)); \
  if (!f.name && f.error.empty()) f.error = "the synthesizer library has no " #name;
    TOVELA_FLUID_FUNCTIONS(TOVELA_FLUID_LOAD)
#undef TOVELA_FLUID_LOAD
    return f;
  }();
  return api;
}

// A SoundFont (SF2, or SF3 with compressed samples) is a RIFF file of the form "sfbk".
bool isSoundFontFile(const std::string& path) {
  char head[12] = {};
  std::ifstream in(path, std::ios::binary);
  in.read(head, sizeof head);
  return in.gcount() == sizeof head && std::string_view(head, 4) == "RIFF" &&
         std::string_view(head + 8, 4) == "sfbk";
}

// fluidsynth writes its messages to stderr; they go to the SoundFont log instead. Its
// warnings about every odd SoundFont zone are noise: debug level.
void toLog(int level, const char* message, void*) {
  const std::string_view text = message ? message : "";
  if (level == FLUID_PANIC || level == FLUID_ERR)
    log::warning(log::Category::SoundFont, text);
  else
    log::debug(log::Category::SoundFont, text);
}

void routeFluidSynthLogOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (!fluid().error.empty()) return;
    for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG})
      fluid().fluid_set_log_function(level, toLog, nullptr);
  });
}

// Narrowed SoundFonts reach the synth's loader by name: it opens a font by file name
// only, again whenever a preset is selected (to read that preset's samples), so an image
// stays registered for as long as the synth holds the font made from it.
class ImageRegistry {
 public:
  static ImageRegistry& get() {
    static ImageRegistry registry;
    return registry;
  }
  std::string add(std::shared_ptr<const SoundFontLayout::Image> image) {
    std::lock_guard<std::mutex> guard(lock_);
    std::string name = image->path + "#presets-in-use-" + std::to_string(++serial_);
    images_[name] = std::move(image);
    return name;
  }
  void remove(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    images_.erase(name);
  }
  std::shared_ptr<const SoundFontLayout::Image> find(const std::string& name) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = images_.find(name);
    return it == images_.end() ? nullptr : it->second;
  }

 private:
  std::mutex lock_;
  std::uint64_t serial_ = 0;
  std::map<std::string, std::shared_ptr<const SoundFontLayout::Image>> images_;
};

// The synth's file callbacks: a registered name reads its image, any other a whole file.
void* openImage(const char* name) {
  auto image = ImageRegistry::get().find(name ? name : "");
  if (!image) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(name ? name : "", ec);
    if (ec) return nullptr;
    auto whole = std::make_shared<SoundFontLayout::Image>();
    whole->path = name;
    whole->pieces.push_back({{}, 0, size});
    image = std::move(whole);
  }
  auto reader = std::make_unique<SoundFontImageReader>(std::move(image));
  return reader->ok() ? reader.release() : nullptr;
}
int readImage(void* buf, fluid_long_long_t count, void* handle) {
  return count >= 0 && static_cast<SoundFontImageReader*>(handle)->read(buf, std::uint64_t(count))
             ? FLUID_OK
             : FLUID_FAILED;
}
int seekImage(void* handle, fluid_long_long_t offset, int origin) {
  return static_cast<SoundFontImageReader*>(handle)->seek(offset, origin) ? FLUID_OK : FLUID_FAILED;
}
fluid_long_long_t tellImage(void* handle) {
  return fluid_long_long_t(static_cast<SoundFontImageReader*>(handle)->tell());
}
int closeImage(void* handle) {
  delete static_cast<SoundFontImageReader*>(handle);
  return FLUID_OK;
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

bool isResetSysex(std::span<const std::uint8_t> d) {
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
        if (!isSoundFontFile(p.string())) continue;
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
    if (synth) fluid().delete_fluid_synth(synth);
    if (settings) fluid().delete_fluid_settings(settings);
  }
};

Sequencer::Sequencer(int sampleRate, int polyphony)
    : synth_(std::make_unique<Synth>()), sampleRate_(sampleRate) {
  const FluidSynth& fs = fluid();
  if (!fs.error.empty()) return;  // loadSoundFont() tells why
  routeFluidSynthLogOnce();
  synth_->settings = fs.new_fluid_settings();
  fs.fluid_settings_setnum(synth_->settings, "synth.sample-rate", sampleRate);
  fs.fluid_settings_setnum(synth_->settings, "synth.gain", 0.4);
  // Every voice costs some 10 KB whether it sounds or not. The synth's default of 256 is
  // four times the 64 voices of the GS modules such songs were written for.
  fs.fluid_settings_setint(
      synth_->settings, "synth.polyphony",
      polyphony);  // We lock around the synth ourselves; its own locking would only cost time.
  fs.fluid_settings_setint(synth_->settings, "synth.threadsafe-api", 0);
  // Samples are read when a preset that uses them is chosen: a General MIDI song uses a
  // few of the SoundFont's instruments, so it loads faster and holds less memory.
  fs.fluid_settings_setint(synth_->settings, "synth.dynamic-sample-loading", 1);
  synth_->synth = fs.new_fluid_synth(synth_->settings);
  if (!synth_->synth) return;
  // A loader of our own file callbacks, tried before the synth's own one: it reads
  // narrowed images by their registered names and any other file whole.
  if (fluid_sfloader_t* loader = fs.new_fluid_defsfloader(synth_->settings)) {
    fs.fluid_sfloader_set_callbacks(loader, openImage, readImage, seekImage, tellImage, closeImage);
    fs.fluid_synth_add_sfloader(synth_->synth, loader);
  }
}

Sequencer::~Sequencer() {
  // The synth goes first: it may open the image until it lets the font go.
  const std::string name = soundFontName_;
  synth_.reset();
  if (!name.empty()) ImageRegistry::get().remove(name);
}

bool Sequencer::loadSoundFont(const std::string& path, std::string* error, SoundFontUse use) {
  if (hasSoundFont() && path == soundFontPath_ && use == use_) return true;
  auto failWith = [&](const std::string& text) {
    log::warning(log::Category::SoundFont, text);
    if (error) *error = text;
    return false;
  };
  if (!fluid().error.empty()) return failWith(fluid().error);
  if (!synth_->synth) return failWith("the synthesizer could not be created");
  std::error_code ec;
  if (path.empty()) return failWith("no General MIDI SoundFont is installed");
  if (!std::filesystem::is_regular_file(path, ec) || !isSoundFontFile(path))
    return failWith("not a SoundFont: " + path);
  std::unique_ptr<SoundFontLayout> layout;
  if (use == SoundFontUse::PresetsInUse) {
    std::string why;
    if (auto read = SoundFontLayout::read(path, &why))
      layout = std::make_unique<SoundFontLayout>(std::move(*read));
    else
      log::info(log::Category::SoundFont, "loading every preset (" + why + "): " + path);
  }
  std::set<int> programs = {0};  // the power-on presets
  std::string name;
  int id = loadFont(path, layout.get(), programs, &name);
  if (id == FLUID_FAILED && layout) {
    layout.reset();
    id = loadFont(path, nullptr, programs, &name);
  }
  if (id == FLUID_FAILED) return failWith("the SoundFont could not be loaded: " + path);
  unloadFont();
  soundFontId_ = id;
  soundFontName_ = name;
  soundFontPath_ = path;
  use_ = use;
  layout_ = std::move(layout);
  programs_ = std::move(programs);
  log::info(log::Category::SoundFont, "SoundFont loaded: " + path);
  return true;
}

int Sequencer::loadFont(const std::string& path, const SoundFontLayout* layout,
                        const std::set<int>& programs, std::string* name) {
  *name = layout ? ImageRegistry::get().add(layout->narrowTo(programs)) : path;
  const int id = fluid().fluid_synth_sfload(synth_->synth, name->c_str(), 1);
  if (id == FLUID_FAILED && layout) ImageRegistry::get().remove(*name);
  return id;
}

void Sequencer::unloadFont() {
  if (soundFontId_ >= 0) fluid().fluid_synth_sfunload(synth_->synth, soundFontId_, 1);
  if (soundFontName_ != soundFontPath_) ImageRegistry::get().remove(soundFontName_);
  soundFontId_ = -1;
  soundFontName_.clear();
}

void Sequencer::narrowTo(const std::set<int>& programs) {
  // The old font goes before the new one comes, so the two are never held at once.
  unloadFont();
  std::string name;
  int id = loadFont(soundFontPath_, layout_.get(), programs, &name);
  if (id == FLUID_FAILED) {
    log::warning(
        log::Category::SoundFont,
        "the SoundFont's presets could not be narrowed; loading them all: " + soundFontPath_);
    layout_.reset();
    id = loadFont(soundFontPath_, nullptr, programs, &name);
  }
  if (id == FLUID_FAILED) {
    log::warning(log::Category::SoundFont, "the SoundFont could not be loaded: " + soundFontPath_);
    return;
  }
  soundFontId_ = id;
  soundFontName_ = name;
  programs_ = programs;
}

void Sequencer::setSong(Song song) {
  song_ = std::move(song);
  lengthMs_ = song_.lengthMs();
  lengthFrames_ = song_.lengthFrames();
  if (layout_ && hasSoundFont()) {
    std::set<int> programs = {0};  // the power-on presets and every fallback's
    for (const Song::Event& e : song_.events())
      if ((e.status & 0xF0) == 0xC0) programs.insert(e.data[0] & 0x7F);
    if (!std::includes(programs_.begin(), programs_.end(), programs.begin(), programs.end())) {
      reset(&programs);
      return;
    }
  }
  reset();
}

void Sequencer::reset(const std::set<int>* narrowing) {
  if (fluid_synth_t* s = synth_->synth) {
    // Voice kills take effect only when a block is rendered; a reset issued before that
    // leaves the old notes fading out. Render two scratch blocks (discarded) around it so
    // nothing of the old position leaks into the new one. A narrowing swaps the font
    // between them, when no voice uses it (the blocks rendered stay the same: the chorus
    // and reverb run on, so a song sounds alike whether or not the font was swapped).
    float scratch[2 * 64];
    fluid().fluid_synth_all_sounds_off(s, -1);
    fluid().fluid_synth_write_float(s, 64, scratch, 0, 2, scratch, 1, 2);
    if (narrowing) narrowTo(*narrowing);
    fluid().fluid_synth_system_reset(s);
    fluid().fluid_synth_write_float(s, 64, scratch, 0, 2, scratch, 1, 2);
  }
  cursor_ = 0;
  position_ = 0;
}

void Sequencer::dispatch(const Song::Event& e, bool notes) {
  fluid_synth_t* s = synth_->synth;
  if (!s) return;
  const int ch = e.status & 0x0F;
  const int d0 = e.data[0], d1 = e.data[1];
  switch (e.status & 0xF0) {
    case 0x80:
      if (notes) fluid().fluid_synth_noteoff(s, ch, d0);
      return;
    case 0x90:
      if (!notes) return;
      if (d1 == 0)
        fluid().fluid_synth_noteoff(s, ch, d0);
      else
        fluid().fluid_synth_noteon(s, ch, d0, d1);
      return;
    case 0xA0:
      if (notes) fluid().fluid_synth_key_pressure(s, ch, d0, d1);
      return;
    case 0xB0:
      fluid().fluid_synth_cc(s, ch, d0, d1);
      return;
    case 0xC0:
      fluid().fluid_synth_program_change(s, ch, d0);
      return;
    case 0xD0:
      fluid().fluid_synth_channel_pressure(s, ch, d0);
      return;
    case 0xE0:
      fluid().fluid_synth_pitch_bend(s, ch, d0 | (d1 << 7));
      return;
    default:
      break;
  }
  const std::span<const std::uint8_t> body = song_.exclusive(e);
  if (body.empty()) return;
  fluid().fluid_synth_sysex(s, reinterpret_cast<const char*>(body.data()), int(body.size()),
                            nullptr, nullptr, nullptr, 0);
  // A module reset puts every channel back to power-on state, whatever fluidsynth made of it.
  if (isResetSysex(body)) fluid().fluid_synth_system_reset(s);
}

std::size_t Sequencer::render(float* out, std::size_t frames) {
  if (!synth_->synth) return 0;
  const std::vector<Song::Event>& events = song_.events();
  std::size_t done = 0;
  while (done < frames && position_ < lengthFrames_) {
    while (cursor_ < events.size() && events[cursor_].frame <= position_)
      dispatch(events[cursor_++], true);
    std::int64_t next =
        cursor_ < events.size() ? std::int64_t(events[cursor_].frame) : lengthFrames_;
    next = std::min(next, lengthFrames_);
    auto n = std::size_t(std::min<std::int64_t>(std::int64_t(frames - done), next - position_));
    if (n == 0) continue;  // an event is due right here: the loop above takes it
    fluid().fluid_synth_write_float(synth_->synth, int(n), out, int(done * 2), 2, out,
                                    int(done * 2 + 1), 2);
    done += n;
    position_ += std::int64_t(n);
  }
  return done;
}

void Sequencer::seek(double ms) {
  // Clamped as a double first: a far-off time must not overflow the frame count.
  const double frame = (ms > 0 ? std::min(ms, lengthMs_) : 0.0) * sampleRate_ / 1000.0;
  const std::int64_t target = std::min(std::int64_t(std::llround(frame)), lengthFrames_);
  reset();  // power-on state, every voice cut
  // Replaying every non-note event in order restores exactly what the song set, including
  // RPN/NRPN selections that data-entry controllers depend on.
  const std::vector<Song::Event>& events = song_.events();
  while (cursor_ < events.size() && events[cursor_].frame < target)
    dispatch(events[cursor_++], false);
  position_ = target;
}

void Sequencer::allSoundsOff() {
  if (!synth_->synth) return;
  fluid().fluid_synth_all_sounds_off(synth_->synth, -1);
}

int Sequencer::program(int channel) const {
  if (!synth_->synth) return 0;
  int sf = 0, bank = 0, preset = 0;
  fluid().fluid_synth_get_program(synth_->synth, channel, &sf, &bank, &preset);
  return preset;
}

int Sequencer::bank(int channel) const {
  if (!synth_->synth) return 0;
  int sf = 0, bank = 0, preset = 0;
  fluid().fluid_synth_get_program(synth_->synth, channel, &sf, &bank, &preset);
  return bank;
}

int Sequencer::controller(int channel, int cc) const {
  if (!synth_->synth) return 0;
  int v = 0;
  fluid().fluid_synth_get_cc(synth_->synth, channel, cc, &v);
  return v;
}

int Sequencer::pitchBend(int channel) const {
  if (!synth_->synth) return 0;
  int v = 0;
  fluid().fluid_synth_get_pitch_bend(synth_->synth, channel, &v);
  return v;
}

int Sequencer::pitchBendRange(int channel) const {
  if (!synth_->synth) return 0;
  int v = 0;
  fluid().fluid_synth_get_pitch_wheel_sens(synth_->synth, channel, &v);
  return v;
}

}  // namespace tovela::midi
