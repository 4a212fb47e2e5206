// SPDX-License-Identifier: MIT
#include "JukeboxFixture.h"
#include "platform/FileUtil.h"
#include "platform/IniFile.h"
#include "session/Presentation.h"

using namespace tovela;
using tovela::fakes::JukeboxFixture;

// With no settings file written, LoadSettings gives the defaults, and the first history slot holds
// the placeholder while no history is in use.
TEST_F(JukeboxFixture, FirstStartGivesTheDefaults) {
  jb.LoadSettings();
  const Settings& s = jb.settings();
  EXPECT_EQ(s.bounds, (WindowBounds{267, 145, 257, 385}));
  EXPECT_TRUE(s.pathView);
  EXPECT_TRUE(s.cassette);
  EXPECT_FALSE(s.autoSave);
  EXPECT_FALSE(s.timeAutoSave);
  EXPECT_EQ(s.interval, 5);
  EXPECT_EQ(s.addOk, 2);
  EXPECT_EQ(s.deleteFileOnError, 2);
  EXPECT_EQ(s.notify, 0);
  EXPECT_FALSE(s.historyInUse());
  EXPECT_EQ(s.history[0], "(なし)");
}

TEST_F(JukeboxFixture, GarbledValuesAndHistoryCountOutsideRange) {
  fakes::TempDir other;
  std::string ini =
      "[SETUP]\r\nHistory=7\r\nHistory1=/"
      "x.cas\r\nInterval=ten\r\nAddOk=1\r\n[VIEW]\r\nWidth=400\r\nPath=0\r\n";
  // The file has a count past five, an interval that is no number and only one window size, to
  // show that each key falls back on its own.
  fs::writeFileAtomic(jb.paths().iniFile, ini);
  jb.LoadSettings();
  // A count past five names only the entries the file holds.
  EXPECT_EQ(jb.settings().historyCount, 1);
  EXPECT_EQ(jb.settings().history[0], "/x.cas");
  // "ten" is no number, so the default 5 stays.
  EXPECT_EQ(jb.settings().interval, 5);
  EXPECT_EQ(jb.settings().addOk, 1);
  EXPECT_EQ(jb.settings().bounds.width, 400);
  // Only Width is given, so the height keeps its default of 385.
  EXPECT_EQ(jb.settings().bounds.height, 385);
  EXPECT_FALSE(jb.settings().pathView);
}

// A damaged count never makes "(なし)" entries that a user could choose.
TEST_F(JukeboxFixture, DamagedHistoryCountsOfferOnlyRealEntries) {
  // Traced from the cases, entries are counted in order up to the first missing one or
  // placeholder. Seven claimed with two present gives 2, a negative count gives 0, a gap at
  // History2 gives 1, and a placeholder in History1 gives 0.
  struct Case {
    const char* keys;
    int count;
  } cases[] = {{"History=7\r\nHistory1=/a.cas\r\nHistory2=/b.cas\r\n", 2},
               {"History=-3\r\nHistory1=/a.cas\r\n", 0},
               {"History=3\r\nHistory1=/a.cas\r\nHistory3=/c.cas\r\n", 1},
               {"History=2\r\nHistory1=(なし)\r\nHistory2=/b.cas\r\n", 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys);
    fs::writeFileAtomic(jb.paths().iniFile, std::string("[SETUP]\r\n") + c.keys);
    jb.LoadSettings();
    EXPECT_EQ(jb.settings().historyCount, c.count);
    // Adding a name after loading would turn any placeholder counted as a real entry into an
    // enabled menu item.
    UpdateHistory(settings(), "/new.cas");
    for (const auto& item : HistoryMenu(jb.settings())) {
      if (item.enabled) {
        EXPECT_NE(item.caption, "(なし)");
      }
    }
  }
}

