// SPDX-License-Identifier: MIT
#pragma once
// Recomposer sequence files (v2: .RCP/.R36, v3: .G36/.G18) to Standard MIDI File.
// The layout is chosen by the file's signature only; real files lie about their extension.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovela::recomposer {

enum class Layout { V2, V3 };

// The layout named by the signature at the start of the data, or nullopt.
std::optional<Layout> detectLayout(std::string_view data);

struct Options {
  // An endless loop (count 0) is a loop point: its body plays this many times in all.
  int endlessLoopPasses = 2;
  // Loop nesting beyond this is ignored (its F9 is skipped).
  int maxLoopDepth = 32;
  // Hard bounds, so no file can make the converter run forever or exhaust memory. A track
  // that reaches one stops there; what was produced until then is kept.
  std::uint64_t maxCommands = 20'000'000;   // commands interpreted, all tracks together
  std::size_t maxOutputEvents = 1'000'000;  // MIDI events written, all tracks together
  std::size_t maxOutputBytes = 64u << 20;   // their bytes together (exclusives can be long)
  std::uint64_t maxTick = 0x07FFFFFF;       // keeps every delta time inside the SMF range
  // Folder where the control files (.GSD/.CM6) named by the header are looked up; empty
  // means no control files.
  std::string songDir;
};

struct Result {
  std::string smf;                    // the Standard MIDI File bytes
  std::vector<std::string> warnings;  // what was repaired, skipped or cut short
};

// nullopt when the data is not a Recomposer file that can be converted (wrong signature,
// truncated header, no track at all, unusable timebase); *error then says why.
std::optional<Result> convert(std::string_view data, const Options& options = {},
                              std::string* error = nullptr);

}  // namespace tovela::recomposer

namespace tovela {

// How a conversion ended. Callers that only need to know whether the target was written
// compare with Converted; the text says why for the log.
enum class ConvertStatus {
  Converted,         // the target holds the converted song
  SourceUnreadable,  // missing, not a regular file, or larger than any Recomposer file
  NotConvertible,    // not a Recomposer file, or one too damaged to give a song
  TargetUnwritable,  // the song was converted but could not be written
};
std::string_view describe(ConvertStatus status);

// One conversion: created for a source file, it holds the converted song until it is saved
// to a target path. Warnings (repairs, skipped commands, a missing control file) and the
// reason of a failure go to the log (category converter) as well.
class RCPCV {
 public:
  // A v2 file is at most its header and 36 tracks of 256 KiB (the 18-bit size), 9.0 MiB;
  // real files of either layout are far smaller. Anything larger is refused unread (the
  // conversion of a file at the bound peaks near 200 MB).
  static constexpr std::size_t kMaxSourceBytes = 10u << 20;

  explicit RCPCV(const std::string& source);
  RCPCV(const RCPCV&) = delete;
  RCPCV& operator=(const RCPCV&) = delete;

  bool valid() const { return status_ == ConvertStatus::Converted; }
  // The outcome so far: of the conversion, then of the last save.
  ConvertStatus status() const { return status_; }
  // Why the conversion or the save failed, with the file's name (empty while all went well).
  const std::string& error() const { return error_; }
  const std::vector<std::string>& warnings() const { return warnings_; }
  // Writes the song atomically. Anything but Converted leaves the target as it was.
  ConvertStatus save(const std::string& target);

 private:
  void fail(ConvertStatus status, const std::string& file, const std::string& detail);

  ConvertStatus status_ = ConvertStatus::Converted;
  std::string smf_;
  std::string error_;
  std::vector<std::string> warnings_;
};

// Converts source into a Standard MIDI File at target; the target is written only when the
// result is Converted.
ConvertStatus ConvertRecomposerFile(const std::string& source, const std::string& target);
// The same, for callers that only ask whether the target was written.
bool ConvertRecomposer(const std::string& source, const std::string& target);

}  // namespace tovela
