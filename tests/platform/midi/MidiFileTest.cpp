#include <gtest/gtest.h>

#include "MidiBuilder.h"
#include "platform/midi/MidiFile.h"

namespace tovela::midi {
namespace {

using testing::Bytes;
using testing::TrackBuilder;

std::optional<MidiFile> parseBytes(const Bytes& b, std::string* err = nullptr) {
  return MidiFile::parse(b.data(), b.size(), err);
}

TEST(MidiFileParse, RunningStatusSysexAndMetaEvents) {
  TrackBuilder t;
  t.ev(0, {0xFF, 0x03, 0x04, 'S', 'o', 'n', 'g'})
      .ev(0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7})  // GM on
      .note(10, 0, 60, 100)
      .ev(5, {62, 90})                  // running status: another note on
      .ev(5, {0xF7, 0x02, 0xAB, 0xCD})  // escape: raw bytes
      .ev(0, {64, 80})                  // running status survives the escape in real files
      .ev(5, {0xC1, 5})                 // program change: one data byte
      .ev(0, {7})                       // running program change
      .end(20);
  auto f = parseBytes(testing::smf(0, 96, {t}));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->format, 0);
  EXPECT_EQ(f->division, 96);
  ASSERT_EQ(f->tracks.size(), 1u);
  const auto& e = f->tracks[0];
  ASSERT_EQ(e.size(), 9u);
  EXPECT_EQ(e[0].status, 0xFF);
  EXPECT_EQ(e[0].metaType, 0x03);
  EXPECT_EQ(std::string(e[0].data.begin(), e[0].data.end()), "Song");
  EXPECT_EQ(e[1].status, 0xF0);
  EXPECT_EQ(e[1].data, (std::vector<std::uint8_t>{0x7E, 0x7F, 0x09, 0x01, 0xF7}));
  EXPECT_EQ(e[2].tick, 10u);
  EXPECT_EQ(e[3].status, 0x90);
  EXPECT_EQ(e[3].data, (std::vector<std::uint8_t>{62, 90}));
  EXPECT_EQ(e[3].tick, 15u);
  EXPECT_EQ(e[4].status, 0xF7);
  EXPECT_EQ(e[4].data, (std::vector<std::uint8_t>{0xAB, 0xCD}));
  EXPECT_EQ(e[5].status, 0x90);
  EXPECT_EQ(e[5].data, (std::vector<std::uint8_t>{64, 80}));
  EXPECT_EQ(e[6].data, (std::vector<std::uint8_t>{5}));
  EXPECT_EQ(e[7].status, 0xC1);
  EXPECT_EQ(e[7].data, (std::vector<std::uint8_t>{7}));
  EXPECT_EQ(e[8].metaType, 0x2F);
  EXPECT_EQ(e[8].tick, 45u);
}

TEST(MidiFileParse, RiffWrapperGivesTheSameSong) {
  TrackBuilder t;
  t.note(0, 0, 60, 100).note(480, 0, 60, 0).end();
  Bytes plain = testing::smf(0, 480, {t});
  auto a = parseBytes(plain);
  auto b = parseBytes(testing::rmid(plain));
  ASSERT_TRUE(a && b);
  ASSERT_EQ(b->tracks.size(), 1u);
  ASSERT_EQ(a->tracks[0].size(), b->tracks[0].size());
  EXPECT_EQ(b->tracks[0][1].tick, 480u);
}

TEST(MidiFileParse, DamagedTrackKeepsItsWholeEvents) {
  TrackBuilder t;
  t.note(0, 0, 60, 100).note(10, 0, 62, 100).raw({0x05, 0x90, 0x40});  // cut mid-event
  Bytes b = testing::smf(0, 480, {t});
  b[b.size() - t.body.size() - 1] += 20;  // the track claims more bytes than the file has
  auto f = parseBytes(b);
  ASSERT_TRUE(f);
  ASSERT_EQ(f->tracks[0].size(), 2u);
}

