// SPDX-License-Identifier: MIT
// Meaning of each Recomposer command, checked on hand-made files read back by our own MIDI reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <tuple>

#include "RcpBuilder.h"
#include "platform/midi/MidiFile.h"

namespace tovela::testing {
namespace {

using midi::MidiFile;
using recomposer::Options;

struct Note {
  std::uint64_t on, off;
  int channel, key, velocity, track;
  bool operator==(const Note&) const = default;
};

MidiFile convertOk(const std::string& rcp, const Options& opt = {},
                   std::vector<std::string>* warnings = nullptr) {
  std::string error;
  auto result = recomposer::convert(rcp, opt, &error);
  EXPECT_TRUE(result) << error;
  if (!result) return {};
  if (warnings) *warnings = result->warnings;
  std::string perr;
  auto file = MidiFile::parse(reinterpret_cast<const std::uint8_t*>(result->smf.data()),
                              result->smf.size(), &perr);
  EXPECT_TRUE(file) << perr;
  return file ? *file : MidiFile{};
}

// Note-on/off pairs per track, in order of start (then key).
std::vector<Note> notesOf(const MidiFile& f) {
  std::vector<Note> out;
  std::map<std::tuple<int, int, int>, std::size_t> open;
  for (const auto& e : f.merged()) {
    int kind = e.status & 0xF0;
    if (kind != 0x80 && kind != 0x90) continue;
    auto id = std::make_tuple(e.track, e.status & 15, int(e.data[0]));
    if (kind == 0x90 && e.data[1] > 0) {
      EXPECT_FALSE(open.count(id)) << "note-on over a sounding note at tick " << e.tick;
      open[id] = out.size();
      out.push_back({e.tick, 0, e.status & 15, e.data[0], e.data[1], e.track});
    } else if (auto it = open.find(id); it != open.end()) {
      out[it->second].off = e.tick;
      open.erase(it);
    }
  }
  EXPECT_TRUE(open.empty()) << "hanging notes";
  std::stable_sort(out.begin(), out.end(), [](const Note& a, const Note& b) {
    return std::tie(a.on, a.key) < std::tie(b.on, b.key);
  });
  return out;
}

std::vector<std::vector<std::uint8_t>> exclusives(const MidiFile& f) {
  std::vector<std::vector<std::uint8_t>> out;
  for (const auto& e : f.merged())
    if (e.status == 0xF0) out.push_back(e.data);
  return out;
}

std::vector<midi::Event> channelEvents(const MidiFile& f) {
  std::vector<midi::Event> out;
  for (const auto& e : f.merged())
    if (e.status >= 0x80 && e.status < 0xF0 && (e.status & 0xF0) != 0x80 &&
        (e.status & 0xF0) != 0x90)
      out.push_back(e);
  return out;
}

std::vector<std::uint32_t> tempos(const MidiFile& f, std::vector<std::uint64_t>* ticks = nullptr) {
  std::vector<std::uint32_t> out;
  for (const auto& e : f.merged())
    if (e.status == 0xFF && e.metaType == 0x51) {
      out.push_back(e.data[0] << 16 | e.data[1] << 8 | e.data[2]);
      if (ticks) ticks->push_back(e.tick);
    }
  return out;
}

class BothLayouts : public ::testing::TestWithParam<Layout> {};
INSTANTIATE_TEST_SUITE_P(Layouts, BothLayouts, ::testing::Values(Layout::V2, Layout::V3),
                         [](const ::testing::TestParamInfo<Layout>& p) {
                           return p.param == Layout::V2 ? "v2" : "v3";
                         });

TEST_P(BothLayouts, StepAndGateTimeNotesRestsChordsAndTies) {
  RcpBuilder b(GetParam());
  auto& t = b.track(2);
  t.events = {b.note(60, 0, 10),  b.note(64, 24, 30),     // chord: step only on the last note
              b.ev(0, 24, 0, 0),                          // rest
              b.note(62, 12, 0),  b.note(62, 12, 50, 0),  // gate 0 and velocity 0: no note
              b.note(67, 10, 12),                         // overlaps into the next one...
              b.note(67, 10, 20),  // ...same key still held: a tie, no new note-on
              b.note(69, 10, 10), b.note(69, 0, 5)};  // gate == step: off, then on again
  auto n = notesOf(convertOk(b.build()));
  std::vector<Note> want = {{0, 10, 2, 60, 100, 1},
                            {0, 30, 2, 64, 100, 1},
                            {72, 102, 2, 67, 100, 1},
                            {92, 102, 2, 69, 100, 1},
                            {102, 107, 2, 69, 100, 1}};
  EXPECT_EQ(n, want);
}

TEST_P(BothLayouts, NotesStillSoundingAtTheEndRingOutAndSetTheLength) {
  RcpBuilder b(GetParam());
  b.tempo = 120;
  b.timebase = 48;
  b.track().events = {b.note(60, 0, 96), b.note(64, 0, 192)};  // final chord, step 0
  auto f = convertOk(b.build());
  auto n = notesOf(f);
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[1].off, 192u);
  EXPECT_NEAR(midi::TempoMap(f).lengthMs(), 2000.0, 1.0);  // 4 beats at 120 BPM
}

TEST_P(BothLayouts, TrackSettingsTransposeShiftMuteAndRoute) {
  RcpBuilder b(GetParam());
  b.playBias = 2;
  auto& up = b.track(0);
  up.keyShift = 0x0C;  // +1 octave, plus the play bias
  up.events = {b.note(60, 10, 5)};
  auto& down = b.track(1);
  down.keyShift = 0x74;  // -1 octave
  down.stepShift = 5;
  down.events = {b.note(60, 10, 5), b.note(126, 10, 5)};  // 126 - 12 + 2 fits; tested below
  auto& rhythm = b.track(9);
  rhythm.keyShift = 0x80;   // rhythm: neither key shift nor play bias
  rhythm.stepShift = 0xFE;  // -2 ticks: an event before 0 goes to 0
  rhythm.events = {b.note(36, 10, 5), b.note(38, 10, 5)};
  b.track(3).mode = 1;  // mute
  b.tracks.back().events = {b.note(70, 10, 5)};
  b.track(4).mode = 3;  // "Rec" plays
  b.tracks.back().events = {b.note(71, 10, 5)};
  b.track(0xFF).events = {b.note(72, 10, 5)};  // no channel: no output
  auto& high = b.track(5);
  high.keyShift = 0x3F;  // +63: 100 + 63 + 2 leaves the key range and is dropped
  high.events = {b.note(100, 10, 5), b.note(50, 10, 5)};
  auto n = notesOf(convertOk(b.build()));
  std::vector<std::tuple<std::uint64_t, int, int>> got;
  for (const Note& x : n) got.emplace_back(x.on, x.channel, x.key);
  std::sort(got.begin(), got.end());
  std::vector<std::tuple<std::uint64_t, int, int>> want = {
      {0, 0, 74},   {0, 9, 36},  {0, 4, 73} /* play bias */, {5, 1, 50}, {8, 9, 38},
      {10, 5, 115}, {15, 1, 116}};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(got, want);
}

TEST_P(BothLayouts, ChannelMessagesMapToMidi) {
  RcpBuilder b(GetParam());
  b.track(3).events = {b.ev(0xEA, 1, 0x40),   b.ev(0xEB, 1, 7, 100),     b.ev(0xEC, 1, 5),
                       b.ev(0xED, 1, 60, 20), b.ev(0xEE, 1, 0x00, 0x50), b.ev(0xE2, 1, 8, 2),
                       b.ev(0xE1, 1, 9, 3),   b.ev(0xEB, 1, 0x90, 1) /* not 7-bit: dropped */};
  auto ev = channelEvents(convertOk(b.build()));
  std::vector<std::tuple<std::uint64_t, int, std::vector<std::uint8_t>>> got;
  for (const auto& e : ev) got.emplace_back(e.tick, e.status, e.data);
  decltype(got) want = {{0, 0xD3, {0x40}},   {1, 0xB3, {7, 100}},  {2, 0xC3, {5}},
                        {3, 0xA3, {60, 20}}, {4, 0xE3, {0, 0x50}}, {5, 0xB3, {0, 2}},
                        {5, 0xC3, {8}},      {6, 0xB3, {0x20, 3}}, {6, 0xC3, {9}}};
  EXPECT_EQ(got, want);
}

TEST_P(BothLayouts, ChannelChangeKeepsNoteOffOnTheNotesOwnChannelAndPort) {
  RcpBuilder b(GetParam());
  b.track(0).events = {b.note(60, 5, 20), b.ev(0xE6, 5, 18) /* port B ch 2 */, b.note(62, 5, 5),
                       b.ev(0xE6, 5, 0) /* off */, b.note(64, 5, 5)};
  auto f = convertOk(b.build());
  auto n = notesOf(f);
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0], (Note{0, 20, 0, 60, 100, n[0].track}));
  EXPECT_EQ(n[1], (Note{10, 15, 1, 62, 100, n[1].track}));
  EXPECT_NE(n[0].track, n[1].track);
  // Each port has its own track, named by a port meta event.
  std::map<int, int> portOfTrack;
  for (const auto& e : f.merged())
    if (e.status == 0xFF && e.metaType == 0x21) portOfTrack[e.track] = e.data[0];
  EXPECT_EQ(portOfTrack[n[0].track], 0);
  EXPECT_EQ(portOfTrack[n[1].track], 1);
}

