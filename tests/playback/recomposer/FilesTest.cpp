// SPDX-License-Identifier: MIT
// The file-level contract: the converter and the tool write a MIDI file only on success, pick
// the layout by signature, use control files beside the song, and survive any input.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <random>

#include "Fakes.h"
#include "RcpBuilder.h"
#include "platform/FileUtil.h"
#include "platform/Log.h"
#include "platform/midi/MidiFile.h"

namespace tovela::testing {
namespace {

using fakes::TempDir;

// Builds a small song used as known-good input. It has notes, a loop played twice, a control
// change, a measure end and a copy of measure 0, so the first measure is heard twice and gives six
// note-ons.
std::string smallSong(Layout layout) {
  RcpBuilder b(layout);
  b.title = "Song";
  b.track().events = {
      b.note(60, 48, 40),   b.ev(0xF9), b.note(62, 24, 20),     b.ev(0xF8, 2),
      b.ev(0xEB, 0, 7, 90), b.ev(0xFD), b.ev(0xFC, 0, 0x2C, 0), b.ev(0xE7, 10, 0x50, 3)};
  return b.build();
}

// Collects what is written to the log while it lives.
struct LogCapture {
  // One log entry as the sink received it: category, level and text, copied out of the
  // string_view.
  struct Line {
    log::Category category;
    log::Level level;
    std::string text;
  };
  // Installs a sink that records every line. The sink captures this, so a capture must stay in
  // place while installed. The lock guards lines in case the sink is called from more than one
  // thread.
  LogCapture() {
    log::setSink([this](log::Category c, log::Level l, std::string_view t) {
      std::lock_guard<std::mutex> lock(mutex);
      lines.push_back({c, l, std::string(t)});
    });
  }
  // Clearing the sink keeps later log calls from reaching a destroyed capture.
  ~LogCapture() { log::setSink({}); }
  std::mutex mutex;
  std::vector<Line> lines;
};

// Returns nullopt when the file is missing or does not parse, so callers can ASSERT on it.
std::optional<midi::MidiFile> loadMidi(const std::string& path) {
  return midi::MidiFile::load(path);
}

// V3 bytes saved as .rcp and V2 bytes saved as .G36 must both convert. A choice made by extension
// would misread both.
TEST(RecomposerFiles, LayoutIsChosenBySignatureNotByExtension) {
  TempDir dir;
  std::string g36AsRcp = dir.write("test.rcp", smallSong(Layout::V3));
  std::string rcpAsG36 = dir.write("other.G36", smallSong(Layout::V2));
  for (const std::string& src : {g36AsRcp, rcpAsG36}) {
    std::string out = src + ".mid";
    EXPECT_TRUE(ConvertRecomposer(src, out)) << src;
    auto f = loadMidi(out);
    ASSERT_TRUE(f) << src;
    int notes = 0;
    // Only note-ons with nonzero velocity count, since a velocity-0 note-on is a note-off.
    for (const auto& e : f->merged()) notes += (e.status & 0xF0) == 0x90 && e.data[1] > 0;
    EXPECT_EQ(notes, 6) << src;  // 60, 62 twice, then the copied first measure
  }
}

// Each case runs three conversions. Two go to a fresh target, one as status and one as bool, and
// must leave no file. One goes to an existing file, which must keep its bytes. Finally the first
// log line must start with the source path and the status description.
TEST(RecomposerFiles, FailureNeverWritesTheTargetAndIsLogged) {
  TempDir dir;
  const std::string good = smallSong(Layout::V2);
  struct Case {
    const char* name;
    std::optional<std::string> bytes;  // nullopt: made below (or missing)
    ConvertStatus status;
  };
  const std::vector<Case> cases = {
      {"missing", std::nullopt, ConvertStatus::SourceUnreadable},
      // Neither may block or read without end: only regular files of a bounded size are read.
      {"fifo", std::nullopt, ConvertStatus::SourceUnreadable},
      {"zero device", std::nullopt, ConvertStatus::SourceUnreadable},
      {"folder", std::nullopt, ConvertStatus::SourceUnreadable},
      {"too large", good, ConvertStatus::SourceUnreadable},  // made sparse below
      {"empty", std::string(), ConvertStatus::NotConvertible},
      {"garbage", std::string(5000, '\x5A'), ConvertStatus::NotConvertible},
      {"midi file", std::string("MThd\0\0\0\6\0\0\0\1\0\x60", 14), ConvertStatus::NotConvertible},
      {"signature only", good.substr(0, 32), ConvertStatus::NotConvertible},
      {"header cut", good.substr(0, 0x500), ConvertStatus::NotConvertible},
      {"header without tracks", good.substr(0, 0x586 + 10), ConvertStatus::NotConvertible},
      {"v3 signature on v2 body", "COME ON MUSIC RECOMPOSER RCP3.0" + good.substr(31, 0x600),
       ConvertStatus::NotConvertible},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only cases with bytes get a file here. The other cases create a fifo, symlink or folder at
    // this path below, and "missing" leaves it absent.
    const std::string src = dir.file(std::string(c.name) + ".rcp");
    if (c.bytes) dir.write(std::string(c.name) + ".rcp", *c.bytes);
    const std::string name = c.name;
    if (name == "fifo") {
      ASSERT_EQ(mkfifo(src.c_str(), 0600), 0);
    } else if (name == "zero device") {
      ASSERT_EQ(symlink("/dev/zero", src.c_str()), 0);
    } else if (name == "folder") {
      ASSERT_TRUE(fs::makeDirs(src));
    } else if (name == "too large") {
      // Extending with truncate makes a sparse file one byte over the limit without writing that
      // much data.
      ASSERT_EQ(truncate(src.c_str(), static_cast<off_t>(RCPCV::kMaxSourceBytes + 1)), 0);
    }
    // The capture is made after setup, so lines[0] comes from this case's first conversion.
    LogCapture log;
    std::string fresh = dir.file(std::string(c.name) + ".new.mid");
    EXPECT_EQ(ConvertRecomposerFile(src, fresh), c.status);
    EXPECT_FALSE(fs::exists(fresh));
    EXPECT_FALSE(ConvertRecomposer(src, fresh));
    // An earlier song's file at the target stays as it was; it is not a result.
    std::string old = dir.write(std::string(c.name) + ".old.mid", "earlier song");
    EXPECT_EQ(ConvertRecomposerFile(src, old), c.status);
    EXPECT_EQ(fs::readFile(old), std::string("earlier song"));
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines[0].category, log::Category::Converter);
    EXPECT_EQ(log.lines[0].text.rfind(src + " " + std::string(describe(c.status)), 0), 0u)
        << log.lines[0].text;
  }

