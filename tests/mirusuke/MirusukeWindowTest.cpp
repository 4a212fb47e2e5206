// SPDX-License-Identifier: MIT
// The display window on a Tovela.ini in a temporary folder: what it shows, how it follows the
// jukebox's rewrites, what a press writes, bad files, and its own position file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QProgressBar>
#include <QPushButton>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "Fakes.h"
#include "QtApp.h"
#include "mirusuke/MirusukeWindow.h"
#include "platform/FileUtil.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"

namespace mirusuke {
namespace {

using namespace std::chrono_literals;
using tovela::IniFile;
namespace fs = tovela::fs;

using tovela::fakes::TestApp;
using tovela::fakes::WaitWithEvents;

// Song 3 of 12 at 01:02 of 04:05 with How=1 (１曲リピート); Visible stays the first entry, which the
// closing test relies on when it erases begin() to drop the key.
const std::vector<std::string> kPlaying = {
    "Visible=1",         "How=1",          "CasFile=/home/user/カセット/旅の歌.cas",
    "PlaySong=旅の途中", "PlayingIndex=3", "Total=04:05",
    "Current=01:02",     "Play=1",         "Stop=0",
    "Count=12"};

// Each test gets a fresh temporary folder whose tovela subfolder holds both the jukebox's
// Tovela.ini and the window's own Mirusuke.ini, so a test can check that one is written and the
// other left alone.
class MirusukeWindowTest : public ::testing::Test {
 protected:
  tovela::fakes::TempDir dir;
  std::string ini = dir.file("tovela/Tovela.ini");
  std::string own = dir.file("tovela/Mirusuke.ini");
  // Sections written ahead of [MIRUSUKE] on every rewrite, so a test can see a press keep keys
  // that belong to neither the window nor the link.
  const std::string others =
      "[SETUP]\r\nMirusuke=1\r\nCasDir=/home/user/カセット\r\n[VIEW]\r\nWidth=257\r\n";