TEST_P(BothLayouts, LoopsPlayTheirCountNestAndEndlessLoopsPlayTwice) {
  struct Case {
    const char* name;
    std::vector<int> plan;  // >0 note key, -1 loop start, -(100+N) loop end with count N
    int expectedNotes;
  };
  const std::vector<Case> cases = {
      {"count 3", {-1, 60, -103}, 3},
      {"count 1", {-1, 60, -101}, 1},
      {"nested 2 x 3", {-1, 60, -1, 62, -103, -102}, 2 * (1 + 3)},
      {"endless", {-1, 60, 62, -100}, 4},
      {"end without start", {60, -103, 62}, 2},
      {"start without end", {-1, 60, 62}, 2},
  };
  for (const Case& c : cases) {
    RcpBuilder b(GetParam());
    auto& t = b.track();
    for (int p : c.plan) {
      if (p > 0)
        t.events.push_back(b.note(p, 10, 5));
      else if (p == -1)
        t.events.push_back(b.ev(0xF9));
      else
        t.events.push_back(b.ev(0xF8, unsigned(-p - 100)));
    }
    auto n = notesOf(convertOk(b.build()));
    EXPECT_EQ(int(n.size()), c.expectedNotes) << c.name;
    for (std::size_t i = 0; i < n.size(); ++i) EXPECT_EQ(n[i].on, 10 * i) << c.name;
  }
}

