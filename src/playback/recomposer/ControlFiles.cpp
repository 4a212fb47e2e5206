// SPDX-License-Identifier: MIT
#include "playback/recomposer/ControlFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "platform/FileUtil.h"
#include "platform/TextCodec.h"

namespace tovela::recomposer {

namespace {

constexpr std::uint8_t kRoland = 0x41;

// Addresses are written as 0xHHMMLL with 7 bits in each byte.
std::uint32_t toLinear(std::uint32_t a) {
  return ((a >> 16) & 0x7F) << 14 | ((a >> 8) & 0x7F) << 7 | (a & 0x7F);
}
std::uint32_t fromLinear(std::uint32_t v) {
  return ((v >> 14) & 0x7F) << 16 | ((v >> 7) & 0x7F) << 8 | (v & 0x7F);
}

std::string_view slice(std::string_view file, std::size_t offset, std::size_t size) {
  return file.substr(offset, size);
}

// Sends a block in pieces of at most maxChunk bytes, stepping the address in 7-bit arithmetic.
void sendBlock(std::vector<SetupMessage>& out, std::uint8_t device, std::uint8_t model,
               std::uint32_t address, std::string_view data, int pauseMs,
               std::size_t maxChunk = 256) {
  for (std::size_t pos = 0; pos < data.size(); pos += maxChunk) {
    std::string_view part = data.substr(pos, maxChunk);
    out.push_back(
        {rolandDataSet(device, model, rolandAddressAdd(address, std::uint32_t(pos)), part),
         pauseMs});
  }
}

bool startsWith(std::string_view s, std::size_t at, std::string_view prefix) {
  return s.size() >= at + prefix.size() && s.substr(at, prefix.size()) == prefix;
}

// Upper-cases ASCII letters outside double-byte CP932 characters.
std::string foldCp932(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
    if (lead && i + 1 < s.size()) {
      out += s[i];
      out += s[++i];
    } else {
      out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
    }
  }
  return out;
}

std::string foldAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

}  // namespace

std::uint32_t rolandAddressAdd(std::uint32_t address, std::uint32_t n) {
  return fromLinear(toLinear(address) + n);
}

std::string rolandDataSet(std::uint8_t device, std::uint8_t model, std::uint32_t address,
                          std::string_view data) {
  std::string m;
  m += '\xF0';
  m += static_cast<char>(kRoland);
  m += static_cast<char>(device & 0x7F);
  m += static_cast<char>(model & 0x7F);
  m += '\x12';
  unsigned sum = 0;
  auto put = [&](unsigned v) {
    v &= 0x7F;
    m += static_cast<char>(v);
    sum += v;
  };
  put(address >> 16);
  put(address >> 8);
  put(address);
  for (char c : data) put(static_cast<unsigned char>(c));
  m += static_cast<char>((0x80 - (sum & 0x7F)) & 0x7F);
  m += '\xF7';
  return m;
}

std::optional<std::vector<SetupMessage>> cm6Setup(std::string_view f) {
  // The last six bytes of a full file are never sent, so a file cut there is still whole.
  if (f.size() < 0x5843 || !startsWith(f, 0, "COME ON MUSIC") || !startsWith(f, 0x10, "R "))
    return std::nullopt;
  const std::uint8_t dev = 0x10, model = 0x16;
  const bool cm64 = static_cast<unsigned char>(f[0x1A]) == 3;
  std::vector<SetupMessage> out;
  // MT-32 v1 firmware needs ~420 ms after a reset and ~40 ms between data sets.
  out.push_back({rolandDataSet(dev, model, 0x7F0000, std::string(1, '\0')), 420});
  const int gap = 40;
  sendBlock(out, dev, model, 0x100000, slice(f, 0x0080, 0x17), gap);
  sendBlock(out, dev, model, 0x030000, slice(f, 0x00A0, 0x90), gap);
  sendBlock(out, dev, model, 0x030110, slice(f, 0x0130, 0x154), gap);
  for (std::uint32_t i = 0; i < 8; ++i)
    sendBlock(out, dev, model, rolandAddressAdd(0x040000, i * 0xF6),
              slice(f, 0x0284 + i * 0xF6, 0xF6), gap);
  sendBlock(out, dev, model, 0x050000, slice(f, 0x0A34, 0x400), gap);
  for (std::uint32_t i = 0; i < 64; ++i)
    sendBlock(out, dev, model, 0x080000 | ((2 * i) << 8), slice(f, 0x0E34 + i * 0x100, 0xF6), gap);
  if (cm64) {
    sendBlock(out, dev, model, 0x500000, slice(f, 0x4E34, 0x7E), gap);
    sendBlock(out, dev, model, 0x510000, slice(f, 0x4EB2, 0x980), gap);
    sendBlock(out, dev, model, 0x520000, slice(f, 0x5832, 0x11), gap);
  }
  return out;
}

