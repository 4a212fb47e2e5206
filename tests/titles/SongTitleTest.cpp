// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Fakes.h"
#include "platform/FileUtil.h"
#include "platform/TextCodec.h"
#include "titles/SongTitle.h"

namespace tovela {
namespace {

using fakes::TempDir;

// "ピアノ" in CP932 and in UTF-8.
const std::string kPianoCp932 = "\x83\x73\x83\x41\x83\x6D";
const std::string kPianoUtf8 = "ピアノ";

// Seven bits a byte, most significant first, with the high bit set on all but the last byte: 200
// gives 81 48, 5 gives 05.
std::string vlq(std::size_t n) {
  std::string out(1, static_cast<char>(n & 0x7F));
  while (n >>= 7) out.insert(out.begin(), static_cast<char>(0x80 | (n & 0x7F)));
  return out;
}

std::string trackName(const std::string& bytes) {
  // Delta time 0, then the FF 03 meta event, its length and the raw bytes.
  return std::string("\x00\xFF\x03", 3) + vlq(bytes.size()) + bytes;
}

// A Standard MIDI File whose first track holds the given events.
std::string smf(const std::string& events) {
  // Every track ends with the end-of-track meta event.
  std::string track = events + std::string("\x00\xFF\x2F\x00", 4);
  std::string out("MThd\x00\x00\x00\x06\x00\x00\x00\x01\x01\xE0", 14);
  out += "MTrk";
  // The track length is written big-endian in the four bytes after MTrk.
  for (int shift = 24; shift >= 0; shift -= 8)
    out += static_cast<char>((track.size() >> shift) & 0xFF);
  return out + track;
}

std::string field30(const std::string& s) {
  // Cut or zero-padded to exactly 30 bytes.
  std::string f = s.substr(0, 30);
  f.resize(30, '\0');
  return f;
}

std::string id3v1(const std::string& title, const std::string& artist, const std::string& album) {
  // 3 + 3 × 30 + 35 = 128 bytes, placed at the file's end by the callers.
  return "TAG" + field30(title) + field30(artist) + field30(album) + std::string(35, '\0');
}

// Some bytes that look like MPEG audio frames.
std::string mpegBody() {
  // Four 417-byte frames behind the same four header bytes.
  std::string frame("\xFF\xFB\x90\x00", 4);
  frame.resize(417, '\0');
  std::string out;
  for (int i = 0; i < 4; ++i) out += frame;
  return out;
}

// An ID3v2.4 tag with UTF-8 text frames.
std::string id3v2(const std::vector<std::pair<std::string, std::string>>& frames) {
  auto syncsafe = [](std::size_t n) {
    std::string s(4, '\0');
    // Seven bits a byte with the high bit clear: 200 gives 00 00 01 48.
    for (int i = 3; i >= 0; --i, n >>= 7)
      s[static_cast<std::size_t>(i)] = static_cast<char>(n & 0x7F);
    return s;
  };
  std::string body;
  for (const auto& [id, value] : frames) {
    // The leading 03 marks UTF-8 text; the header is the id, the syncsafe size and two zero flag
    // bytes.
    std::string data = "\x03" + value;
    body += id + syncsafe(data.size()) + std::string(2, '\0') + data;
  }
  body += std::string(16, '\0');  // padding
  return std::string("ID3\x04\x00\x00", 6) + syncsafe(body.size()) + body;
}

struct MidiCase {
  const char* what;
  std::string bytes;
  std::string title;
};

TEST(ReadMidiTitle, ScanRules) {
  // With 2040 zero bytes and the delta byte, FF 03 starts at offset 2041, inside the scanned
  // range, while the 100-byte name reaches past offset 2048.
  const std::string filler(2040, '\0');
  const std::vector<MidiCase> cases = {
      {"untitled then piano", smf(trackName("Untitled") + trackName("Piano")), "Piano"},
      {"lower-case untitled", smf(trackName("untitled") + trackName("Bass")), "Bass"},
      {"blank only", smf(trackName("   ")), ""},
      {"full-width blank only", smf(trackName("\x81\x40")), ""},
      {"trailing blanks kept", smf(trackName("Piano  ")), "Piano  "},
      {"cp932", smf(trackName(kPianoCp932)), kPianoUtf8},
      {"utf-8", smf(trackName(kPianoUtf8)), kPianoUtf8},
      {"utf-8 with a byte-order mark", smf(trackName("\xEF\xBB\xBF" + kPianoUtf8)), kPianoUtf8},
      {"two-byte length", smf(trackName(std::string(200, 'x'))), std::string(200, 'x')},
      {"ends right after FF 03", std::string("abc\xFF\x03", 5), ""},
      {"length past the end",
       std::string("\xFF\x03\x10"
                   "Abc",
                   6),
       "Abc"},
      // The byte after FF is consumed even when it is FF itself.
      {"FF FF 03 is not an event", std::string("\xFF\xFF\x03\x01X", 5), ""},
      {"event starting at byte 2048", std::string(2047, '\0') + std::string("\xFF\x03\x01Z", 4),
       "Z"},
      {"event starting after byte 2048", std::string(2048, '\0') + std::string("\xFF\x03\x01Z", 4),
       ""},
      {"title past the limit still read whole", filler + trackName(std::string(100, 'L')),
       std::string(100, 'L')},
      {"no track name", smf(""), ""},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadMidiTitle(dir.write("t.mid", c.bytes)), c.title);
    EXPECT_EQ(ReadMidiTitleFromBytes(c.bytes), c.title);
  }
  // A file that does not exist gives an empty title, not an error.
  EXPECT_EQ(ReadMidiTitle(dir.file("missing.mid")), "");

