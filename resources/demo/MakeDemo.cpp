// SPDX-License-Identifier: MIT
// Writes the demo cassette a newcomer hears on the first start: three short MIDI tunes,
// one with a tempo change, and a WAV chime made here, plus the cassette that lists them.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/FileUtil.h"
#include "platform/TextCodec.h"

namespace {

using Bytes = std::string;

// Writes big-endian, high byte first, as the MIDI header and chunk lengths need; put16(b, 480)
// appends 0x01 0xE0.
void put16(Bytes& b, unsigned v) { b += char(v >> 8), b += char(v & 0xff); }
void put32(Bytes& b, std::uint32_t v) { put16(b, v >> 16), put16(b, v & 0xffff); }
// Little-endian counterparts for the WAV header and samples.
void putLE16(Bytes& b, unsigned v) { b += char(v & 0xff), b += char(v >> 8); }
void putLE32(Bytes& b, std::uint32_t v) { putLE16(b, v & 0xffff), putLE16(b, v >> 16); }
// Appends the MIDI variable-length quantity: seven bits per byte, high groups first, each byte but
// the last with its top bit set. For 200, tmp holds 0x48 then 0x81, and the output is 0x81 0x48; 0
// gives the single byte 0x00.
void putVlq(Bytes& b, std::uint32_t v) {
  char tmp[5];
  int n = 0;
  tmp[n++] = char(v & 0x7f);
  while (v >>= 7) tmp[n++] = char((v & 0x7f) | 0x80);
  while (n) b += tmp[--n];
}

struct Note {
  int key;
  // Two of these make one quarter note of 480 ticks.
  int beats8;  // length in eighth notes
};

// One track: name, program, a melody (a key of 0 is a rest), optional tempo change halfway.
Bytes midiTune(const std::string& titleCp932, int program, int bpm, const std::vector<Note>& melody,
               int bpmAfterHalf) {
  const int tpq = 480;
  Bytes t;
  auto tempo = [&](int b) {
    // The MIDI tempo meta event holds microseconds per quarter note in three bytes; 120 bpm gives
    // 500000.
    std::uint32_t us = 60000000u / static_cast<std::uint32_t>(b);
    t += "\xFF\x51\x03";
    t += char(us >> 16), t += char((us >> 8) & 0xff), t += char(us & 0xff);
  };
  // Each event is preceded by its delta time; the first three happen at tick 0.
  putVlq(t, 0), t += "\xFF\x03", putVlq(t, static_cast<std::uint32_t>(titleCp932.size())),
      t += titleCp932;
  putVlq(t, 0), tempo(bpm);
  putVlq(t, 0), t += char(0xC0), t += char(program);
  // Ticks of silence not yet written, carried into the next event's delta: rests and the gap after
  // each note's release.
  std::uint32_t pending = 0;
  for (std::size_t i = 0; i < melody.size(); ++i) {
    // The tempo change is placed before note melody.size()/2, so for the 16-note march it falls
    // before index 8, using up the pending delta.
    if (bpmAfterHalf && i == melody.size() / 2)
      putVlq(t, pending), pending = 0, tempo(bpmAfterHalf);
    const Note& n = melody[i];
    // beats8 of 2 gives 2*480/2 = 480 ticks.
    std::uint32_t len = static_cast<std::uint32_t>(n.beats8 * tpq / 2);
    if (n.key == 0) {
      pending += len;
      continue;
    }
    putVlq(t, pending), t += char(0x90), t += char(n.key), t += char(96);
    // The note is released after nine tenths of its length; for 480 ticks that is 432, leaving 48
    // ticks pending before the next note.
    putVlq(t, len * 9 / 10), t += char(0x80), t += char(n.key), t += char(0);
    pending = len - len * 9 / 10;
  }
  // End-of-track follows the last pending gap plus one more quarter of silence.
  putVlq(t, pending + tpq), t += "\xFF\x2F", t += char(0);

  Bytes f = "MThd";
  // Format 0, one track, 480 ticks per quarter.
  put32(f, 6), put16(f, 0), put16(f, 1), put16(f, tpq);
  f += "MTrk";
  // The chunk length comes from the finished track body, which is why the track is built first.
  put32(f, static_cast<std::uint32_t>(t.size()));
  return f + t;
}

Bytes wavChime() {
  const int rate = 22050, seconds = 3;
  Bytes pcm;
  const double notes[] = {659.25, 523.25, 587.33, 392.0};
  // 22050 * 3 = 66150 mono samples.
  for (int i = 0; i < rate * seconds; ++i) {
    double t = double(i) / rate;
    // Each note lasts 0.75 s; the min keeps the last sample, at t just under 3 s, on note 3.
    int which = std::min(3, int(t / 0.75));
    double local = t - which * 0.75;
    // The envelope restarts at each note's start and falls to about a tenth of its level by its
    // end.
    double env = std::exp(-local * 3.0);
    double s = 0.4 * env * std::sin(2 * M_PI * notes[which] * t);
    putLE16(pcm, static_cast<unsigned>(static_cast<std::int16_t>(s * 32767)) & 0xffff);
  }
  Bytes f = "RIFF";
  // The RIFF size counts the 36 header bytes after this field plus the sample data.
  putLE32(f, static_cast<std::uint32_t>(36 + pcm.size()));
  f += "WAVEfmt ";
  // fmt chunk: 16 bytes, PCM, one channel, sample rate, bytes per second (rate * 2), block align
  // 2, 16 bits per sample.
  putLE32(f, 16), putLE16(f, 1), putLE16(f, 1), putLE32(f, rate), putLE32(f, rate * 2),
      putLE16(f, 2), putLE16(f, 16);
  f += "data";
  putLE32(f, static_cast<std::uint32_t>(pcm.size()));
  return f + pcm;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
    return 2;
  }
  std::string dir = argv[1];
  if (!tovela::fs::makeDirs(dir)) return 1;
  struct Song {
    std::string file, title;
    Bytes data;
  };
  std::vector<Song> songs = {
      {"chime.wav", "チャイム", wavChime()},
      {"kaeru.mid", "かえるの歌", {}},
      {"sakura.mid", "さくらさくら", {}},
      {"march.mid", "だんだん速くなる行進曲", {}},
  };
  // The track-name event carries the title in CP932.
  songs[1].data = midiTune(*tovela::text::toCp932(songs[1].title), 0, 120,
                           {{60, 2},
                            {62, 2},
                            {64, 2},
                            {65, 2},
                            {64, 2},
                            {62, 2},
                            {60, 4},
                            {64, 2},
                            {65, 2},
                            {67, 2},
                            {69, 2},
                            {67, 2},
                            {65, 2},
                            {64, 4}},
                           0);
  songs[2].data = midiTune(*tovela::text::toCp932(songs[2].title), 107, 80,
                           {{69, 2},
                            {69, 2},
                            {71, 4},
                            {69, 2},
                            {69, 2},
                            {71, 4},
                            {69, 2},
                            {71, 2},
                            {72, 2},
                            {71, 2},
                            {69, 2},
                            {71, 1},
                            {69, 1},
                            {65, 4}},
                           0);
  songs[3].data = midiTune(*tovela::text::toCp932(songs[3].title), 56, 100,
                           {{67, 2},
                            {72, 2},
                            {72, 2},
                            {74, 2},
                            {76, 2},
                            {72, 2},
                            {76, 2},
                            {79, 4},
                            {0, 2},
                            {67, 2},
                            {72, 2},
                            {72, 2},
                            {74, 2},
                            {76, 2},
                            {74, 2},
                            {72, 4}},
                           160);

  std::vector<std::string> lines;
  for (const auto& s : songs) {
    // A failed write ends the program with 1 before the cassette file is written.
    if (!tovela::fs::writeFileAtomic(dir + "/" + s.file, s.data)) return 1;
    lines.push_back(dir + "/" + s.file);
  }
  // After the paths come two zeros and a separator, then the titles in the same order, another
  // separator, and last songs.size() + 2, which is 6 here.
  lines.insert(lines.end(), {"0", "0", "---"});
  for (const auto& s : songs) lines.push_back(s.title);
  lines.push_back("---");
  lines.push_back(std::to_string(songs.size() + 2));
  return tovela::fs::writeTextLines(dir + "/デモカセット.cas", lines) ? 0 : 1;
}
