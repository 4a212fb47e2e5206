// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "CassetteWriter.h"
#include "FakePrompter.h"
#include "Fakes.h"
#include "converter/Converter.h"
#include "converter/TextFile.h"

namespace hensuke {
namespace {

using testing::FakePrompter;
using tovela::fakes::CassetteLines;
using tovela::fakes::Cp932;
using tovela::fakes::JoinLines;
using tovela::fakes::ReadBytes;

const std::string kOpenFailed =
    "変換元カセットファイルを開けません。ファイルが移動しているか、削除された可能性があります。\n";

class HensukeConverter : public ::testing::Test {
 protected:
  tovela::fakes::TempDir dir;
  FakePrompter prompts;
  Converter conv{prompts};

  std::string root() const { return dir.path(); }
  void expectOnlyDone() {
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "変換完了");
    EXPECT_EQ(prompts.messages[0].title, "ヘン助");
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::None);
  }
};

// A CP932 cassette in a folder named with 表 (whose second CP932 byte is "\"): song paths
// become relative, everything that is no path line stays byte for byte, and a second pass
// changes nothing.
TEST_F(HensukeConverter, Cp932CassetteConvertedInPlaceTwice) {
  const std::string R = root();
  const std::vector<std::string> paths = {
      R + "/表cas/a.mid",              // beside the cassette
      R + "/表cas/sub表/b.mid",        // below it
      R + "/曲/表/c.mid",              // elsewhere on this system
      "D:\\表\\d.mid",                 // another "drive": kept
      "\\\\server\\share\\e.mid",      // network: kept
      "*" + R + "/表cas/f.zip/g.mid",  // inside an archive: kept absolute
      "*D:\\arc.lzh\\h.mid",
      "already/relative.mid",
  };
  const std::vector<std::string> titles = {
      R + "/表cas/a.mid", "C:\\looks\\like.mid", "---x", "12", "表", "/", "f", "h"};
  auto lines = CassetteLines(paths, titles, "3", "83000");
  const std::string cas = dir.write("表cas/mix.cas", Cp932(JoinLines(lines, "\r\n")));

  EXPECT_EQ(conv.FormCreate({cas}), 0);
  expectOnlyDone();
  EXPECT_EQ(conv.EdCasFile, cas);
  EXPECT_EQ(conv.EdOutput, R + "/表cas/");

  auto expected = lines;
  expected[0] = "a.mid";
  expected[1] = "sub表/b.mid";
  expected[2] = "../曲/表/c.mid";
  const std::string once = ReadBytes(cas);
  EXPECT_EQ(once, Cp932(JoinLines(expected, "\r\n")));

  EXPECT_EQ(conv.FormCreate({cas}), 0);
  EXPECT_EQ(ReadBytes(cas), once);
}

TEST_F(HensukeConverter, KeepsEncodingAndLineEnds) {
  struct Case {
    const char* name;
    std::string prefix, end;
    bool cp;
  };
  const std::string R = root();
  for (const Case& c :
       {Case{"lf", "", "\n", true}, Case{"cr", "", "\r", true},
        Case{"bom", "\xEF\xBB\xBF", "\r\n", false}, Case{"utf8", "", "\n", false}}) {
    // "♫" has no CP932 form: such cassettes are stored as UTF-8.
    const std::string title = c.cp ? "曲" : "曲♫";
    auto lines = CassetteLines({R + "/m/a.mid"}, {title});
    std::string body = JoinLines(lines, c.end);
    body.resize(body.size() - c.end.size());  // last line without an end
    const std::string cas =
        dir.write(std::string("c/") + c.name + ".cas", c.prefix + (c.cp ? Cp932(body) : body));
    ASSERT_EQ(conv.FormCreate({cas}), 0) << c.name;
    lines[0] = "../m/a.mid";
    std::string want = JoinLines(lines, c.end);
    want.resize(want.size() - c.end.size());
    EXPECT_EQ(ReadBytes(cas), c.prefix + (c.cp ? Cp932(want) : want)) << c.name;
  }
}