  // The folder is made here because writeLink and the window both expect it to exist already.
  void SetUp() override {
    TestApp();
    fs::makeDirs(dir.file("tovela"));
  }
  // Replaces the file by rename, as the jukebox does.
  void writeLink(const std::vector<std::string>& keys) {
    // Every line ends in CRLF and the text goes through CP932, so all keys must fit CP932; the
    // dereference assumes the encoding succeeds.
    std::string text = others + "[MIRUSUKE]\r\n";
    for (const auto& k : keys) text += k + "\r\n";
    ASSERT_TRUE(fs::writeFileAtomic(ini, *tovela::text::toCp932(text)));
  }
  // The name includes the '=', so "Play=0" replaces only the Play entry, not PlaySong or
  // PlayingIndex; a key whose name is absent changes nothing and is not appended.
  static std::vector<std::string> with(std::vector<std::string> keys, const std::string& key) {
    const std::string name = key.substr(0, key.find('=') + 1);
    for (auto& k : keys)
      if (k.rfind(name, 0) == 0) k = key;
    return keys;
  }
  static QString text(MirusukeWindow& w, const char* name) {
    // An ElidedLabel may show shortened text, so its full text is compared instead; any other
    // label gives its plain text.
    if (auto* e = dynamic_cast<ElidedLabel*>(w.findChild<QLabel*>(name))) return e->fullText();
    return w.findChild<QLabel*>(name)->text();
  }
  static QPushButton* button(MirusukeWindow& w, const char* name) {
    return w.findChild<QPushButton*>(name);
  }
  // The text of the first checked mode button in this order, or an empty string when none is
  // checked, as after How=7.
  static QString checked(MirusukeWindow& w) {
    for (const char* n : {"continuous", "repeatOne", "stopAfterOne"})
      if (button(w, n)->isChecked()) return button(w, n)->text();
    return {};
  }
};

TEST_F(MirusukeWindowTest, ShowsTheSongInPlay) {
  writeLink(kPlaying);
  MirusukeWindow w({ini, own});
  EXPECT_EQ(w.windowTitle(), "ミル助");
  EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(text(w, "cassette"), "旅の歌.cas");
  EXPECT_EQ(text(w, "number"), "3 / 12");
  EXPECT_EQ(text(w, "song"), "旅の途中");
  EXPECT_EQ(text(w, "times"), "01:02 / 04:05");
  // The bar runs to 1000: 62 seconds of 245 gives 62000 / 245 = 253 with integer division.
  EXPECT_EQ(w.findChild<QProgressBar*>("bar")->value(), 62 * 1000 / 245);
  EXPECT_EQ(text(w, "state"), "再生中");
  EXPECT_EQ(checked(w), "１曲リピート");
  EXPECT_EQ(button(w, "continuous")->text(), "連続再生");
  EXPECT_EQ(button(w, "stopAfterOne")->text(), "１曲停止");
}

TEST_F(MirusukeWindowTest, FollowsEachRewriteByRename) {
  writeLink(kPlaying);
  MirusukeWindow w({ini, own});
  w.setFallbackInterval(60000);  // only the file watch can notice the changes
  w.show();
  struct Step {
    std::vector<std::string> keys;
    QString state, number, times, song, cassette, method;
  };
  // Paused is Stop=1 with the position moved to 02:00; stopped clears Play, PlayingIndex and
  // Current and writes the jukebox's 停止 title.
  auto paused = with(with(kPlaying, "Stop=1"), "Current=02:00");
  auto stopped = with(with(with(with(kPlaying, "Play=0"), "PlaySong=停止"), "PlayingIndex=0"),
                      "Current=00:00");
  const std::vector<Step> steps = {
      {paused, "一時停止", "3 / 12", "02:00 / 04:05", "旅の途中", "旅の歌.cas", "１曲リピート"},
      {with(with(with(kPlaying, "Total=125:03"), "Current=65:00"), "How=2"), "再生中", "3 / 12",
       "65:00 / 125:03", "旅の途中", "旅の歌.cas", "１曲停止"},
      {with(with(stopped, "CasFile=新規カセット"), "How=0"), "停止", "- / 12", "00:00 / 00:00",
       "再生していません", "新規カセット", "連続再生"},
      // A method the buttons do not name presses none.
      {with(kPlaying, "How=7"), "再生中", "3 / 12", "01:02 / 04:05", "旅の途中", "旅の歌.cas", ""},
  };
  // Each step waits on two fields together because the window only updates once the event loop has
  // handled the file watch; the remaining fields are checked after that.
  for (const auto& s : steps) {
    writeLink(s.keys);
    EXPECT_TRUE(
        WaitWithEvents([&] { return text(w, "times") == s.times && checked(w) == s.method; }, 3s))
        << s.times.toStdString();
    EXPECT_EQ(text(w, "state"), s.state);
    EXPECT_EQ(text(w, "number"), s.number);
    EXPECT_EQ(text(w, "song"), s.song);
    EXPECT_EQ(text(w, "cassette"), s.cassette);
  }
  // The last step puts back 01:02 / 04:05, so the bar returns to its first value.
  EXPECT_EQ(w.findChild<QProgressBar*>("bar")->value(), 62 * 1000 / 245);
}

// A press must change only the How line: the whole list of lines, in order and with CRLF
// splitting, equals the old one with How=2 in place.
TEST_F(MirusukeWindowTest, APressWritesHowAndKeepsEveryOtherKey) {
  writeLink(kPlaying);
  const std::vector<std::string> before =
      tovela::text::splitLines(tovela::text::decode(*fs::readFile(ini)));
  MirusukeWindow w({ini, own});
  button(w, "stopAfterOne")->click();
  EXPECT_EQ(checked(w), "１曲停止");
  std::vector<std::string> after =
      tovela::text::splitLines(tovela::text::decode(*fs::readFile(ini)));
  EXPECT_EQ(after, with(before, "How=2"));
  button(w, "continuous")->click();
  // 連続再生 writes How 0, the value the link reads as the default method.
  EXPECT_EQ(IniFile::load(ini).readString("MIRUSUKE", "How", ""), "0");
  EXPECT_EQ(checked(w), "連続再生");
}

TEST_F(MirusukeWindowTest, BadOrMissingSettingsShowStoppedAndWait) {
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const std::vector<Case> cases = {
      {"missing", [] {}},
      {"garbage",
       [&] {
         std::string junk;
         // 131 is odd, so each run of 256 values of i yields every byte once, and the 4096 bytes
         // hold each value 16 times.
         for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 131 + 7) % 256);
         fs::writeFileAtomic(ini, junk);
       }},
      {"folder", [&] { mkdir(ini.c_str(), 0755); }},
      {"fifo", [&] { mkfifo(ini.c_str(), 0644); }},
      {"huge",
       [&] { fs::writeFileAtomic(ini, "[MIRUSUKE]\r\nPlay=1\r\n" + std::string(5 << 20, ';')); }},
  };
  for (const auto& c : cases) {
    c.make();
    {
      MirusukeWindow w({ini, own});
      w.show();
      EXPECT_EQ(text(w, "state"), "停止") << c.what;
      EXPECT_EQ(text(w, "cassette"), "カセットなし") << c.what;
      EXPECT_EQ(text(w, "times"), "00:00 / 00:00") << c.what;
      // A press on a file that cannot be read writes nothing and shows the file's state.
      if (std::string(c.what) != "missing" && std::string(c.what) != "garbage") {
        button(w, "repeatOne")->click();
        EXPECT_EQ(checked(w), "連続再生") << c.what;
      }
      // The jukebox writes a good file later: shown.
      if (std::string(c.what) == "missing" || std::string(c.what) == "garbage") {
        // The missing and garbage cases then get a good file, which must be picked up while the
        // window is already open.
        writeLink(kPlaying);
        EXPECT_TRUE(WaitWithEvents([&] { return text(w, "state") == "再生中"; }, 3s)) << c.what;
      }
    }
    // A folder left behind needs rmdir; a file or FIFO is removed next, so the next case's mkdir
    // or mkfifo finds the path free.
    if (tovela::fs::isDirectory(ini)) rmdir(ini.c_str());
    fs::removeFile(ini);
  }
}