  // A mark followed by bytes that are not UTF-8 is CP932 text, never raw bytes.
  const std::string t = ReadMidiTitleFromBytes(smf(trackName("\xEF\xBB\xBF" + kPianoCp932)));
  EXPECT_TRUE(text::isValidUtf8(t)) << t;
  EXPECT_TRUE(t.ends_with(kPianoUtf8)) << t;
}

std::string repeat(const std::string& unit, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += unit;
  return out;
}

// A title from a file is at most 1024 CP932 bytes, cut between characters, and a declared
// length is never read further than that: a hostile file cannot make a title of megabytes.
TEST(ReadMidiTitle, LongNamesAreCutAndNeverReadWhole) {
  const std::vector<MidiCase> cases = {
      {"cp932", smf(trackName(repeat(kPianoCp932.substr(0, 2), 1000))), repeat("ピ", 512)},
      {"utf-8 cut inside a character", smf(trackName(repeat("ピ", 700))), repeat("ピ", 341)},
      {"a long blank name is skipped whole",
       smf(trackName(std::string(1500, ' ')) + trackName("Piano")), "Piano"},
      // A length of more than eight bytes is none: the scan ends.
      {"endless length", std::string("\xFF\x03", 2) + std::string(20, '\x80') + "\x05Title", ""},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReadMidiTitle(dir.write("t.mid", c.bytes)), c.title);
    EXPECT_EQ(ReadMidiTitleFromBytes(c.bytes), c.title);
  }

  // A name declared 200 MiB long in a sparse 256 MiB file.
  const std::string big = dir.write("big.mid", std::string("\xFF\x03\xE4\x80\x80\x00", 6) + "Big");
  // truncate grows the file to 256 << 20 bytes without writing them, so reading the declared
  // length whole would read hundreds of megabytes.
  ASSERT_EQ(truncate(big.c_str(), 256 << 20), 0);
  const std::string t = ReadMidiTitle(big);
  EXPECT_EQ(t.substr(0, 3), "Big");
  EXPECT_LE(t.size(), 1024u);

  // TagLib's titles too.
  TitleContext ctx;
  const std::string path = dir.write(
      "long.mp3", id3v2({{"TIT2", std::string(5000, 'T')}, {"TPE1", "Band"}}) + mpegBody());
  // The 5000-character TIT2 is cut to the same 1024 limit, and TPE1 does not appear in the
  // expected title.
  EXPECT_EQ(SongTitle(path, ctx), std::string(1024, 'T'));
}

struct Id3Case {
  const char* what;
  std::string name;
  std::string bytes;
  std::string title;
};

