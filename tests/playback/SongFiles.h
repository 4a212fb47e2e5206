#pragma once
// Small song files written by the tests: a PCM WAV tone and a one-track Standard MIDI File.
#include <cmath>
#include <cstdint>
#include <string>

namespace tovela::fakes {

// A 16-bit mono sine tone of `ms` milliseconds.
inline std::string WavTone(int ms, int rate = 22050) {
  const std::uint32_t frames = static_cast<std::uint32_t>(rate) * static_cast<std::uint32_t>(ms) / 1000;
  std::string out;
  auto le = [&](std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  out += "RIFF";
  le(36 + frames * 2, 4);
  out += "WAVEfmt ";
  le(16, 4);
  le(1, 2);  // PCM
  le(1, 2);  // mono
  le(static_cast<std::uint32_t>(rate), 4);
  le(static_cast<std::uint32_t>(rate) * 2, 4);
  le(2, 2);
  le(16, 2);
  out += "data";
  le(frames * 2, 4);
  for (std::uint32_t i = 0; i < frames; ++i)
    le(static_cast<std::uint16_t>(static_cast<std::int16_t>(6000 * std::sin(i * 0.0627))), 2);
  return out;
}

// Format 0, 480 ticks a quarter at 120 BPM: `notes` quarter notes of 500 ms each.
inline std::string MidiTune(int notes) {
  std::string track;
  auto ev = [&](std::initializer_list<int> bytes) {
    for (int b : bytes) track += static_cast<char>(b);
  };
  ev({0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // tempo 500000 us
  ev({0x00, 0xC0, 0x00});                          // piano
  for (int i = 0; i < notes; ++i) {
    ev({0x00, 0x90, 60 + i % 12, 100});
    ev({0x83, 0x60, 0x80, 60 + i % 12, 0});  // 480 ticks later
  }
  ev({0x00, 0xFF, 0x2F, 0x00});
  std::string out = "MThd";
  auto be = [&](std::uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xff);
  };
  be(6, 4);
  be(0, 2);
  be(1, 2);
  be(480, 2);
  out += "MTrk";
  be(static_cast<std::uint32_t>(track.size()), 4);
  return out + track;
}

}  // namespace tovela::fakes