// Every line end is one CR LF, one lone CR or one lone LF: "\r\r\n" is two ends, "\n\r" too,
// and the converted file has as many lines as the source, each with its own end.
TEST_F(HensukeConverter, LineEndsNeverMerge) {
  const std::string R = root();
  const std::string body =
      R + "/a.mid\r\r\n" + R + "/b.mid\n\r0\r\n0\r---\n\r\n\rA\r\nB\r\n---\r\n6";
  const std::string cas = dir.write("ends.cas", body);
  ASSERT_EQ(conv.FormCreate({cas}), 0);
  EXPECT_EQ(ReadBytes(cas), "a.mid\r\r\nb.mid\n\r0\r\n0\r---\n\r\n\rA\r\nB\r\n---\r\n6");
}

// A song path equal to the cassette's own folder has only an empty relative form; an empty
// line is no line of the cassette (the jukebox would drop it and shift the titles).
TEST_F(HensukeConverter, TheCassettesOwnFolderStaysAPath) {
  const std::string R = root();
  const auto lines = CassetteLines({R + "/cas/", R + "/cas", R + "/cas/a.mid"}, {"f", "g", "a"});
  const std::string cas = dir.write("cas/mix.cas", JoinLines(lines, "\r\n"));
  ASSERT_EQ(conv.FormCreate({cas}), 0);
  EXPECT_EQ(ReadBytes(cas),
            JoinLines(CassetteLines({R + "/cas/", "../cas", "a.mid"}, {"f", "g", "a"}), "\r\n"));
}

// UTF-8 with only 2-byte sequences reads either way: the reading whose song paths exist is
// taken ("ﾃｽ" of a CP932 cassette, "é" of one written by hand), else CP932.
TEST_F(HensukeConverter, AmbiguousTextTakesTheReadingWhoseSongsExist) {
  const std::string R = root();
  dir.write("ﾃｽ/a.mid", "");
  dir.write("Beyoncé/a.mp3", "");
  struct Case {
    const char* folder;  // as the file system names it (UTF-8)
    std::string inFile;  // the same name as the cassette holds it
  };
  for (const Case& c : {Case{"ﾃｽ", "\xC3\xBD"}, Case{"Beyoncé", "Beyonc\xC3\xA9"}}) {
    const std::string song = R + "/" + c.inFile + "/a" + (c.inFile.size() == 2 ? ".mid" : ".mp3");
    const auto lines = CassetteLines({song, R + "/" + c.inFile + "/gone.mid"}, {c.inFile, "x"});
    const std::string cas = dir.write(std::string(c.folder) + "/mix.cas", JoinLines(lines, "\r\n"));
    ASSERT_EQ(conv.FormCreate({cas}), 0) << c.folder;
    auto want = lines;
    want[0] = song.substr(song.rfind('/') + 1);
    want[1] = "gone.mid";
    EXPECT_EQ(ReadBytes(cas), JoinLines(want, "\r\n")) << c.folder;
  }
}

// Dropping the folders drops their bytes; what is left must read as it did. A UTF-8
// cassette whose only 3-byte sequences were in its folder ("音楽") would read as CP932
// ("Beyoncﾃｩ") without them: it gets a BOM. A CP932 one whose first line would then begin
// with the BOM's bytes would read as UTF-8: it is refused and left alone.
TEST_F(HensukeConverter, ConvertedCassettesReadAsTheyDid) {
  const std::string R = root();
  const auto lines = CassetteLines({R + "/音楽/Beyoncé.mp3"}, {"Beyoncé"});
  const std::string cas = dir.write("音楽/mix.cas", JoinLines(lines, "\r\n"));
  ASSERT_EQ(conv.FormCreate({cas}), 0);
  const std::string out = ReadBytes(cas);
  EXPECT_EQ(out, "\xEF\xBB\xBF" + JoinLines(CassetteLines({"Beyoncé.mp3"}, {"Beyoncé"}), "\r\n"));
  EXPECT_EQ(tovela::text::decodeText(out).text,
            JoinLines(CassetteLines({"Beyoncé.mp3"}, {"Beyoncé"}), "\r\n"));

  prompts.messages.clear();
  const std::string body =
      Cp932(R) + "/cp/\xEF\xBB\xBF.mid\r\n0\r\n0\r\n---\r\n\x95\x5C\r\n---\r\n3\r\n";
  const std::string cp = dir.write("cp/mix.cas", body);
  EXPECT_EQ(conv.FormCreate({cp}), 1);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text,
            "変換するとカセットファイルの文字コードが変わってしまうため変換できません。\n" + cp);
  EXPECT_EQ(ReadBytes(cp), body);
}

