// SPDX-License-Identifier: MIT
// Files that are not what they claim: a cassette or settings file that is a FIFO or a link to
// /dev/zero, a count line no number fits, a path line of a megabyte. Each ends in the usual
// message or normal defaults at once, and nothing is read without bound.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "JukeboxFixture.h"
#include "cassette/CassetteCommands.h"
#include "platform/IniFile.h"
#include "playback/Playback.h"

namespace tovela::fakes {
namespace {

struct HostileFiles : JukeboxFixture {
  std::string fifo(const std::string& name) {
    const std::string p = dir.file(name);
    EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
    return p;
  }
  std::string zeroLink(const std::string& name) {
    const std::string p = dir.file(name);
    EXPECT_EQ(::symlink("/dev/zero", p.c_str()), 0);
    return p;
  }
};

TEST_F(HostileFiles, CassettesThatAreNoFilesGiveTheReadFailureAtOnce) {
  for (const std::string& file : {fifo("f.cas"), zeroLink("z.cas"), dir.path()}) {
    SCOPED_TRACE(file);
    prompts.messages.clear();
    prompts.openResults.push_back({file});
    jb.OpenCassetteFile();  // a read that blocked would end in the test's timeout
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "ファイル " + file + " は開けません");
    EXPECT_TRUE(jb.cassette().empty());
  }
}

TEST_F(HostileFiles, SettingsAndRestoreRecordsThatAreNoFilesGiveTheDefaults) {
  const std::string content = fifo("content.cas");
  for (const std::string& ini : {std::string("fifo"), std::string("zero")}) {
    SCOPED_TRACE(ini);
    fs::removeFile(jb.paths().iniFile);
    if (ini == "fifo")
      ASSERT_EQ(::mkfifo(jb.paths().iniFile.c_str(), 0600), 0);
    else
      ASSERT_EQ(::symlink("/dev/zero", jb.paths().iniFile.c_str()), 0);
    jb.LoadSettings();
    EXPECT_EQ(jb.settings().interval, 5);
    EXPECT_EQ(jb.settings().historyCount, 0);
  }
  // A restore record naming a FIFO as the content file.
  fs::removeFile(jb.paths().iniFile);
  IniChanges record;
  record.writeBool("CASSET", "Return", true);
  record.writeString("CASSET", "FileName", content);
  ASSERT_TRUE(record.commit(jb.paths().iniFile));
  jb.files().Startup({}, false);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, "ファイル " + content + " は開けません");
}

TEST_F(HostileFiles, ACountNoNumberFitsIsADamagedFile) {
  for (const char* count :
       {"-9223372036854775808", "9223372036854775807", "99999999999999999999"}) {
    SCOPED_TRACE(count);
    prompts.messages.clear();
    EXPECT_FALSE(jb.ReadFooter({"/a.mid", "/b.mid", "0", "0", "---", "A", "B", "---", count},
                               ReadMode::Replace));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, "カセットファイルを読み込みに失敗しました。");
  }
}

TEST_F(HostileFiles, AMegabytePathIsElidedInItsQuestion) {
  const std::string huge = "/m/" + std::string(1 << 20, 'x') + ".mid";
  addSongs({{huge, "huge"}});
  player.unplayable.insert(huge);
  jb.PlayOrResume();
  ASSERT_FALSE(prompts.messages.empty());
  const std::string& text = prompts.messages[0].text;
  EXPECT_LT(text.size(), 2000u);
  EXPECT_NE(text.find("…"), std::string::npos);
  EXPECT_NE(text.find(".mid'"), std::string::npos);
}

}  // namespace
}  // namespace tovela::fakes