TEST_F(JukeboxFixture, SaveSettingsWritesTheExitRecordAndKeepsForeignKeys) {
  // Foreign keys sit in the file before the save. Other and How must survive, while the play-state
  // keys are overwritten with the stopped state.
  fs::writeFileAtomic(jb.paths().iniFile,
                      "[MIRUSUKE]\r\nHow=2\r\nOther=keep\r\nPlay=1\r\nStop=1\r\nPlaySong=曲\r\n"
                      "PlayingIndex=3\r\nTotal=04:00\r\nCurrent=01:00\r\n[SHELL]\r\nShellEx=0\r\n");
  addSongs({{"/a.mid", "a"}});
  cassette().setModified(true);
  UpdateHistory(settings(), "/h/1.cas");
  jb.SaveSettings();
  auto ini = IniFile::load(jb.paths().iniFile);
  // Unsaved songs make the exit record ask for a restore from the hand-off file. The open name is
  // the placeholder because the cassette has no file name.
  EXPECT_TRUE(ini.readBool("CASSET", "Return", false));
  EXPECT_EQ(ini.readString("CASSET", "FileName", ""), jb.paths().handoffFile);
  EXPECT_EQ(ini.readString("CASSET", "OpenFile", ""), "新規カセット");
  EXPECT_EQ(ini.readInt("CASSET", "Change", -1), 1);
  EXPECT_FALSE(ini.readBool("CASSET", "AutoSaveTimer", true));
  EXPECT_EQ(ini.readInt("SETUP", "History", -1), 1);
  EXPECT_EQ(ini.readString("SETUP", "History1", ""), "/h/1.cas");
  EXPECT_EQ(ini.readString("SETUP", "History2", ""), "(なし)");
  EXPECT_EQ(ini.readInt("SETUP", "Interval", -1), 5);
  EXPECT_EQ(ini.readString("MIRUSUKE", "Other", ""), "keep");
  EXPECT_EQ(ini.readInt("MIRUSUKE", "How", -1), 2);
  EXPECT_FALSE(ini.readBool("MIRUSUKE", "Visible", true));
  // The state of play the display program finds after the exit: stopped.
  EXPECT_FALSE(ini.readBool("MIRUSUKE", "Play", true));
  EXPECT_FALSE(ini.readBool("MIRUSUKE", "Stop", true));
  EXPECT_EQ(ini.readString("MIRUSUKE", "PlaySong", ""), "停止");
  EXPECT_EQ(ini.readInt("MIRUSUKE", "PlayingIndex", -1), 0);
  EXPECT_EQ(ini.readString("MIRUSUKE", "Total", ""), "00:00");
  EXPECT_EQ(ini.readString("MIRUSUKE", "Current", ""), "00:00");

  // An empty cassette with a file name records no restore, only the name to reopen.
  cassette().clear();
  cassette().setFileName("/c/x.cas");
  jb.SaveSettings();
  ini = IniFile::load(jb.paths().iniFile);
  EXPECT_FALSE(ini.readBool("CASSET", "Return", true));
  EXPECT_EQ(ini.readString("CASSET", "FileName", ""), jb.paths().handoffFile);
  EXPECT_EQ(ini.readString("CASSET", "OpenFile", ""), "/c/x.cas");

  // Written settings read back the same.
  Settings before = jb.settings();
  jb.LoadSettings();
  EXPECT_EQ(jb.settings().history, before.history);
  EXPECT_EQ(jb.settings().bounds, before.bounds);
}

TEST_F(JukeboxFixture, UnwritableDataFolderKeepsGoing) {
  // The settings file points into a missing folder; saving and loading must both go on without
  // throwing or showing a message.
  SessionTestAccess::paths(jb).iniFile = dir.file("no/such/dir/Tovela.ini");
  addSongs({{"/a.mid", "a"}});
  EXPECT_NO_THROW(jb.SaveSettings());
  EXPECT_NO_THROW(jb.LoadSettings());
  EXPECT_TRUE(prompts.messages.empty());
}