  // Converted, but the target cannot be written.
  LogCapture log;
  // The song converts, but its target's folder does not exist. Exactly one log line, naming the
  // target, is expected.
  const std::string src = dir.write("good.rcp", good);
  EXPECT_EQ(ConvertRecomposerFile(src, dir.file("no/such/folder/out.mid")),
            ConvertStatus::TargetUnwritable);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].text.find("no/such/folder/out.mid"), std::string::npos);
}

// Repairs are not failures: the song is written, and each repair is logged with the file.
TEST(RecomposerFiles, WarningsGoToTheLog) {
  // The song has two repairs: a track size running 4000 bytes past the file, and a GSD name with
  // no file beside it. The size warning is logged first, then the GSD warning.
  TempDir dir;
  RcpBuilder b;
  b.gsd = "NOFILE.GSD";
  b.track().events = {b.note(60, 10, 5)};
  b.tracks.back().sizeDelta = 4000;
  const std::string src = dir.write("warned.rcp", b.build());
  LogCapture log;
  // Uses the class form: construct from the path, check valid(), then save. A repair still yields
  // Converted.
  RCPCV conversion(src);
  ASSERT_TRUE(conversion.valid());
  EXPECT_EQ(conversion.save(dir.file("out.mid")), ConvertStatus::Converted);
  ASSERT_EQ(log.lines.size(), 2u);
  for (const auto& line : log.lines) {
    EXPECT_EQ(line.category, log::Category::Converter);
    EXPECT_EQ(line.level, log::Level::Warning);
    EXPECT_EQ(line.text.rfind(src + ": ", 0), 0u) << line.text;
  }
  EXPECT_NE(log.lines[0].text.find("size repaired"), std::string::npos);
  EXPECT_NE(log.lines[1].text.find("NOFILE.GSD"), std::string::npos);
}

