// SPDX-License-Identifier: MIT
// Recomposer to Standard MIDI File. Tracks are read into fixed-size events, then each track is
// "played" on its own clock: loops and same-measure references are expanded, notes get their
// note-offs from the gate, and everything is bounded so that no input can run away.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/TextCodec.h"
#include "playback/recomposer/ControlFiles.h"
#include "playback/recomposer/Recomposer.h"

namespace tovela::recomposer {

namespace {

constexpr std::string_view kSigV2 = "RCM-PC98V2.0(C)COME ON MUSIC";
constexpr std::string_view kSigV3 = "COME ON MUSIC RECOMPOSER RCP3.0";

constexpr std::size_t kV2Header = 0x586, kV3Header = 0xC98;
constexpr std::size_t kV2TrackHeader = 0x2C, kV3TrackHeader = 0x2E;
constexpr int kMaxSameMeasureHops = 100;
constexpr std::uint64_t kMaxSetupTicks = 1u << 24;

// Glide lengths for E7 gradation 1..255, in ticks at timebase 48.
constexpr std::array<std::uint8_t, 256> kGlide = {
    0,   255, 225, 208, 195, 186, 178, 171, 165, 160, 156, 151, 148, 144, 141, 138, 135, 132, 130,
    128, 125, 123, 121, 119, 117, 116, 114, 112, 111, 109, 108, 106, 105, 104, 102, 101, 100, 99,
    98,  96,  95,  94,  93,  92,  91,  90,  89,  88,  87,  86,  86,  85,  84,  83,  82,  81,  81,
    80,  79,  78,  78,  77,  76,  76,  75,  74,  74,  73,  72,  72,  71,  70,  70,  69,  69,  68,
    67,  67,  66,  66,  65,  65,  64,  64,  63,  63,  62,  62,  61,  61,  60,  60,  59,  59,  58,
    58,  57,  57,  56,  56,  56,  55,  55,  54,  54,  53,  53,  53,  52,  52,  51,  51,  51,  50,
    50,  49,  49,  49,  48,  48,  48,  47,  47,  47,  46,  46,  45,  45,  45,  44,  44,  44,  43,
    43,  43,  42,  42,  42,  42,  41,  41,  41,  40,  40,  40,  39,  39,  39,  38,  38,  38,  38,
    37,  37,  37,  36,  36,  36,  36,  35,  35,  35,  35,  34,  34,  34,  33,  33,  33,  33,  32,
    32,  32,  32,  31,  31,  31,  31,  30,  30,  30,  30,  29,  29,  29,  29,  29,  28,  28,  28,
    28,  27,  27,  27,  27,  26,  26,  26,  26,  26,  25,  25,  25,  25,  25,  24,  24,  24,  24,
    23,  23,  23,  23,  23,  22,  22,  22,  22,  22,  21,  21,  21,  21,  21,  20,  20,  20,  20,
    20,  20,  19,  19,  19,  19,  19,  18,  18,  18,  18,  18,  17,  17,  17,  17,  17,  17,  16,
    16,  16,  16,  16,  16,  15,  15,  15,  15};

std::uint8_t u8(std::string_view d, std::size_t at) { return static_cast<std::uint8_t>(d[at]); }
std::uint32_t le16(std::string_view d, std::size_t at) { return u8(d, at) | u8(d, at + 1) << 8; }
std::uint32_t le32(std::string_view d, std::size_t at) {
  return le16(d, at) | std::uint32_t(le16(d, at + 2)) << 16;
}

// A text field: up to the first NUL, trailing spaces trimmed. Bytes stay Shift_JIS.
std::string textField(std::string_view d, std::size_t at, std::size_t size) {
  std::string s(d.substr(at, size));
  if (auto nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

std::string trimBoth(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  std::size_t b = s.find_first_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b);
}

// One event, decoded for either layout. raw holds the bytes after the command byte.
struct Event {
  std::uint8_t cmd = 0;
  std::uint32_t p0 = 0, p1 = 0, p2 = 0;
  std::array<std::uint8_t, 5> raw{};
};

struct Track {
  std::vector<Event> events;
  std::vector<std::size_t> measureStarts;  // event index where each measure begins
  int channel = -1;                        // 0..31 (port B from 16), -1 = no output
  int keyShift = 0;
  bool rhythm = false;  // key shift byte bit 7: no transposition at all
  int stepShiftRaw = 0;
  bool muted = false;
  std::string name;
};

struct Song {
  Layout layout = Layout::V2;
  std::string title;
  std::vector<std::string> memo;
  int timebase = 48;
  int tempo = 120;
  int sigNum = 4, sigDen = 4;
  int key = 0;
  int playBias = 0;
  bool signedStepShift = true;
  std::string cm6, gsdA, gsdB;
  std::array<std::string, 8> userExclusive;  // data bytes (without F0)
  std::vector<Track> tracks;
};

Event decode(Layout layout, std::string_view d, std::size_t at) {
  Event e;
  e.cmd = u8(d, at);
  if (layout == Layout::V2) {
    e.p0 = u8(d, at + 1);
    e.p1 = u8(d, at + 2);
    e.p2 = u8(d, at + 3);
    e.raw = {u8(d, at + 1), u8(d, at + 2), u8(d, at + 3), 0, 0};
  } else {
    e.p2 = u8(d, at + 1);
    e.p0 = le16(d, at + 2);
    e.p1 = le16(d, at + 4);
    for (std::size_t i = 0; i < 5; ++i) e.raw[i] = u8(d, at + 1 + i);
  }
  return e;
}

bool isListedTimebase(int tb) {
  static constexpr int kList[] = {48, 60, 80, 96, 120, 160, 192, 240, 384, 480};
  return std::find(std::begin(kList), std::end(kList), tb) != std::end(kList);
}

// Builds the measure table the same-measure fallback needs: a measure starts at the first
// event and after every FD and every FC.
void buildMeasures(Track& t) {
  t.measureStarts.clear();
  if (t.events.empty()) return;
  t.measureStarts.push_back(0);
  for (std::size_t i = 0; i < t.events.size(); ++i) {
    std::uint8_t c = t.events[i].cmd;
    if (c == 0xFE) break;
    if ((c == 0xFD || c == 0xFC) && i + 1 < t.events.size()) t.measureStarts.push_back(i + 1);
  }
}

// The song header: title, memo, timebase, tempo, signature, key, bias, module names and user
// exclusives. The number of track slots, or nothing (after `error`) when it cannot be read.
std::optional<int> readHeader(std::string_view d, Layout layout, Song& song,
                              std::vector<std::string>& warn, std::string& error) {
  const bool v2 = layout == Layout::V2;
  if (d.size() < (v2 ? kV2Header : kV3Header)) {
    error = "file ends inside the header";
    return std::nullopt;
  }
  int trackCount = 0;
  int rawTempo = 0;
  if (v2) {
    song.title = textField(d, 0x20, 0x40);
    for (std::size_t i = 0; i < 12; ++i) song.memo.push_back(textField(d, 0x60 + i * 0x1C, 0x1C));
    int countByte = u8(d, 0x1E6);
    int tb = u8(d, 0x1E7) << 8 | u8(d, 0x1C0);
    // Old files (no track count) may hold junk in the high byte.
    if (countByte == 0 && !isListedTimebase(tb)) tb = u8(d, 0x1C0);
    song.timebase = tb;
    rawTempo = u8(d, 0x1C1);
    song.sigNum = u8(d, 0x1C2);
    song.sigDen = u8(d, 0x1C3);
    song.key = u8(d, 0x1C4);
    song.playBias = static_cast<std::int8_t>(u8(d, 0x1C5));
    song.cm6 = trimBoth(textField(d, 0x1C6, 0x10));
    song.gsdA = trimBoth(textField(d, 0x1D6, 0x10));
    trackCount = countByte == 0x24 ? 36 : 18;
    for (std::size_t i = 0; i < 8; ++i)
      song.userExclusive[i] = std::string(d.substr(0x406 + i * 48 + 24, 24));
  } else {
    song.title = textField(d, 0x20, 0x80);
    for (std::size_t i = 0; i < 12; ++i) song.memo.push_back(textField(d, 0xA0 + i * 0x1E, 0x1E));
    trackCount = static_cast<int>(le16(d, 0x208));
    if (trackCount == 0) trackCount = 18;
    trackCount = std::min(trackCount, 36);
    song.timebase = static_cast<int>(le16(d, 0x20A));
    rawTempo = static_cast<int>(le16(d, 0x20C));
    song.sigNum = u8(d, 0x20E);
    song.sigDen = u8(d, 0x20F);
    song.key = u8(d, 0x210);
    song.playBias = static_cast<std::int8_t>(u8(d, 0x211));
    song.gsdA = trimBoth(textField(d, 0x298, 0x10));
    song.gsdB = trimBoth(textField(d, 0x2A8, 0x10));
    song.cm6 = trimBoth(textField(d, 0x2B8, 0x10));
    for (std::size_t i = 0; i < 8; ++i)
      song.userExclusive[i] = std::string(d.substr(0xB18 + i * 48 + 23, 25));
  }
  if (song.timebase == 0) {
    warn.push_back("timebase 0 read as 48");
    song.timebase = 48;
  }
  if (song.timebase > 0x7FFF) {
    error = "timebase out of range";
    return std::nullopt;
  }
  song.tempo = rawTempo;
  if (song.tempo == 0) {
    warn.push_back("tempo 0 read as 120");
    song.tempo = 120;
  }
  if (song.sigDen != 2 && song.sigDen != 4 && song.sigDen != 8 && song.sigDen != 16) {
    if (song.sigDen != 0 || song.sigNum != 0) warn.push_back("time signature repaired");
    song.sigDen = 4;
  }
  if (song.sigNum < 1 || song.sigNum > 2 * song.sigDen) song.sigNum = song.sigDen;
  return trackCount;
}

// The tracks after the header, each read from its own header: sizes checked and repaired,
// bytes that are no track recognised.
class TrackReader {
 public:
  TrackReader(std::string_view d, Layout layout)
      : d_(d),
        layout_(layout),
        v2_(layout == Layout::V2),
        trackHeader_(v2_ ? kV2TrackHeader : kV3TrackHeader),
        evSize_(v2_ ? 4 : 6),
        at_(v2_ ? 4 : 6) {}

  std::size_t headerSize() const { return trackHeader_; }

  // The size a track header gives, the header included.
  std::size_t declaredSize(std::size_t start) const {
    if (!v2_) return le32(d_, start);
    const std::uint32_t raw = le16(d_, start);
    return (raw & 0xFFFC) | ((raw & 3) << 16);  // STed2 keeps bits 16-17 in the low bits
  }

  // Too small a size for one event: only the first track's size is repaired.
  bool sizeTooSmall(std::size_t start) const {
    return declaredSize(start) < trackHeader_ + evSize_;
  }

  // A track header that can be trusted: room for an event, inside the file, a channel byte a
  // real track has, and an end mark inside its size (`strict`: as its last event, in step).
  bool headerValid(std::size_t start, bool strict) const {
    if (start + trackHeader_ > d_.size()) return false;
    const std::size_t size = declaredSize(start);
    if (size < trackHeader_ + evSize_ || size > d_.size() - start) return false;
    const int ch = u8(d_, start + at_);
    if (ch >= 0x20 && ch < 0x80) return false;
    if (strict)
      return (size - trackHeader_) % evSize_ == 0 && u8(d_, start + size - evSize_) == 0xFE;
    for (std::size_t p = start + trackHeader_; p + evSize_ <= start + size; p += evSize_)
      if (u8(d_, p) == 0xFE) return true;
    return false;
  }

  // Where reading goes on after bytes that are no track: at a header that validates strictly
  // within a short distance, else nowhere (the track list ends, as the reference converters
  // end it).
  std::optional<std::size_t> resync(std::size_t from) const {
    constexpr std::size_t kResyncWindow = 4096;
    for (std::size_t q = from + 1; q + trackHeader_ <= d_.size() && q <= from + kResyncWindow;
         ++q) {
      if (d_.compare(q, 4, "RCFW") == 0) return std::nullopt;
      if (headerValid(q, true)) return q;
    }
    return std::nullopt;
  }

  // The track whose header is at `pos` (the `number`th, from 1); `next` is where the next
  // one starts.
  Track read(std::size_t pos, int number, std::size_t& next, std::vector<std::string>& warn) const {
    const std::size_t size = declaredSize(pos);
    // The size is right when an end mark (FE) lies inside it: the events end at the first FE,
    // and the next track starts at the size whatever follows the FE (editors leave stale
    // events there). A size without an FE inside, or one that runs past the file, is wrong:
    // the track then ends at the first FE (or FF) found by scanning, and the next one follows.
    std::size_t eventsEnd = 0;  // just past the last event read
    next = 0;
    if (size <= d_.size() - pos) {
      for (std::size_t p = pos + trackHeader_; p + evSize_ <= pos + size; p += evSize_) {
        if (u8(d_, p) == 0xFE) {
          eventsEnd = p + evSize_;
          next = pos + size;
          break;
        }
      }
    }
    if (next == 0) {
      std::size_t p = pos + trackHeader_;
      eventsEnd = p;
      while (p + evSize_ <= d_.size()) {
        std::uint8_t c = u8(d_, p);
        p += evSize_;
        eventsEnd = p;
        if (c == 0xFE || c == 0xFF) break;
      }
      next = eventsEnd;
      warn.push_back("track " + std::to_string(number) + ": size repaired");
    }
    Track tr;
    int ch = u8(d_, pos + at_);  // the channel byte, then key shift, step shift, mode
    tr.channel = ch < 0x20 ? ch : -1;
    int ks = u8(d_, pos + at_ + 1);
    tr.rhythm = (ks & 0x80) != 0;
    tr.keyShift = (ks & 0x40) ? (ks & 0x7F) - 0x80 : (ks & 0x3F);
    tr.stepShiftRaw = u8(d_, pos + at_ + 2);
    int mode = u8(d_, pos + at_ + 3);
    tr.muted = (mode & 1) && mode != 3;
    tr.name = textField(d_, pos + at_ + 4, 36);
    for (std::size_t p = pos + trackHeader_; p + evSize_ <= eventsEnd; p += evSize_)
      tr.events.push_back(decode(layout_, d_, p));
    buildMeasures(tr);
    return tr;
  }

 private:
  std::string_view d_;
  Layout layout_;
  bool v2_;
  std::size_t trackHeader_, evSize_, at_;
};

bool parse(std::string_view d, Song& song, std::vector<std::string>& warn, std::string& error) {
  auto layout = detectLayout(d);
  if (!layout) {
    error = "not a Recomposer file (unknown signature)";
    return false;
  }
  song.layout = *layout;
  const std::optional<int> trackCount = readHeader(d, *layout, song, warn, error);
  if (!trackCount) return false;
  const bool v2 = *layout == Layout::V2;
  const TrackReader tracks(d, *layout);
  std::size_t pos = v2 ? kV2Header : kV3Header;
  std::vector<int> rawShifts;
  bool junkWarned = false;
  for (int t = 0; t < *trackCount; ++t) {
    if (pos + tracks.headerSize() > d.size()) break;  // fewer tracks than the header says: common
    if (d.substr(pos, 4) == "RCFW") break;            // a footer after the last track
    // Only the first track's size is repaired when it is wrong. A later header that does not
    // validate is bytes between tracks or after the last one: read as a track they would give
    // notes out of step with the file, held for hours.
    if (tracks.sizeTooSmall(pos) || (t > 0 && !tracks.headerValid(pos, false))) {
      const auto found = tracks.resync(pos);
      if (!junkWarned)
        warn.push_back("bytes that are no track after track " + std::to_string(t) +
                       (found ? ": skipped" : ": the track list ends there"));
      junkWarned = true;
      if (!found) break;
      pos = *found;
    }
    std::size_t next = 0;
    song.tracks.push_back(tracks.read(pos, t + 1, next, warn));
    rawShifts.push_back(song.tracks.back().stepShiftRaw);
    pos = next;
  }
  if (song.tracks.empty()) {
    error = "no track in the file";
    return false;
  }
  // Recomposer up to 2.3a wrote ST+ unsigned; such old files have no track count byte.
  if (v2 && u8(d, 0x1E6) == 0) {
    song.signedStepShift = std::all_of(rawShifts.begin(), rawShifts.end(), [](int r) {
      int s = static_cast<std::int8_t>(r);
      return s >= -99 && s <= 99;
    });
  }
  return true;
}

// ---------------------------------------------------------------------------------------
// Output

struct OutEvent {
  std::uint64_t tick = 0;
  std::string bytes;  // a channel message, or F0 + data (exclusive), or FF type + data (meta)
};

struct GlobalChange {
  std::uint64_t tick;
  int track;
  std::size_t order;
  bool tempo;           // else key signature
  std::uint32_t value;  // tempo: rate; key: code
  std::uint32_t gradation;
};

struct Budget {
  std::uint64_t commands = 0;
  std::size_t events = 0;
  std::size_t bytes = 0;
  bool commandsHit = false, eventsHit = false, tickHit = false;
};

class TrackPlayer {
 public:
  TrackPlayer(const Song& song, const Track& track, int index, const Options& opt, Budget& budget,
              std::vector<GlobalChange>& globals, std::vector<std::string>& warn)
      : song_(song),
        t_(track),
        index_(index),
        opt_(opt),
        budget_(budget),
        globals_(globals),
        warn_(warn) {}

  // Events for port A and port B.
  std::array<std::vector<OutEvent>, 2> out;

  void run() {
    channel_ = t_.muted ? -1 : t_.channel;
    std::size_t pc = 0;
    const std::size_t n = t_.events.size();
    while (pc < n) {
      if (++budget_.commands > opt_.maxCommands) {
        budget_.commandsHit = true;
        break;
      }
      if (tick_ > opt_.maxTick) {
        budget_.tickHit = true;
        break;
      }
      if (budget_.eventsHit) break;
      const Event& e = t_.events[pc];
      if (fcReturn_ && (e.cmd == 0xFD || e.cmd == 0xFC)) {  // end of a copied measure
        pc = *fcReturn_;
        fcReturn_.reset();
        continue;
      }
      if (e.cmd == 0xFE) break;
      if (e.cmd < 0x80) {
        note(e);
        tick_ += e.p0;
        ++pc;
        continue;
      }
      switch (e.cmd) {
        case 0xFD:  // measure end; outside a copied measure it only marks the bar
        case 0xF7:  // continuation: already taken by the command it continues
          ++pc;
          continue;
        case 0xF5:
          global(false, e.p0 & 0x1F, 0);
          ++pc;
          continue;
        case 0xF6:
          comment(pc);
          ++pc;
          continue;
        case 0xFC: {
          auto target = sameMeasureTarget(pc);
          if (target) {
            fcReturn_ = pc + 1;
            pc = *target;
          } else {
            ++pc;
          }
          continue;
        }
        case 0xF9:
          if (static_cast<int>(loops_.size()) < opt_.maxLoopDepth)
            loops_.push_back({pc + 1, 0, tick_, fcReturn_, false});
          else
            warnOnce(nestWarned_, "loops nested too deep");
          ++pc;
          continue;
        case 0xF8:
          pc = loopEnd(e, pc);
          continue;
        default:
          break;
      }
      if (command(e, pc)) tick_ += e.p0;
      ++pc;
    }
    flushOffs(UINT64_MAX);
  }

 private:
  struct Loop {
    std::size_t body;
    std::uint32_t passes;
    std::uint64_t startTick;
    std::optional<std::size_t> fcReturn;
    bool capped = false;
  };

  void warnOnce(bool& flag, const std::string& what) {
    if (!flag) warn_.push_back("track " + std::to_string(index_ + 1) + ": " + what);
    flag = true;
  }

  std::uint64_t outTick(std::uint64_t t) const {
    std::int64_t shifted = static_cast<std::int64_t>(t) + stepShift();
    return shifted < 0 ? 0 : static_cast<std::uint64_t>(shifted);
  }
  int stepShift() const {
    return song_.signedStepShift ? static_cast<std::int8_t>(t_.stepShiftRaw) : t_.stepShiftRaw;
  }

  // Takes one event of size bytes from the budget; false when it is spent.
  bool spend(std::size_t bytes) {
    if (budget_.events >= opt_.maxOutputEvents || bytes > opt_.maxOutputBytes - budget_.bytes) {
      budget_.eventsHit = true;
      return false;
    }
    ++budget_.events;
    budget_.bytes += bytes;
    return true;
  }

  void emit(int channel, std::uint64_t tick, std::string bytes) {
    if (!spend(bytes.size())) return;
    out[channel >= 16 ? 1 : 0].push_back({outTick(tick), std::move(bytes)});
  }

  // Tempo and key changes go to the conductor track; they cost an event like any other.
  void global(bool tempo, std::uint32_t value, std::uint32_t grad) {
    if (!spend(6)) return;
    globals_.push_back({outTick(tick_), index_, globals_.size(), tempo, value, grad});
  }

  // Note-offs due up to tick, in the order they fall due (equal ticks: the older first).
  void flushOffs(std::uint64_t upTo) {
    while (!due_.empty() && due_.begin()->first.end <= upTo) {
      const auto [when, slot] = *due_.begin();
      due_.erase(due_.begin());
      held_[slot].reset();
      const int channel = slot / 128, key = slot % 128;
      emitChannel(channel, when.end,
                  {static_cast<char>(0x90 | (channel & 15)), static_cast<char>(key), 0});
    }
  }

  void emitChannel(int channel, std::uint64_t tick, std::string bytes) {
    emit(channel, tick, std::move(bytes));
  }

  // A channel message on the current channel; data bytes must be 7-bit.
  void channelMessage(std::uint8_t status, std::initializer_list<std::uint32_t> data) {
    if (channel_ < 0) return;
    std::string b(1, static_cast<char>(status | (channel_ & 15)));
    for (auto v : data) {
      if (v > 0x7F) return;
      b += static_cast<char>(v);
    }
    flushOffs(tick_);
    emit(channel_, tick_, std::move(b));
  }

  void exclusive(const std::string& msg) {
    if (channel_ < 0 || msg.empty()) return;
    flushOffs(tick_);
    emit(channel_, tick_, msg);
  }

  void note(const Event& e) {
    std::uint32_t gate = e.p1, vel = e.p2;
    if (gate == 0 || vel == 0 || channel_ < 0) return;  // a rest
    int key = e.cmd;
    if (!t_.rhythm) key += t_.keyShift + song_.playBias;
    if (key < 0 || key > 127) return;  // transposed out of range: dropped, never wrapped
    flushOffs(tick_);
    const int slot = channel_ * 128 + key;
    if (auto& held = held_[slot]) {  // a tie: the held note sounds on, keeping its turn
      if (held->end == tick_ + gate) return;
      auto node = due_.extract(*held);
      held->end = tick_ + gate;
      node.key() = *held;
      due_.insert(std::move(node));
      return;
    }
    emit(channel_, tick_,
         {static_cast<char>(0x90 | (channel_ & 15)), static_cast<char>(key),
          static_cast<char>(std::min<std::uint32_t>(vel, 127))});
    const Due when{tick_ + gate, notesStruck_++};
    held_[slot] = when;
    due_.emplace(when, slot);
  }

  // Data bytes of the F7 continuations after event pc; an FD between them does not end the
  // message (some files put one there). Every continuation read counts as a command: a copied
  // measure may send a long message without passing over its continuations itself.
  std::vector<std::uint8_t> continuation(std::size_t pc) {
    std::vector<std::uint8_t> data;
    const std::size_t n = t_.events.size();
    std::size_t i = pc + 1;
    while (i < n) {
      if (t_.events[i].cmd == 0xFD && i + 1 < n && t_.events[i + 1].cmd == 0xF7) ++i;
      if (t_.events[i].cmd != 0xF7) break;
      if (++budget_.commands > opt_.maxCommands) {
        budget_.commandsHit = true;
        break;
      }
      appendText(data, t_.events[i]);
      ++i;
    }
    return data;
  }

  void appendText(std::vector<std::uint8_t>& data, const Event& e) const {
    if (song_.layout == Layout::V2) {
      data.push_back(e.raw[1]);
      data.push_back(e.raw[2]);
    } else {
      data.insert(data.end(), e.raw.begin(), e.raw.end());
    }
  }

  void comment(std::size_t pc) {
    std::vector<std::uint8_t> data;
    appendText(data, t_.events[pc]);
    auto more = continuation(pc);
    data.insert(data.end(), more.begin(), more.end());
    std::string text(data.begin(), data.end());
    if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.empty() || channel_ < 0) return;
    emit(channel_, tick_, std::string("\xFF\x01", 2) + text);
  }

  // Expands the exclusive macros: 80 = A, 81 = B, 82 = channel, 83 = checksum start,
  // 84 = Roland checksum, F7 = end. Empty messages send nothing.
  std::string expandExclusive(const std::uint8_t* data, std::size_t size, std::uint32_t a,
                              std::uint32_t b) const {
    std::string msg(1, '\xF0');
    unsigned sum = 0;
    auto put = [&](unsigned v) {
      v &= 0x7F;
      msg += static_cast<char>(v);
      sum += v;
    };
    for (std::size_t i = 0; i < size; ++i) {
      std::uint8_t x = data[i];
      if (x < 0x80) {
        put(x);
        continue;
      }
      if (x == 0xF7) break;
      switch (x) {
        case 0x80:
          put(a);
          break;
        case 0x81:
          put(b);
          break;
        case 0x82:
          put(static_cast<unsigned>(std::max(channel_, 0) & 15));
          break;
        case 0x83:
          sum = 0;
          break;
        case 0x84:
          put((0x80 - (sum & 0x7F)) & 0x7F);
          break;
        default:
          break;  // not a macro: skipped
      }
    }
    if (msg.size() == 1) return {};
    msg += '\xF7';
    return msg;
  }

  std::optional<std::size_t> sameMeasureTarget(std::size_t pc) const {
    std::size_t at = pc;
    for (int hop = 0; hop < kMaxSameMeasureHops; ++hop) {
      auto next = resolveFc(at);
      if (!next || *next == at) return std::nullopt;
      if (t_.events[*next].cmd != 0xFC) return next;
      at = *next;  // a chain: follow it
    }
    return std::nullopt;
  }

  std::optional<std::size_t> resolveFc(std::size_t pc) const {
    const Event& e = t_.events[pc];
    const std::size_t n = t_.events.size();
    std::uint32_t measure;
    std::optional<std::size_t> byOffset;
    if (song_.layout == Layout::V2) {
      measure = e.p0 | ((e.p1 & 3) << 8);
      std::uint32_t offset = (e.p1 & 0xFC) | (e.p2 << 8);
      if (offset >= kV2TrackHeader && (offset - kV2TrackHeader) % 4 == 0)
        byOffset = (offset - kV2TrackHeader) / 4;
    } else {
      measure = e.p0;
      if (e.p1 >= 0x30) byOffset = e.p1 - 0x30;
    }
    if (byOffset && *byOffset < n && *byOffset != pc) return byOffset;
    if (measure < t_.measureStarts.size() && t_.measureStarts[measure] != pc)
      return t_.measureStarts[measure];
    return std::nullopt;
  }

  std::size_t loopEnd(const Event& e, std::size_t pc) {
    if (loops_.empty()) return pc + 1;  // an F8 without its F9
    Loop& l = loops_.back();
    ++l.passes;
    std::uint32_t total = e.p0;
    if (total == 0) total = static_cast<std::uint32_t>(std::max(1, opt_.endlessLoopPasses));
    // A loop bomb: a body that would expand to 4000 beats or more plays twice at most.
    if (l.passes == 1 && total > 2 && (tick_ - l.startTick) * total >= 4000ull * song_.timebase) {
      l.capped = true;
      warnOnce(bombWarned_, "loop too long: played twice");
    }
    if (l.capped) total = std::min<std::uint32_t>(total, 2);
    if (l.passes < total) {
      fcReturn_ = l.fcReturn;
      return l.body;
    }
    loops_.pop_back();
    return pc + 1;
  }

  // Every other command; false when its step does not count.
  bool command(const Event& e, std::size_t pc) {
    const std::uint32_t a = e.p1, b = e.p2;
    switch (e.cmd) {
      case 0xEA:
        channelMessage(0xD0, {a});
        return true;
      case 0xEB:
        channelMessage(0xB0, {a, b});
        return true;
      case 0xEC:
        channelMessage(0xC0, {a});
        return true;
      case 0xED:
        channelMessage(0xA0, {a, b});
        return true;
      case 0xEE:
        channelMessage(0xE0, {a, b});
        return true;
      case 0xE2:
      case 0xE1:
        if (a <= 0x7F && b <= 0x7F) {
          channelMessage(0xB0, {e.cmd == 0xE2 ? 0x00u : 0x20u, b});
          channelMessage(0xC0, {a});
        }
        return true;
      case 0xE6:
        if (t_.muted) return true;
        if (a == 0) {
          channel_ = -1;
        } else if (a <= 32) {
          channel_ = static_cast<int>(a) - 1;
        }
        return true;
      case 0xE7:
        if (a == 0) return true;  // rate 0 is invalid
        global(true, a, b);
        return true;
      case 0xE5:  // editor key scan: not musical
      case 0x99:  // external command: not musical
        return true;
      case 0x98: {
        auto data = continuation(pc);
        exclusive(expandExclusive(data.data(), data.size(), a, b));
        return true;
      }
      case 0xDF:
        rolandDev_ = a & 0x7F;
        rolandModel_ = b & 0x7F;
        return true;
      case 0xDD:
        rolandAddr_ = (a & 0x7F) << 8 | (b & 0x7F);
        return true;
      case 0xDE: {
        std::string m = rolandDataSet(static_cast<std::uint8_t>(rolandDev_),
                                      static_cast<std::uint8_t>(rolandModel_),
                                      std::uint32_t(rolandAddr_) << 8 | (a & 0x7F),
                                      std::string(1, static_cast<char>(b & 0x7F)));
        exclusive(m);
        return true;
      }
      case 0xD0:
        yamahaAddr_ = (a & 0x7F) << 8 | (b & 0x7F);
        return true;
      case 0xD1:
        yamahaDev_ = a & 0x7F;
        yamahaModel_ = b & 0x7F;
        return true;
      case 0xD2: {
        // Rare and documented differently by different sources: device/model from D1, then
        // address and value with a checksum.
        std::string m = "\xF0\x43";
        unsigned sum = 0;
        m += static_cast<char>(yamahaDev_);
        m += static_cast<char>(yamahaModel_);
        for (unsigned v :
             {unsigned(yamahaAddr_ >> 8), unsigned(yamahaAddr_ & 0x7F), a & 0x7F, b & 0x7F}) {
          m += static_cast<char>(v);
          sum += v;
        }
        m += static_cast<char>((0x80 - (sum & 0x7F)) & 0x7F);
        m += '\xF7';
        exclusive(m);
        return true;
      }
      case 0xD3: {
        std::string m = "\xF0\x43";
        for (unsigned v : {unsigned(yamahaDev_), unsigned(yamahaModel_), unsigned(yamahaAddr_ >> 8),
                           unsigned(yamahaAddr_ & 0x7F), a & 0x7F, b & 0x7F})
          m += static_cast<char>(v);
        m += '\xF7';
        exclusive(m);
        return true;
      }
      case 0xDC: {
        std::string m = "\xF0\x41\x32";
        m += static_cast<char>(std::max(channel_, 0) & 15);
        m += static_cast<char>(a & 0x7F);
        m += static_cast<char>(b & 0x7F);
        m += '\xF7';
        exclusive(m);
        return true;
      }
      default:
        break;
    }
    if (e.cmd >= 0x90 && e.cmd <= 0x97) {
      const std::string& def = song_.userExclusive[e.cmd - 0x90];
      exclusive(
          expandExclusive(reinterpret_cast<const std::uint8_t*>(def.data()), def.size(), a, b));
      return true;
    }
    if (e.cmd >= 0xC0 && e.cmd <= 0xCF && e.cmd != 0xC4) {
      exclusive(yamahaShort(e.cmd, a, b));
      return true;
    }
    warnOnce(unknownWarned_, "unknown command skipped");
    return false;  // unknown: no output, no step
  }

  // Old Yamaha (DX/TX/FB-01) parameter messages: F0 43 group body... a d F7.
  std::string yamahaShort(std::uint8_t cmd, std::uint32_t a, std::uint32_t d) const {
    const unsigned n = static_cast<unsigned>(std::max(channel_, 0) & 15);
    unsigned group = 0x10 | n;
    std::vector<unsigned> body;
    switch (cmd) {
      case 0xC0:
        body = {0x08};
        break;
      case 0xC1:
        body = {0x00};
        break;
      case 0xC2:
        body = {0x04};
        break;
      case 0xC3:
        body = {0x11};
        break;
      case 0xC5:
        body = {0x15};
        break;
      case 0xC6:
        group = 0x75;
        body = {n, 0x10};
        break;
      case 0xC7:
        body = {0x12};
        break;
      case 0xC8:
        body = {0x13};
        break;
      case 0xC9:
        body = {0x10};
        break;
      case 0xCA:
        body = {0x10, 0x7B};
        break;
      case 0xCB:
        body = {0x10, 0x7C};
        break;
      case 0xCC:
        body = {0x1B};
        break;
      case 0xCD:
        body = {0x18};
        break;
      case 0xCE:
        body = {0x19};
        break;
      case 0xCF:
        body = {0x1A};
        break;
      default:
        return {};
    }
    // DX voice parameters run past 127: their bit 7 goes into the parameter group.
    if (cmd <= 0xC2) body[0] |= (a >> 7) & 1;
    std::string m = "\xF0\x43";
    m += static_cast<char>(group);
    for (unsigned v : body) m += static_cast<char>(v & 0x7F);
    m += static_cast<char>(a & 0x7F);
    m += static_cast<char>(d & 0x7F);
    m += '\xF7';
    return m;
  }

  const Song& song_;
  const Track& t_;
  int index_;
  const Options& opt_;
  Budget& budget_;
  std::vector<GlobalChange>& globals_;
  std::vector<std::string>& warn_;

  // A sounding note: when its note-off falls due, and its turn among notes due at the same tick.
  struct Due {
    std::uint64_t end;
    std::uint64_t order;
    bool operator<(const Due& o) const { return end != o.end ? end < o.end : order < o.order; }
  };

  std::uint64_t tick_ = 0;
  int channel_ = -1;
  // Sounding notes by channel (0..31, port B from 16) * 128 + key, and the same in the order
  // their note-offs fall due.
  std::vector<std::optional<Due>> held_ = std::vector<std::optional<Due>>(32 * 128);
  std::map<Due, int> due_;
  std::uint64_t notesStruck_ = 0;
  std::vector<Loop> loops_;
  std::optional<std::size_t> fcReturn_;
  unsigned rolandDev_ = 0x10, rolandModel_ = 0x16, rolandAddr_ = 0;
  unsigned yamahaDev_ = 0x10, yamahaModel_ = 0x4C, yamahaAddr_ = 0;
  bool nestWarned_ = false, unknownWarned_ = false, bombWarned_ = false;
};

// ---------------------------------------------------------------------------------------
// SMF writing

void putVlq(std::string& out, std::uint64_t v) {
  v = std::min<std::uint64_t>(v, 0x0FFFFFFF);
  char buf[4];
  int n = 0;
  buf[n++] = static_cast<char>(v & 0x7F);
  while (v >>= 7) buf[n++] = static_cast<char>((v & 0x7F) | 0x80);
  while (n) out += buf[--n];
}

void putBe(std::string& out, std::uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string meta(std::uint8_t type, std::string_view data) {
  std::string b = "\xFF";
  b += static_cast<char>(type);
  b += data;
  return b;
}

// Events in time order (stable: at equal ticks they keep the order they were made in).
std::string trackChunk(std::vector<OutEvent> events) {
  std::stable_sort(events.begin(), events.end(),
                   [](const OutEvent& a, const OutEvent& b) { return a.tick < b.tick; });
  std::string body;
  std::uint64_t last = 0;
  for (const OutEvent& e : events) {
    putVlq(body, e.tick - last);
    last = e.tick;
    auto s = static_cast<std::uint8_t>(e.bytes[0]);
    if (s == 0xFF) {
      body += e.bytes.substr(0, 2);
      putVlq(body, e.bytes.size() - 2);
      body += e.bytes.substr(2);
    } else if (s == 0xF0) {
      body += '\xF0';
      putVlq(body, e.bytes.size() - 1);
      body += e.bytes.substr(1);
    } else {
      body += e.bytes;
    }
  }
  body += std::string("\x00\xFF\x2F\x00", 4);
  std::string chunk = "MTrk";
  putBe(chunk, static_cast<std::uint32_t>(body.size()), 4);
  return chunk + body;
}

std::string tempoBytes(double bpm) {
  double us = 60'000'000.0 / bpm;
  auto v = static_cast<std::uint32_t>(std::clamp(std::floor(us), 1.0, 16777215.0));
  std::string d;
  putBe(d, v, 3);
  return meta(0x51, d);
}

std::string keyBytes(int code) {
  int count = code & 7;
  int sf = (code & 8) ? -count : count;
  std::string d;
  d += static_cast<char>(static_cast<std::int8_t>(sf));
  d += static_cast<char>((code & 0x10) ? 1 : 0);
  return meta(0x59, d);
}

// The tempo and key changes of every track, merged into the conductor. A gradual change
// glides in steps; a later change cancels a glide still running. The steps of glides stop
// when the conductor holds maxEvents events (false is returned then).
bool conductorChanges(const Song& song, std::vector<GlobalChange> changes, std::uint64_t offset,
                      std::size_t maxEvents, std::vector<OutEvent>& out) {
  std::stable_sort(changes.begin(), changes.end(),
                   [](const GlobalChange& a, const GlobalChange& b) {
                     return a.tick != b.tick     ? a.tick < b.tick
                            : a.track != b.track ? a.track < b.track
                                                 : a.order < b.order;
                   });
  // The tick of the next tempo change after each change.
  std::vector<std::uint64_t> nextTempoTick(changes.size(), UINT64_MAX);
  for (std::size_t i = changes.size(); i-- > 1;)
    nextTempoTick[i - 1] = changes[i].tempo ? changes[i].tick : nextTempoTick[i];
  bool whole = true;
  double current = song.tempo;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    const GlobalChange& c = changes[i];
    if (!c.tempo) {
      out.push_back({c.tick + offset, keyBytes(static_cast<int>(c.value))});
      continue;
    }
    double target = song.tempo * static_cast<double>(c.value) / 64.0;
    const std::uint64_t nextTempo = nextTempoTick[i];
    std::uint32_t grad = c.gradation & 0xFF;
    if (grad == 0) {
      out.push_back({c.tick + offset, tempoBytes(target)});
      current = target;
      continue;
    }
    const std::uint64_t length =
        std::max<std::uint64_t>(1, std::uint64_t(kGlide[grad]) * song.timebase / 48);
    const std::uint64_t stride = std::max<std::uint64_t>(1, 2ull * song.timebase / 48);
    const double from = current;
    for (std::uint64_t k = stride;; k += stride) {
      std::uint64_t at = c.tick + std::min(k, length);
      if (at >= nextTempo) break;
      if (out.size() >= maxEvents) {
        whole = false;
        break;
      }
      double bpm = k >= length ? target : from + (target - from) * double(k) / double(length);
      out.push_back({at + offset, tempoBytes(bpm)});
      current = bpm;
      if (k >= length) break;
    }
  }
  return whole;
}

}  // namespace

std::optional<Layout> detectLayout(std::string_view data) {
  if (data.substr(0, kSigV2.size()) == kSigV2) return Layout::V2;
  if (data.substr(0, kSigV3.size()) == kSigV3) return Layout::V3;
  return std::nullopt;
}

namespace {

// The control files named by the song (CM6, GSD on port A and B), as tracks of their own
// played before the song; `offset` becomes the whole measure the song then starts on.
std::vector<std::vector<OutEvent>> setupTracks(const Song& song, const Options& opt,
                                               std::vector<std::string>& warnings,
                                               std::uint64_t& offset) {
  offset = 0;
  std::vector<std::pair<int, std::vector<SetupMessage>>> setups;  // port, messages
  if (opt.songDir.empty()) return {};
  auto load = [&](const std::string& name, bool gs, int port) {
    if (name.empty()) return;
    auto path = findBeside(opt.songDir, name);
    // A control file is a few KiB (CM6 0x5849 bytes, GSD 0xA71).
    auto bytes = path ? readBoundedFile(*path, 1u << 20) : std::nullopt;
    auto msgs = bytes ? (gs ? gsdSetup(*bytes) : cm6Setup(*bytes)) : std::nullopt;
    if (!msgs) {
      warnings.push_back("control file " + text::fromCp932(name) +
                         " missing or unreadable: played without it");
      return;
    }
    setups.push_back({port, std::move(*msgs)});
  };
  load(song.cm6, false, 0);
  load(song.gsdA, true, 0);
  load(song.gsdB, true, 1);
  if (setups.empty()) return {};
  const double ticksPerMs = song.timebase * static_cast<double>(song.tempo) / 60000.0;
  std::vector<std::vector<OutEvent>> tracks;
  std::uint64_t longest = 0;
  for (auto& [port, msgs] : setups) {
    std::vector<OutEvent> ev;
    if (port == 1) ev.push_back({0, meta(0x21, std::string(1, '\x01'))});
    std::uint64_t at = 0;
    for (const SetupMessage& m : msgs) {
      ev.push_back({at, m.bytes});
      // Transmission time at 31250 baud plus the module's pause.
      double ms = m.bytes.size() * 0.32 + m.pauseMs;
      at += std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(ms * ticksPerMs)));
      at = std::min(at, kMaxSetupTicks);  // absurd tempo/timebase: keep deltas in range
    }
    longest = std::max(longest, at);
    tracks.push_back(std::move(ev));
  }
  const std::uint64_t measure =
      std::max<std::uint64_t>(1, std::uint64_t(song.timebase) * 4 * song.sigNum / song.sigDen);
  offset = (longest + measure - 1) / measure * measure;
  return tracks;
}