std::optional<std::vector<SetupMessage>> gsdSetup(std::string_view f) {
  if (f.size() < 0xA71 || !startsWith(f, 0, "COME ON MUSIC") ||
      !startsWith(f, 0x0E, "GS CONTROL 1.0"))
    return std::nullopt;
  const std::uint8_t dev = 0x10, model = 0x42;
  // GS parameters are sent one area at a time; a GS module wants ~50 ms after its reset.
  std::vector<SetupMessage> out;
  const int gap = 10;
  out.push_back({rolandDataSet(dev, model, 0x40007F, std::string(1, '\0')), 50});
  out.push_back({rolandDataSet(dev, model, 0x400000, slice(f, 0x020, 7)), gap});  // system
  out.push_back({rolandDataSet(dev, model, 0x400130, slice(f, 0x027, 7)), gap});  // reverb
  out.push_back({rolandDataSet(dev, model, 0x400138, slice(f, 0x02E, 8)), gap});  // chorus
  // Blocks are stored in MIDI channel order; GS part addresses put channel 10 first.
  static constexpr std::array<std::uint32_t, 16> kPart = {1, 2, 3,  4,  5,  6,  7,  8,
                                                          9, 0, 10, 11, 12, 13, 14, 15};
  std::array<char, 16> reserve{};
  for (std::size_t ch = 0; ch < 16; ++ch) {
    std::string_view b = slice(f, 0x036 + ch * 0x7A, 0x7A);
    std::uint32_t p = kPart[ch];
    out.push_back({rolandDataSet(dev, model, 0x401000 | (p << 8), b.substr(0x00, 0x23)), gap});
    out.push_back(
        {rolandDataSet(dev, model, 0x401030 | (p << 8), b.substr(0x23, 8)), gap});  // tone modify
    out.push_back(
        {rolandDataSet(dev, model, 0x401040 | (p << 8), b.substr(0x2B, 12)), gap});  // scale tuning
    for (std::uint32_t k = 0; k < 6; ++k)  // controller blocks: mod, bend, CAf, PAf, CC1, CC2
      out.push_back(
          {rolandDataSet(dev, model, 0x402000 | (p << 8) | (k << 4), b.substr(0x37 + 11 * k, 11)),
           gap});
    reserve[p] = b[0x79];
  }
  out.push_back(
      {rolandDataSet(dev, model, 0x400110, std::string_view(reserve.data(), reserve.size())), gap});
  // Drum set-up of both maps: per key level, pan, reverb, chorus for keys 27..108.
  static constexpr std::array<std::uint32_t, 4> kDrumParam = {2, 4, 5, 6};
  for (std::uint32_t map = 0; map < 2; ++map) {
    std::string_view d = slice(f, 0x7D6 + map * 0x14C, 0x14C);
    for (std::size_t k = 0; k < kDrumParam.size(); ++k) {
      std::string values;
      for (std::size_t key = 0; key < 82; ++key) values += d[key * 4 + k];
      out.push_back(
          {rolandDataSet(dev, model, 0x410000 | ((map << 4 | kDrumParam[k]) << 8) | 27, values),
           gap});
    }
  }
  return out;
}

std::optional<std::string> readBoundedFile(const std::string& path, std::size_t maxBytes) {
  // Non-blocking, so that opening a FIFO returns at once; fstat then refuses it.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<std::uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return std::nullopt;
  }
  std::string data;
  data.reserve(static_cast<std::size_t>(st.st_size));
  std::array<char, 65536> buf;
  while (true) {
    ssize_t n = ::read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || data.size() + static_cast<std::size_t>(n) > maxBytes) {
      // A read error, the end, or a file that grew past the bound while being read.
      ::close(fd);
      if (n == 0) return data;
      return std::nullopt;
    }
    data.append(buf.data(), static_cast<std::size_t>(n));
  }
}

std::optional<std::string> findBeside(const std::string& dir, std::string_view name) {
  if (name.empty() || dir.empty() || name == "." || name == ".." ||
      name.find_first_of("/\\:") != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return std::nullopt;
  const std::string wantRaw = foldCp932(name);
  const std::string wantUtf8 = foldAscii(text::fromCp932(name));
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec);
  if (ec) return std::nullopt;
  std::optional<std::string> found;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::string entry = it->path().filename().string();
    if (foldCp932(entry) != wantRaw && foldAscii(entry) != wantUtf8) continue;
    std::error_code fec;
    if (!std::filesystem::is_regular_file(it->path(), fec)) continue;
    // An exact-case match wins over other spellings in the same folder.
    if (entry == name || !found) found = it->path().string();
  }
  return found;
}

}  // namespace tovela::recomposer
