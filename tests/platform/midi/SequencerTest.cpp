// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Fakes.h"
#include "SongWriters.h"
#include "platform/midi/Sequencer.h"

namespace tovela::midi {
namespace {

using testing::TrackBuilder;

constexpr int kRate = 44100;

class SequencerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string sf = findSoundFont();
    if (sf.empty()) GTEST_SKIP() << "no General MIDI SoundFont installed";
    std::string err;
    ASSERT_TRUE(seq.loadSoundFont(sf, &err)) << err;
  }
  void load(const testing::Bytes& bytes) {
    auto f = MidiFile::parse(bytes.data(), bytes.size());
    auto song = Song::parse(bytes.data(), bytes.size(), kRate);
    ASSERT_TRUE(f && song);
    file = *f;
    seq.setSong(std::move(*song));
  }
  // Renders the rest of the song in odd-sized blocks, as an audio pipeline would ask.
  std::vector<float> renderAll() {
    std::vector<float> pcm;
    std::vector<float> block(1000 * 2);
    for (;;) {
      std::size_t n = seq.render(block.data(), 1000);
      pcm.insert(pcm.end(), block.begin(), block.begin() + std::ptrdiff_t(n * 2));
      if (n < 1000) break;
    }
    return pcm;
  }
  // Where sound starts after at least 10 ms of near silence (the SoundFont's own reverb
  // send leaves a faint tail after all-sound-off).
  static std::vector<double> onsetsMs(const std::vector<float>& pcm) {
    std::vector<double> out;
    int quiet = 1 << 20;
    for (std::size_t i = 0; i < pcm.size() / 2; ++i) {
      bool loud = std::fabs(pcm[2 * i]) > 0.01f || std::fabs(pcm[2 * i + 1]) > 0.01f;
      if (loud && quiet >= kRate / 100) out.push_back(double(i) * 1000.0 / kRate);
      quiet = loud ? 0 : quiet + 1;
    }
    return out;
  }

  Sequencer seq{kRate};
  MidiFile file;
};

// A note every beat, cut with all-sound-off half a beat later so each onset follows silence.
TrackBuilder beats(std::vector<std::pair<int, std::uint32_t>> tempoAtBeat, int count) {
  TrackBuilder t;
  t.ev(0, {0xB0, 91, 0}).ev(0, {0xB0, 93, 0}).ev(0, {0xC0, 0});
  std::uint32_t pending = 0;
  for (int beat = 0; beat < count; ++beat) {
    for (auto [at, us] : tempoAtBeat)
      if (at == beat) {
        t.tempo(pending, us);
        pending = 0;
      }
    t.note(pending, 0, 60, 120).note(240, 0, 60, 0).ev(0, {0xB0, 120, 0});
    pending = 240;
  }
  return t.end(pending);
}

TEST_F(SequencerTest, NoteOnsetsFollowTheTempoMap) {
  struct Case {
    const char* name;
    std::vector<std::pair<int, std::uint32_t>> tempi;
  };
  for (const Case& c : {Case{"slows down", {{0, 400000}, {3, 800000}, {5, 1200000}}},
                        Case{"speeds up", {{0, 1000000}, {2, 500000}, {4, 250000}}}}) {
    SCOPED_TRACE(c.name);
    load(testing::smf(0, 480, {beats(c.tempi, 8)}));
    TempoMap map(file);
    std::vector<float> pcm = renderAll();
    EXPECT_EQ(std::int64_t(pcm.size() / 2), std::llround(map.lengthMs() * kRate / 1000.0));
    std::vector<double> onsets = onsetsMs(pcm);
    ASSERT_EQ(onsets.size(), 8u);
    // The instrument's attack takes a few ms to cross the threshold; it is the same for
    // every note, so measure it on the first one (struck at 0 ms in plain silence).
    double attack = onsets[0];
    EXPECT_LT(attack, 10.0);
    for (int beat = 1; beat < 8; ++beat)
      EXPECT_NEAR(onsets[std::size_t(beat)] - attack, map.tickToMs(std::uint64_t(beat) * 480), 5.0)
          << beat;
  }
}