TEST_F(MirusukeWindowTest, ItsPositionIsKeptInItsOwnFile) {
  writeLink(kPlaying);
  const std::string settings = *fs::readFile(ini);
  {
    MirusukeWindow w({ini, own});
    w.show();
    w.move(123, 77);
    // Closing is what saves the position; the jukebox's file must come out byte for byte the same.
    w.close();
  }
  EXPECT_EQ(*fs::readFile(ini), settings);
  IniFile mine = IniFile::load(own);
  EXPECT_EQ(mine.readInt("WINDOW", "Left", -1), 123);
  EXPECT_EQ(mine.readInt("WINDOW", "Top", -1), 77);
  {
    MirusukeWindow w({ini, own});
    EXPECT_EQ(w.pos(), QPoint(123, 77));
  }
  // A frame saved with its title bar just above the screen (placed once by its client's
  // corner) comes back onto the screen at the same left, not to another place.
  ASSERT_TRUE(IniFile::update(own, [](IniFile& f) { f.writeInt("WINDOW", "Top", -16); }));
  {
    MirusukeWindow w({ini, own});
    w.show();
    ASSERT_TRUE(WaitWithEvents([&] { return w.isVisible(); }, 3s));
    // The saved -16 is lifted to 0 while Left stays at 123, and closing then saves 0.
    EXPECT_EQ(w.frameGeometry().topLeft(), QPoint(123, 0));
    w.close();
  }
  EXPECT_EQ(IniFile::load(own).readInt("WINDOW", "Top", -1), 0);
  // A place no screen shows any more (a monitor unplugged) is not used.
  ASSERT_TRUE(IniFile::update(own, [](IniFile& f) { f.writeInt("WINDOW", "Left", -5000); }));
  {
    MirusukeWindow w({ini, own});
    // A Left of -5000 lies on no screen, so the window is placed at an x of zero or more.
    EXPECT_GE(w.pos().x(), 0);
  }
  EXPECT_EQ(*fs::readFile(ini), settings);
}

TEST_F(MirusukeWindowTest, ClosesWhenTheJukeboxEndsTheLink) {
  writeLink(with(kPlaying, "Visible=0"));
  MirusukeWindow w({ini, own});
  w.show();
  // Started by hand while the link is off: it stays.
  writeLink(with(with(kPlaying, "Visible=0"), "Current=01:03"));
  ASSERT_TRUE(WaitWithEvents([&] { return text(w, "times") == "01:03 / 04:05"; }, 3s));
  EXPECT_TRUE(w.isVisible());
  writeLink(kPlaying);
  ASSERT_TRUE(WaitWithEvents([&] { return text(w, "times") == "01:02 / 04:05"; }, 3s));
  EXPECT_TRUE(w.isVisible());
  // A version without the key (a partial or foreign write) closes nothing.
  std::vector<std::string> noKey = with(kPlaying, "Current=01:04");
  // Drops Visible, the first entry, while Current moves to 01:04 so the wait can tell this version
  // has been read.
  noKey.erase(noKey.begin());
  writeLink(noKey);
  ASSERT_TRUE(WaitWithEvents([&] { return text(w, "times") == "01:04 / 04:05"; }, 3s));
  EXPECT_TRUE(w.isVisible());
  // The jukebox's exit writes Visible "0".
  writeLink(with(kPlaying, "Visible=0"));
  // Only an explicit Visible=0 after a version with the key set closes the window.
  EXPECT_TRUE(WaitWithEvents([&] { return !w.isVisible(); }, 3s));
}

TEST(MirusukeTexts, CassetteNameAndTimes) {
  EXPECT_EQ(MirusukeWindow::cassetteName("/home/user/カセット/旅の歌.cas"), "旅の歌.cas");
  EXPECT_EQ(MirusukeWindow::cassetteName("新規カセット"), "新規カセット");
  // Both '/' and '\' separate folders; a name with neither is shown whole and an empty one as
  // カセットなし.
  EXPECT_EQ(MirusukeWindow::cassetteName("C:\\テープ\\古い.cas"), "古い.cas");
  EXPECT_EQ(MirusukeWindow::cassetteName(""), "カセットなし");
  EXPECT_EQ(MirusukeWindow::secondsOf("04:05"), 245);
  EXPECT_EQ(MirusukeWindow::secondsOf("125:03"), 125 * 60 + 3);
  EXPECT_EQ(MirusukeWindow::secondsOf("00:00"), 0);
  // secondsOf gives 0 for anything but digits on both sides of the colon, such as "4:5", and for a
  // minute count too large, while "125:03" gives 7503.
  for (const char* bad : {"", "4:5", "ab:cd", ":05", "04:5x", "99999999:00"})
    EXPECT_EQ(MirusukeWindow::secondsOf(bad), 0) << bad;
}

}  // namespace
}  // namespace mirusuke