TEST_P(BothLayouts, GateCrossingALoopSeamTiesIntoTheNextPass) {
  RcpBuilder b(GetParam());
  b.track().events = {b.ev(0xF9), b.note(60, 10, 15), b.ev(0xF8, 2)};
  auto n = notesOf(convertOk(b.build()));
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0].off, 25u);
}

TEST_P(BothLayouts, SameMeasureCopiesAnEarlierMeasure) {
  RcpBuilder b(GetParam());
  const bool v2 = GetParam() == Layout::V2;
  // Measure 0: 60 62 | measure 1: 64 | FC -> measure 0 | 65.
  auto fc = [&](unsigned measure, unsigned index) {
    if (v2) {
      unsigned offset = 0x2C + index * 4;
      return b.ev(0xFC, measure & 0xFF, (offset & 0xFC) | (measure >> 8), offset >> 8);
    }
    return b.ev(0xFC, measure, 0x30 + index);
  };
  b.track().events = {b.note(60, 10, 5), b.note(62, 10, 5), b.ev(0xFD),       b.note(64, 10, 5),
                      b.ev(0xFD),        fc(0, 0),          b.note(65, 10, 5)};
  auto keys = [](const std::vector<Note>& n) {
    std::vector<int> k;
    for (const Note& x : n) k.push_back(x.key);
    return k;
  };
  EXPECT_EQ(keys(notesOf(convertOk(b.build()))), (std::vector<int>{60, 62, 64, 60, 62, 65}));

  // A reference whose offset is no event boundary falls back to the measure number; a chain of
  // references is followed; one pointing at itself is skipped.
  RcpBuilder c(GetParam());
  auto byMeasure = v2 ? c.ev(0xFC, 1, 0x2E & 0xFC, 0x40) : c.ev(0xFC, 1, 0x2000);
  c.track().events = {
      c.note(60, 10, 5),
      c.ev(0xFD),
      c.note(62, 10, 5),
      c.ev(0xFD),
      byMeasure,
      v2 ? c.ev(0xFC, 4, 0x2C + 4 * 4, 0) : c.ev(0xFC, 4, 0x30 + 4) /* -> FC -> measure 1 */,
      v2 ? c.ev(0xFC, 6, 0x2C + 4 * 6, 0) : c.ev(0xFC, 6, 0x30 + 6) /* itself */,
      c.note(67, 10, 5)};
  EXPECT_EQ(keys(notesOf(convertOk(c.build()))), (std::vector<int>{60, 62, 62, 62, 67}));
}