TEST_F(SequencerTest, SeekRestoresChannelStateAtThePoint) {
  TrackBuilder t;
  t.ev(0, {0xC0, 5})
      .ev(0, {0xB0, 7, 90})
      .ev(0, {0xB1, 0, 8})  // bank select MSB on channel 2
      .ev(0, {0xC1, 1})
      .ev(0, {0xB0, 101, 0})  // RPN 0: pitch bend range
      .ev(0, {0xB0, 100, 0})
      .ev(0, {0xB0, 6, 12})
      .ev(0, {0xB0, 101, 127})  // RPN null: later data entry must not touch the range
      .ev(0, {0xB0, 100, 127})
      .note(0, 0, 60, 100)
      .ev(480, {0xE0, 0, 0x60})  // 500 ms
      .ev(0, {0xB0, 6, 3})
      .ev(480, {0xC0, 20})  // 1000 ms
      .ev(0, {0xB0, 10, 30})
      .ev(480, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7})  // 1500 ms: GM system on
      .note(480, 0, 60, 0)
      .end();
  load(testing::smf(0, 480, {t}));
  std::vector<float> pcm(2 * 441);
  for (int i = 0; i < 20; ++i) seq.render(pcm.data(), 441);  // the note sounds

  seq.seek(750);
  EXPECT_EQ(seq.program(0), 5);
  EXPECT_EQ(seq.controller(0, 7), 90);
  EXPECT_EQ(seq.pitchBendRange(0), 12);
  EXPECT_EQ(seq.pitchBend(0), 0x60 << 7);
  EXPECT_EQ(seq.program(1), 1);
  EXPECT_EQ(seq.bank(1), 8);
  // The note struck at 0 is not sounding after the seek: nothing hangs.
  ASSERT_EQ(seq.render(pcm.data(), 441), 441u);
  float peak = 0;
  for (float v : pcm) peak = std::max(peak, std::fabs(v));
  EXPECT_LT(peak, 1e-3f);

  seq.seek(1200);
  EXPECT_EQ(seq.program(0), 20);
  EXPECT_EQ(seq.controller(0, 10), 30);

  seq.seek(1800);  // after the reset message
  EXPECT_EQ(seq.program(0), 0);
  EXPECT_EQ(seq.program(1), 0);
  EXPECT_EQ(seq.pitchBendRange(0), 2);

  seq.seek(0);  // back to the start: power-on state until the first events play
  EXPECT_EQ(seq.pitchBend(0), 8192);
  EXPECT_EQ(seq.positionFrames(), 0);
  EXPECT_EQ(seq.program(0), 0);
}

TEST_F(SequencerTest, SeekIntoTheSongThenPlaysOnFromThere) {
  load(testing::smf(0, 480, {beats({{0, 500000}}, 4)}));
  seq.seek(1250);  // mid-way between beats 2 and 3
  EXPECT_NEAR(seq.positionMs(), 1250, 0.1);
  std::vector<double> onsets = onsetsMs(renderAll());
  ASSERT_EQ(onsets.size(), 1u);
  EXPECT_NEAR(onsets[0], 250, 5.0);  // beat 3 at 1500 ms
  EXPECT_TRUE(seq.atEnd());
  seq.seek(1e9);  // beyond the end clamps to it
  EXPECT_TRUE(seq.atEnd());
}

