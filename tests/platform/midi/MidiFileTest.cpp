// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Fakes.h"
#include "SongWriters.h"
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

constexpr int kRate = 44100;

std::optional<Song> songOf(const Bytes& b, std::string* err = nullptr) {
  return Song::parse(b.data(), b.size(), kRate, err);
}

std::size_t noteOns(const Song& song) {
  return std::size_t(std::count_if(song.events().begin(), song.events().end(), [](const auto& e) {
    return (e.status & 0xF0) == 0x90 && e.data[1] > 0;
  }));
}

// A C major scale of eight half-second notes (4 s at the default tempo), with `extra` put in
// before note `at` (8: before the end of the track).
Bytes scale(const Bytes& extra = {}, int at = -1) {
  TrackBuilder t;
  const int keys[] = {60, 62, 64, 65, 67, 69, 71, 72};
  for (int i = 0; i <= 8; ++i) {
    if (i == at) t.raw({0x00}).body.insert(t.body.end(), extra.begin(), extra.end());
    if (i == 8) break;
    t.note(0, 0, keys[i], 100).note(480, 0, keys[i], 0);
  }
  return testing::smf(0, 480, {t.end()});
}

// Recorders leave clock, active sensing and system common messages in files: they are
// skipped by their lengths wherever they stand, and the song plays whole.
TEST(SongParse, SystemMessagesInATrackAreSkipped) {
  std::vector<Bytes> messages;
  Bytes all;
  for (int status = 0xF1; status <= 0xFE; ++status) {
    if (status == 0xF7) continue;  // an exclusive escape, read as one
    Bytes m = {std::uint8_t(status)};
    if (status == 0xF1 || status == 0xF3) m.push_back(0x12);
    if (status == 0xF2) m.insert(m.end(), {0x34, 0x56});
    messages.push_back(m);
    if (!all.empty()) all.push_back(0x00);  // each one an event of its own
    all.insert(all.end(), m.begin(), m.end());
  }
  messages.push_back(all);
  for (const Bytes& m : messages)
    for (int at : {0, 4, 8}) {
      SCOPED_TRACE(::testing::Message()
                   << std::hex << int(m[0]) << " size " << m.size() << " at " << std::dec << at);
      std::string err;
      auto song = songOf(scale(m, at), &err);
      ASSERT_TRUE(song) << err;
      EXPECT_DOUBLE_EQ(song->lengthMs(), 4000.0);
      EXPECT_EQ(noteOns(*song), 8u);
      EXPECT_EQ(song->events().size(), 16u);
      EXPECT_TRUE(song->damage().empty());
    }
}

// A real-time byte may fall inside a run of running status and leaves it in force; a system
// common message ends it, so the data bytes after it are damage.
TEST(SongParse, RunningStatusAcrossSystemMessages) {
  auto run = [](std::initializer_list<std::uint8_t> between) {
    TrackBuilder t;
    t.note(0, 0, 60, 100).ev(480, {60, 0}).ev(0, between).ev(0, {62, 100}).ev(480, {62, 0});
    return testing::smf(0, 480, {t.end()});
  };
  auto clock = songOf(run({0xF8}));
  ASSERT_TRUE(clock);
  EXPECT_EQ(noteOns(*clock), 2u);
  EXPECT_DOUBLE_EQ(clock->lengthMs(), 1000.0);
  EXPECT_TRUE(clock->damage().empty());

  auto songSelect = songOf(run({0xF3, 0x01}));
  ASSERT_TRUE(songSelect);
  EXPECT_EQ(noteOns(*songSelect), 1u);
  EXPECT_DOUBLE_EQ(songSelect->lengthMs(), 500.0);
  ASSERT_EQ(songSelect->damage().size(), 1u);
  EXPECT_EQ(songSelect->damage()[0].track, 0);
  EXPECT_EQ(songSelect->damage()[0].offset, 14u + 8 + 4 + 4 + 3);  // the "0 62 100" event
}

