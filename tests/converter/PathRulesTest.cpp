// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "CassetteWriter.h"
#include "converter/PathRules.h"

namespace hensuke {
namespace {

// One row of the table: the cassette file the result is taken relative to, the path line as
// written in it, and the exact text ExtractRelativePath must return. Where nothing can be related,
// expected repeats target.
struct RelCase {
  const char* base;
  const char* target;
  const char* expected;
};

// gtest finds this PrintTo by argument-dependent lookup in the same namespace, so a failing row is
// named by its base and target rather than by the struct's raw bytes.
void PrintTo(const RelCase& c, std::ostream* os) { *os << c.base << " -> " << c.target; }

class HensukeRelativePath : public ::testing::TestWithParam<RelCase> {};

// The streamed base and target name the inputs in a failure, because several rows share the same
// expected text.
TEST_P(HensukeRelativePath, GivesTheRelativeFormOrLeavesThePath) {
  const RelCase& c = GetParam();
  EXPECT_EQ(ExtractRelativePath(c.base, c.target), c.expected) << c.base << " | " << c.target;
}

// The ".." count is the number of base folders below the deepest shared one. For example,
// D:\cas\old against D:\music shares only D:\, so the result climbs two levels before music\a.mid.
// On "/" paths letter case is kept, so /home/u and /home/U share only /home and need two levels
// too.
INSTANTIATE_TEST_SUITE_P(
    Cases, HensukeRelativePath,
    ::testing::Values(
        // Drive-letter paths: "\" separators, letter case ignored, other drives untouched.
        RelCase{"D:\\cas\\mix.cas", "D:\\cas\\a.mid", "a.mid"},
        RelCase{"D:\\cas\\mix.cas", "D:\\cas\\pop\\a.mid", "pop\\a.mid"},
        RelCase{"D:\\cas\\mix.cas", "D:\\music\\a.mid", "..\\music\\a.mid"},
        RelCase{"D:\\cas\\mix.cas", "d:\\CAS\\a.mid", "a.mid"},
        RelCase{"D:\\cas\\mix.cas", "E:\\a.mid", "E:\\a.mid"},
        RelCase{"D:\\cas\\old\\mix.cas", "D:\\music\\a.mid", "..\\..\\music\\a.mid"},
        RelCase{"C:\\mix.cas", "C:\\a.mid", "a.mid"},
        // 表 ends in the byte 0x5C in CP932; it must never split a folder name.
        RelCase{"D:\\表\\mix.cas", "D:\\表\\a.mid", "a.mid"},
        RelCase{"D:\\表\\mix.cas", "D:\\表示\\表.mid", "..\\表示\\表.mid"},
        // Paths of this system.
        RelCase{"/home/u/cas/mix.cas", "/home/u/cas/a.mid", "a.mid"},
        RelCase{"/home/u/cas/mix.cas", "/home/u/music/pop/a.mid", "../music/pop/a.mid"},
        RelCase{"/home/u/cas/old/mix.cas", "/home/u/music/a.mid", "../../music/a.mid"},
        RelCase{"/mix.cas", "/a.mid", "a.mid"},
        RelCase{"/home/u/表/mix.cas", "/home/u/表/曲/a.mid", "曲/a.mid"},
        RelCase{"/home/u/cas/mix.cas", "/home/U/cas/a.mid", "../../U/cas/a.mid"},
        RelCase{"/home/u//cas/./mix.cas", "/home/u/cas//a.mid", "a.mid"},
        // Nothing to relate: left exactly as it was.
        RelCase{"/home/u/cas/mix.cas", "D:\\music\\a.mid", "D:\\music\\a.mid"},
        RelCase{"D:\\cas\\mix.cas", "/home/u/a.mid", "/home/u/a.mid"},
        RelCase{"D:\\cas\\mix.cas", "\\\\server\\share\\a.mid", "\\\\server\\share\\a.mid"},
        RelCase{"/home/u/cas/mix.cas", "//server/share/a.mid", "//server/share/a.mid"},
        RelCase{"/home/u/cas/mix.cas", "/home/u/x/../a.mid", "/home/u/x/../a.mid"},
        RelCase{"/home/u/cas/mix.cas", "../music/a.mid", "../music/a.mid"},
        RelCase{"/home/u/cas/mix.cas", "*/home/u/cas/a.zip/x.mid", "*/home/u/cas/a.zip/x.mid"}));

// convertPathLine leaves a line alone unless it has an absolute path shape that can be related to
// base. That covers counts, separators, empty lines, a bare "C:", relative names, "*" archive
// entries, shares and a drive path against a "/" base. Only "/m/music/x.mid" shares the "/m/" root
// with base and becomes "../music/x.mid".
TEST(HensukePathLine, OnlyAbsolutePathShapesAreRewritten) {
  const std::string base = "/m/cas/mix.cas";
  for (const char* same : {"---", "0", "-1", "12345", "", "C:", "ab", "a.mid", "..\\x.mid",
                           "*C:\\a.lzh\\x.mid", "\\\\server\\share\\x.mid", "C:\\other\\drive.mid"})
    EXPECT_EQ(convertPathLine(same, base), same);
  EXPECT_EQ(convertPathLine("/m/music/x.mid", base), "../music/x.mid");
}

// pathLineCount works from the layout, not from what the lines hold. In the second call the title
// "/a" looks like a path but is not counted, so the result is 1.
TEST(HensukeLayout, FindsThePathLines) {
  using tovela::fakes::CassetteLines;
  EXPECT_EQ(pathLineCount(CassetteLines({"/a", "/b"}, {"a", "b"})), 2u);
  EXPECT_EQ(pathLineCount(CassetteLines({"/a"}, {"/a"})), 1u);
  // Blank lines among the paths still count as lines before the index line.
  EXPECT_EQ(pathLineCount(CassetteLines({"/a", "", "/b"}, {"a", "b"})), 3u);
  // The empty form and other short files hold no song.
  EXPECT_EQ(pathLineCount({"-1", "0", "---", "---", "0"}), 0u);
  // An empty line list gives 0, not nullopt: no song, but still accepted.
  EXPECT_EQ(pathLineCount({}), 0u);
}

// Each variant changes only the last line, the count that pathLineCount checks against the layout.
// The variants are a non-number, a count too large for the file, one smaller than the path lines,
// and one that points off the separator. A plain list of six paths has no layout at all, and all
// five must give nullopt.
TEST(HensukeLayout, RejectsWhatIsNoCassette) {
  using tovela::fakes::CassetteLines;
  auto noCount = CassetteLines({"/a", "/b"}, {"a", "b"});
  noCount.back() = "x";
  auto countTooBig = CassetteLines({"/a"}, {"a"});
  countTooBig.back() = "99";
  auto countTooSmall = CassetteLines({"/a"}, {"a"});
  countTooSmall.back() = "1";
  auto misplacedSeparator = CassetteLines({"/a", "/b"}, {"a", "b"});
  misplacedSeparator.back() = "3";
  const std::vector<std::string> plainList = {"/a", "/b", "/c", "/d", "/e", "/f"};
  for (const auto& lines : {noCount, countTooBig, countTooSmall, misplacedSeparator, plainList})
    EXPECT_EQ(pathLineCount(lines), std::nullopt) << lines.back();
}

// withTrailingSeparator adds "/" only when it is absent, so "/" comes back as it is. folderPart
// keeps the trailing separator, so for "/a/b/mix.cas" it and fileNamePart join back into the whole
// path, and "/mix.cas" gives "/".
TEST(HensukeFolderText, TrailingSeparatorAndParts) {
  EXPECT_EQ(withTrailingSeparator("/out"), "/out/");
  EXPECT_EQ(withTrailingSeparator("/out/"), "/out/");
  EXPECT_EQ(withTrailingSeparator("/"), "/");
  EXPECT_EQ(withTrailingSeparator("/home/表"), "/home/表/");
  EXPECT_EQ(fileNamePart("/a/b/mix.cas"), "mix.cas");
  EXPECT_EQ(folderPart("/a/b/mix.cas"), "/a/b/");
  EXPECT_EQ(folderPart("/mix.cas"), "/");
}

}  // namespace
}  // namespace hensuke