// Notes still sounding at the end ring out their gates, but none is held long past the song's
// last event: a damaged gate would keep a note (and the song) going for hours. True when a
// note was cut.
bool cutHeldNotes(const Song& song, std::vector<std::array<std::vector<OutEvent>, 2>>& tracks) {
  auto isNoteOff = [](const OutEvent& e) {
    return e.bytes.size() == 3 && (static_cast<std::uint8_t>(e.bytes[0]) & 0xF0) == 0x90 &&
           e.bytes[2] == 0;
  };
  std::uint64_t last = 0;
  for (const auto& ports : tracks)
    for (const auto& events : ports)
      for (const OutEvent& e : events)
        if (!isNoteOff(e)) last = std::max(last, e.tick);
  const std::uint64_t measure =
      std::uint64_t(song.timebase) * 4 * std::uint64_t(song.sigNum) / std::uint64_t(song.sigDen);
  const std::uint64_t limit = last + std::max<std::uint64_t>(2 * measure, 256);
  bool cut = false;
  for (auto& ports : tracks)
    for (auto& events : ports)
      for (OutEvent& e : events)
        if (e.tick > limit && isNoteOff(e)) {
          e.tick = limit;
          cut = true;
        }
  return cut;
}

// The conductor track: the title first (a title reader finds it at once), the memo, tempo,
// time signature, key, then the song's tempo changes.
std::vector<OutEvent> conductorTrack(const Song& song, const std::vector<GlobalChange>& globals,
                                     std::uint64_t offset, const Options& opt,
                                     std::vector<std::string>& warnings) {
  std::vector<OutEvent> conductor;
  if (!song.title.empty()) conductor.push_back({0, meta(0x03, song.title)});
  for (const std::string& line : song.memo)
    if (!line.empty()) conductor.push_back({0, meta(0x01, line)});
  conductor.push_back({0, tempoBytes(song.tempo)});
  std::string ts;
  int dd = song.sigDen == 2 ? 1 : song.sigDen == 4 ? 2 : song.sigDen == 8 ? 3 : 4;
  ts += static_cast<char>(song.sigNum);
  ts += static_cast<char>(dd);
  ts += '\x18';
  ts += '\x08';
  conductor.push_back({0, meta(0x58, ts)});
  conductor.push_back({0, keyBytes(song.key & 0x1F)});
  if (!conductorChanges(song, globals, offset, opt.maxOutputEvents, conductor))
    warnings.push_back("tempo glides cut short");
  return conductor;
}

}  // namespace

