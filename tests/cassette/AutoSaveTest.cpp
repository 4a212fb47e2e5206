// SPDX-License-Identifier: MIT
// Auto-save, the exit save and the start-up restore, across simulated runs.
#include <gtest/gtest.h>

#include <memory>

#include "JukeboxFixture.h"
#include "cassette/CassetteCommands.h"
#include "cassette/Handoff.h"
#include "editing/Editing.h"
#include "platform/FileUtil.h"
#include "platform/IniFile.h"

namespace tovela::fakes {
namespace {

// Simulates later runs of the program. Each new Jukebox shares the fixture's paths and fakes, so
// files one run writes are what the next reads, and answers queued in prompts are used by
// whichever run asks.
struct Runs : JukeboxFixture {
  // The next run of the program over the same folders.
  std::unique_ptr<Jukebox> nextRun(bool second = false) {
    auto next =
        std::make_unique<Jukebox>(jb.paths(), Platform{prompts, player, shell, clock, random});
    next->files().Startup({}, second);
    return next;
  }
  // FormCloseQuery has to allow the close before ShutDown runs. Because this is a helper, a failed
  // ASSERT returns only from here and the calling test goes on.
  void exitRun(Jukebox& j) {
    ASSERT_TRUE(j.files().FormCloseQuery());
    j.files().ShutDown();
  }
  // The file is reloaded on every call, so checks see what the last run wrote to disk.
  IniFile ini() const { return IniFile::load(jb.paths().iniFile); }
  // Two songs with row 1 selected, so later runs can show that the selection comes back.
  void songs2() {
    addSongs({{"/m/a.mid", "A"}, {"/m/b.mid", "B"}});
    jb.Select(1);
  }
};

// With auto-save on and a file name set, the exit writes the cassette and records it under
// FileName without asking. The next run opens it unmodified with row 1 selected.
TEST_F(Runs, ChangedSavedCassetteWithAutoSaveIsWrittenWithoutAQuestion) {
  settings().autoSave = true;
  songs2();
  cassette().setFileName(dir.file("a.cas"));
  cassette().setModified(true);
  exitRun(jb);
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_TRUE(fs::exists(dir.file("a.cas")));
  EXPECT_EQ(ini().readString("CASSET", "FileName", ""), dir.file("a.cas"));
  auto next = nextRun();
  EXPECT_EQ(next->cassette().fileName(), dir.file("a.cas"));
  EXPECT_EQ(next->cassette().count(), 2);
  EXPECT_EQ(next->cassette().pathSelection(), 1);
  EXPECT_FALSE(next->cassette().modified());
}

// A new cassette answered No at exit is not lost. The next run brings it back from the hand-off
// file still new and modified, and the caption shows the update mark.
TEST_F(Runs, NeverSavedCassetteAnsweredNoComesBackFromTheHandoffFile) {
  songs2();
  cassette().setModified(true);
  prompts.answers = {Answer::No};
  exitRun(jb);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text,
            "カセットの内容が変更されています。現在のカセットを保存しますか？");
  EXPECT_EQ(prompts.messages[0].title, "TOVELA 終了");
  auto next = nextRun();
  EXPECT_EQ(next->cassette().count(), 2);
  EXPECT_TRUE(next->cassette().isNew());
  EXPECT_TRUE(next->cassette().modified());
  EXPECT_EQ(next->View().caption, "TOVELA - （更新）新規カセット");
}

// The save dialog returns a name without an extension, and ".cas" is added, which is why the next
// run opens a.cas.
TEST_F(Runs, NeverSavedCassetteSavedAtExitOpensNextTime) {
  songs2();
  cassette().setModified(true);
  prompts.saveResults = {dir.file("a")};
  exitRun(jb);
  auto next = nextRun();
  EXPECT_EQ(next->cassette().fileName(), dir.file("a.cas"));
  EXPECT_FALSE(next->cassette().modified());
  EXPECT_EQ(next->cassette().count(), 2);
}

// An empty cassette leaves the five-line empty form in the hand-off file and Return false, so the
// next run starts empty and asks nothing.
TEST_F(Runs, EmptyCassetteWritesTheEmptyForm) {
  exitRun(jb);
  EXPECT_EQ(*fs::readTextLines(jb.paths().handoffFile),
            (std::vector<std::string>{"-1", "0", "---", "---", "0"}));
  EXPECT_FALSE(ini().readBool("CASSET", "Return", true));
  auto next = nextRun();
  EXPECT_TRUE(next->cassette().empty());
  EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(Runs, CloseIsRefusedOnCancelAndWhenTheSaveCannotBeWritten) {
  songs2();
  cassette().setModified(true);
  prompts.answers = {Answer::Cancel};
  EXPECT_FALSE(jb.files().FormCloseQuery());
  prompts.saveResults = {std::nullopt};
  EXPECT_FALSE(jb.files().FormCloseQuery());  // Yes, then the save dialog cancelled
  // Third case: auto-save into a folder that does not exist fails to write, so the close is
  // refused again and the cassette stays modified.
  cassette().setFileName(dir.file("no/folder/x.cas"));
  settings().autoSave = true;
  EXPECT_FALSE(jb.files().FormCloseQuery());
  EXPECT_TRUE(jb.cassette().modified());
}

// With timeAutoSave not set here, AutoSave writes no recovery copy and leaves no AutoSaveTimer
// key.
TEST_F(Runs, AutoSaveWritesNothingWhenSwitchedOff) {
  songs2();
  jb.AutoSave();
  EXPECT_FALSE(fs::exists(jb.paths().bakFile));
  EXPECT_FALSE(ini().has("CASSET", "AutoSaveTimer"));
}

TEST_F(Runs, ARecoveryCopyThatCannotBeWrittenLeavesNoRecordOfIt) {
  settings().timeAutoSave = true;
  songs2();
  // A folder at the copy's path makes the write fail. AutoSaveTimer then stays false, so a later
  // start offers no copy that was never written.
  fs::makeDirs(jb.paths().bakFile);  // a folder where the copy should go
  jb.AutoSave();
  ASSERT_EQ(prompts.messages.size(), 1u);  // the file error is shown
  EXPECT_FALSE(ini().readBool("CASSET", "AutoSaveTimer", false));
}

TEST_F(Runs, InterruptedRunOffersTheRecoveryCopy) {
  settings().timeAutoSave = true;
  songs2();
  cassette().setFileName(dir.file("open.cas"));
  jb.AddFooter(dir.file("open.cas"));
  jb.SaveSettings();  // the record of an earlier orderly exit
  settings().timeAutoSave = true;
  // The third song is added only after open.cas holds two, so the count shows whether a run loaded
  // the recovery copy (3) or the file (2).
  cassette().appendSong({"/m/c.mid", "C"});
  cassette().setModified(true);
  jb.AutoSave();
  EXPECT_TRUE(ini().readBool("CASSET", "AutoSaveTimer", false));
  // BakChange keeps the modified flag as 1, and BakOpenFile the cassette's file name.
  EXPECT_EQ(ini().readInt("CASSET", "BakChange", 0), 1);
  EXPECT_EQ(ini().readString("CASSET", "BakOpenFile", ""), dir.file("open.cas"));
  ASSERT_TRUE(fs::exists(jb.paths().bakFile));
  // The process ends here without its exit.

  struct Case {
    Answer answer;
    int songs;
    bool modified;
  };
  // Neither run exits, so both start from the record left by the interrupted run. Yes loads the
  // copy, modified with three songs; No reopens open.cas unmodified with two. Both keep open.cas
  // as the name.
  for (Case c : {Case{Answer::Yes, 3, true}, Case{Answer::No, 2, false}}) {
    prompts.messages.clear();
    prompts.answers = {c.answer};
    auto next = nextRun();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].title, "TOVELA ﾊﾞｯｸｱｯﾌﾟ");
    EXPECT_EQ(prompts.messages[0].buttons, MsgButtons::YesNo);
    EXPECT_EQ(next->cassette().fileName(), dir.file("open.cas"));
    EXPECT_EQ(next->cassette().count(), c.songs);
    EXPECT_EQ(next->cassette().modified(), c.modified);
  }
}

