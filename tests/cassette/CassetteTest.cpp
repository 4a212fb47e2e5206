// SPDX-License-Identifier: MIT
#include "JukeboxFixture.h"
#include "platform/TextCodec.h"

using namespace tovela;
using tovela::fakes::JukeboxFixture;

// Splitting uses the last '/' or '\\', whichever comes later, and the folder loses that separator.
// A plain name gets an empty folder, while the new-cassette name comes back whole as both parts.
TEST(PathPart, SplitsAtTheLastSeparator) {
  struct Case {
    const char* path;
    const char* folder;
    const char* name;
  } cases[] = {
      {"C:\\m\\a.mid", "C:\\m", "a.mid"},
      {"/home/u/曲/a.mid", "/home/u/曲", "a.mid"},
      {"a.mid", "", "a.mid"},
      {"C:\\音楽\\表\\b.mid", "C:\\音楽\\表", "b.mid"},  // 表 ends in a 0x5C byte in CP932
      {"*/x/a.zip\\dir/s.mid", "*/x/a.zip\\dir", "s.mid"},
      {"新規カセット", "新規カセット", "新規カセット"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PathPart(c.path, PathPartKind::Folder), c.folder) << c.path;
    EXPECT_EQ(PathPart(c.path, PathPartKind::Name), c.name) << c.path;
  }
}

// Only trailing ASCII and full-width spaces go; leading and inner spaces stay.
TEST(TrimTrailingSpaces, RemovesHalfAndFullWidthBlanks) {
  EXPECT_EQ(TrimTrailingSpaces("曲名　　"), "曲名");
  EXPECT_EQ(TrimTrailingSpaces("　 "), "");
  EXPECT_EQ(TrimTrailingSpaces(" a b  "), " a b");
  EXPECT_EQ(TrimTrailingSpaces(""), "");
}

// The caption is "TOVELA - " plus the name, with the update mark while modified. Save needs
// changes, save-as needs songs, and undo also needs ui().undoAvailable. Adopting a save name sets
// casDir to its folder.
TEST_F(JukeboxFixture, TitleFollowsModifiedNameAndSongs) {
  EXPECT_EQ(jb.View().caption, "TOVELA - 新規カセット");
  EXPECT_FALSE(jb.View().saveEnabled);
  EXPECT_FALSE(jb.View().saveAsEnabled);

  addSongs({{"/m/a.mid", "a"}});
  cassette().setModified(true);
  EXPECT_EQ(jb.View().caption, "TOVELA - （更新）新規カセット");
  EXPECT_TRUE(jb.View().saveEnabled);
  EXPECT_FALSE(jb.View().undoEnabled);  // no snapshot of this cassette yet
  ui().undoAvailable = true;
  EXPECT_TRUE(jb.View().undoEnabled);
  EXPECT_TRUE(jb.View().saveAsEnabled);

  jb.AdoptSaveName("/m/a.cas");
  cassette().setModified(false);
  EXPECT_EQ(jb.View().caption, "TOVELA - a.cas");
  EXPECT_FALSE(jb.View().saveEnabled);
  EXPECT_EQ(jb.settings().casDir, "/m");
}

// ".cas" is added unless the extension is .bak, .~cas or .ini in any letter case. A dot in the
// folder, as in "/d.x/list", does not count as an extension.
TEST_F(JukeboxFixture, AdoptSaveNameCompletesTheExtension) {
  struct Case {
    const char* typed;
    const char* adopted;
  } cases[] = {{"/d/list.txt", "/d/list.txt.cas"}, {"/d/list.BAK", "/d/list.BAK"},
               {"/d/list.~cas", "/d/list.~cas"},   {"/d/list", "/d/list.cas"},
               {"/d.x/list", "/d.x/list.cas"},     {"/d/list.Ini", "/d/list.Ini"}};
  for (const auto& c : cases) {
    jb.AdoptSaveName(c.typed);
    EXPECT_EQ(jb.cassette().fileName(), c.adopted);
  }
  EXPECT_EQ(jb.settings().historyCount, 0);  // saving makes no history entry
}

// Song mode only moves fileDir and leaves the cassette new. Cassette mode sets casDir, the file
// name and a history entry.
TEST_F(JukeboxFixture, AdoptOpenNameByMode) {
  jb.AdoptOpenName("/songs/x/a.mid", AdoptMode::Song);
  EXPECT_EQ(jb.settings().fileDir, "/songs/x");
  EXPECT_TRUE(jb.cassette().isNew());
  jb.AdoptOpenName("/cas/b.cas", AdoptMode::Cassette);
  EXPECT_EQ(jb.settings().casDir, "/cas");
  EXPECT_EQ(jb.cassette().fileName(), "/cas/b.cas");
  EXPECT_EQ(jb.settings().historyCount, 1);
  EXPECT_EQ(jb.settings().history[0], "/cas/b.cas");
}

// A click on one list is copied to the other, and with no selection anywhere both lists go to row
// 0.
TEST_F(JukeboxFixture, SyncSelectionKeepsTheUsersClick) {
  addSongs({{"a", "a"}, {"b", "b"}, {"c", "c"}, {"d", "d"}});
  // Neither list selected, then a click on row 3 of the shown list: the click stays.
  cassette().selectIn(ListView::Path, 3);
  jb.SyncSelection();
  EXPECT_EQ(jb.cassette().fileSelection(), 3);
  EXPECT_EQ(jb.cassette().pathSelection(), 3);

  // Title view: the title list is shown.
  settings().pathView = false;
  cassette().selectIn(ListView::File, 1);
  jb.SyncSelection();
  EXPECT_EQ(jb.cassette().pathSelection(), 1);

  // Nothing selected anywhere: row 0 in both.
  jb.Select(-1);
  jb.SyncSelection();
  EXPECT_EQ(jb.cassette().pathSelection(), 0);
  EXPECT_EQ(jb.cassette().fileSelection(), 0);
}

// The history holds five entries, newest first. A repeated entry moves to the top without a
// duplicate, a sixth pushes out the oldest, and the new-cassette name is never added.
TEST_F(JukeboxFixture, HistoryMovesAndDropsEntries) {
  for (auto n : {"/1.cas", "/2.cas", "/3.cas", "/4.cas", "/5.cas"}) UpdateHistory(settings(), n);
  EXPECT_EQ(jb.settings().history,
            (std::array<std::string, 5>{"/5.cas", "/4.cas", "/3.cas", "/2.cas", "/1.cas"}));
  UpdateHistory(settings(), "/3.cas");  // entry 3 to the top, 4 and 5 stay
  EXPECT_EQ(jb.settings().history,
            (std::array<std::string, 5>{"/3.cas", "/5.cas", "/4.cas", "/2.cas", "/1.cas"}));
  UpdateHistory(settings(), "/6.cas");  // a sixth drops the oldest
  EXPECT_EQ(jb.settings().history,
            (std::array<std::string, 5>{"/6.cas", "/3.cas", "/5.cas", "/4.cas", "/2.cas"}));
  EXPECT_EQ(jb.settings().historyCount, 5);
  UpdateHistory(settings(), std::string(kNewCassetteName));
  EXPECT_EQ(jb.settings().history[0], "/6.cas");
}