TEST_P(BothLayouts, SameMeasureInsideALoop) {
  RcpBuilder b(GetParam());
  auto fc0 = GetParam() == Layout::V2 ? b.ev(0xFC, 0, 0x2C, 0) : b.ev(0xFC, 0, 0x30);
  b.track().events = {b.note(60, 10, 5), b.ev(0xFD), b.ev(0xF9),   fc0,
                      b.note(62, 10, 5), b.ev(0xFD), b.ev(0xF8, 3)};
  auto n = notesOf(convertOk(b.build()));
  std::vector<int> keys;
  for (const Note& x : n) keys.push_back(x.key);
  EXPECT_EQ(keys, (std::vector<int>{60, 60, 62, 60, 62, 60, 62}));
}

TEST_P(BothLayouts, TempoHeaderAndChangesFromAnyTrack) {
  RcpBuilder b(GetParam());
  b.tempo = 120;
  b.timebase = 48;
  b.track().events = {b.note(60, 48, 10), b.note(60, 48, 10)};
  b.track().events = {b.ev(0, 48), b.ev(0xE7, 0, 0x80) /* 200 %: 240 BPM at beat 1 */,
                      b.ev(0xE7, 0, 0)};
  auto f = convertOk(b.build());
  std::vector<std::uint64_t> at;
  auto t = tempos(f, &at);
  ASSERT_EQ(t.size(), 2u);  // rate 0 is invalid and ignored
  EXPECT_EQ(t[0], 500000u);
  EXPECT_EQ(at[1], 48u);
  EXPECT_NEAR(t[1], 250000.0, 2500.0);
  EXPECT_NEAR(midi::TempoMap(f).lengthMs(), 500.0 + 250.0 * (10.0 / 48.0), 2.0);
}

TEST_P(BothLayouts, TempoGradationGlidesToTheTarget) {
  RcpBuilder b(GetParam());
  b.tempo = 100;
  b.timebase = 48;
  b.track().events = {b.ev(0xE7, 0, 0x80, 200) /* glide to 200 BPM */, b.note(60, 48 * 8, 10)};
  std::vector<std::uint64_t> at;
  auto t = tempos(convertOk(b.build()), &at);
  ASSERT_GT(t.size(), 3u);
  EXPECT_EQ(t.front(), 600000u);
  EXPECT_NEAR(t.back(), 300000.0, 3000.0);
  EXPECT_EQ(at.back(), 25u);  // glide table: 25 ticks at timebase 48 for gradation 200
  EXPECT_TRUE(std::is_sorted(t.rbegin(), t.rend()));
}

TEST_P(BothLayouts, ExclusivesExpandMacrosAndChecksums) {
  RcpBuilder b(GetParam());
  // GS reset written with the checksum macros: 41 10 42 12 [83] 40 00 7F 00 [84].
  b.userExclusive[0] = {0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x00, 0x7F, 0x00, 0x84, 0xF7};
  // Value A, value B and the channel, summed into a Roland checksum.
  b.userExclusive[1] = {0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x80, 0x82, 0x81, 0x84};
  b.userExclusive[2] = {0xF7, 0x41};  // empty: nothing sent
  auto& t = b.track(5);
  t.events = {b.ev(0x90, 1), b.ev(0x91, 1, 0x15, 0x22), b.ev(0x92, 1)};
  // Channel exclusive: data in the F7 events after the 98, an FD between them does not end it.
  t.events.push_back(b.ev(0x98, 1, 0x11, 0x22));
  auto body = b.conts({0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x11, 0x80, 0x81, 0x84, 0xF7});
  t.events.insert(t.events.end(), body.begin(), body.begin() + 2);
  t.events.push_back(b.ev(0xFD));
  t.events.insert(t.events.end(), body.begin() + 2, body.end());
  t.events.push_back(b.ev(0x98, 1));  // no data: nothing sent
  // Roland device/model, base address, then address low + value with checksum.
  t.events.push_back(b.ev(0xDF, 1, 0x10, 0x42));
  t.events.push_back(b.ev(0xDD, 1, 0x40, 0x01));
  t.events.push_back(b.ev(0xDE, 1, 0x30, 0x04));
  t.events.push_back(b.ev(0xC1, 1, 0x85, 0x07));  // DX voice parameter 0x85: group gets bit 7
  auto x = exclusives(convertOk(b.build()));
  using V = std::vector<std::uint8_t>;
  std::vector<V> want = {
      {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7},
      {0x41, 0x10, 0x42, 0x12, 0x40, 0x15, 0x05, 0x22,
       V::value_type((0x80 - ((0x40 + 0x15 + 0x05 + 0x22) & 0x7F)) & 0x7F), 0xF7},
      {0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x11, 0x22,
       V::value_type((0x80 - ((0x40 + 0x11 + 0x11 + 0x22) & 0x7F)) & 0x7F), 0xF7},
      {0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x04, 0x0B, 0xF7},
      {0x43, 0x15, 0x01, 0x05, 0x07, 0xF7},
  };
  EXPECT_EQ(x, want);
}