TEST_F(Runs, NoRecoveryQuestionWhenTimedSaveIsOffOrForASecondCopy) {
  // The timer record alone is not enough: TimeAutoSave off gives no question. With it on, a second
  // copy is still not asked and starts empty.
  IniFile::update(jb.paths().iniFile, [](IniFile& i) {
    i.writeBool("CASSET", "AutoSaveTimer", true);
    i.writeBool("SETUP", "TimeAutoSave", false);
  });
  auto next = nextRun();
  EXPECT_TRUE(prompts.messages.empty());
  IniFile::update(jb.paths().iniFile,
                  [](IniFile& i) { i.writeBool("SETUP", "TimeAutoSave", true); });
  auto second = nextRun(true);
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_TRUE(second->cassette().empty());
}

// The sixth line carries "VERSION2" where the reader expects "---", so the restore fails with an
// error message. The run starts empty but modified, and answering No at exit leaves the hand-off
// file as it was.
TEST_F(Runs, UnreadableRestoreFileIsReportedAndNeverOverwritten) {
  // A cassette of another version left in the hand-off file by the last exit.
  fs::writeTextLines(jb.paths().handoffFile, {"/m/a.mid", "0", "0", "---", "A", "VERSION2", "3"});
  IniFile::update(jb.paths().iniFile, [this](IniFile& i) {
    i.writeBool("CASSET", "Return", true);
    i.writeString("CASSET", "FileName", jb.paths().handoffFile);
    i.writeString("CASSET", "OpenFile", "新規カセット");
    i.writeInt("CASSET", "Change", 1);
  });
  auto next = nextRun();
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].title, "TOVELA エラー");
  EXPECT_TRUE(next->cassette().empty());
  EXPECT_TRUE(next->cassette().modified());
  prompts.answers = {Answer::No};
  exitRun(*next);
  EXPECT_EQ(fs::readTextLines(jb.paths().handoffFile)->at(5), "VERSION2");
}