TEST(MidiFileParse, RejectsWhatIsNotMidi) {
  struct Case {
    const char* name;
    Bytes bytes;
  };
  Bytes noTracks = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 0, 0, 96};
  Bytes zeroDivision = testing::smf(0, 0, {TrackBuilder().end()});
  Bytes riffWave = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'};
  Bytes riffNoData = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'R', 'M', 'I', 'D'};
  Bytes shortHeader = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0};
  Bytes hugeHeader = {'M', 'T', 'h', 'd', 0x7f, 0, 0, 6, 0, 0, 0, 1, 0, 96};
  for (const Case& c : {Case{"empty", {}}, Case{"text", {'h', 'e', 'l', 'l', 'o', '!', '!'}},
                        Case{"no tracks", noTracks}, Case{"zero division", zeroDivision},
                        Case{"riff wave", riffWave}, Case{"riff no data", riffNoData},
                        Case{"short header", shortHeader}, Case{"huge header", hugeHeader}}) {
    std::string err;
    EXPECT_FALSE(parseBytes(c.bytes, &err)) << c.name;
    EXPECT_FALSE(err.empty()) << c.name;
  }
  std::string err;
  EXPECT_FALSE(MidiFile::load("/nonexistent/file.mid", &err));
  EXPECT_FALSE(err.empty());
}

TEST(MidiFileMerge, TimeOrderThenTrackThenFileOrder) {
  TrackBuilder t0, t1;
  t0.note(0, 0, 1, 1).note(10, 0, 2, 1).note(0, 0, 3, 1).end();
  t1.note(5, 1, 4, 1).note(5, 1, 5, 1).end();
  auto f = parseBytes(testing::smf(1, 96, {t0, t1}));
  ASSERT_TRUE(f);
  std::vector<int> keys;
  for (const Event& e : f->merged())
    if (e.status != 0xFF) keys.push_back(e.data[0]);
  EXPECT_EQ(keys, (std::vector<int>{1, 4, 2, 3, 5}));
}

TEST(TempoMapTest, FollowsEveryTempoChangeInAnyTrack) {
  TrackBuilder conductor, notes;
  // 120 bpm for two beats, 240 bpm for two beats, then 60 bpm from a second track.
  conductor.tempo(0, 500000).tempo(960, 250000).end(960);
  notes.note(0, 0, 60, 100).tempo(1920, 1000000).note(480, 0, 60, 0).end();
  auto f = parseBytes(testing::smf(1, 480, {conductor, notes}));
  ASSERT_TRUE(f);
  TempoMap map(*f);
  struct Point {
    std::uint64_t tick;
    double ms;
  };
  for (Point p : {Point{0, 0}, Point{480, 500}, Point{960, 1000}, Point{1440, 1250},
                  Point{1920, 1500}, Point{2400, 2500}}) {
    EXPECT_NEAR(map.tickToMs(p.tick), p.ms, 1e-6) << p.tick;
    EXPECT_EQ(map.msToTick(p.ms), p.tick) << p.ms;
  }
  EXPECT_NEAR(map.lengthMs(), 2500, 1e-6);
  EXPECT_EQ(map.msToTick(-5), 0u);
}

TEST(TempoMapTest, SmpteDivisionIgnoresTempo) {
  // 25 frames per second, 40 ticks per frame: one tick per millisecond.
  TrackBuilder t;
  t.tempo(0, 250000).note(1000, 0, 60, 100).end(500);
  auto f = parseBytes(testing::smf(0, (0x100 - 25) << 8 | 40, {t}));
  ASSERT_TRUE(f);
  EXPECT_LT(f->division, 0);
  TempoMap map(*f);
  EXPECT_NEAR(map.tickToMs(1000), 1000, 1e-6);
  EXPECT_NEAR(map.lengthMs(), 1500, 1e-6);
}

}  // namespace
}  // namespace tovela::midi