// Damage ends a track where it begins (a byte out of place, a message cut short by the end
// of the data); a file left with nothing to hear is refused, not played as a silent song.
TEST(SongParse, DamageEndsTheTrackAndNothingLeftIsRefused) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::size_t notes;  // 0: refused
    double lengthMs;
  };
  auto cut = [](std::initializer_list<std::uint8_t> bad, int after) {
    TrackBuilder t;
    for (int i = 0; i < after; ++i) t.note(0, 0, 60 + i, 100).note(480, 0, 60 + i, 0);
    t.raw(bad).note(0, 0, 70, 100).note(480, 0, 70, 0);
    return testing::smf(0, 480, {t.end()});
  };
  TrackBuilder conductor, tail;
  conductor.tempo(0, 500000).end(960);
  tail.raw({0x00, 0xF2, 0x01});  // song position cut short by the end of the data
  for (const Case& c : {
           Case{"data byte with no status", cut({0x00, 0x3C, 0x40}, 0), 0, 0},
           Case{"delta time of five bytes", cut({0x8F, 0x8F, 0x8F, 0x8F, 0x01}, 2), 2, 1000},
           Case{"status inside a message's data", cut({0x00, 0xF1, 0x90}, 1), 1, 500},
           Case{"undefined length", cut({0x00, 0xFF, 0x01, 0x8F, 0x8F, 0x8F, 0x8F}, 3), 3, 1500},
           Case{"no notes beside the damage", testing::smf(1, 480, {conductor, tail}), 0, 0},
       }) {
    SCOPED_TRACE(c.name);
    std::string err;
    auto song = songOf(c.bytes, &err);
    if (c.notes == 0) {
      EXPECT_FALSE(song);
      EXPECT_NE(err.find("damaged"), std::string::npos) << err;
      continue;
    }
    ASSERT_TRUE(song) << err;
    EXPECT_EQ(noteOns(*song), c.notes);
    EXPECT_DOUBLE_EQ(song->lengthMs(), c.lengthMs);
    EXPECT_EQ(song->damage().size(), 1u);
  }
  // An empty song without damage is a song (of no length), as it was written.
  EXPECT_TRUE(songOf(testing::smf(0, 480, {TrackBuilder().end()})));
}

