// SPDX-License-Identifier: MIT
#pragma once
// Set-up exclusives built from the control files a song names: .CM6 (MT-32/CM-64) and
// .GSD (GS). Each message carries the pause the sound module needs after it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovela::recomposer {

struct SetupMessage {
  std::string bytes;  // F0 ... F7
  int pauseMs = 0;    // quiet time after the message before the next one
};

// Roland DT1 "data set": F0 41 dev model 12 addr(3) data... sum F7, the sum over address and data.
std::string rolandDataSet(std::uint8_t device, std::uint8_t model, std::uint32_t address,
                          std::string_view data);
// Adds n to a Roland address whose three bytes each hold 7 bits.
std::uint32_t rolandAddressAdd(std::uint32_t address, std::uint32_t n);

// nullopt when the bytes are not a control file of that kind.
std::optional<std::vector<SetupMessage>> cm6Setup(std::string_view file);
std::optional<std::vector<SetupMessage>> gsdSetup(std::string_view file);

// The bytes of a regular file of at most maxBytes; nullopt for anything else (missing, a
// folder, a FIFO, a device, a larger file), so a hostile name can neither block the reader
// nor make it read without end.
std::optional<std::string> readBoundedFile(const std::string& path, std::size_t maxBytes);

// The file in dir whose name equals name without regard to case (the names come from DOS).
// Only plain names are looked up; anything with a path separator is refused.
std::optional<std::string> findBeside(const std::string& dir, std::string_view name);

}  // namespace tovela::recomposer
