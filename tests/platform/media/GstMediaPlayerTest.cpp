// SPDX-License-Identifier: MIT
// The real engine with null sinks, on files the tests write themselves. Opening is
// asynchronous: the tests poll as the jukebox's tick does.
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>

#include "Fakes.h"
#include "Process.h"
#include "SongWriters.h"
#include "Wait.h"
#include "platform/Log.h"
#include "platform/media/ErrorKind.h"
#include "platform/media/GstFeatures.h"
#include "platform/media/GstMediaPlayer.h"
#include "platform/midi/MidiFile.h"
#include "platform/midi/Sequencer.h"

namespace tovela::media {
namespace {

using midi::testing::TrackBuilder;
using Clock = std::chrono::steady_clock;

// A short tune whose tempo changes twice; `slower` picks the direction.
midi::testing::Bytes tempoSong(bool slower) {
  TrackBuilder conductor, tune;
  if (slower)
    conductor.tempo(0, 300000).tempo(960, 600000).end(480);  // 600 ms + 600 ms
  else
    conductor.tempo(0, 600000).tempo(480, 250000).end(960);  // 600 ms + 500 ms
  tune.ev(0, {0xC0, 0});
  for (int i = 0; i < 6; ++i) tune.note(i ? 120 : 0, 0, 60 + i, 100).note(120, 0, 60 + i, 0);
  tune.end();
  return midi::testing::smf(1, 480, {conductor, tune});
}

// A MIDI file of `notes` notes, 1/96 beat apart: a large file that takes a while to read.
midi::testing::Bytes denseSong(int notes) {
  TrackBuilder t;
  t.body.reserve(std::size_t(notes) * 6);
  for (int i = 0; i < notes; ++i) t.note(1, 0, 60 + i % 12, 90).note(0, 0, 60 + i % 12, 0);
  return midi::testing::smf(0, 96, {t.end()});
}

std::int64_t pos(GstMediaPlayer& p) {
  std::int64_t v = -1;
  EXPECT_TRUE(p.position(v));
  return v;
}

// Polls as the jukebox's timer does until `done` or the deadline.
bool waitFor(GstMediaPlayer& p, const std::function<bool()>& done, int timeoutMs) {
  return fakes::WaitUntil(
      [&] {
        p.poll();
        return done();
      },
      std::chrono::milliseconds(timeoutMs));
}

// Runs a GStreamer pipeline to its end; false on an error or after 10 s.
bool writePipeline(const std::string& desc) {
  gst_init(nullptr, nullptr);
  GstElement* pipe = gst_parse_launch(desc.c_str(), nullptr);
  if (!pipe) return false;
  gst_element_set_state(pipe, GST_STATE_PLAYING);
  GstBus* bus = gst_element_get_bus(pipe);
  GstMessage* msg = gst_bus_timed_pop_filtered(bus, 10 * GST_SECOND,
                                               GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
  bool ok = msg && GST_MESSAGE_TYPE(msg) == GST_MESSAGE_EOS;
  if (msg && !ok) {
    GError* err = nullptr;
    gst_message_parse_error(msg, &err, nullptr);
    ADD_FAILURE() << desc << ": " << (err ? err->message : "?");
    if (err) g_error_free(err);
  }
  if (msg) gst_message_unref(msg);
  gst_object_unref(bus);
  gst_element_set_state(pipe, GST_STATE_NULL);
  gst_object_unref(pipe);
  return ok;
}

bool writeMovie(const std::string& path, int frames) {
  return writePipeline("videotestsrc num-buffers=" + std::to_string(frames) +
                       " ! video/x-raw,framerate=25/1,width=160,height=120 ! jpegenc ! avimux ! "
                       "filesink location=\"" +
                       path + "\"");
}

// A second of test signal through an encoder pipeline into `path`.
bool encode(const std::string& pipeline, const std::string& path) {
  return writePipeline(pipeline + " ! filesink location=\"" + path + "\"");
}

GstMediaPlayerOptions nullSinks() { return GstMediaPlayerOptions{Sinks::Null, {}, 10000}; }

// Reads of files whose name contains `slow` are held back `ms` each: a slow disk.
ReadFaults slowReads(std::string slow, int ms) {
  return [slow, ms](const std::string& file, std::uint64_t) {
    return ReadFault{file.find(slow) != std::string::npos ? ms : 0, false};
  };
}

class GstMediaPlayerTest : public ::testing::Test {
 protected:
  void requireSoundFont() {
    if (midi::findSoundFont().empty()) GTEST_SKIP() << "no General MIDI SoundFont installed";
  }
  std::string write(const std::string& name, const std::string& bytes) {
    return dir.write(name, bytes);
  }
  std::string write(const std::string& name, const midi::testing::Bytes& bytes) {
    return dir.write(name, midi::testing::asString(bytes));
  }
  // Opens and waits until the song is ready.
  static void openReady(GstMediaPlayer& p, const std::string& file) {
    ASSERT_TRUE(p.open(file, SourceKind::File)) << p.lastErrorText();
    EXPECT_EQ(p.mode(), PlayerMode::Opening);
    ASSERT_TRUE(waitFor(
        p, [&] { return p.mode() != PlayerMode::Opening; }, 8000));
    ASSERT_EQ(p.mode(), PlayerMode::Stopped) << p.lastErrorText();
  }
  void openReady(const std::string& file) { openReady(player, file); }
  // The open song tells its length (within `tolerance` ms of `lengthMs`) and plays to its end.
  void playsToItsEnd(double lengthMs, double tolerance) {
    std::int64_t len = 0;
    ASSERT_TRUE(waitFor(
        player, [&] { return player.length(len); }, 2000));
    EXPECT_NEAR(double(len), lengthMs, tolerance);
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(waitFor(
        player, [&] { return player.mode() == PlayerMode::Ended; }, 4000));
    EXPECT_EQ(player.lastError(), PlayerError::None);
  }

  fakes::TempDir dir;
  GstMediaPlayer player{nullSinks()};
};

TEST_F(GstMediaPlayerTest, WavPlaysPausesResumesAndEnds) {
  std::string file = write("tone.wav", fakes::WavTone(1000, 44100));
  ASSERT_NO_FATAL_FAILURE(openReady(file));
  EXPECT_EQ(player.lastError(), PlayerError::None);
  EXPECT_EQ(player.fileName(), file);
  std::int64_t len = 0;
  ASSERT_TRUE(player.length(len));
  EXPECT_NEAR(double(len), 1000, 50);
  EXPECT_EQ(pos(player), 0);

  ASSERT_TRUE(player.play());
  EXPECT_EQ(player.mode(), PlayerMode::Playing);
  ASSERT_TRUE(waitFor(
      player, [&] { return pos(player) >= 300; }, 3000));

  ASSERT_TRUE(player.pause());
  EXPECT_EQ(player.mode(), PlayerMode::Stopped);
  std::int64_t held = pos(player);
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  player.poll();
  EXPECT_NEAR(double(pos(player)), double(held), 30);
  EXPECT_LT(held, 900);

  ASSERT_TRUE(player.play());  // resumes where it was
  EXPECT_GE(pos(player), held - 30);
  ASSERT_TRUE(waitFor(
      player, [&] { return player.mode() == PlayerMode::Ended; }, 3000));
  EXPECT_EQ(pos(player), len);  // a finished song stands at its end, as the bar expects
  EXPECT_EQ(player.lastError(), PlayerError::None);
}

// The caller is woken, from the engine's thread and without polling, when a song ends and
// when one fails to open; not for its readiness.
TEST_F(GstMediaPlayerTest, TheCallerIsWokenForAnEndAndAFailure) {
  std::atomic<int> wakes{0};
  player.setWakeUp([&] { ++wakes; });
  const auto wokenWithin = [&](int count, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (wakes < count && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return wakes >= count;
  };
  ASSERT_NO_FATAL_FAILURE(openReady(write("tone.wav", fakes::WavTone(300, 44100))));
  EXPECT_EQ(wakes, 0);
  ASSERT_TRUE(player.play());
  EXPECT_TRUE(wokenWithin(1, std::chrono::milliseconds(5000)));
  player.poll();
  EXPECT_EQ(player.mode(), PlayerMode::Ended);

  ASSERT_TRUE(player.open(write("broken.wav", "RIFF not a song"), SourceKind::File));
  EXPECT_TRUE(wokenWithin(2, std::chrono::milliseconds(8000)));
  player.poll();
  EXPECT_EQ(player.mode(), PlayerMode::Failed);
  player.setWakeUp({});
}

TEST_F(GstMediaPlayerTest, StartPositionSeeksAndIsUsedOnce) {
  std::string file = write("tone.wav", fakes::WavTone(1000, 44100));
  ASSERT_TRUE(player.open(file, SourceKind::File));
  player.setStartPosition(600);
  ASSERT_TRUE(player.play());  // while the song still opens: it starts there when ready
  EXPECT_EQ(pos(player), 600);
  ASSERT_TRUE(waitFor(
      player, [&] { return player.mode() == PlayerMode::Playing; }, 5000));
  EXPECT_NEAR(double(pos(player)), 600, 100);
  ASSERT_TRUE(waitFor(
      player, [&] { return player.mode() == PlayerMode::Ended; }, 3000));

  // A start position given before an open belongs to the song before: the open drops it.
  player.setStartPosition(800);
  ASSERT_NO_FATAL_FAILURE(openReady(file));
  EXPECT_EQ(pos(player), 0);
  player.setStartPosition(300);
  ASSERT_TRUE(player.play());
  EXPECT_EQ(pos(player), 300);  // the target at once, while the engine seeks
  ASSERT_TRUE(waitFor(
      player, [&] { return pos(player) > 330; }, 3000));
  ASSERT_TRUE(player.stop());
  std::int64_t held = pos(player);
  ASSERT_TRUE(player.play());  // no new start position: resume, not the old 300
  EXPECT_NEAR(double(pos(player)), double(held), 60);
  player.close();
  EXPECT_EQ(player.mode(), PlayerMode::NotOpen);
  std::int64_t v;
  EXPECT_FALSE(player.position(v));
  EXPECT_FALSE(player.length(v));

  // A start far beyond the end (a damaged cassette's position), asked before the length is
  // known: the song stands at its end and ends.
  ASSERT_TRUE(player.open(file, SourceKind::File));
  player.setStartPosition(std::numeric_limits<std::int64_t>::max());
  ASSERT_TRUE(player.play());
  ASSERT_TRUE(waitFor(
      player, [&] { return player.mode() == PlayerMode::Ended; }, 3000));
  ASSERT_TRUE(player.length(v));
  EXPECT_EQ(pos(player), v);
}

TEST_F(GstMediaPlayerTest, MidiWithTempoChangesHasItsTrueLengthAndEnds) {
  requireSoundFont();
  struct Case {
    const char* name;
    midi::testing::Bytes bytes;
    double lengthMs;
  };
  for (const Case& c :
       {Case{"slows.mid", tempoSong(true), 1200}, Case{"speeds.mid", tempoSong(false), 1100},
        Case{"wrapped.rmi", midi::testing::rmid(tempoSong(true)), 1200},
        Case{"no-extension.dat", tempoSong(false), 1100}}) {
    SCOPED_TRACE(c.name);
    std::string file = write(c.name, c.bytes);
    ASSERT_NO_FATAL_FAILURE(openReady(file));
    EXPECT_TRUE(player.isMidi());
    std::int64_t len = 0;
    ASSERT_TRUE(player.length(len));
    EXPECT_NEAR(double(len), c.lengthMs, 50);
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(waitFor(
        player, [&] { return pos(player) >= 200; }, 3000));
    ASSERT_TRUE(waitFor(
        player, [&] { return player.mode() == PlayerMode::Ended; }, 4000));
    EXPECT_EQ(pos(player), len);
    EXPECT_EQ(player.lastError(), PlayerError::None);
  }
}

TEST_F(GstMediaPlayerTest, MidiSeekPauseAndResume) {
  requireSoundFont();
  std::string file = write("song.mid", tempoSong(true));
  ASSERT_TRUE(player.open(file, SourceKind::File));
  player.setStartPosition(700);
  ASSERT_TRUE(player.play());
  EXPECT_EQ(pos(player), 700);
  ASSERT_TRUE(waitFor(
      player, [&] { return pos(player) >= 800; }, 5000));
  ASSERT_TRUE(player.pause());
  std::int64_t held = pos(player);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  player.poll();
  EXPECT_NEAR(double(pos(player)), double(held), 30);
  ASSERT_TRUE(player.play());
  EXPECT_NEAR(double(pos(player)), double(held), 60);
  ASSERT_TRUE(waitFor(
      player, [&] { return player.mode() == PlayerMode::Ended; }, 3000));
  // Played again from a start position after the end.
  player.setStartPosition(0);
  ASSERT_TRUE(player.play());
  EXPECT_EQ(player.mode(), PlayerMode::Playing);
  EXPECT_LT(pos(player), 100);
  ASSERT_TRUE(waitFor(
      player, [&] { return pos(player) >= 100; }, 3000));
}

TEST_F(GstMediaPlayerTest, MoviePlaysToItsEndAndCanStartAgain) {
  std::string file = dir.file("clip.avi");
  ASSERT_TRUE(writeMovie(file, 20));  // 800 ms
  ASSERT_NO_FATAL_FAILURE(openReady(file));
  EXPECT_TRUE(player.hasVideo());
  std::int64_t len = 0;
  ASSERT_TRUE(player.length(len));
  EXPECT_NEAR(double(len), 800, 50);
  ASSERT_TRUE(player.play());
  ASSERT_TRUE(waitFor(
      player, [&] { return player.mode() == PlayerMode::Ended; }, 3000));
  EXPECT_EQ(pos(player), len);
  // The picture's window is gone at the end; a new start brings the movie back.
  player.setStartPosition(400);
  ASSERT_TRUE(player.play()) << player.lastErrorText();
  EXPECT_EQ(player.mode(), PlayerMode::Playing);
  EXPECT_EQ(pos(player), 400);
  ASSERT_TRUE(waitFor(
      player, [&] { return pos(player) > 450; }, 3000));
  ASSERT_TRUE(waitFor(
      player, [&] { return player.mode() == PlayerMode::Ended; }, 3000));
}

TEST_F(GstMediaPlayerTest, CompressedAudioSongsPlayToTheirEnd) {
  const std::string audio = "audiotestsrc num-buffers=43 ! audioconvert ! ";  // 43 x 1024 frames
  struct Kind {
    const char* name;
    std::string pipeline;
    bool picture;
  } kinds[] = {
      {"song.mp3", audio + "lamemp3enc ! id3v2mux", false},
      {"song.wma", audio + "avenc_wmav2 ! asfmux", false},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.name);
    const std::string file = dir.file(k.name);
    ASSERT_TRUE(encode(k.pipeline, file));
    ASSERT_NO_FATAL_FAILURE(openReady(file));
    EXPECT_EQ(player.hasVideo(), k.picture);
    // A stream without an index knows its length a moment after it is ready.
    ASSERT_NO_FATAL_FAILURE(playsToItsEnd(1000, 100));
    player.close();
  }
}

// One player goes from song to song of every kind (its pipeline waits between songs for the
// next one); each plays to its own end with its own length.
TEST_F(GstMediaPlayerTest, OneKindAfterAnother) {
  const bool midi = !midi::findSoundFont().empty();
  const std::string movie = dir.file("clip.avi");
  ASSERT_TRUE(writeMovie(movie, 10));  // 400 ms
  const std::string mp3 = dir.file("song.mp3");
  ASSERT_TRUE(encode("audiotestsrc num-buffers=13 ! audioconvert ! lamemp3enc", mp3));
  struct Song {
    std::string file;
    double lengthMs;
  };
  std::vector<Song> songs = {{write("a.wav", fakes::WavTone(300, 44100)), 300},
                             {movie, 400},
                             {mp3, 300},
                             {write("b.wav", fakes::WavTone(500, 44100)), 500}};
  if (midi) songs.insert(songs.begin() + 1, {write("c.mid", tempoSong(false)), 1100});
  for (int round = 0; round < 2; ++round) {
    for (const Song& song : songs) {
      SCOPED_TRACE(song.file);
      ASSERT_NO_FATAL_FAILURE(openReady(song.file));
      ASSERT_NO_FATAL_FAILURE(playsToItsEnd(song.lengthMs, 60));
    }
    player.close();
  }
}

TEST_F(GstMediaPlayerTest, UnplayableFilesFail) {
  struct Case {
    const char* name;
    std::string path;
    SourceKind type;
    bool atOnce;  // refused by open() itself; else open() returns and poll() finds it Failed
  };
  std::string garbage;
  for (int i = 0; i < 4096; ++i) garbage += char((i * 7919) % 251);
  midi::testing::TrackBuilder damaged;  // a note's data with no status before it
  damaged.raw({0x00, 0x3C, 0x40}).note(480, 0, 60, 0).end();
  std::vector<Case> cases = {
      {"missing", dir.file("missing.wav"), SourceKind::File, true},
      {"folder", dir.path(), SourceKind::File, true},
      {"garbage", write("noise.wav", garbage), SourceKind::File, false},
      {"bad midi", write("bad.mid", std::string("MThd\0\0\0\6\0\0\0\0\0\0", 14)), SourceKind::File,
       false},
      {"midi with nothing left to play",
       write("damaged.mid", midi::testing::smf(0, 480, {damaged})), SourceKind::File, false},
      {"cd without drive", "/media/cdrom/Track05.cda", SourceKind::CdTrack, false},
      {"cd without number", "/media/cdrom/TrackAB.cda", SourceKind::CdTrack, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(player.open(c.path, c.type), !c.atOnce);
    if (!c.atOnce) {
      EXPECT_EQ(player.mode(), PlayerMode::Opening);
      EXPECT_TRUE(player.play());  // asked to play at once, as the jukebox does
      EXPECT_TRUE(waitFor(
          player, [&] { return player.mode() != PlayerMode::Opening; }, 8000));
    }
    EXPECT_NE(player.lastError(), PlayerError::None);
    EXPECT_FALSE(player.lastErrorText().empty());
    EXPECT_EQ(player.mode(), PlayerMode::Failed);
    EXPECT_EQ(player.fileName(), c.path);
    std::int64_t v;
    EXPECT_FALSE(player.position(v));
    EXPECT_FALSE(player.play());
    EXPECT_NE(player.lastError(), PlayerError::None);
  }
  EXPECT_EQ(player.lastError(), PlayerError::NotOpen);
  ASSERT_NO_FATAL_FAILURE(openReady(write("ok.wav", fakes::WavTone(200, 44100))));  // still usable
  EXPECT_EQ(player.lastError(), PlayerError::None);
}

// A SoundFont that is missing or no SoundFont at all fails the MIDI song as the system's
// fault, naming the file; other songs play.
TEST_F(GstMediaPlayerTest, MidiWithoutSoundFontFailsForTheSynthesizersSake) {
  for (const std::string& font :
       {dir.file("none.sf2"), write("broken.sf2", "this is not a SoundFont\n")}) {
    SCOPED_TRACE(font);
    GstMediaPlayer noFont{GstMediaPlayerOptions{Sinks::Null, font, 10000}};
    ASSERT_TRUE(noFont.open(write("song.mid", tempoSong(true)), SourceKind::File));
    ASSERT_TRUE(waitFor(
        noFont, [&] { return noFont.mode() != PlayerMode::Opening; }, 5000));
    EXPECT_EQ(noFont.mode(), PlayerMode::Failed);
    EXPECT_EQ(noFont.lastError(), PlayerError::SoundFont);
    EXPECT_TRUE(IsSystemFault(noFont.lastError()));
    EXPECT_NE(noFont.lastErrorText().find(font), std::string::npos) << noFont.lastErrorText();
    ASSERT_NO_FATAL_FAILURE(openReady(noFont, write("tone.wav", fakes::WavTone(200, 44100))));
  }
}

// Whose fault an engine error is, from the error and the element that posted it.
TEST(EngineErrorKind, TheSystemsFaultsAreToldFromTheSongs) {
  gst_init(nullptr, nullptr);
  struct Case {
    const char* name;
    const char* factory;  // the element that posts the error
    GQuark domain;
    int code;
    PlayerError kind;
  };
  const Case cases[] = {
      {"sink cannot open", "fakesink", GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_WRITE,
       PlayerError::Output},
      {"no decoder", "decodebin", GST_STREAM_ERROR, GST_STREAM_ERROR_CODEC_NOT_FOUND,
       PlayerError::MissingDecoder},
      {"plugin missing", "playbin", GST_CORE_ERROR, GST_CORE_ERROR_MISSING_PLUGIN,
       PlayerError::MissingDecoder},
      {"unknown type", "typefind", GST_STREAM_ERROR, GST_STREAM_ERROR_TYPE_NOT_FOUND,
       PlayerError::CannotOpen},
      {"damaged stream", "wavparse", GST_STREAM_ERROR, GST_STREAM_ERROR_DECODE,
       PlayerError::CannotOpen},
      {"source cannot read", "filesrc", GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_READ,
       PlayerError::CannotOpen},
      {"bin holding a sink", "playbin", GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_OPEN_WRITE,
       PlayerError::CannotOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GstElement* element = gst_element_factory_make(c.factory, nullptr);
    ASSERT_NE(element, nullptr);
    gst_object_ref_sink(element);
    if (GST_IS_BIN(element))  // a bin that holds a sink carries the sink flag too
      GST_OBJECT_FLAG_SET(element, GST_ELEMENT_FLAG_SINK);
    GError* error = g_error_new_literal(c.domain, c.code, "test");
    GstMessage* msg = gst_message_new_error(GST_OBJECT(element), error, nullptr);
    EXPECT_EQ(ErrorKindOf(msg, PlayerError::CannotOpen), c.kind);
    gst_message_unref(msg);
    g_error_free(error);
    gst_object_unref(element);
  }
}

// The SoundFont the user chooses serves from the next song opened; a bad choice makes MIDI
// songs unplayable with a reason, and an empty one goes back to the best installed.
TEST_F(GstMediaPlayerTest, TheChosenSoundFontServesTheNextSong) {
  requireSoundFont();
  const std::string song = write("song.mid", tempoSong(true));
  const std::string copy = dir.file("Mine.sf2");
  std::filesystem::copy_file(midi::findSoundFont(), copy);
  player.setSoundFont(dir.file("none.sf2"));
  ASSERT_TRUE(player.open(song, SourceKind::File));
  ASSERT_TRUE(waitFor(
      player, [&] { return player.mode() != PlayerMode::Opening; }, 5000));
  EXPECT_EQ(player.mode(), PlayerMode::Failed);
  EXPECT_NE(player.lastErrorText().find("SoundFont"), std::string::npos) << player.lastErrorText();
  for (const std::string& font : {copy, std::string()}) {
    SCOPED_TRACE(font);
    player.setSoundFont(font);
    ASSERT_NO_FATAL_FAILURE(openReady(song));
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(waitFor(
        player, [&] { return pos(player) > 100; }, 3000));
  }
}

// A file whose events lie thousands of years apart is cut at a day, with no overflow
// anywhere (the length in nanoseconds once overflowed).
TEST_F(GstMediaPlayerTest, MidiLastingMillenniaIsCutAtADay) {
  requireSoundFont();
  TrackBuilder t;
  t.tempo(0, 0xFFFFFF).note(0, 0, 60, 100);
  for (int i = 0; i < 200; ++i) t.note(0x0FFFFFFF, 0, 60, 0);
  ASSERT_NO_FATAL_FAILURE(openReady(write("ages.mid", midi::testing::smf(0, 1, {t.end()}))));
  std::int64_t len = 0;
  ASSERT_TRUE(player.length(len));
  EXPECT_EQ(len, std::int64_t(midi::kMaxSongMs));
  player.setStartPosition(std::numeric_limits<std::int64_t>::max());  // from a damaged cassette
  ASSERT_TRUE(player.play());
  EXPECT_EQ(pos(player), len);
}

// A track that breaks off plays up to there, and the break is logged once, at the open.
TEST_F(GstMediaPlayerTest, MidiWithADamagedTrackPlaysWhatItHoldsAndSaysSoOnce) {
  requireSoundFont();
  std::vector<std::string> lines;
  std::mutex lock;
  log::setSink([&](log::Category, log::Level level, std::string_view text) {
    std::lock_guard<std::mutex> guard(lock);
    if (level == log::Level::Warning) lines.emplace_back(text);
  });
  TrackBuilder t;
  t.note(0, 0, 60, 100).note(480, 0, 60, 0).raw({0x00, 0xF3, 0x90});  // song select cut short
  const std::string file = write("broken.mid", midi::testing::smf(0, 480, {t}));
  ASSERT_NO_FATAL_FAILURE(openReady(file));
  std::int64_t len = 0;
  ASSERT_TRUE(player.length(len));
  EXPECT_EQ(len, 500);
  ASSERT_TRUE(player.play());
  ASSERT_TRUE(waitFor(
      player, [&] { return player.mode() == PlayerMode::Ended; }, 5000));
  log::setSink({});
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("track 1 breaks off at byte 31"), std::string::npos) << lines[0];
}

// Nothing waits for a slow source: open(), play() and a seek return while the song is
// still being read, and it plays once it is ready.
TEST_F(GstMediaPlayerTest, ASlowSongOpensPlaysAndSeeksWithoutTheCallerWaiting) {
  GstMediaPlayer slow{nullSinks()};
  slow.setReadFaults(slowReads("slow", 150));
  const std::string file = write("slow.wav", fakes::WavTone(3000, 44100));
  ASSERT_TRUE(slow.open(file, SourceKind::File));
  slow.setStartPosition(400);
  ASSERT_TRUE(slow.play());
  slow.poll();
  EXPECT_EQ(slow.mode(), PlayerMode::Opening);  // every read takes 150 ms: still reading
  EXPECT_EQ(pos(slow), 400);
  std::int64_t len;
  EXPECT_FALSE(slow.length(len));

  ASSERT_TRUE(waitFor(
      slow, [&] { return slow.mode() == PlayerMode::Playing; }, 10000))
      << slow.lastErrorText();
  ASSERT_TRUE(waitFor(
      slow, [&] { return pos(slow) > 450; }, 10000));

  // The seek: the caller sees the target at once and never an older place while the
  // engine gets there, then the song moves on from it.
  slow.setStartPosition(1500);
  ASSERT_TRUE(slow.play());
  EXPECT_EQ(pos(slow), 1500);
  std::int64_t lowest = 1500;
  ASSERT_TRUE(waitFor(
      slow,
      [&] {
        lowest = std::min(lowest, pos(slow));
        return pos(slow) > 1600;
      },
      10000));
  EXPECT_GE(lowest, 1500);
  EXPECT_EQ(slow.lastError(), PlayerError::None);
}

// A second open right after a first: nothing of the first song (its readiness, its
// failure, its end) is taken for the second's.
TEST_F(GstMediaPlayerTest, ALateResultOfAnEarlierSongIsIgnored) {
  std::string garbage(8192, '\x5A');
  struct Case {
    const char* name;
    std::string first;
    bool playFirst;
  };
  std::vector<Case> cases = {
      {"a song that fails", write("noise.wav", garbage), true},
      {"a slow song", write("slow.wav", fakes::WavTone(300, 44100)), true},
      {"a large MIDI file still being read", write("large.mid", denseSong(1'000'000)), false},
  };
  GstMediaPlayer p{nullSinks()};
  p.setReadFaults(slowReads("slow", 60));
  const std::string second = write("second.wav", fakes::WavTone(600, 44100));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(p.open(c.first, SourceKind::File));
    if (c.playFirst) p.play();
    ASSERT_TRUE(p.open(second, SourceKind::File));
    ASSERT_TRUE(waitFor(
        p, [&] { return p.mode() != PlayerMode::Opening; }, 8000));
    EXPECT_EQ(p.mode(), PlayerMode::Stopped) << p.lastErrorText();
    std::int64_t len = 0;
    ASSERT_TRUE(p.length(len));
    EXPECT_NEAR(double(len), 600, 50);
    ASSERT_TRUE(p.play());
    // Long enough for anything of the first song to have arrived.
    EXPECT_FALSE(waitFor(
        p, [&] { return p.mode() != PlayerMode::Playing; }, 400));
    ASSERT_TRUE(waitFor(
        p, [&] { return p.mode() == PlayerMode::Ended; }, 3000));
    EXPECT_EQ(p.lastError(), PlayerError::None);
    EXPECT_EQ(p.fileName(), second);
  }
}

// An engine error before the song has sounded makes it unplayable (not a song that played
// to its end); after it has played, the song ends with the error kept.
TEST_F(GstMediaPlayerTest, AnErrorBeforeTheFirstAudioFailsTheSongAndAfterItEndsIt) {
  std::atomic<bool> breakNow{false};
  GstMediaPlayer p{nullSinks()};
  p.setReadFaults([](const std::string&, std::uint64_t read) { return ReadFault{0, read == 0}; });
  ASSERT_TRUE(p.open(write("broken-at-once.wav", fakes::WavTone(1000, 44100)), SourceKind::File));
  ASSERT_TRUE(p.play());
  ASSERT_TRUE(waitFor(
      p, [&] { return p.mode() != PlayerMode::Opening && p.mode() != PlayerMode::Playing; }, 5000));
  EXPECT_EQ(p.mode(), PlayerMode::Failed);
  EXPECT_EQ(p.lastError(), PlayerError::CannotOpen);
  EXPECT_FALSE(p.lastErrorText().empty());

  // The first read of this one is fine; the disk breaks once it has played a while.
  GstMediaPlayer later{nullSinks()};
  later.setReadFaults([&](const std::string&, std::uint64_t read) {
    return ReadFault{0, read > 0 && breakNow};
  });
  ASSERT_TRUE(later.open(write("long.wav", fakes::WavTone(20000, 44100)), SourceKind::File));
  ASSERT_TRUE(later.play());
  ASSERT_TRUE(waitFor(
      later, [&] { return later.mode() == PlayerMode::Playing && pos(later) > 300; }, 5000));
  breakNow = true;
  ASSERT_TRUE(waitFor(
      later, [&] { return later.mode() != PlayerMode::Playing; }, 5000));
  EXPECT_EQ(later.mode(), PlayerMode::Ended);
  EXPECT_EQ(later.lastError(), PlayerError::Engine);
  EXPECT_FALSE(later.lastErrorText().empty());
}

// A seek that the pipeline never confirms (its output takes nothing) is given up at its
// deadline: the pause and the seek asked after it are served, and the song plays on to its end.
TEST_F(GstMediaPlayerTest, ASeekNeverConfirmedDoesNotHoldLaterRequests) {
  std::atomic<bool> outputDead{false};
  std::atomic<bool> endLost{false};
  GstMediaPlayerOptions options = nullSinks();
  options.stepTimeoutMs = 300;
  GstMediaPlayer p{options};
  p.setOutputFault([&](bool end) {
    if (outputDead && end) endLost = true;
    return outputDead.load();
  });
  ASSERT_NO_FATAL_FAILURE(openReady(p, write("long.wav", fakes::WavTone(3000, 44100))));

  outputDead = true;
  p.setStartPosition(1000);
  ASSERT_TRUE(p.play());  // never confirmed
  EXPECT_EQ(pos(p), 1000);
  // The whole song has gone nowhere: nothing will confirm the seek.
  ASSERT_TRUE(fakes::WaitUntil([&] { return endLost.load(); }, std::chrono::seconds(5)));
  ASSERT_TRUE(p.pause());
  EXPECT_EQ(p.mode(), PlayerMode::Stopped);

  outputDead = false;
  p.setStartPosition(2600);
  ASSERT_TRUE(p.play());
  ASSERT_TRUE(waitFor(
      p, [&] { return p.mode() == PlayerMode::Ended; }, 8000))
      << "position " << pos(p);
  EXPECT_EQ(p.lastError(), PlayerError::None);
}

// A player that starts with only the common plugins tells songs it plays from those it does
// not by their first bytes, and the others (a WMA song, a movie) still open and play: the
// rest of the plugins load before them.
// Collects the engine's trace lines, which come from its own threads.
struct TraceLines {
  std::mutex lock;
  std::vector<std::string> lines;
  void attach(GstMediaPlayer& p) {
    p.setTrace([this](std::string_view line) {
      std::lock_guard<std::mutex> guard(lock);
      lines.emplace_back(line);
    });
  }
  std::string all() {
    std::lock_guard<std::mutex> guard(lock);
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
  }
  // The first line that starts with `head`, or empty.
  std::string find(const std::string& head) {
    std::lock_guard<std::mutex> guard(lock);
    for (const std::string& l : lines)
      if (l.rfind(head, 0) == 0) return l;
    return {};
  }
};

// A song queued to follow plays on in the same stream (at another rate here): the sink's
// timeline shows no silence between the two, the song before ends, and opening the queued
// file takes the song already playing, from its start.
TEST_F(GstMediaPlayerTest, AQueuedSongFollowsInTheSameStreamWithoutAGap) {
  TraceLines trace;
  trace.attach(player);
  const std::string a = write("a.wav", fakes::WavTone(700, 44100));
  const std::string b = write("b.wav", fakes::WavTone(500, 22050));
  // As the jukebox does: the next song is queued as soon as the song before is started (a
  // short file may be read to its end while it opens).
  ASSERT_TRUE(player.open(a, SourceKind::File));
  ASSERT_TRUE(player.play());
  player.queueNext({b});
  ASSERT_TRUE(waitFor(
      player, [&] { return player.mode() == PlayerMode::Ended; }, 5000))
      << trace.all();
  EXPECT_EQ(player.lastError(), PlayerError::None);
  std::int64_t len = 0;
  ASSERT_TRUE(player.length(len));
  EXPECT_EQ(pos(player), len);  // the song before stands at its end until the next is taken

  // Said at the following song's first buffer, which may come after the end is reported.
  ASSERT_TRUE(waitFor(
      player, [&] { return !trace.find("stream passed on, gap ").empty(); }, 5000));
  const std::string passed = trace.find("stream passed on, gap ");
  EXPECT_NE(passed.find(b), std::string::npos);
  const double gapMs = std::stod(passed.substr(std::string("stream passed on, gap ").size()));
  EXPECT_LT(std::abs(gapMs), 0.05) << passed;  // under three samples at 44.1 kHz

  ASSERT_TRUE(player.open(b, SourceKind::File));
  EXPECT_EQ(player.mode(), PlayerMode::Playing);  // nothing to open: it plays already
  EXPECT_EQ(player.fileName(), b);
  player.setStartPosition(0);
  ASSERT_TRUE(player.play());
  EXPECT_LT(pos(player), 450);
  ASSERT_TRUE(waitFor(
      player, [&] { return player.length(len) && len > 0; }, 2000));
  EXPECT_NEAR(double(len), 500, 50);
  ASSERT_TRUE(waitFor(
      player, [&] { return player.mode() == PlayerMode::Ended; }, 4000));
  EXPECT_EQ(pos(player), len);
  EXPECT_EQ(player.lastError(), PlayerError::None);
}

// Withdrawn after playbin has taken it, a queued song never sounds: the song before ends as
// if nothing had been queued. Asked for again before the passage, it follows after all.
TEST_F(GstMediaPlayerTest, AWithdrawnSongNeverSoundsAndTheSongBeforeEnds) {
  TraceLines trace;
  trace.attach(player);
  const std::string a = write("a.wav", fakes::WavTone(900, 44100));
  const std::string b = write("b.wav", fakes::WavTone(900, 44100));
  const std::string c = write("c.wav", fakes::WavTone(400, 44100));
  const auto taken = [&](const std::string& file) {
    return waitFor(
        player, [&] { return !trace.find("next song taken into the stream: " + file).empty(); },
        5000);
  };
  ASSERT_TRUE(player.open(a, SourceKind::File));
  ASSERT_TRUE(player.play());
  player.queueNext({b, c});
  ASSERT_TRUE(taken(b));
  player.queueNext({});
  player.queueNext({b, c});
  ASSERT_TRUE(waitFor(
      player, [&] { return player.mode() == PlayerMode::Ended; }, 5000));
  ASSERT_TRUE(player.open(b, SourceKind::File));
  EXPECT_EQ(player.mode(), PlayerMode::Playing);
  ASSERT_TRUE(player.play());

  ASSERT_TRUE(taken(c));  // b was read to its end at once: c was asked for right away
  player.queueNext({});
  ASSERT_TRUE(waitFor(
      player, [&] { return player.mode() == PlayerMode::Ended; }, 5000));
  EXPECT_EQ(player.lastError(), PlayerError::None);
  EXPECT_EQ(trace.find("first audio buffer: " + c), "");
  ASSERT_TRUE(player.open(c, SourceKind::File));  // a song of its own now
  EXPECT_EQ(player.mode(), PlayerMode::Opening);
  ASSERT_TRUE(player.play());
  ASSERT_TRUE(waitFor(
      player, [&] { return player.mode() == PlayerMode::Ended; }, 5000));
  EXPECT_FALSE(trace.find("first audio buffer: " + c).empty());
}

// After the passage, opening another song than the one that plays on wins: that one stops
// and the other opens as usual; nothing of the stopped song reaches it.
TEST_F(GstMediaPlayerTest, AnotherSongOpenedAfterThePassageReplacesTheOneThatFollowed) {
  const std::string a = write("a.wav", fakes::WavTone(500, 44100));
  const std::string b = write("b.wav", fakes::WavTone(300, 44100));
  const std::string c = write("c.wav", fakes::WavTone(1500, 44100));
  ASSERT_TRUE(player.open(a, SourceKind::File));
  ASSERT_TRUE(player.play());
  player.queueNext({b});
  ASSERT_TRUE(waitFor(
      player, [&] { return player.mode() == PlayerMode::Ended; }, 5000));
  ASSERT_TRUE(player.open(c, SourceKind::File));
  EXPECT_EQ(player.mode(), PlayerMode::Opening);
  ASSERT_TRUE(player.play());
  ASSERT_TRUE(waitFor(
      player, [&] { return pos(player) >= 600; }, 5000));  // b would have ended by now
  EXPECT_EQ(player.mode(), PlayerMode::Playing);
  std::int64_t len = 0;
  ASSERT_TRUE(player.length(len));
  EXPECT_NEAR(double(len), 1500, 50);
}

TEST(GstFeatures, SongsBeyondTheCommonPluginsStillPlay) {
  if (gst_is_initialized()) GTEST_SKIP() << "GStreamer started earlier in this process";
  fakes::TempDir dir;
  // Written by a program of their own: GStreamer must start here with the player.
  auto encode = [&](const std::string& name, std::vector<std::string> pipeline) {
    const std::string file = dir.file(name);
    std::vector<std::string> argv = {"gst-launch-1.0", "-q"};
    argv.insert(argv.end(), pipeline.begin(), pipeline.end());
    argv.insert(argv.end(), {"!", "filesink", "location=" + file});
    fakes::Child child(argv, fakes::EnvironmentWith({}), fakes::Sink::Discarded());
    EXPECT_EQ(child.wait(std::chrono::seconds(20)), 0) << name;
    return file;
  };
  const std::vector<std::string> tone = {"audiotestsrc", "num-buffers=43", "!", "audioconvert"};
  auto with = [&](std::vector<std::string> tail) {
    std::vector<std::string> v = tone;
    v.push_back("!");
    v.insert(v.end(), tail.begin(), tail.end());
    return v;
  };
  const std::string wma = encode("song.wma", with({"avenc_wmav2", "!", "asfmux"}));
  const std::string mp3 = encode("song.mp3", with({"lamemp3enc", "!", "id3v2mux"}));
  const std::string movie = encode("clip.avi", {"videotestsrc", "num-buffers=10", "!",
                                                "video/x-raw,framerate=25/1,width=160,height=120",
                                                "!", "jpegenc", "!", "avimux"});
  const std::string wav = dir.write("a.wav", fakes::WavTone(300, 44100));
  std::string adpcm = fakes::WavTone(300, 44100);
  adpcm[20] = 2;  // the format tag of Microsoft ADPCM: wavparse hands on what it cannot decode
  const std::string adpcmWav = dir.write("adpcm.wav", adpcm);

  GstMediaPlayerOptions options = nullSinks();
  options.commonFeaturesFirst = true;
  GstMediaPlayer player(options);
  auto playsThrough = [&](const std::string& file) {
    SCOPED_TRACE(file);
    ASSERT_TRUE(player.open(file, SourceKind::File)) << player.lastErrorText();
    // The first song beyond the common set waits for every plugin to be scanned.
    ASSERT_TRUE(waitFor(
        player, [&] { return player.mode() != PlayerMode::Opening; }, 30000));
    ASSERT_EQ(player.mode(), PlayerMode::Stopped) << player.lastErrorText();
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(waitFor(
        player, [&] { return player.mode() == PlayerMode::Ended; }, 10000));
  };
  ASSERT_NO_FATAL_FAILURE(playsThrough(wav));
  ASSERT_NO_FATAL_FAILURE(playsThrough(mp3));
  EXPECT_TRUE(OnlyCommonFeatures());
  const struct {
    std::string file;
    bool common;
  } kinds[] = {{wav, true},
               {mp3, true},
               {wma, false},
               {movie, false},
               {adpcmWav, false},
               {dir.write("x.mid", "MThd"), true},
               {dir.file("missing.wav"), true}};
  for (const auto& k : kinds) EXPECT_EQ(CommonFeaturesPlay(k.file, false), k.common) << k.file;
  EXPECT_FALSE(CommonFeaturesPlay(wav, true));  // a CD track

  ASSERT_NO_FATAL_FAILURE(playsThrough(wma));
  EXPECT_FALSE(OnlyCommonFeatures());
  ASSERT_NO_FATAL_FAILURE(playsThrough(movie));
  EXPECT_TRUE(player.hasVideo());
}

}  // namespace
}  // namespace tovela::media