// A cassette the user made read-only is refused like the jukebox refuses it, and nothing
// claims the conversion worked.
TEST_F(HensukeConverter, ReadOnlyCassetteIsRefused) {
  const std::string R = root();
  const std::string body = JoinLines(CassetteLines({R + "/a.mid"}, {"a"}), "\r\n");
  const std::string cas = dir.write("mix.cas", body);
  ::chmod(cas.c_str(), 0444);
  EXPECT_EQ(conv.FormCreate({cas}), 1);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, "ファイル " + cas + " を作成できません");
  EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Error);
  EXPECT_EQ(ReadBytes(cas), body);
  struct stat st {};
  ::stat(cas.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
}

TEST_F(HensukeConverter, BytesThatAreNoCp932AreKept) {
  const std::string R = root();
  // 0x85 0x40 is undefined in CP932: the path is still made relative, and its bytes, like
  // those of the title, are written back as they were.
  const std::string bad = Cp932(R) + "/x/\x85\x40.mid";
  std::string body =
      bad + "\r\n" + Cp932(R + "/a.mid") + "\r\n0\r\n0\r\n---\r\n\x85\x40\r\na\r\n---\r\n4\r\n";
  const std::string cas = dir.write("mix.cas", body);
  ASSERT_EQ(conv.FormCreate({cas}), 0);
  std::string want = "x/\x85\x40.mid\r\na.mid\r\n0\r\n0\r\n---\r\n\x85\x40\r\na\r\n---\r\n4\r\n";
  EXPECT_EQ(ReadBytes(cas), want);
}

TEST_F(HensukeConverter, MissingFileAmongTwoArguments) {
  const std::string R = root();
  const std::string missing = R + "/gone.cas";
  const std::string cas =
      dir.write("ok/mix.cas", JoinLines(CassetteLines({R + "/ok/a.mid"}, {"a"}), "\r\n"));
  EXPECT_EQ(conv.FormCreate({"", missing, cas}), 1);
  // The error names the missing file; "変換完了" would tell the user all went well.
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, kOpenFailed + missing);
  EXPECT_EQ(prompts.messages[0].title, "Hensukeエラー");
  EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Error);
  EXPECT_EQ(ReadBytes(cas), JoinLines(CassetteLines({"a.mid"}, {"a"}), "\r\n"));
}

TEST_F(HensukeConverter, WhatIsNoCassetteIsReportedAndLeftAlone) {
  const std::string R = root();
  const std::string list = R + "/a.mid\r\n" + R + "/b.mid\r\n" + R + "/c.mid\r\n1\r\n2\r\n3\r\n";
  const std::string cas = dir.write("list.cas", list);
  const std::string folder = R + "/folder.cas";
  ::mkdir(folder.c_str(), 0755);
  EXPECT_EQ(conv.FormCreate({cas, folder}), 2);
  ASSERT_EQ(prompts.messages.size(), 2u);
  EXPECT_EQ(prompts.messages[0].text,
            "カセットファイルの形式が正しくないため変換できません。\n" + cas);
  EXPECT_EQ(prompts.messages[1].text, kOpenFailed + folder);
  EXPECT_EQ(ReadBytes(cas), list);
}

TEST_F(HensukeConverter, EmptyFieldsAreRefused) {
  for (auto [cas, out] : {std::pair{"", "/x/"}, std::pair{"/x/a.cas", ""}}) {
    prompts.messages.clear();
    conv.EdCasFile = cas;
    conv.EdOutput = out;
    EXPECT_FALSE(conv.BtChangeClick());
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "情報を正しく入力してください。");
    EXPECT_EQ(prompts.messages[0].title, "Hensukeエラー");
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Error);
  }
}

