// SPDX-License-Identifier: MIT
// Sending a song to another cassette file, opening its folder, opening it with its
// application.
#include "EditingFixture.h"

namespace tovela::fakes {
namespace {

// Fixture for sending the selected or playing song into another cassette file, showing a song's
// folder and opening a song with its application; the fake prompts and shell record every dialog,
// message and call.
struct Send : EditingFixture {
  // Reads a target cassette back as lines, so expectations compare it against what CassetteLines
  // builds.
  std::vector<std::string> lines(const std::string& file) { return *fs::readTextLines(file); }
};

TEST_F(Send, TheSelectedSongGoesBehindTheTargetsSongsWithItsTitle) {
  songs(3);
  jb.Select(1);
  settings().casDir = "/cas";
  // The target keeps index 1 and position 777, and the expectation shows the send leaves that
  // place as it was.
  const auto target = writeCassette("t.cas", {{"/x/a.mid", "A"}, {"/x/b.mid", "B"}}, 1, 777);
  // Two results are queued but only one dialog may open, so the second result is never taken.
  prompts.openResults.push_back({target, dir.file("ignored.cas")});
  jb.ExportSelectedSong();
  ASSERT_EQ(prompts.openRequests.size(), 1u);
  EXPECT_EQ(prompts.openRequests[0].title, "TOVELA 曲を収録するカセットファイルを選択");
  EXPECT_EQ(prompts.openRequests[0].filter, "TOVELAカセットファイル (*.cas)|*.cas");
  EXPECT_EQ(prompts.openRequests[0].initialDir, "/cas");
  // The selection is zero-based: Select(1) picks the second song, s2 titled t2, and it is appended
  // after the target's two songs.
  EXPECT_EQ(lines(target),
            CassetteLines({"/x/a.mid", "/x/b.mid", "/m/s2.mid"}, {"A", "B", "t2"}, "1", "777"));
  // The open cassette is untouched.
  EXPECT_EQ(jb.cassette().count(), 3);
  EXPECT_FALSE(jb.cassette().modified());
  EXPECT_FALSE(snapshotExists());
  EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(Send, ATargetWithoutSongsGetsTheSongAsItsFirst) {
  songs(1);
  jb.Select(0);
  // An empty target with index -1 gets the song as its first entry and still reads -1 afterwards.
  const auto target = writeCassette("t.cas", {}, -1);
  prompts.openResults.push_back({target});
  jb.ExportSelectedSong();
  EXPECT_EQ(lines(target), CassetteLines({"/m/s1.mid"}, {"t1"}, "-1"));
}

TEST_F(Send, DuplicatesFollowAddOk) {
  struct Case {
    int addOk;
    std::deque<Answer> answers;
    std::size_t questions;
    bool written;
  };
  // The target holds "/X/A.MID" and "/x/a.mid", and both count as matches for "/x/a.mid": with
  // addOk 2, two Yes answers mean two questions. addOk 0 writes without asking, addOk 1 refuses
  // with a notice, and a No stops the questions and refuses.
  const std::vector<Case> cases = {
      {0, {}, 0, true},
      {1, {}, 0, false},
      {2, {Answer::Yes, Answer::Yes}, 2, true},
      {2, {Answer::Yes, Answer::No}, 2, false},
      {2, {Answer::No}, 1, false},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.addOk);
    // Each case starts from a one-song open cassette and an empty message log, so counts from one
    // case never reach the next.
    cassette().clear();
    prompts.messages.clear();
    add({{"/x/a.mid", "mine"}});
    jb.Select(0);
    settings().addOk = tc.addOk;
    const auto before = CassetteLines({"/X/A.MID", "/x/b.mid", "/x/a.mid"}, {"1", "2", "3"});
    const auto target = dir.file("t.cas");
    ASSERT_TRUE(fs::writeTextLines(target, before));
    prompts.openResults.push_back({target});
    prompts.answers = tc.answers;
    jb.ExportSelectedSong();

    std::size_t asked = 0;
    bool refused = false;
    for (auto& m : prompts.messages) {
      if (m.title == "TOVELA 収録警告") ++asked;
      if (m.text == "この曲はすでに収録されています。" && m.title == "TOVELA 収録情報")
        refused = true;
    }
    EXPECT_EQ(asked, tc.questions);
    // The "already recorded" notice appears exactly when nothing is written, whether addOk 1
    // refused or the user answered No.
    EXPECT_EQ(refused, !tc.written);
    if (tc.written)
      EXPECT_EQ(lines(target), CassetteLines({"/X/A.MID", "/x/b.mid", "/x/a.mid", "/x/a.mid"},
                                             {"1", "2", "3", "mine"}));
    else
      EXPECT_EQ(lines(target), before);
  }
}

TEST_F(Send, ANewSongWithAddOkOneIsSentSilently) {
  add({{"/x/new.mid", "N"}});
  jb.Select(0);
  // addOk 1 refuses only duplicates; a song the target lacks is appended with no message.
  settings().addOk = 1;
  const auto target = writeCassette("t.cas", {{"/x/a.mid", "A"}});
  prompts.openResults.push_back({target});
  jb.ExportSelectedSong();
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(lines(target), CassetteLines({"/x/a.mid", "/x/new.mid"}, {"A", "N"}));
}

TEST_F(Send, DamagedOrMissingTargetsAreReportedAndLeftAlone) {
  songs(1);
  jb.Select(0);
  // Each damaged form must produce exactly one error message and leave the file byte for byte as
  // it was.
  const std::vector<std::string> damaged = {
      "",                                              // empty
      "just text\r\n",                                 // not a cassette
      "/a.mid\r\n0\r\n0\r\n---\r\nA\r\n---\r\nx\r\n",  // count not a number
      "/a.mid\r\n0\r\n0\r\n---\r\nA\r\n---\r\n9\r\n",  // count out of range
      "/a.mid\r\n0\r\n0\r\n---\r\nA\r\n---\r\n4\r\n",  // count points at no "---"
      "/a.mid\r\nx\r\n0\r\n---\r\nA\r\n---\r\n3\r\n",  // index not a number
  };
  for (const auto& bytes : damaged) {
    SCOPED_TRACE(bytes);
    prompts.messages.clear();
    const auto target = dir.write("bad.cas", bytes);
    prompts.openResults.push_back({target});
    jb.ExportSelectedSong();
    EXPECT_EQ(*fs::readFile(target), bytes);
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Error);
  }
  prompts.messages.clear();
  prompts.openResults.push_back({dir.file("missing.cas")});
  jb.ExportSelectedSong();
  EXPECT_EQ(messageTexts(),
            (std::vector<std::string>{"ファイル " + dir.file("missing.cas") + " は開けません"}));