// Format 2: a 4 s pattern at 60 bpm, then a 2 s one at the default tempo.
TEST_F(SequencerTest, SeekIntoTheSecondPatternOfAFormatTwoFile) {
  load(testing::smf(2, 480, {beats({{0, 1000000}}, 4), beats({}, 4)}));
  EXPECT_DOUBLE_EQ(seq.lengthMs(), 6000.0);
  seq.seek(4750);  // between the second pattern's first two beats
  std::vector<double> onsets = onsetsMs(renderAll());
  ASSERT_EQ(onsets.size(), 2u);  // 5000 and 5500 ms
  for (std::size_t i = 0; i < 2; ++i) EXPECT_NEAR(onsets[i], 250.0 + 500.0 * double(i), 5.0) << i;
  EXPECT_TRUE(seq.atEnd());
}

// A busy song over the given programs, with drums by kit number, a GS drum part on channel
// 11, a bank variation, a bank no font has (falls back) and a change of program mid-song.
testing::Bytes busySong(const std::vector<int>& programs) {
  TrackBuilder t;
  t.ev(0, {0xF0, 0x0A, 0x41, 0x10, 0x42, 0x12, 0x40, 0x1A, 0x15, 0x02, 0x0F, 0xF7})
      .ev(0, {0xC9, 16})
      .ev(0, {0xB1, 0, 8})
      .ev(0, {0xB2, 0, 99})
      .ev(0, {0xCA, 25});
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const std::uint8_t ch = std::uint8_t(i < 9 ? i : i + 2);
    t.ev(0, {std::uint8_t(0xC0 | ch), std::uint8_t(programs[i])});
  }
  for (int beat = 0; beat < 8; ++beat) {
    if (beat == 4) t.ev(0, {0xC0, std::uint8_t(programs[0] + 1)});
    for (int c = 0; c < 16; ++c) t.note(0, c, 36 + 3 * c + beat, 90);
    for (int c = 0; c < 16; ++c)
      t.ev(c == 0 ? 240 : 0, {std::uint8_t(0x80 | c), std::uint8_t(36 + 3 * c + beat), 0});
  }
  return testing::smf(0, 480, {t.end(480)});
}

std::vector<float> renderSong(Sequencer& s, const testing::Bytes& bytes) {
  auto song = Song::parse(bytes.data(), bytes.size(), kRate);
  if (!song) return {};
  s.setSong(std::move(*song));
  std::vector<float> pcm(std::size_t(s.lengthFrames()) * 2);
  pcm.resize(s.render(pcm.data(), std::size_t(s.lengthFrames())) * 2);
  return pcm;
}

// The synth holds only the presets of the song's programs, narrowed anew when a later song
// needs others, and every song sounds exactly as with the whole font loaded.
TEST_F(SequencerTest, PresetsInUseSoundExactlyLikeTheWholeSoundFontSongAfterSong) {
  const std::vector<testing::Bytes> songs = {
      busySong({24, 33, 48, 73, 126}),  // guitar, bass, strings, flute, applause
      busySong({0, 5, 19, 56, 81, 104, 118, 40, 60, 71}),
      busySong({24, 48})};  // within what is loaded already
  std::vector<std::vector<float>> expected;
  {
    Sequencer whole{kRate};
    ASSERT_TRUE(whole.loadSoundFont(findSoundFont(), nullptr, Sequencer::SoundFontUse::Whole));
    for (const auto& song : songs) expected.push_back(renderSong(whole, song));
  }
  for (std::size_t i = 0; i < songs.size(); ++i) {
    const std::vector<float> actual = renderSong(seq, songs[i]);
    ASSERT_EQ(actual.size(), expected[i].size()) << i;
    float loudest = 0;
    for (float v : expected[i]) loudest = std::max(loudest, std::fabs(v));
    EXPECT_GT(loudest, 0.05f) << i;
    EXPECT_TRUE(actual == expected[i]) << "song " << i << " sounds different";
  }
}