TEST(RecomposerConverter, ChecksumOfASumThatIsAMultipleOf128IsZero) {
  RcpBuilder b;
  b.userExclusive[0] = {0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x00, 0x40, 0x00, 0x84};  // sum 0x80
  b.track().events = {b.ev(0x90, 1)};
  auto x = exclusives(convertOk(b.build()));
  ASSERT_EQ(x.size(), 1u);
  EXPECT_EQ(x[0][x[0].size() - 2], 0x00);
}

TEST(RecomposerConverter, V3StepAndGateAre16BitAndUserExclusivesHold25Bytes) {
  RcpBuilder b(Layout::V3);
  b.timebase = 480;
  Bytes u(25, 0x01);
  u[0] = 0x41;
  b.userExclusive[3] = u;  // no F7 anywhere: the whole field is the message
  b.track().events = {b.note(60, 1000, 700), b.ev(0x93, 0), b.note(62, 0, 300)};
  auto f = convertOk(b.build());
  EXPECT_EQ(f.division, 480);
  auto n = notesOf(f);
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0].off, 700u);
  EXPECT_EQ(n[1].on, 1000u);
  auto x = exclusives(f);
  ASSERT_EQ(x.size(), 1u);
  EXPECT_EQ(x[0].size(), 26u);  // 25 data bytes + F7
}

TEST(RecomposerConverter, TitleIsTheFirstTrackNameInCp932AndWithinTheFirstBytes) {
  RcpBuilder b;
  b.title = "\x83\x65\x83\x58\x83\x67 Song";  // "テスト Song" in CP932
  b.track().name = "Piano";
  b.track().events = {b.note(60, 10, 5)};
  auto result = recomposer::convert(b.build());
  ASSERT_TRUE(result);
  auto pos = result->smf.find(std::string("\xFF\x03", 2));
  ASSERT_NE(pos, std::string::npos);
  EXPECT_LT(pos, 2048u);
  EXPECT_EQ(result->smf.substr(pos + 3, static_cast<unsigned char>(result->smf[pos + 2])), b.title);
}

// Editors leave bytes after a track's end mark inside its size: the next track still starts at
// the size, and those bytes are never played. Only a size without an end mark inside it (or one
// running past the file) is repaired by scanning to the end mark.
TEST_P(BothLayouts, TrackSizeDecidesWhereTheNextTrackStarts) {
  struct Case {
    const char* name;
    bool junk;      // events and bytes after FE, inside the size
    int sizeDelta;  // corrupts the stored size of the first track
  };
  const std::vector<Case> cases = {
      {"junk after the end mark", true, 0},
      {"size short of the end mark", false, -(GetParam() == Layout::V2 ? 4 : 6)},
      {"size past the file", false, 4000},
  };
  for (const Case& c : cases) {
    RcpBuilder b(GetParam());
    auto& first = b.track(0);
    first.events = {b.note(60, 10, 5)};
    if (c.junk) {
      for (const Bytes& e : {b.note(90, 10, 5), b.ev(0x20, 1, 2, 3), b.note(91, 10, 5)})
        first.afterEnd.insert(first.afterEnd.end(), e.begin(), e.end());
    }
    first.sizeDelta = c.sizeDelta;
    b.track(1).events = {b.note(62, 10, 5)};
    b.track(2).events = {b.note(64, 10, 5)};
    std::vector<std::string> warnings;
    auto n = notesOf(convertOk(b.build(), {}, &warnings));
    std::vector<std::pair<int, int>> got;
    for (const Note& x : n) got.emplace_back(x.channel, x.key);
    EXPECT_EQ(got, (std::vector<std::pair<int, int>>{{0, 60}, {1, 62}, {2, 64}})) << c.name;
    EXPECT_EQ(warnings.empty(), c.junk) << c.name;  // a repaired size is reported
  }
}