TEST(SongTitle, Id3v1Rules) {
  const std::string body = mpegBody();
  const std::vector<Id3Case> cases = {
      {"title and artist", "a.mp3", body + id3v1("Song", "Band", ""), "Song -Band"},
      {"all three", "a.mp3", body + id3v1("Song", "Band", "Live"), "Song -Band /Live"},
      {"blank title", "a.mp3", body + id3v1("   ", "Band", "Live"), "a.mp3"},
      {"fields trimmed", "a.mp3", body + id3v1("Song  ", "  ", "Live "), "Song /Live"},
      {"cp932 tag", "a.mp3", body + id3v1(kPianoCp932, "", ""), kPianoUtf8},
      {"lower-case marker", "a.mp3", body + "tag" + id3v1("Song", "", "").substr(3), "a.mp3"},
      {"rmp", "a.RMP", body + id3v1("Riff", "", ""), "Riff"},
      {"mpg", "a.MPG", body + id3v1("Movie", "", ""), "Movie"},
      {"wav never reads ID3v1", "a.wav", std::string(200, '\0') + id3v1("Song", "", ""), "a.wav"},
      {"shorter than a tag", "a.mp3", std::string("TAGSong", 7), "a.mp3"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TitleContext ctx;
    EXPECT_EQ(SongTitle(dir.write(c.name, c.bytes), ctx), c.title);
    // Each case gets its own context, and its file is removed before the next.
    fs::removeFile(dir.file(c.name));
  }
}

TEST(SongTitle, Id3v2ThroughTagLib) {
  TempDir dir;
  TitleContext ctx;
  std::string path = dir.write(
      "v2.mp3", id3v2({{"TIT2", "曲"}, {"TPE1", "Band  "}, {"TALB", "Live"}}) + mpegBody());
  // The trailing blanks of "Band  " are trimmed here as in the ID3v1 rules.
  EXPECT_EQ(SongTitle(path, ctx), "曲 -Band /Live");
  // A title-less ID3v2 tag leaves the file name.
  path = dir.write("notitle.mp3", id3v2({{"TPE1", "Band"}}) + mpegBody());
  EXPECT_EQ(SongTitle(path, ctx), "notitle.mp3");
  // The ID3v1 rule comes first when it gives a title.
  path = dir.write("both.mp3", id3v2({{"TIT2", "V2"}}) + mpegBody() + id3v1("V1", "", ""));
  // Both tags are present; the ID3v1 title wins.
  EXPECT_EQ(SongTitle(path, ctx), "V1");
}

// A PCM WAVE file with a RIFF INFO list naming the song and the artist.
std::string wavWithInfo(const std::string& name, const std::string& artist) {
  auto le32 = [](std::size_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i)
      s[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  auto chunk = [&](const std::string& id, std::string data) {
    // Odd data gets a pad byte before its size is taken, so the stored size counts the pad.
    if (data.size() % 2) data += '\0';
    return id + le32(data.size()) + data;
  };
  const std::string fmt("\x01\x00\x01\x00\x40\x1F\x00\x00\x80\x3E\x00\x00\x02\x00\x10\x00", 16);
  // Each text ends in a zero byte; an empty name is just that byte, padded to two.
  const std::string info = "INFO" + chunk("INAM", name + std::string(1, '\0')) +
                           chunk("IART", artist + std::string(1, '\0'));
  const std::string body =
      "WAVE" + chunk("fmt ", fmt) + chunk("data", std::string(400, '\0')) + chunk("LIST", info);
  return "RIFF" + le32(body.size()) + body;
}

TEST(SongTitle, RiffInfoThroughTagLib) {
  TempDir dir;
  TitleContext ctx;
  EXPECT_EQ(SongTitle(dir.write("tagged.wav", wavWithInfo("Song", "Band")), ctx), "Song -Band");
  // An empty INAM gives the file name even though IART is set.
  EXPECT_EQ(SongTitle(dir.write("plain.wav", wavWithInfo("", "Band")), ctx), "plain.wav");
  EXPECT_EQ(SongTitle(dir.write("sjis.wav", wavWithInfo(kPianoCp932, "")), ctx), kPianoUtf8);
}

TEST(SongTitle, TagLibReadsId3v1AsCp932) {
  TempDir dir;
  std::string path = dir.write("a.mp3", mpegBody() + id3v1(kPianoCp932, "Band", ""));
  // ReadTagLibTitle alone also decodes ID3v1 text as CP932 and joins title and artist in the same
  // form.
  EXPECT_EQ(ReadTagLibTitle(path), kPianoUtf8 + " -Band");
}

TEST(SongTitle, FileNameFallbacks) {
  TempDir dir;
  TitleContext ctx;
  dir.write("plain.mid", smf(""));
  EXPECT_EQ(SongTitle(dir.file("plain.mid"), ctx), "plain.mid");
  // A file that does not exist, a bare name and a backslash path all give the last path part.
  EXPECT_EQ(SongTitle(dir.file("gone.mid"), ctx), "gone.mid");
  EXPECT_EQ(SongTitle("nofolder.wav", ctx), "nofolder.wav");
  EXPECT_EQ(SongTitle("C:\\Songs\\old.mid", ctx), "old.mid");
  dir.write("named.mid", smf(trackName("Named")));
  EXPECT_EQ(SongTitle(dir.file("named.mid"), ctx), "Named");
}

// Only regular files are read: a FIFO would block the reader forever and a device never ends.
TEST(SongTitle, FilesThatAreNotRegularGiveTheirNameAtOnce) {
  TempDir dir;
  TitleContext ctx;
  for (const char* name : {"f.mid", "f.mp3", "f.wav", "f.wma", "f.RMP"}) {
    SCOPED_TRACE(name);
    // Opening a FIFO for reading would block with no writer, so a title read must not open it.
    ASSERT_EQ(mkfifo(dir.file(name).c_str(), 0600), 0);
    EXPECT_EQ(SongTitle(dir.file(name), ctx), name);
  }
  for (const char* name : {"z.mid", "z.mp3", "z.asf", "z.QT"}) {
    SCOPED_TRACE(name);
    // A symbolic link to /dev/zero gives endless bytes; the extensions cover the different
    // readers.
    ASSERT_EQ(symlink("/dev/zero", dir.file(name).c_str()), 0);
    EXPECT_EQ(SongTitle(dir.file(name), ctx), name);
  }
  // A folder named like a song also gives its name.
  ASSERT_TRUE(fs::makeDirs(dir.file("d.mp3")));
  EXPECT_EQ(SongTitle(dir.file("d.mp3"), ctx), "d.mp3");
}

TEST(SongTitle, ArchivePathGivesEntryNameAndTouchesNothing) {
  TempDir dir;
  TitleContext ctx;
  ctx.tempPlayFile = dir.write("x.mid", "keep");
  bool converted = false;
  ctx.convertRecomposer = [&](const std::string&, const std::string&) {
    converted = true;
    return 1;
  };
  // A leading * marks an archive path; the title is the entry's last part after / or \, and
  // neither the converter nor the temporary play file is touched.
  EXPECT_EQ(SongTitle("*" + dir.file("pack.lzh") + "\\sub/b.mp3", ctx), "b.mp3");
  EXPECT_EQ(SongTitle("*" + dir.file("pack.lzh") + "\\c.rcp", ctx), "c.rcp");
  EXPECT_FALSE(converted);
  EXPECT_EQ(ctx.tempPlayFile, dir.file("x.mid"));
  EXPECT_TRUE(fs::exists(dir.file("x.mid")));
}

TEST(SongTitle, RecomposerConvertsIntoTempMid) {
  TempDir dir;
  TitleContext ctx;
  ctx.tempPlayFile = dir.write("unpacked.mp3", "old song");
  std::string seenSrc, seenDst;
  ctx.convertRecomposer = [&](const std::string& src, const std::string& dst) {
    seenSrc = src;
    seenDst = dst;
    // The converter writes Temp.mid in the folder of the current temporary play file, and the
    // title is read from that output.
    dir.write("Temp.mid", smf(trackName("Converted")));
    return 1;
  };
  const std::string song = dir.write("song.RCP", "RCM-PC98V2.0(C)COME ON MUSIC");
  EXPECT_EQ(SongTitle(song, ctx), "Converted");
  EXPECT_EQ(seenSrc, song);
  EXPECT_EQ(seenDst, dir.file("Temp.mid"));
  EXPECT_EQ(ctx.tempPlayFile, dir.file("Temp.mid"));
  // The earlier temporary file is removed once Temp.mid replaces it; the source is kept.
  EXPECT_FALSE(fs::exists(dir.file("unpacked.mp3")));
  EXPECT_TRUE(fs::exists(song));
}

TEST(SongTitle, RecomposerWithoutConverterGivesFileNameNotAStaleTitle) {
  TempDir dir;
  TitleContext ctx;
  ctx.tempPlayFile = dir.write("Temp.mid", smf(trackName("Earlier song")));
  EXPECT_EQ(SongTitle(dir.write("b.g36", "x"), ctx), "b.g36");
  // The stale Temp.mid is removed, so its "Earlier song" title can never be reported for b.g36.
  EXPECT_FALSE(fs::exists(dir.file("Temp.mid")));

  // A converter that throws or writes nothing behaves the same.
  ctx.convertRecomposer = [](const std::string&, const std::string&) -> int {
    // A throwing converter also gives the file name, with no exception reaching the test.
    throw std::runtime_error("broken");
  };
  EXPECT_EQ(SongTitle(dir.write("c.r36", "x"), ctx), "c.r36");
}

}  // namespace
}  // namespace tovela