// Format 2: independent patterns, played one after another, each from the default tempo
// until it sets its own.
TEST(SongParse, FormatTwoPlaysItsPatternsInTurn) {
  TrackBuilder slow, plain;
  slow.tempo(0, 1000000);  // 60 bpm: nine 240-tick notes last 4.5 s
  for (int i = 0; i < 9; ++i) slow.note(0, 0, 60 + i, 100).note(240, 0, 60 + i, 0);
  for (int i = 0; i < 9; ++i) plain.note(0, 1, 72 + i, 100).note(480, 1, 72 + i, 0);
  Bytes bytes = testing::smf(2, 480, {slow.end(), plain.end()});
  auto file = parseBytes(bytes);
  auto song = songOf(bytes);
  ASSERT_TRUE(file && song);
  EXPECT_DOUBLE_EQ(TempoMap(*file).lengthMs(), 9000.0);
  EXPECT_DOUBLE_EQ(song->lengthMs(), 9000.0);
  EXPECT_EQ(file->tracks[1].front().tick, 9u * 240);
  ASSERT_EQ(song->events().size(), 36u);
  for (std::size_t i = 0; i < 36; ++i) {
    const Song::Event& e = song->events()[i];
    EXPECT_EQ(e.status & 0x0F, i < 18 ? 0 : 1) << i;  // the second pattern after the first
    const double ms = i < 18 ? double((i + 1) / 2) * 500 : 4500 + double((i - 17) / 2) * 500;
    EXPECT_EQ(e.frame, std::llround(ms * kRate / 1000.0)) << i;
  }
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

TEST(TempoMapTest, TimesBeyondAnyTickSaturate) {
  TrackBuilder t;
  t.tempo(0, 0xFFFFFF).note(0x0FFFFFFF, 0, 60, 100).end();
  auto f = parseBytes(testing::smf(0, 1, {t}));
  ASSERT_TRUE(f);
  TempoMap map(*f);
  EXPECT_EQ(map.msToTick(1e300), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(map.msToTick(map.lengthMs()), 0x0FFFFFFFu);
}

// The play form holds what the full reading holds, minus meta events, in the same order
// and at the times the tempo map gives.
TEST(SongParse, MergesTracksInPlayOrderAtTempoMapTimes) {
  TrackBuilder conductor, a, b;
  conductor.tempo(0, 500000)
      .tempo(700, 250000)
      .ev(100, {0xFF, 0x01, 0x01, 'x'})
      .tempo(500, 900000)
      .end(900);
  a.ev(0, {0xC0, 5})
      .note(10, 0, 60, 100)
      .note(480, 0, 60, 0)
      .ev(0, {0xE0, 0x10, 0x40})
      .note(800, 0, 62, 90)
      .end();
  b.note(10, 1, 40, 80).ev(0, {70, 0}).ev(1000, {0xD1, 33}).note(300, 1, 41, 80).end(2000);
  Bytes bytes = testing::smf(1, 480, {conductor, a, b});
  auto file = parseBytes(bytes);
  auto song = songOf(bytes);
  ASSERT_TRUE(file && song);
  TempoMap map(*file);
  std::vector<Event> want;
  for (const Event& e : file->merged())
    if (e.status != 0xFF) want.push_back(e);
  ASSERT_EQ(song->events().size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    const Song::Event& got = song->events()[i];
    EXPECT_EQ(got.status, want[i].status);
    EXPECT_EQ(got.data[0], want[i].data[0]);
    EXPECT_EQ(got.data[1], want[i].data.size() > 1 ? want[i].data[1] : 0);
    EXPECT_EQ(got.frame, std::llround(map.tickToMs(want[i].tick) * kRate / 1000.0));
  }
  EXPECT_DOUBLE_EQ(song->lengthMs(), map.lengthMs());
  EXPECT_EQ(song->lengthFrames(), std::llround(map.lengthMs() * kRate / 1000.0));
  EXPECT_FALSE(song->cut());
}

TEST(SongParse, ExclusivePayloadsWithoutTheirFrame) {
  TrackBuilder t;
  t.ev(0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7})  // GM on
      .ev(0, {0xF7, 0x03, 0xF0, 0x43, 0xF7})           // escape carrying a whole message
      .ev(0, {0xF7, 0x02, 0xAB, 0xCD})                 // raw bytes for a device: not sent
      .ev(0, {0xF0, 0x01, 0xF7})                       // empty
      .ev(0, {0xF0, 0x02, 0x41, 0x10})                 // continued in packets: sent as is
      .end();
  auto song = songOf(testing::smf(0, 96, {t}));
  ASSERT_TRUE(song);
  std::vector<Bytes> got;
  for (const Song::Event& e : song->events()) {
    ASSERT_EQ(e.status, 0xF0);
    auto body = song->exclusive(e);
    got.emplace_back(body.begin(), body.end());
  }
  EXPECT_EQ(got, (std::vector<Bytes>{{0x7E, 0x7F, 0x09, 0x01}, {0x43}, {0x41, 0x10}}));
}

TEST(SongParse, RefusesMoreEventsThanTheBound) {
  TrackBuilder t;
  for (int i = 0; i < 50; ++i) t.note(1, 0, 60, 100).note(1, 0, 60, 0);
  t.ev(0, {0xFF, 0x01, 0x00}).end();  // meta events do not count
  Bytes bytes = testing::smf(0, 96, {t});
  std::string err;
  EXPECT_TRUE(Song::parse(bytes.data(), bytes.size(), kRate, &err, {}, 100)) << err;
  EXPECT_FALSE(Song::parse(bytes.data(), bytes.size(), kRate, &err, {}, 99));
  EXPECT_NE(err.find("more than 99 events"), std::string::npos) << err;
  static_assert(kMaxSongEvents >= 4'000'000, "far above any song written for listening");
}

// Events thousands of years apart: the song is cut at the bound, fast, with what lies
// before it kept.
TEST(SongParse, ASongLastingMillenniaIsCutAtTheBound) {
  TrackBuilder t;
  t.tempo(0, 0xFFFFFF).ev(0, {0xC0, 7}).note(0, 0, 60, 100).note(1000, 0, 60, 0);
  for (int i = 0; i < 20000; ++i) t.note(0x0FFFFFFF, 0, 60, i & 1 ? 0 : 100);
  auto song = songOf(testing::smf(0, 1, {t.end()}));
  ASSERT_TRUE(song);
  EXPECT_TRUE(song->cut());
  EXPECT_EQ(song->lengthMs(), kMaxSongMs);
  EXPECT_EQ(song->lengthFrames(), std::llround(kMaxSongMs * kRate / 1000.0));
  ASSERT_EQ(song->events().size(), 3u);  // 1000 ticks of 16.8 s lie within a day
  EXPECT_EQ(song->events()[2].frame, std::llround(1000 * 16777.215 * kRate / 1000.0));
}

TEST(SongParse, CancelledOnRequest) {
  TrackBuilder t;
  for (int i = 0; i < 70000; ++i) t.note(1, 0, 60, i & 1 ? 0 : 100);
  Bytes bytes = testing::smf(0, 96, {t.end()});
  std::string err;
  int asked = 0;
  EXPECT_FALSE(Song::parse(bytes.data(), bytes.size(), kRate, &err, [&] { return ++asked > 1; }));
  EXPECT_EQ(err, "cancelled");
  EXPECT_TRUE(Song::parse(bytes.data(), bytes.size(), kRate, &err, [] { return false; }));
}

// Only regular files of a sane size are read: a FIFO would hang the reader, a huge file
// would be read whole before anything could refuse it.
TEST(SongLoad, RefusesWhatIsNotAnOrdinaryFile) {
  fakes::TempDir dir;
  const std::string fifo = dir.file("pipe.mid");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string huge = dir.file("huge.mid");
  {
    int fd = ::open(huge.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t(kMaxFileBytes) + 1), 0);  // sparse: takes no disk space
    ::close(fd);
  }
  for (const std::string& path : {fifo, huge, dir.path(), dir.file("missing.mid")}) {
    std::string err;
    EXPECT_FALSE(Song::load(path, kRate, &err)) << path;
    EXPECT_FALSE(err.empty()) << path;
    EXPECT_FALSE(MidiFile::load(path, &err)) << path;
  }
  TrackBuilder t;
  t.note(0, 0, 60, 100).note(96, 0, 60, 0).end();
  auto song = Song::load(dir.write("ok.mid", testing::asString(testing::smf(0, 96, {t}))), kRate);
  ASSERT_TRUE(song);
  EXPECT_EQ(song->events().size(), 2u);
}

}  // namespace
}  // namespace tovela::midi