// Bytes that are no track, after the first track: reading goes on only at a header that
// validates, else the track list ends there; never notes read out of step.
TEST_P(BothLayouts, BytesBetweenTracksAreSkippedOrEndTheTrackList) {
  const bool v2 = GetParam() == Layout::V2;
  const std::size_t headerSize = v2 ? 0x586 : 0xC98;
  struct Case {
    const char* name;
    std::string junk;    // put right after the first track
    bool secondTrack;    // a real track follows the junk
    int firstSizeDelta;  // corrupts the first track's stored size
    std::vector<int> keys;
  };
  const std::string small("\x05\0\0\0\x11\x22\x33\x44\x55\x66", 10);  // a size below a header
  const std::string big("\x90\x7f\x01\x33\x7f\x7f\x40", 7);           // a size past the file
  const std::vector<Case> cases = {
      {"small size, then a track", small, true, 0, {60, 62}},
      {"small size, nothing after", small, false, 0, {60}},
      {"repaired size, then junk, then a track", big, true, 4000, {60, 62}},
      {"repaired size, then junk only", big, false, 4000, {60}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RcpBuilder b(GetParam());
    b.track(0).events = {b.note(60, 10, 5)};
    b.tracks.back().sizeDelta = c.firstSizeDelta;
    if (c.secondTrack) b.track(1).events = {b.note(62, 10, 5)};
    std::string file = b.build();
    // The first track's true end: its header, one note and the end mark.
    const std::size_t firstEnd = headerSize + (v2 ? 44 + 8 : 46 + 12);
    file.insert(firstEnd, c.junk);
    std::vector<std::string> warnings;
    const auto n = notesOf(convertOk(file, {}, &warnings));
    std::vector<int> keys;
    for (const Note& x : n) {
      keys.push_back(x.key);
      EXPECT_LE(x.off, 100u);  // nothing held on
    }
    EXPECT_EQ(keys, c.keys);
    const auto junk = std::count_if(warnings.begin(), warnings.end(), [](const std::string& w) {
      return w.find("no track") != std::string::npos;
    });
    // Told once; bytes too few for a header after the last track need no word.
    EXPECT_EQ(junk, c.secondTrack ? 1 : 0) << ::testing::PrintToString(warnings);
  }
}

// A damaged gate rings out no longer than two measures past the song's last event.
TEST(RecomposerConverter, ANoteIsNeverHeldLongPastTheSongsLastEvent) {
  RcpBuilder b(Layout::V3);
  b.timebase = 48;
  b.track().events = {b.note(60, 10, 60000), b.note(62, 10, 5)};
  std::vector<std::string> warnings;
  const auto n = notesOf(convertOk(b.build(), {}, &warnings));
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[0].off, 10u + 2 * 192);
  EXPECT_EQ(n[1].off, 15u);
  EXPECT_FALSE(warnings.empty());
}

TEST(RecomposerConverter, LayoutComesFromTheSignatureAndDamagedSizesAreRepaired) {
  RcpBuilder b;
  b.track().events = {b.note(60, 10, 5)};
  b.tracks.back().sizeDelta = 400;  // size runs past the file: scan to FE instead
  b.track().events = {b.note(62, 10, 5)};
  b.trackCountField = 36;  // more tracks announced than present
  std::vector<std::string> warnings;
  auto n = notesOf(convertOk(b.build(), {}, &warnings));
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n[1].key, 62);
  EXPECT_FALSE(warnings.empty());
  EXPECT_EQ(recomposer::detectLayout(RcpBuilder(Layout::V3).build()), Layout::V3);
  EXPECT_EQ(recomposer::detectLayout(b.build()), Layout::V2);
  EXPECT_EQ(recomposer::detectLayout("MThd"), std::nullopt);
}