// A fixed seed keeps the damaged inputs the same on every run. Failure to convert is allowed; a
// crash or a bad output is not.
TEST(RecomposerFiles, DamagedInputNeverCrashesAndAnyOutputIsAValidMidiFile) {
  std::mt19937 rng(1234);
  std::vector<std::string> seeds = {smallSong(Layout::V2), smallSong(Layout::V3)};
  recomposer::Options opt;
  opt.maxCommands = 200'000;
  opt.maxOutputEvents = 20'000;
  auto check = [&](const std::string& data) {
    auto r = recomposer::convert(data, opt);
    if (!r) return;
    auto f =
        midi::MidiFile::parse(reinterpret_cast<const std::uint8_t*>(r->smf.data()), r->smf.size());
    ASSERT_TRUE(f);
    // Bytes 10–11 of the MThd header hold the big-endian track count, which must match the tracks
    // actually parsed.
    EXPECT_EQ(int(f->tracks.size()), (static_cast<unsigned char>(r->smf[10]) << 8) |
                                         static_cast<unsigned char>(r->smf[11]));
  };
  for (const std::string& seed : seeds) {
    // Prefix lengths step by 97 while under 0x500 (0, 97, …, 1261, then 1358). After that, every
    // length is tried, so cuts inside the tracks are covered byte by byte.
    for (std::size_t n = 0; n <= seed.size(); n += (n < 0x500 ? 97 : 1)) check(seed.substr(0, n));
    for (int round = 0; round < 3000; ++round) {
      std::string d = seed;
      int flips = 1 + int(rng() % 8);
      for (int i = 0; i < flips; ++i) {
        // Mostly the tracks and the header fields that matter.
        std::size_t at = rng() % 2 ? 0x1C0 + rng() % 0x40
                                   : d.size() - 1 - rng() % std::min<std::size_t>(d.size(), 200);
        // The modulo keeps the index in range even if the first range lies past the end of the
        // data.
        d[at % d.size()] = static_cast<char>(rng());
      }
      check(d);
    }
  }
}

// A GSD file as Recomposer writes it: signature, then the parameters (left zero here).
std::string gsdFile() {
  // Builds a zero-filled control file of 0xA71 bytes with the two signature strings and one
  // nonzero parameter byte.
  std::string f(0xA71, '\0');
  f.replace(0, 13, "COME ON MUSIC");
  f.replace(0x0E, 14, "GS CONTROL 1.0");
  f[0x20 + 4] = 0x7F;  // master volume
  return f;
}

// Same pattern for the CM6 control file: signature strings, a zero body and one set byte.
std::string cm6File() {
  std::string f(0x5849, '\0');
  f.replace(0, 13, "COME ON MUSIC");
  f.replace(0x10, 10, "R CM-64   ");
  f[0x1A] = 3;
  return f;
}