// A dense song: sixteen channels strike five-note chords under the sustain pedal (80
// notes, more than the 64 voices of the sound modules such songs were written for), held
// for a beat and released to fade. It sounds the same with the sequencer's polyphony as
// with the synth's own default of 256 (with 64 voices it does not).
TEST_F(SequencerTest, ADenseSongPlaysEveryNoteWithinThePolyphony) {
  TrackBuilder t;
  for (int c = 0; c < 16; ++c)
    t.ev(0, {std::uint8_t(0xC0 | c), std::uint8_t(8 * c)}).ev(0, {std::uint8_t(0xB0 | c), 64, 127});
  for (int c = 0; c < 16; ++c)
    for (int k = 0; k < 5; ++k) t.note(0, c, 40 + 2 * c + 7 * k, 80);
  for (int c = 0; c < 16; ++c) {
    for (int k = 0; k < 5; ++k) t.note(c == 0 && k == 0 ? 480 : 0, c, 40 + 2 * c + 7 * k, 0);
    t.ev(0, {std::uint8_t(0xB0 | c), 64, 0});
  }
  const testing::Bytes song = testing::smf(0, 480, {t.end(960)});
  Sequencer roomy{kRate, 256};
  ASSERT_TRUE(roomy.loadSoundFont(findSoundFont()));
  const std::vector<float> expected = renderSong(roomy, song);
  EXPECT_TRUE(renderSong(seq, song) == expected);
}

// Damaged preset tables never read outside the file: the font is refused, or loaded (whole
// when the narrowing reader does not follow it) and plays.
TEST(DamagedSoundFont, IsRefusedOrPlaysWithoutReadingOutsideIt) {
  const std::string real = findSoundFont();
  if (real.empty()) GTEST_SKIP() << "no SoundFont installed";
  std::ifstream in(real, std::ios::binary);
  const std::string font((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t phdr = font.find("phdr"), pgen = font.find("pgen"), igen = font.find("igen");
  ASSERT_NE(phdr, std::string::npos);
  ASSERT_NE(pgen, std::string::npos);
  ASSERT_NE(igen, std::string::npos);
  auto patched = [&](std::size_t at, std::string bytes) {
    std::string f = font;
    f.replace(at, bytes.size(), bytes);
    return f;
  };
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a preset's zones past the zone table", patched(phdr + 8 + 24, "\xff\x7f")},
      {"an instrument past the instrument table",
       patched(pgen + 8 + 2, std::string("\xff\xff", 2))},
      {"a generator table longer than its list", patched(igen + 4, "\xff\xff\xff\x0f")},
      {"cut in the preset data", font.substr(0, phdr + 100)},
  };
  fakes::TempDir dir;
  for (const auto& c : cases) {
    const std::string path = dir.write("damaged.sf2", c.bytes);
    Sequencer s{kRate};
    if (!s.loadSoundFont(path)) continue;
    std::vector<float> pcm = renderSong(s, busySong({24, 48}));
    EXPECT_FALSE(pcm.empty()) << c.name;
  }
}

TEST(SoundFontSearch, PrefersALargeGmSoundFontAndSkipsWhatIsNotOne) {
  std::string real = findSoundFont();
  if (real.empty()) GTEST_SKIP() << "no SoundFont to copy";
  fakes::TempDir dir;
  EXPECT_EQ(findSoundFont({dir.path()}), "");
  dir.write("bogus.sf2", "not a soundfont");
  EXPECT_EQ(findSoundFont({dir.path(), "/nonexistent"}), "");
  std::filesystem::copy_file(real, dir.file("TimGM6mb.sf2"));
  std::filesystem::create_symlink(real, dir.file("FluidR3_GM.sf2"));
  std::filesystem::create_symlink(dir.file("gone.sf2"), dir.file("default-GM.sf2"));
  EXPECT_EQ(findSoundFont({dir.path()}), dir.file("FluidR3_GM.sf2"));

  Sequencer s;
  std::string err;
  EXPECT_FALSE(s.loadSoundFont(dir.file("bogus.sf2"), &err));
  EXPECT_FALSE(err.empty());
  EXPECT_FALSE(s.loadSoundFont("", &err));
  EXPECT_FALSE(s.hasSoundFont());
}

}  // namespace
}  // namespace tovela::midi