TEST(RecomposerConverter, LoopBombsAndEndlessNestingStayBounded) {
  // 16 nested loops of 255 passes around notes: ~10^38 notes if expanded naively.
  RcpBuilder b;
  for (bool withNote : {false, true}) {  // without a note: pure command churn
    auto& t = b.track();
    for (int i = 0; i < 16; ++i) t.events.push_back(b.ev(0xF9));
    if (withNote) t.events.push_back(b.note(60, 1, 1));
    for (int i = 0; i < 16; ++i) t.events.push_back(b.ev(0xF8, 255));
  }
  Options opt;
  opt.maxOutputEvents = 50'000;
  opt.maxCommands = 2'000'000;
  std::vector<std::string> warnings;
  auto f = convertOk(b.build(), opt, &warnings);
  std::size_t events = 0;
  for (const auto& tr : f.tracks) events += tr.size();
  EXPECT_LE(events, 50'000u + 100u);
  EXPECT_FALSE(warnings.empty());
}

// Small files that once hung the converter or exhausted memory: tempo changes in nested loops
// (each one escaped the event budget and was paired with every later one), thousands of held
// notes struck again and again (each note scanned all held notes), and a copied measure
// holding a long exclusive whose continuations it never passes over itself.
TEST(RecomposerConverter, HostileFilesStayBoundedInTimeAndSize) {
  auto nestedLoops = [](RcpBuilder& b, RcpTrack& t, const std::vector<Bytes>& body) {
    for (int i = 0; i < 16; ++i) t.events.push_back(b.ev(0xF9));
    t.events.insert(t.events.end(), body.begin(), body.end());
    for (int i = 0; i < 16; ++i) t.events.push_back(b.ev(0xF8, 255));
  };
  Options opt;
  opt.maxCommands = 2'000'000;
  opt.maxOutputEvents = 50'000;
  opt.maxOutputBytes = 4u << 20;

  RcpBuilder tempo;
  nestedLoops(tempo, tempo.track(),
              {tempo.ev(0xE7, 0, 0x40, 0), tempo.ev(0xE7, 0, 0x50, 200), tempo.ev(0, 1)});
  std::vector<std::string> warnings;
  auto f = convertOk(tempo.build(), opt, &warnings);
  EXPECT_LE(tempos(f).size(), opt.maxOutputEvents + 1);
  EXPECT_FALSE(warnings.empty());

  RcpBuilder held(Layout::V3);
  auto& t = held.track();
  for (int ch = 0; ch < 32; ++ch) {
    t.events.push_back(held.ev(0xE6, 0, ch + 1));
    for (int k = 0; k < 128; ++k) t.events.push_back(held.note(k, 0, 60000));
  }
  nestedLoops(held, t, {held.note(60, 0, 60000), held.note(61, 1, 60000)});
  auto n = notesOf(convertOk(held.build()));  // the default bounds
  EXPECT_EQ(n.size(), 32u * 128u);

  RcpBuilder sysex;
  auto& s = sysex.track();
  s.events = {sysex.ev(0x98, 0, 1, 2), sysex.ev(0xFD)};
  for (int i = 0; i < 60000; ++i) s.events.push_back(sysex.cont({0x10, 0x20}));
  s.events.push_back(sysex.ev(0xFD));
  nestedLoops(sysex, s, {sysex.ev(0xFC, 0, 0x2C, 0)});  // copies the 98 of measure 0
  std::string error;
  auto r = recomposer::convert(sysex.build(), opt, &error);
  ASSERT_TRUE(r) << error;
  EXPECT_LE(r->smf.size(), opt.maxOutputBytes + (1u << 20));
  EXPECT_GT(exclusives(*MidiFile::parse(reinterpret_cast<const std::uint8_t*>(r->smf.data()),
                                        r->smf.size()))
                .size(),
            1u);
}

TEST(RecomposerConverter, LongLoopBodiesArePlayedTwiceAtMost) {
  RcpBuilder b;
  b.timebase = 48;
  // A body of 100 beats repeated 200 times would be 20000 beats: capped to two passes.
  b.track().events = {b.ev(0xF9),   b.note(60, 240, 5), b.ev(0, 240), b.ev(0, 240), b.ev(0, 240),
                      b.ev(0, 240), b.ev(0, 240),       b.ev(0, 240), b.ev(0, 240), b.ev(0, 240),
                      b.ev(0, 240), b.ev(0, 240),       b.ev(0, 240), b.ev(0, 240), b.ev(0, 240),
                      b.ev(0, 240), b.ev(0, 240),       b.ev(0, 240), b.ev(0, 240), b.ev(0, 240),
                      b.ev(0, 240), b.ev(0xF8, 200)};
  EXPECT_EQ(notesOf(convertOk(b.build())).size(), 2u);
}

}  // namespace
}  // namespace tovela::testing