// The GSD name in the song is upper case while the file on disk is lower case, so lookup must
// ignore case.
TEST(RecomposerFiles, ControlFilesBesideTheSongAreSentBeforeTheMusic) {
  TempDir dir;
  RcpBuilder b;
  b.gsd = "MYSONG.GSD";  // a DOS name: the file on disk is lower case
  b.track().events = {b.note(60, 10, 5)};
  std::string src = dir.write("song.rcp", b.build());
  dir.write("mysong.gsd", gsdFile());
  std::string out = dir.file("out.mid");
  ASSERT_TRUE(ConvertRecomposer(src, out));
  auto f = loadMidi(out);
  ASSERT_TRUE(f);
  std::vector<midi::Event> sysex;
  std::uint64_t firstNote = 0;
  for (const auto& e : f->merged()) {
    if (e.status == 0xF0) sysex.push_back(e);
    // The tick of the first note-on is kept. A first note at tick 0 would be overwritten by later
    // notes, but the test requires it to be above 0.
    if ((e.status & 0xF0) == 0x90 && !firstNote) firstNote = e.tick;
  }
  ASSERT_GT(sysex.size(), 50u);
  // GS reset first; every message a Roland data set with a good checksum.
  EXPECT_EQ(sysex[0].data, (std::vector<std::uint8_t>{0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F,
                                                      0x00, 0x41, 0xF7}));
  for (const auto& e : sysex) {
    unsigned sum = 0;
    // Bytes from the address (index 4) through the checksum, leaving out F7, must sum to a
    // multiple of 128. For the GS reset, 0x40+0x00+0x7F+0x00+0x41 = 256.
    for (std::size_t i = 4; i + 1 < e.data.size(); ++i) sum += e.data[i];
    EXPECT_EQ(sum % 128, 0u);
    EXPECT_LT(e.tick, firstNote);
  }
  // 48 * 4 is taken as one measure. The song is pushed back to a measure boundary after the setup
  // messages.
  EXPECT_EQ(firstNote % (48 * 4), 0u);  // the song starts on a whole measure
  EXPECT_GT(firstNote, 0u);

  // CM6 (MT-32 reset first); a missing control file is skipped and the song starts at once.
  RcpBuilder c;
  // Here the name is mixed case and the file on disk upper case, which is the reverse of the GSD
  // case.
  c.cm6 = "Tones.cm6";
  c.track().events = {c.note(60, 10, 5)};
  dir.write("TONES.CM6", cm6File());
  std::string src2 = dir.write("song2.rcp", c.build());
  ASSERT_TRUE(ConvertRecomposer(src2, out));
  f = loadMidi(out);
  ASSERT_TRUE(f);
  std::vector<std::vector<std::uint8_t>> cm6;
  for (const auto& e : f->merged())
    if (e.status == 0xF0) cm6.push_back(e.data);
  ASSERT_FALSE(cm6.empty());
  EXPECT_EQ(cm6[0], (std::vector<std::uint8_t>{0x41, 0x10, 0x16, 0x12, 0x7F, 0x00, 0x00, 0x00, 0x01,
                                               0xF7}));
  // No CM6 message may exceed 266 bytes.
  for (const auto& m : cm6) EXPECT_LE(m.size(), 256u + 10u);

  // A missing control file adds no exclusive and no delay, so the first note stays at tick 0.
  RcpBuilder d;
  d.gsd = "NOFILE.GSD";
  d.track().events = {d.note(60, 10, 5)};
  std::string src3 = dir.write("song3.rcp", d.build());
  ASSERT_TRUE(ConvertRecomposer(src3, out));
  f = loadMidi(out);
  ASSERT_TRUE(f);
  for (const auto& e : f->merged()) {
    EXPECT_NE(e.status, 0xF0);
    if ((e.status & 0xF0) == 0x90 && e.data[1] > 0) {
      EXPECT_EQ(e.tick, 0u);
    }
  }
}

// setup.gsd exists one folder up from sub/song.rcp. No exclusive in the output shows that "../"
// was not followed.
TEST(RecomposerFiles, ControlFileNamesCannotLeaveTheSongsFolder) {
  TempDir dir;
  dir.write("setup.gsd", gsdFile());
  RcpBuilder b;
  b.gsd = "../setup.gsd";
  b.track().events = {b.note(60, 10, 5)};
  std::string src = dir.write("sub/song.rcp", b.build());
  std::string out = dir.file("out.mid");
  ASSERT_TRUE(ConvertRecomposer(src, out));
  auto f = loadMidi(out);
  ASSERT_TRUE(f);
  for (const auto& e : f->merged()) EXPECT_NE(e.status, 0xF0);
}

// Runs the built tool with stderr merged into stdout. Returns the exit code, or -1 if popen fails
// or the process did not exit normally.
std::pair<int, std::string> runTool(const std::string& args) {
  std::string cmd = fakes::binDir() + "/tovela-rcp2mid " + args + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return {-1, ""};
  std::string out;
  char buf[256];
  while (std::size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int status = pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// Checks three paths: success exits 0 and writes a loadable file; bad input exits nonzero, names
// the source and writes nothing; no arguments prints usage.
TEST(RecomposerTool, ConvertsOrFailsWithAMessage) {
  TempDir dir;
  std::string src = dir.write("a.rcp", smallSong(Layout::V2));
  std::string bad = dir.write("b.rcp", "not a song");
  auto [ok, okOut] = runTool(src + " " + dir.file("a.mid"));
  EXPECT_EQ(ok, 0) << okOut;
  EXPECT_TRUE(loadMidi(dir.file("a.mid")));
  auto [fail, failOut] = runTool(bad + " " + dir.file("b.mid"));
  EXPECT_NE(fail, 0);
  EXPECT_NE(failOut.find("b.rcp"), std::string::npos) << failOut;
  EXPECT_FALSE(fs::exists(dir.file("b.mid")));
  auto [usage, usageOut] = runTool("");
  EXPECT_NE(usage, 0);
  EXPECT_NE(usageOut.find("usage"), std::string::npos);
}

}  // namespace
}  // namespace tovela::testing