  // A cassette the reader accepts is one the song can go to, whatever its layout's quirks:
  // fewer titles than paths read as the file names, and are written so.
  prompts.messages.clear();
  // Two paths but one title: the missing title reads as the file name "b.mid" and is written out
  // that way.
  const auto fewer =
      dir.write("fewer.cas", "/a.mid\r\n/b.mid\r\n0\r\n0\r\n---\r\nA\r\n---\r\n3\r\n");
  prompts.openResults.push_back({fewer});
  jb.ExportSelectedSong();
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(lines(fewer), CassetteLines({"/a.mid", "/b.mid", "/m/s1.mid"}, {"A", "b.mid", "t1"}));
  EXPECT_FALSE(fs::exists(dir.file("missing.cas")));
}

TEST_F(Send, TheTrayItemSendsTheSongInPlayOnlyWhilePlaying) {
  songs(3);
  const auto target = writeCassette("t.cas", {});
  prompts.openResults.push_back({target});
  // While stopped, the tray item opens no dialog and leaves the queued result for the later call.
  jb.SendPlayingSong();  // stopped: nothing, no dialog
  EXPECT_TRUE(prompts.openRequests.empty());
  playing(2);
  jb.Select(0);
  // While playing, the song in play (s3) is sent, not the selected first song.
  jb.SendPlayingSong();
  EXPECT_EQ(lines(target), CassetteLines({"/m/s3.mid"}, {"t3"}));
}

TEST_F(Send, CancelledOrWithoutSelectionNothingHappens) {
  songs(1);
  jb.Select(0);
  // No result is queued, so the dialog answers as cancelled and nothing is written.
  jb.ExportSelectedSong();  // cancelled
  cassette().clear();
  jb.Select(-1);
  // With no selection no dialog opens at all, so the request count stays at one.
  jb.ExportSelectedSong();
  EXPECT_EQ(prompts.openRequests.size(), 1u);
  EXPECT_TRUE(prompts.messages.empty());
}

TEST_F(Send, ExplorerOpensTheSongsFolderAndReportsAMissingPath) {
  add({{"/m/sub/a.mid", "A"}, {"rel/b.mid", "B"}});
  cassette().setFileName("/cas/mine.cas");
  jb.Select(0);
  jb.ShowSongFolder();
  jb.Select(1);
  // "rel/b.mid" resolves against the cassette's folder /cas, giving /cas/rel.
  jb.ShowSongFolder();  // relative paths name files beside the cassette
  EXPECT_EQ(shell.calls, (std::vector<std::string>{"folder /m/sub", "folder /cas/rel"}));
  EXPECT_TRUE(prompts.messages.empty());

  shell.result = ShellResult::NotFound;
  jb.ShowSongFolder();
  EXPECT_EQ(messageTexts(),
            (std::vector<std::string>{
                "指定したパスが見つかりません。移動または削除された可能性があります。"}));
  // A refusal from the shell adds no message, so the count stays at the one NotFound message.
  shell.result = ShellResult::Refused;  // other failures are not reported
  jb.ShowSongFolder();
  EXPECT_EQ(prompts.messages.size(), 1u);
}

TEST_F(Send, OpenWithTheApplicationStopsPlayAndReportsFailures) {
  songs(2);
  playing(1);
  struct Case {
    ShellResult result;
    const char* message;
  };
  // Every shell result, success included, ends play. NotFound and Refused each show one error with
  // its own text.
  for (const Case& tc :
       {Case{ShellResult::Ok, nullptr},
        Case{ShellResult::NotFound,
             "指定したファイルが見つかりません。移動または削除された可能性があります。"},
        Case{ShellResult::Refused, "アプリケーションを起動できませんでした。"}}) {
    prompts.messages.clear();
    shell.result = tc.result;
    jb.OpenSongWithApplication();
    EXPECT_FALSE(jb.play().playing);
    if (tc.message) {
      ASSERT_EQ(prompts.messages.size(), 1u);
      EXPECT_EQ(prompts.messages[0].text, tc.message);
      EXPECT_EQ(prompts.messages[0].title, "TOVELA エラー");
      EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Error);
    } else {
      EXPECT_TRUE(prompts.messages.empty());
    }
  }
  // The shell is given the song started by playing(1), /m/s2.mid.
  EXPECT_EQ(shell.calls.back(), "file /m/s2.mid");
}

}  // namespace
}  // namespace tovela::fakes
