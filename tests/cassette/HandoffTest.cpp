// SPDX-License-Identifier: MIT
// The queued hand-off between copies: roles at start, batches in arrival order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "JukeboxFixture.h"
#include "cassette/CassetteCommands.h"
#include "cassette/Handoff.h"
#include "platform/FileUtil.h"
#include "platform/IniFile.h"

namespace tovela::fakes {
namespace {

using Handoff = JukeboxFixture;

TEST_F(Handoff, BatchesWaitInArrivalOrderAndAreTakenOnce) {
  ASSERT_TRUE(GiveHandoff(jb.paths(), {"/a/1.mid", "/a/2.mid"}));
  ASSERT_TRUE(GiveHandoff(jb.paths(), {"/b/ソング.mid"}));
  ASSERT_TRUE(GiveHandoff(jb.paths(), {"/c/x.cas"}));
  auto batches = TakeHandoffs(jb.paths());
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0], (NameBatch{"/a/1.mid", "/a/2.mid"}));
  EXPECT_EQ(batches[1], NameBatch{"/b/ソング.mid"});
  EXPECT_EQ(batches[2], NameBatch{"/c/x.cas"});
  EXPECT_FALSE(IniFile::load(jb.paths().iniFile).readBool("SHELL", "ShellEx", true));
  EXPECT_TRUE(TakeHandoffs(jb.paths()).empty());
  // After the take a new batch starts a fresh file.
  GiveHandoff(jb.paths(), {"/d.mid"});
  EXPECT_EQ(*fs::readTextLines(jb.paths().handoffQueue), std::vector<std::string>{"/d.mid"});
}

TEST_F(Handoff, RolesAtStart) {
  InstanceLock first, second;
  // A batch given to a copy that closed before taking it waits for the next first copy,
  // and the cassette the closing copy left unsaved is untouched by it.
  fs::writeTextLines(jb.paths().handoffFile, {"/u.mid", "0", "0", "---", "U", "---", "3"});
  GiveHandoff(jb.paths(), {"/old.mid"});
  EXPECT_EQ(ClaimInstance(jb.paths(), first, {}), InstanceRole::First);
  EXPECT_EQ(TakeHandoffs(jb.paths()), std::vector<NameBatch>{{"/old.mid"}});
  EXPECT_EQ(fs::readTextLines(jb.paths().handoffFile)->at(0), "/u.mid");
  EXPECT_EQ(ClaimInstance(jb.paths(), second, {}), InstanceRole::Second);
  EXPECT_EQ(ClaimInstance(jb.paths(), second, {"/x.cas"}), InstanceRole::HandedOff);
  EXPECT_EQ(TakeHandoffs(jb.paths()), std::vector<NameBatch>{{"/x.cas"}});
  // A data folder that cannot take the hand-off file: the names are not delivered, and this
  // copy is no second one beside the first.
  ASSERT_EQ(::chmod(jb.paths().handoffQueue.c_str(), 0444), 0);
  EXPECT_EQ(ClaimInstance(jb.paths(), second, {"/y.cas"}), InstanceRole::Undelivered);
  ASSERT_EQ(::chmod(jb.paths().handoffQueue.c_str(), 0644), 0);
  first.release();
  EXPECT_EQ(ClaimInstance(jb.paths(), second, {"/x.cas"}), InstanceRole::First);
}

TEST_F(Handoff, NamesAreMadeAbsoluteAgainstTheWorkingFolder) {
  EXPECT_EQ(ExpandLongPaths({"a.cas", "../b/c.mid", "/abs/d.mid", "", "x\ny.mid"}, "/home/u/music"),
            (NameBatch{"/home/u/music/a.cas", "/home/u/b/c.mid", "/abs/d.mid"}));
}

TEST_F(Handoff, OnlyTheCopyHoldingTheLockTakesBatches) {
  std::vector<std::string> cas = {"/m/a.mid", "0", "0", "---", "A", "---", "3"};
  fs::writeTextLines(dir.file("h.cas"), cas);
  GiveHandoff(jb.paths(), {dir.file("h.cas")});
  jb.files().SetTakesHandoffs(false);
  jb.files().CheckHandoff();
  EXPECT_TRUE(jb.cassette().empty());
  jb.files().SetTakesHandoffs(true);
  jb.files().CheckHandoff();
  EXPECT_EQ(jb.cassette().fileName(), dir.file("h.cas"));
  EXPECT_EQ(jb.cassette().count(), 1);
}

// A copy that does not hold the instance lock never touches the restore record (Cas.ini and
// CASSET Return, FileName, OpenFile, Change) nor the recovery copy: its unsaved songs go to
// the hand-off queue after "No", and the first copy's unsaved cassette survives.
TEST_F(Handoff, ASecondCopyLeavesTheFirstCopysUnsavedCassetteAlone) {
  const std::vector<std::string> firstCopys = {"/m/first.mid", "0", "0", "---", "F", "---", "3"};
  ASSERT_TRUE(fs::writeTextLines(jb.paths().handoffFile, firstCopys));
  IniChanges record;
  record.writeBool("CASSET", "Return", true);
  record.writeString("CASSET", "FileName", jb.paths().handoffFile);
  record.writeString("CASSET", "OpenFile", "新規カセット");
  record.writeInt("CASSET", "Change", 1);
  record.writeBool("CASSET", "AutoSaveTimer", true);
  ASSERT_TRUE(record.commit(jb.paths().iniFile));
  const std::string iniBefore = *fs::readFile(jb.paths().iniFile);

  struct Case {
    const char* name;
    std::vector<Song> songs;
    std::vector<NameBatch> queued;
  };
  const Case cases[] = {
      {"empty second copy", {}, {}},
      {"second copy with unsaved songs, answered No",
       {{"/m/second.mid", "S"}},
       {{"/m/second.mid"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::removeFile(jb.paths().handoffQueue);
    cassette().replace(c.songs);
    cassette().setModified(!c.songs.empty());
    settings().timeAutoSave = true;
    jb.files().SetTakesHandoffs(false);
    prompts.answers = {Answer::No};
    jb.AutoSave();
    ASSERT_TRUE(jb.files().FormCloseQuery());
    jb.files().ShutDown();
    EXPECT_EQ(*fs::readTextLines(jb.paths().handoffFile), firstCopys);
    EXPECT_FALSE(fs::exists(jb.paths().bakFile));
    auto ini = IniFile::load(jb.paths().iniFile);
    EXPECT_TRUE(ini.readBool("CASSET", "Return", false));
    EXPECT_EQ(ini.readString("CASSET", "FileName", ""), jb.paths().handoffFile);
    EXPECT_EQ(ini.readInt("CASSET", "Change", 0), 1);
    EXPECT_TRUE(ini.readBool("CASSET", "AutoSaveTimer", false));
    EXPECT_EQ(TakeHandoffs(jb.paths()), c.queued);
  }
}

}  // namespace
}  // namespace tovela::fakes