TEST_F(HensukeConverter, WindowConvertsIntoAnotherFolder) {
  const std::string R = root();
  const auto lines = CassetteLines({R + "/src/a.mid", R + "/music/b.mid"}, {"a", "b"});
  const std::string src = dir.write("src/mix.cas", JoinLines(lines, "\r\n"));
  dir.write("out表/keep.txt", "");
  conv.EdCasFile = src;
  conv.EdOutput = R + "/out表";  // typed without the separator
  ASSERT_TRUE(conv.BtChangeClick());
  EXPECT_EQ(conv.EdOutput, R + "/out表/");
  expectOnlyDone();
  EXPECT_EQ(ReadBytes(R + "/out表/mix.cas"),
            JoinLines(CassetteLines({"../src/a.mid", "../music/b.mid"}, {"a", "b"}), "\r\n"));
  EXPECT_EQ(ReadBytes(src), JoinLines(lines, "\r\n"));  // the source stays without the option

  // Converting again replaces the output, and with the option the source goes.
  conv.ChDelete = true;
  ASSERT_TRUE(conv.BtChangeClick());
  struct stat st {};
  EXPECT_NE(::stat(src.c_str(), &st), 0);
  EXPECT_EQ(ReadBytes(R + "/out表/mix.cas"),
            JoinLines(CassetteLines({"../src/a.mid", "../music/b.mid"}, {"a", "b"}), "\r\n"));
}

TEST_F(HensukeConverter, DeleteOptionNeverLosesTheCassette) {
  const std::string R = root();
  const auto lines = CassetteLines({R + "/a.mid"}, {"a"});
  const std::string src = dir.write("mix.cas", JoinLines(lines, "\r\n"));
  conv.ChDelete = true;

  // Output folder that does not exist: the write fails, the source stays, no "変換完了".
  conv.EdCasFile = src;
  conv.EdOutput = R + "/missing/";
  EXPECT_FALSE(conv.BtChangeClick());
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, "ファイル " + R + "/missing/mix.cas を作成できません");
  EXPECT_EQ(prompts.messages[0].title, "Hensukeエラー");
  EXPECT_EQ(ReadBytes(src), JoinLines(lines, "\r\n"));

  // Output onto the source itself (reached by another spelling): converted in its place.
  prompts.messages.clear();
  conv.EdOutput = R + "/./";
  ASSERT_TRUE(conv.BtChangeClick());
  expectOnlyDone();
  EXPECT_EQ(ReadBytes(src), JoinLines(CassetteLines({"a.mid"}, {"a"}), "\r\n"));
}

TEST_F(HensukeConverter, InPlaceWriteKeepsModeAndLink) {
  const std::string R = root();
  const std::string real =
      dir.write("real/mix.cas", JoinLines(CassetteLines({R + "/real/a.mid"}, {"a"}), "\r\n"));
  ::chmod(real.c_str(), 0640);
  const std::string link = R + "/link.cas";
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  ASSERT_EQ(conv.FormCreate({link}), 0);
  struct stat lst {
  }, st{};
  ASSERT_EQ(::lstat(link.c_str(), &lst), 0);
  EXPECT_TRUE(S_ISLNK(lst.st_mode));
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // The paths are relative to the folder the file really lies in, where the write went.
  EXPECT_EQ(ReadBytes(real), JoinLines(CassetteLines({"a.mid"}, {"a"}), "\r\n"));
}

TEST_F(HensukeConverter, ReferenceDialogsFillTheFields) {
  const std::string R = root();
  prompts.openResults = {R + "/cas/mix.cas", std::nullopt};
  prompts.folderResults = {R + "/out", std::nullopt, std::string("/")};
  conv.BtRefClick();
  EXPECT_EQ(prompts.openFilters.at(0), "TOVELAカセットファイル(*.cas)|*.cas");
  EXPECT_EQ(conv.EdCasFile, R + "/cas/mix.cas");
  EXPECT_EQ(conv.EdOutput, R + "/cas/");
  conv.Button1Click();
  EXPECT_EQ(prompts.folderPrompts.at(0), "出力先フォルダを選択してください");
  EXPECT_EQ(conv.EdOutput, R + "/out/");
  // Cancelling either dialog leaves both fields as they were.
  conv.BtRefClick();
  conv.Button1Click();
  EXPECT_EQ(conv.EdCasFile, R + "/cas/mix.cas");
  EXPECT_EQ(conv.EdOutput, R + "/out/");
  // The root gets no second separator.
  conv.Button1Click();
  EXPECT_EQ(conv.EdOutput, "/");
  EXPECT_TRUE(prompts.messages.empty());
}

}  // namespace
}  // namespace hensuke
