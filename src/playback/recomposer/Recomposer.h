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
  std::uint64_t maxCommands = 20'000'000;      // commands interpreted, all tracks together
  std::size_t maxOutputEvents = 1'000'000;     // MIDI events written, all tracks together
  std::uint64_t maxTick = 0x07FFFFFF;          // keeps every delta time inside the SMF range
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

// One conversion: created for a source file, it holds the converted song until it is saved
// to a target path or destroyed. handle() is 0 when the source could not be converted.
class RCPCV {
 public:
  explicit RCPCV(const std::string& source);
  ~RCPCV();
  RCPCV(const RCPCV&) = delete;
  RCPCV& operator=(const RCPCV&) = delete;

  std::intptr_t handle() const { return handle_; }
  bool valid() const { return handle_ != 0; }
  // Why the conversion failed (empty when it succeeded).
  const std::string& error() const { return error_; }
  const std::vector<std::string>& warnings() const { return warnings_; }
  // Writes the song atomically; 1 when written, 0 when there is nothing to write or the
  // write failed (the target is then left as it was).
  int save(const std::string& target);

 private:
  std::intptr_t handle_ = 0;
  std::string smf_;
  std::string error_;
  std::vector<std::string> warnings_;
};

// Converts source into a Standard MIDI File at target. Returns the save result (1), or 0
// when nothing was converted; the target is then not written at all.
int ConvertRecomposer(const std::string& source, const std::string& target);

}  // namespace tovela