std::optional<Result> convert(std::string_view data, const Options& opt, std::string* error) {
  Result result;
  Song song;
  std::string why;
  if (!parse(data, song, result.warnings, why)) {
    if (error) *error = why;
    return std::nullopt;
  }
  // Control-file set-up, played before the song; the song starts on the next whole measure.
  std::uint64_t offset = 0;
  std::vector<std::vector<OutEvent>> setups = setupTracks(song, opt, result.warnings, offset);

  Budget budget;
  std::vector<GlobalChange> globals;
  std::vector<std::array<std::vector<OutEvent>, 2>> trackEvents;
  bool portB = false;
  for (std::size_t i = 0; i < song.tracks.size(); ++i) {
    TrackPlayer player(song, song.tracks[i], static_cast<int>(i), opt, budget, globals,
                       result.warnings);
    player.run();
    for (auto& ev : player.out[0]) ev.tick += offset;
    for (auto& ev : player.out[1]) ev.tick += offset;
    portB = portB || !player.out[1].empty();
    trackEvents.push_back(std::move(player.out));
  }
  if (cutHeldNotes(song, trackEvents))
    result.warnings.push_back("notes held past the end of the song cut there");
  if (budget.commandsHit) result.warnings.push_back("command limit reached: song cut short");
  if (budget.eventsHit) result.warnings.push_back("event limit reached: song cut short");
  if (budget.tickHit) result.warnings.push_back("length limit reached: song cut short");

  std::vector<std::string> chunks;
  chunks.push_back(trackChunk(conductorTrack(song, globals, offset, opt, result.warnings)));
  for (auto& st : setups) chunks.push_back(trackChunk(std::move(st)));
  for (std::size_t i = 0; i < trackEvents.size(); ++i) {
    for (int port = 0; port < 2; ++port) {
      auto& ev = trackEvents[i][port];
      if (ev.empty()) continue;
      std::vector<OutEvent> head;
      if (!song.tracks[i].name.empty()) head.push_back({0, meta(0x03, song.tracks[i].name)});
      if (portB) head.push_back({0, meta(0x21, std::string(1, static_cast<char>(port)))});
      head.insert(head.end(), std::make_move_iterator(ev.begin()),
                  std::make_move_iterator(ev.end()));
      chunks.push_back(trackChunk(std::move(head)));
    }
  }
  std::string& smf = result.smf;
  smf = "MThd";
  putBe(smf, 6, 4);
  putBe(smf, 1, 2);
  putBe(smf, static_cast<std::uint32_t>(std::min<std::size_t>(chunks.size(), 0xFFFF)), 2);
  putBe(smf, static_cast<std::uint32_t>(song.timebase), 2);
  for (std::size_t i = 0; i < chunks.size() && i < 0xFFFF; ++i) smf += chunks[i];
  return result;
}

}  // namespace tovela::recomposer