// FileName points to a file that does not exist. The open error names that path, the cassette
// keeps the name and comes up empty.
TEST_F(Runs, MissingRestoreFileGivesTheFileErrorAndAnEmptyCassette) {
  IniFile::update(jb.paths().iniFile, [this](IniFile& i) {
    i.writeBool("CASSET", "Return", true);
    i.writeString("CASSET", "FileName", dir.file("gone.cas"));
    i.writeString("CASSET", "OpenFile", dir.file("gone.cas"));
  });
  auto next = nextRun();
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, "ファイル " + dir.file("gone.cas") + " は開けません");
  EXPECT_EQ(next->cassette().fileName(), dir.file("gone.cas"));
  EXPECT_TRUE(next->cassette().empty());
}

// A record without a content file means the cassette's own file; and a restored cassette that
// was never saved leaves the last cassette folder as it was.
TEST_F(Runs, RestoreDefaultsToTheCassettesOwnFileAndKeepsTheCassetteFolder) {
  // Only Return and OpenFile are written, with no FileName, so the contents come from own.cas
  // itself, and the restored cassette starts playing.
  const std::string own = dir.file("own.cas");
  ASSERT_TRUE(fs::writeTextLines(own, {"/m/a.mid", "0", "0", "---", "A", "---", "3"}));
  IniChanges w;
  w.writeBool("CASSET", "Return", true);
  w.writeString("CASSET", "OpenFile", own);
  ASSERT_TRUE(w.commit(jb.paths().iniFile));
  auto next = nextRun();
  EXPECT_EQ(next->cassette().fileName(), own);
  EXPECT_EQ(next->cassette().count(), 1);
  EXPECT_TRUE(next->play().playing);

  // The second run restores a new cassette from the hand-off file. CasDir stays as written,
  // because a cassette that was never saved has no folder to put there.
  IniChanges unsaved;
  unsaved.writeString("SETUP", "CasDir", "/home/u/cassettes");
  unsaved.writeString("CASSET", "OpenFile", "新規カセット");
  unsaved.writeString("CASSET", "FileName", jb.paths().handoffFile);
  ASSERT_TRUE(unsaved.commit(jb.paths().iniFile));
  ASSERT_TRUE(
      fs::writeTextLines(jb.paths().handoffFile, {"/m/b.mid", "0", "0", "---", "B", "---", "3"}));
  next = nextRun();
  EXPECT_TRUE(next->cassette().isNew());
  EXPECT_EQ(next->cassette().count(), 1);
  EXPECT_EQ(next->settings().casDir, "/home/u/cassettes");
}

// Handed-over songs take no undo snapshot: undo is not offered before an edit takes one, and
// no longer after another cassette was opened.
TEST_F(Runs, UndoIsOfferedOnlyWithASnapshotOfTheOpenCassette) {
  // The undo file left by an earlier run does not enable undo. Songs handed over by the shell take
  // no snapshot either; only the sort does.
  fs::writeTextLines(jb.paths().undoFile,
                     {"/old/x.mid", "0", "0", "---", "X", "---", "3"});  // a crashed run's
  jb.files().OpenShellFiles({dir.write("a.mid", "x")});
  EXPECT_TRUE(jb.cassette().modified());
  EXPECT_FALSE(jb.View().undoEnabled);
  jb.Select(0);
  jb.SortByName();
  EXPECT_TRUE(jb.View().undoEnabled);
  const std::string other = dir.file("other.cas");
  ASSERT_TRUE(fs::writeTextLines(other, {"/m/o.mid", "0", "0", "---", "O", "---", "3"}));
  prompts.answers = {Answer::No};
  // Answering No declines saving the changed cassette before other.cas opens. After that, even
  // marking it modified does not bring undo back.
  jb.files().OpenShellFiles({other});
  cassette().setModified(true);
  EXPECT_FALSE(jb.View().undoEnabled);
}

// ShutDown runs twice so the second call meets files that are already gone. Afterwards both
// temporary files are deleted and AutoSaveTimer reads false.
TEST_F(Runs, ShutDownDeletesTheTemporaryFilesAndRecordsAnOrderlyExit) {
  fs::writeTextLines(jb.paths().undoFile, {"x"});
  fs::writeTextLines(jb.play().tempPlayFile, {"x"});
  IniFile::update(jb.paths().iniFile,
                  [](IniFile& i) { i.writeBool("CASSET", "AutoSaveTimer", true); });
  jb.files().ShutDown();
  jb.files().ShutDown();
  EXPECT_FALSE(fs::exists(jb.paths().undoFile));
  EXPECT_FALSE(fs::exists(jb.play().tempPlayFile));
  EXPECT_FALSE(ini().readBool("CASSET", "AutoSaveTimer", true));
}

}  // namespace
}  // namespace tovela::fakes
