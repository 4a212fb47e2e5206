// A cassette converted by hensuke and moved together with its songs to another folder still
// plays every song: the converter on the command line, then the jukebox core on the real
// engine (null sinks).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "FakeCore.h"
#include "SongFiles.h"
#include "cassette/CassetteCommands.h"
#include "core/Jukebox.h"
#include "platform/FileUtil.h"
#include "platform/TextCodec.h"
#include "platform/media/GstMediaPlayer.h"
#include "playback/Playback.h"

namespace tovela::fakes {
namespace {

// Runs a program to its end; false when it failed or overran the deadline (then killed).
bool runProgram(const std::string& program, const std::vector<std::string>& args, int deadlineMs) {
  pid_t pid = fork();
  if (pid == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(MovedCassette, ConvertedCassettePlaysEverySongAfterTheMove) {
  TempDir dir;
  const std::string before = dir.path() + "/旧フォルダ表";
  const std::string after = dir.path() + "/新しい場所";
  // Songs beside the cassette, in a sibling folder and in a Japanese-named one.
  std::vector<std::string> songs = {dir.write("旧フォルダ表/cas/a.wav", WavTone(300)),
                                    dir.write("旧フォルダ表/music/表/b.mid", MidiTune(1)),
                                    dir.write("旧フォルダ表/music/c.wav", WavTone(300))};
  std::vector<std::string> lines = songs;
  lines.insert(lines.end(), {"0", "0", "---", "A", "B", "C", "---", "5"});
  const std::string cas = before + "/cas/テープ.cas";
  ASSERT_TRUE(fs::writeTextLines(cas, lines));

  ASSERT_TRUE(runProgram(HENSUKE_HARNESS, {cas}, 30000));
  auto converted = *fs::readTextLines(cas);
  EXPECT_EQ(converted[0], "a.wav");
  EXPECT_EQ(converted[1], "../music/表/b.mid");
  EXPECT_EQ(converted[2], "../music/c.wav");

  std::filesystem::rename(before, after);

  FakeCore<media::GstMediaPlayer> core(media::GstMediaPlayerOptions{media::Sinks::Null, {}, 10000});
  Jukebox& jb = core.jb;
  auto& player = core.player;
  auto& prompts = core.prompts;
  jb.files().CasOpen(CasOpenMode::Named, after + "/cas/テープ.cas");
  ASSERT_EQ(jb.cassette.count(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    jb.playback().Stop();
    jb.Select(i);
    jb.playback().StartAndFollow(i, 0);
    EXPECT_TRUE(jb.play.playing) << player.lastErrorText();
    EXPECT_EQ(jb.cassette.current(), i);
    EXPECT_TRUE(player.fileName().rfind(after, 0) == 0) << player.fileName();
  }
  jb.playback().Stop();
  EXPECT_TRUE(prompts.messages.empty());
}

}  // namespace
}  // namespace tovela::fakes
