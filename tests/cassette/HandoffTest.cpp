// The queued hand-off between copies: roles at start, batches in arrival order.
#include <gtest/gtest.h>

#include "JukeboxFixture.h"
#include "cassette/CassetteCommands.h"
#include "cassette/Handoff.h"
#include "platform/FileUtil.h"
#include "platform/IniFile.h"

namespace tovela::fakes {
namespace {

using Handoff = JukeboxFixture;

TEST_F(Handoff, BatchesWaitInArrivalOrderAndAreTakenOnce) {
  ASSERT_TRUE(GiveHandoff(jb.paths, {"/a/1.mid", "/a/2.mid"}));
  ASSERT_TRUE(GiveHandoff(jb.paths, {"/b/ソング.mid"}));
  ASSERT_TRUE(GiveHandoff(jb.paths, {"/c/x.cas"}));
  auto batches = TakeHandoffs(jb.paths);
  ASSERT_EQ(batches.size(), 3u);
  EXPECT_EQ(batches[0], (NameBatch{"/a/1.mid", "/a/2.mid"}));
  EXPECT_EQ(batches[1], NameBatch{"/b/ソング.mid"});
  EXPECT_EQ(batches[2], NameBatch{"/c/x.cas"});
  EXPECT_FALSE(IniFile::load(jb.paths.iniFile).readBool("SHELL", "ShellEx", true));
  EXPECT_TRUE(TakeHandoffs(jb.paths).empty());
  // After the take a new batch starts a fresh file.
  GiveHandoff(jb.paths, {"/d.mid"});
  EXPECT_EQ(*fs::readTextLines(jb.paths.handoffQueue), std::vector<std::string>{"/d.mid"});
}

TEST_F(Handoff, RolesAtStart) {
  InstanceLock first, second;
  // A batch given to a copy that closed before taking it waits for the next first copy,
  // and the cassette the closing copy left unsaved is untouched by it.
  fs::writeTextLines(jb.paths.handoffFile, {"/u.mid", "0", "0", "---", "U", "---", "3"});
  GiveHandoff(jb.paths, {"/old.mid"});
  EXPECT_EQ(ClaimInstance(jb.paths, first, {}), InstanceRole::First);
  EXPECT_EQ(TakeHandoffs(jb.paths), std::vector<NameBatch>{{"/old.mid"}});
  EXPECT_EQ(fs::readTextLines(jb.paths.handoffFile)->at(0), "/u.mid");
  EXPECT_EQ(ClaimInstance(jb.paths, second, {}), InstanceRole::Second);
  EXPECT_EQ(ClaimInstance(jb.paths, second, {"/x.cas"}), InstanceRole::HandedOff);
  EXPECT_EQ(TakeHandoffs(jb.paths), std::vector<NameBatch>{{"/x.cas"}});
  first.release();
  EXPECT_EQ(ClaimInstance(jb.paths, second, {"/x.cas"}), InstanceRole::First);
}

TEST_F(Handoff, NamesAreMadeAbsoluteAgainstTheWorkingFolder) {
  EXPECT_EQ(ExpandLongPaths({"a.cas", "../b/c.mid", "/abs/d.mid", "", "x\ny.mid"}, "/home/u/music"),
            (NameBatch{"/home/u/music/a.cas", "/home/u/b/c.mid", "/abs/d.mid"}));
}

TEST_F(Handoff, OnlyTheCopyHoldingTheLockTakesBatches) {
  std::vector<std::string> cas = {"/m/a.mid", "0", "0", "---", "A", "---", "3"};
  fs::writeTextLines(dir.file("h.cas"), cas);
  GiveHandoff(jb.paths, {dir.file("h.cas")});
  jb.files().CheckHandoff();
  EXPECT_TRUE(jb.cassette.empty());
  jb.files().takesHandoffs = true;
  jb.files().CheckHandoff();
  EXPECT_EQ(jb.cassette.fileName(), dir.file("h.cas"));
  EXPECT_EQ(jb.cassette.count(), 1);
}

}  // namespace
}  // namespace tovela::fakes
