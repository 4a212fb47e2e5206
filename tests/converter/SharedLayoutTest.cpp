// SPDX-License-Identifier: MIT
// The jukebox and hensuke read the same bytes as the same cassette: both accept or both
// refuse, and both see the same path lines.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "converter/PathRules.h"
#include "converter/TextFile.h"
#include "model/CassetteCodec.h"
#include "platform/TextCodec.h"

namespace {

struct LayoutCase {
  const char* name;
  std::vector<std::string> lines;
  std::optional<std::size_t> paths;  // nullopt: not a cassette
};

// Two songs; the lines around the count are what the cases vary.
std::vector<std::string> TwoSongs(std::string count, std::string second = "---",
                                  std::string first = "---") {
  return {"/m/a.mid", "/m/b.mid", "1", "0", first, "A", "B", second, count};
}

std::string Bytes(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) out += l + "\r\n";
  return out;
}

TEST(SharedCassetteLayout, BothProgramsReadTheSameLines) {
  const std::vector<LayoutCase> cases = {
      {"plain", TwoSongs("4"), 2},
      {"plus", TwoSongs("+4"), 2},
      {"trailing tab", TwoSongs("4\t"), 2},
      {"spaces around", TwoSongs(" 4 "), 2},
      {"leading tab and plus", TwoSongs("\t+4"), 2},
      {"leading zero", TwoSongs("04"), 2},
      {"empty form", {"-1", "0", "---", "---", "0"}, 0},
      {"no count", TwoSongs(""), std::nullopt},
      {"signs", TwoSongs("+-4"), std::nullopt},
      {"negative", TwoSongs("-4"), std::nullopt},
      {"word after", TwoSongs("4 x"), std::nullopt},
      {"hex", TwoSongs("0x4"), std::nullopt},
      {"full-width digit", TwoSongs("４"), std::nullopt},
      {"overflow", TwoSongs("99999999999999999999"), std::nullopt},
      {"count too small", TwoSongs("1"), std::nullopt},
      {"count past the top", TwoSongs("7"), std::nullopt},
      {"count off the first ---", TwoSongs("3"), std::nullopt},
      {"no second ---", TwoSongs("4", "B2"), std::nullopt},
      {"no first ---", TwoSongs("4", "---", "--"), std::nullopt},
      {"separator with a blank", TwoSongs("4", "--- "), std::nullopt},
      {"plain list", {"/a", "/b", "/c", "/d", "/e", "/f"}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bytes = Bytes(c.lines);
    // The jukebox: the text codec's reading, then the codec.
    const auto jukeboxLines = tovela::text::splitLines(tovela::text::decodeText(bytes).text);
    const auto decoded = tovela::DecodeCassette(jukeboxLines);
    const bool jukeboxReads = decoded.error == tovela::CassetteLayoutError::None;
    // hensuke: its own line reading, then its path-line count.
    const auto hensukePaths = hensuke::pathLineCount(hensuke::parseText(bytes).texts());
    EXPECT_EQ(jukeboxReads, c.paths.has_value());
    EXPECT_EQ(hensukePaths, c.paths);
    if (c.paths) {
      EXPECT_EQ(tovela::CassettePathLineCount(jukeboxLines), *c.paths);
      EXPECT_EQ(decoded.songs.size(), *c.paths);
    }
  }
}

TEST(SharedCassetteLayout, IndexAndPositionTakeTheSameNumberForms) {
  auto lines = TwoSongs("+4");
  lines[2] = "\t+1 ";
  lines[3] = " 083000\t";
  const auto d = tovela::DecodeCassette(lines);
  ASSERT_TRUE(d.hasPlace);
  EXPECT_EQ(d.index, 1);
  EXPECT_EQ(d.position, 83000);
  lines[2] = "1.0";
  EXPECT_FALSE(tovela::DecodeCassette(lines).hasPlace);
}

}  // namespace
