// SPDX-License-Identifier: MIT
// Adding songs: the dialog, other cassettes, dropped files and folders, the hand-over from
// the file manager, the duplicate check and bad input.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include "EditingFixture.h"
#include "cassette/CassetteCommands.h"

namespace tovela::fakes {
namespace {

// Helpers that read the recorded prompts back after an add.
struct AddSongs : EditingFixture {
  // Questions asked so far, as the paths they name.
  std::vector<std::string> questions() const {
    std::vector<std::string> out;
    const std::string head = "この曲はすでに収録されています。追加収録しますか？\n'";
    for (auto& m : prompts.messages)
      if (m.title == "TOVELA 収録警告") {
        // rfind(head, 0) can only match at position 0, so it returns 0 exactly when the text
        // starts with the question.
        EXPECT_EQ(m.text.rfind(head, 0), 0u);
        EXPECT_EQ(m.buttons, MsgButtons::YesNo);
        // The path is the text after head, minus one final character taken as the closing quote.
        // For head + "/m/a.mid'" this gives "/m/a.mid".
        out.push_back(m.text.substr(head.size(), m.text.size() - head.size() - 1));
      }
    return out;
  }
  // True when any recorded message is the information notice that every chosen song was already on
  // the cassette.
  bool toldAllPresent() const {
    return std::any_of(prompts.messages.begin(), prompts.messages.end(), [](const ShownMessage& m) {
      return m.text == "選択した曲は全てすでに収録されていました。" && m.title == "TOVELA 収録情報";
    });
  }
};

// --- the dialog ---

TEST_F(AddSongs, DialogAddsTheChosenFilesInOrderWithTheirTitles) {
  settings().fileDir = "/music";
  songs(1);
  // a holds b.mid and b holds a.wav, so songs kept in the order chosen, not name order, are
  // visible. Both lie outside "/music", so the change of fileDir to their folder can be seen.
  const std::string a = dir.write("new/b.mid", ""), b = dir.write("new/a.wav", "");
  prompts.openResults.push_back({a, b});
  jb.AddSongFiles();

  // Only the start of the filter and its movie entry are checked. The filter is a run of
  // description|pattern pairs joined by "|".
  ASSERT_EQ(prompts.openRequests.size(), 1u);
  const auto& r = prompts.openRequests[0];
  EXPECT_EQ(r.title, "TOVELA 曲を収録 ＜全選択：何かを選択した状態でCtrl+A＞");
  EXPECT_EQ(r.initialDir, "/music");
  EXPECT_TRUE(r.fileName.empty());
  EXPECT_TRUE(r.multiSelect);
  EXPECT_EQ(
      r.filter.rfind(
          "マルチメディアファイル (*.mid,*.rmi,*.wav,*.cda,*.mp3,*.mpg,*.rmp,*.rcp,*.r36,*.G36,"
          "*.avi,*.wma,*.asf,*.qt)|*.mid;*.rmi;*.wav;*.cda;*.mp3;*.mpg;*.rmp;*.rcp;*.r36;"
          "*.g36;*.avi;*.wma;*.asf;*.qt|",
          0),
      0u);
  EXPECT_NE(r.filter.find("|ムービー(*.avi,*.asf,*.qt,*.mpg)|*.avi;*.asf;*.qt;*.mpg"),
            std::string::npos);

  EXPECT_EQ(paths(), (std::vector<std::string>{"/m/s1.mid", a, b}));
  // Songs added from the dialog take their file name as title.
  EXPECT_EQ(titles(), (std::vector<std::string>{"t1", "b.mid", "a.wav"}));
  EXPECT_EQ(jb.settings().fileDir, dir.file("new"));
  EXPECT_TRUE(jb.cassette().modified());
  EXPECT_EQ(jb.ui().undoCaption, "元に戻す(&U) 曲の収録");
  EXPECT_EQ(snapshot().size(), 1u);
}

// No queued result acts as a cancel: nothing is added, the cassette stays unmodified and no
// snapshot is written.
TEST_F(AddSongs, CancelledDialogChangesNothing) {
  songs(1);
  jb.AddSongFiles();
  EXPECT_EQ(jb.cassette().count(), 1);
  EXPECT_FALSE(jb.cassette().modified());
  EXPECT_FALSE(snapshotExists());
}

// --- the duplicate check ---

TEST_F(AddSongs, AllDuplicatesWithAddOkOneAreDroppedAndTheCassetteIsStillMarked) {
  // With addOk 1 duplicates are dropped without a question, and a single notice follows when all
  // of them were present. The cassette is still marked modified and the undo caption set, although
  // no song was added.
  settings().addOk = 1;
  add({{"/m/a.mid", "A"}, {"/m/b.mid", "B"}});
  prompts.openResults.push_back({"/M/A.mid", "/m/b.MID"});  // ASCII case does not count
  jb.AddSongFiles();
  EXPECT_EQ(paths(), (std::vector<std::string>{"/m/a.mid", "/m/b.mid"}));
  EXPECT_TRUE(questions().empty());
  EXPECT_TRUE(toldAllPresent());
  EXPECT_TRUE(jb.cassette().modified());
  EXPECT_EQ(jb.ui().undoCaption, "元に戻す(&U) 曲の収録");
}

// Questions follow cassette order, not the order the files were chosen. b sits first on the
// cassette and a third, so b is asked first although a was chosen first. Answers are used in turn:
// No drops b and Yes keeps a, which is then added in chosen order before new.mid.
TEST_F(AddSongs, QuestionsComeInTheOrderOfTheCassetteSongs) {
  add({{"/m/b.mid", "B"}, {"/m/x.mid", "X"}, {"/m/a.mid", "A"}});
  prompts.openResults.push_back({"/m/a.mid", "/m/new.mid", "/m/b.mid"});
  prompts.answers = {Answer::No, Answer::Yes};
  jb.AddSongFiles();
  EXPECT_EQ(questions(), (std::vector<std::string>{"/m/b.mid", "/m/a.mid"}));
  // b refused, a kept; titles stay with their paths.
  EXPECT_EQ(paths(), (std::vector<std::string>{"/m/b.mid", "/m/x.mid", "/m/a.mid", "/m/a.mid",
                                               "/m/new.mid"}));
  EXPECT_EQ(titles(), (std::vector<std::string>{"B", "X", "A", "a.mid", "new.mid"}));
  EXPECT_FALSE(toldAllPresent());
}

// A path held twice on the cassette gives one question per copy. The song is added only if every
// question gets Yes, and the first No ends the questions: Yes,Yes gives 3 copies, Yes,No gives 2
// after two questions, and No gives 2 after one.
TEST_F(AddSongs, ACassetteSongHeldTwiceIsAskedAboutPerCopy) {
  struct Case {
    std::deque<Answer> answers;
    std::size_t asked;
    int copiesAfter;
  };
  for (const Case& tc : {Case{{Answer::Yes, Answer::Yes}, 2, 3},
                         Case{{Answer::Yes, Answer::No}, 2, 2}, Case{{Answer::No}, 1, 2}}) {
    cassette().clear();
    prompts.messages.clear();
    add({{"/m/a.mid", "1"}, {"/m/a.mid", "2"}});
    prompts.openResults.push_back({"/m/a.mid"});
    prompts.answers = tc.answers;
    jb.AddSongFiles();
    EXPECT_EQ(questions().size(), tc.asked);
    EXPECT_EQ(jb.cassette().count(), tc.copiesAfter);
  }
}

// The Yes for /m/a.mid also covers the identical third entry, which is added without a question.
// /m/A.MID differs in ASCII case, so it gets its own question, and its No drops it.
TEST_F(AddSongs, YesGoesOnToFurtherEqualEntriesOfTheBatch) {
  add({{"/m/a.mid", "A"}});
  prompts.openResults.push_back({"/m/a.mid", "/m/A.MID", "/m/a.mid"});
  prompts.answers = {Answer::Yes, Answer::No};
  jb.AddSongFiles();
  EXPECT_EQ(questions(), (std::vector<std::string>{"/m/a.mid", "/m/A.MID"}));
  EXPECT_EQ(paths(), (std::vector<std::string>{"/m/a.mid", "/m/a.mid", "/m/a.mid"}));
}

// Paths are compared only with songs already on the cassette, so two equal paths in one batch on
// an empty cassette are both added. With addOk 0 a duplicate is added with no message at all.
TEST_F(AddSongs, NoQuestionWithAddOkZeroOrOnAnEmptyCassette) {
  prompts.openResults.push_back({"/m/a.mid", "/m/a.mid"});
  jb.AddSongFiles();  // empty cassette; repeats inside one batch are not compared
  EXPECT_EQ(jb.cassette().count(), 2);
  settings().addOk = 0;
  prompts.openResults.push_back({"/m/a.mid"});
  jb.AddSongFiles();
  EXPECT_EQ(jb.cassette().count(), 3);
  EXPECT_TRUE(prompts.messages.empty());
}

// --- other cassettes through the menu ---

TEST_F(AddSongs, AppendingCassettesNeverAsksAndTakesNoSnapshot) {
  // Appending cassettes skips the duplicate check: /m/a.mid from one.cas is added next to the
  // existing one, with its own title and no question.
  add({{"/m/a.mid", "A"}});
  settings().casDir = "/cas";
  const auto one = writeCassette("one.cas", {{"/m/a.mid", "A again"}, {"/m/b.mid", "B"}});
  const auto two = writeCassette("two.cas", {{"/m/c.mid", "C"}});
  // The missing file sits between two readable ones, so one failure must neither stop the loop nor
  // change the order of the rest.
  prompts.openResults.push_back({one, dir.file("missing.cas"), two});
  jb.AddCassetteContents();
  ASSERT_EQ(prompts.openRequests.size(), 1u);
  EXPECT_EQ(prompts.openRequests[0].title, "TOVELA カセットファイルを開く");
  EXPECT_EQ(prompts.openRequests[0].filter, "TOVELAカセットファイル (*.cas)|*.cas");
  EXPECT_EQ(prompts.openRequests[0].initialDir, "/cas");
  EXPECT_EQ(paths(), (std::vector<std::string>{"/m/a.mid", "/m/a.mid", "/m/b.mid", "/m/c.mid"}));
  EXPECT_EQ(titles(), (std::vector<std::string>{"A", "A again", "B", "C"}));
  // The unreadable one is reported; the others are appended all the same.
  EXPECT_EQ(messageTexts(),
            (std::vector<std::string>{"ファイル " + dir.file("missing.cas") + " は開けません"}));
  EXPECT_TRUE(jb.cassette().modified());
  EXPECT_FALSE(snapshotExists());
}

// On an empty cassette a single chosen cassette is opened, not appended. It becomes the current
// file, unmodified, with its stored index 1 selected, and casDir and history are updated, but
// playback is not started.
TEST_F(AddSongs, OneCassetteChosenOnAnEmptyCassetteIsOpened) {
  const auto one = writeCassette("one.cas", {{"/m/a.mid", "A"}, {"/m/b.mid", "B"}}, 1, 5000);
  prompts.openResults.push_back({one});
  jb.AddCassetteContents();
  EXPECT_EQ(jb.cassette().fileName(), one);
  EXPECT_FALSE(jb.cassette().modified());
  EXPECT_EQ(jb.cassette().pathSelection(), 1);
  EXPECT_EQ(jb.settings().casDir, dir.path());
  EXPECT_EQ(jb.settings().history[0], one);
  EXPECT_FALSE(jb.play().playing);
}

// --- drops ---

TEST_F(AddSongs, DroppedFolderIsScannedDepthFirstFilesBeforeSubfolders) {
  dir.write("tree/b.mid", "");
  dir.write("tree/a.MP3", "");
  dir.write("tree/notes.txt", "");
  dir.write("tree/noext", "");
  dir.write("tree/sub2/z.wav", "");
  dir.write("tree/sub1/y.rcp", "");
  dir.write("tree/sub1/deeper/x.mid", "");
  dir.write("tree/sub1/deeper/deepest/w.qt", "");
  dir.write("tree/sub1/a.mid", "");
  dir.write("tree/Album.2020/v.mid", "");  // a folder, whatever its name looks like
  // ShowBusy copies the status text only while the busy flag is set, so after the drop `shown`
  // holds what was on screen during the scan.
  struct BusySpy : WindowPainter {
    Jukebox& jb;
    std::string shown;
    explicit BusySpy(Jukebox& j) : jb(j) {}
    void KeepPainting() override {}
    void ShowBusy() override { shown = jb.ui().busy ? jb.View().statusText : ""; }
  } spy(jb);
  jb.AttachPainter(&spy);
  jb.DropFiles({dir.file("tree")});
  // Detached so the jukebox keeps no pointer to the stack object once the drop is done.
  jb.AttachPainter(nullptr);
  const std::string shown = spy.shown;
  EXPECT_EQ(shown, kDropStatus);
  const std::string t = dir.file("tree");
  // In each folder its files come first in name order, then each subfolder in name order, walked
  // fully before the next. Files whose extension is not a song type, such as notes.txt and noext,
  // are left out.
  EXPECT_EQ(paths(), (std::vector<std::string>{
                         t + "/a.MP3", t + "/b.mid", t + "/Album.2020/v.mid", t + "/sub1/a.mid",
                         t + "/sub1/y.rcp", t + "/sub1/deeper/x.mid",
                         t + "/sub1/deeper/deepest/w.qt", t + "/sub2/z.wav"}));
  EXPECT_EQ(jb.ui().undoCaption, kUndoAddDrop);
  EXPECT_TRUE(jb.cassette().modified());
  EXPECT_FALSE(jb.ui().busy);
  EXPECT_NE(jb.View().statusText, kDropStatus);  // the refresh replaced it
  EXPECT_TRUE(snapshot().empty());
}

// Cassettes found in a dropped folder are added before loose songs of the same drop. Unlike the
// menu append, they pass the duplicate check, so under addOk 1 their /m/old.mid is dropped
// silently.
TEST_F(AddSongs, CassettesMetDuringADropComeFirstAndAreChecked) {
  settings().addOk = 1;
  add({{"/m/old.mid", "Old"}});
  const std::string loose = dir.write("drop/loose.mid", "");
  writeCassette("drop/in.cas", {{"/m/old.mid", "dup"}, {"/m/c.mid", "C"}});
  jb.DropFiles({dir.file("drop")});
  EXPECT_EQ(paths(), (std::vector<std::string>{"/m/old.mid", "/m/c.mid", loose}));
  EXPECT_EQ(titles(), (std::vector<std::string>{"Old", "C", "loose.mid"}));
}

TEST_F(AddSongs, OneDroppedCassetteOnAnEmptyCassetteOpensIt) {
  const auto one = writeCassette("one.cas", {{"/m/a.mid", "A"}, {"/m/b.mid", "B"}}, 1);
  jb.DropFiles({one});
  EXPECT_EQ(jb.cassette().fileName(), one);
  EXPECT_FALSE(jb.cassette().modified());
  EXPECT_EQ(jb.View().caption, "TOVELA - one.cas");
  EXPECT_EQ(jb.settings().history[0], one);
  EXPECT_EQ(jb.cassette().pathSelection(), 1);
  EXPECT_FALSE(jb.play().playing);
}

// Dropped together with another path, a cassette is appended rather than opened, so the current
// cassette stays new and is marked modified.
TEST_F(AddSongs, ADroppedCassetteWithOtherPathsIsAppended) {
  const auto one = writeCassette("one.cas", {{"/m/a.mid", "A"}});
  const auto song = dir.write("z.mid", "");
  jb.DropFiles({one, song});
  EXPECT_EQ(paths(), (std::vector<std::string>{"/m/a.mid", song}));
  EXPECT_TRUE(jb.cassette().isNew());
  EXPECT_TRUE(jb.cassette().modified());

  // A folder holding only cassettes appends them and marks the cassette.
  cassette() = {};
  writeCassette("only/x.cas", {{"/m/x.mid", "X"}});
  jb.DropFiles({dir.file("only")});
  EXPECT_EQ(paths(), (std::vector<std::string>{"/m/x.mid"}));
  EXPECT_TRUE(jb.cassette().modified());
}

// The file-manager hand-over adds in the order given, with no snapshot, and leaves the undo
// caption without an action name. fileDir becomes the folder of the last file, h2.
TEST_F(AddSongs, HandOverAddsWithoutSnapshotAndRemembersTheFolder) {
  const auto a = dir.write("h/a.mid", ""), b = dir.write("h2/b.wav", "");
  ed.OpenShellSongs({a, b});
  EXPECT_EQ(paths(), (std::vector<std::string>{a, b}));
  EXPECT_EQ(jb.settings().fileDir, dir.file("h2"));
  EXPECT_TRUE(jb.cassette().modified());
  EXPECT_FALSE(snapshotExists());
  EXPECT_EQ(jb.ui().undoCaption, "元に戻す(&U)");
}

// A title that reads as the separator or is only blanks falls back to the file name, and a newline
// becomes a space. Each title therefore stays one line and never reads as "---".
TEST_F(AddSongs, BadTitlesFromSongFilesNeverBreakTheCassetteLayout) {
  jb.SetTitleReader([](const std::string& p) {
    if (p.find("sep") != std::string::npos) return std::string("---");
    if (p.find("nl") != std::string::npos) return std::string("two\nlines");
    return std::string("  ");
  });
  ed.OpenShellSongs({"/m/sep.mid", "/m/nl.mid", "/m/blank.mid"});
  EXPECT_EQ(titles(), (std::vector<std::string>{"sep.mid", "two lines", "blank.mid"}));
}

// --- bad input ---

TEST_F(AddSongs, SymbolicLinkLoopsAreScannedOnce) {
  // sub/back points at loop itself and loop/again points at sub. "again" sorts before "sub", so
  // b.mid is first met through again. The real sub and the link back to loop are then skipped as
  // folders already seen.
  const auto song = dir.write("loop/a.mid", "");
  dir.write("loop/sub/b.mid", "");
  ASSERT_EQ(::symlink(dir.file("loop").c_str(), dir.file("loop/sub/back").c_str()), 0);
  ASSERT_EQ(::symlink("sub", dir.file("loop/again").c_str()), 0);
  jb.DropFiles({dir.file("loop")});
  EXPECT_EQ(paths(), (std::vector<std::string>{song, dir.file("loop/again/b.mid")}));
}

// locked (mode 0) cannot be entered and locked2 (0311) can be entered but not listed, so both are
// skipped. u/locked dropped on its own adds nothing either, which leaves only a.mid.
TEST_F(AddSongs, UnreadableFoldersAreSkippedAndTheRestIsAdded) {
  const auto a = dir.write("u/a.mid", "");
  dir.write("u/locked/b.mid", "");
  dir.write("u/locked2/c.mid", "");
  ASSERT_EQ(::chmod(dir.file("u/locked").c_str(), 0), 0);
  ASSERT_EQ(::chmod(dir.file("u/locked2").c_str(), 0311), 0);  // enterable, not listable
  auto run = [&] {
    jb.DropFiles({dir.file("u"), dir.file("u/locked")});
    return paths() == std::vector<std::string>{a};
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(run());
  } else {
    // Root reads every folder: run the drop in a child that gave up root.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    // The child runs as uid and gid 65534, so the temp folder and the data folder are opened up
    // for it to reach a.mid and write its data. Exit code 2 separates a failed privilege drop from
    // a wrong result.
    ASSERT_EQ(::chmod(jb.paths().dataDir.c_str(), 0777), 0);
    EXPECT_EXIT(
        {
          if (::setgid(65534) != 0 || ::setuid(65534) != 0) std::_Exit(2);
          std::_Exit(run() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
  }
  ::chmod(dir.file("u/locked").c_str(), 0755);
  ::chmod(dir.file("u/locked2").c_str(), 0755);
}

// A FIFO named .mid, a dangling link, a name with a newline, the pipe dropped directly and a path
// that does not exist all add nothing; only the regular a.mid is added.
TEST_F(AddSongs, SpecialFilesAndMissingPathsAddNothing) {
  const auto a = dir.write("s/a.mid", "");
  ASSERT_EQ(::mkfifo(dir.file("s/pipe.mid").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("nowhere.mid", dir.file("s/broken.mid").c_str()), 0);
  dir.write("s/two\nlines.mid", "");  // cannot be one line of a cassette file
  jb.DropFiles({dir.file("s"), dir.file("s/pipe.mid"), dir.file("s/noext")});
  EXPECT_EQ(paths(), (std::vector<std::string>{a}));
}

TEST_F(AddSongs, NamesOutsideCp932AreAddedAndSurviveTheSnapshot) {
  const auto a = dir.write("u/노래 ♫ 𝄞.mid", "");
  jb.DropFiles({dir.file("u")});
  ASSERT_EQ(paths(), (std::vector<std::string>{a}));
  EXPECT_EQ(titles()[0], "노래 ♫ 𝄞.mid");
  // The snapshot written by the sort must read back equal to the songs, so the non-CP932 name
  // passes through it unchanged.
  jb.SortByName();
  EXPECT_EQ(snapshot(), jb.cassette().songs());

  // A name that is not UTF-8 at all (Shift-JIS bytes on disk) is added byte for byte.
  cassette() = {};
  const auto raw = dir.write("r/\x83\x65\x83\x58\x83\x67.mid", "");
  jb.DropFiles({dir.file("r")});
  EXPECT_EQ(paths(), (std::vector<std::string>{raw}));
}

TEST_F(AddSongs, ACassetteOfAnotherVersionIsReportedAndTheOtherPathsAreAdded) {
  // The file's separator lines are "===" rather than "---", so it is refused with one error
  // message, and the other dropped song is still added.
  const auto bad = dir.write("bad.cas", "/m/a.mid\r\n0\r\n0\r\n===\r\nA\r\n===\r\n3\r\n");
  const auto song = dir.write("ok.mid", "");
  jb.DropFiles({bad, song});
  EXPECT_EQ(paths(), (std::vector<std::string>{song}));
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].title, "TOVELA エラー");
}

// songs.zip holds a song and a text file, while none.zip holds only the text file; the zip tool
// must be on the PATH. A song inside an archive is stored as "*" + archive path + "\" + entry
// name.
TEST_F(AddSongs, ArchivesAddTheSongsInsideThem) {
  dir.write("z/in/a.mid", "MThd");
  dir.write("z/in/read.txt", "x");
  const std::string cmd = "cd '" + dir.file("z/in") +
                          "' && zip -q ../songs.zip a.mid read.txt && zip -q ../none.zip read.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string songs = dir.file("z/songs.zip"), none = dir.file("z/none.zip");
  jb.DropFiles({songs, none});
  EXPECT_EQ(paths(), (std::vector<std::string>{"*" + songs + "\\a.mid"}));
  // The archive without songs is reported; the drop goes on.
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(
      prompts.messages[0].text,
      "このアーカイブファイルには、TOVELAが再生可能な曲ファイルが含まれていません。\n" + none);
  EXPECT_EQ(prompts.messages[0].title, "TOVELA 情報");
  EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Information);
  EXPECT_EQ(prompts.messages[0].buttons, MsgButtons::Ok);
}

// A walk stops at its bounds of entries and depth and says so once; a name longer than any
// file's is not looked at.
TEST_F(AddSongs, AFolderWalkStopsAtItsBoundsWithAMessage) {
  // LimitWalk sets the entry bound and a depth bound of 2. In "deep", too-deep.mid lies three
  // folders below walk/d and is cut. In "wide", which five of the seven files are added is not
  // fixed, so only membership is checked there. A cut gives one message naming the dropped folder.
  struct Case {
    const char* name;
    std::size_t maxEntries;
    std::vector<std::string> files;  // under the dropped folder
    std::size_t added;               // the first ones of `files`, or (cut by entries) any
  };
  const std::vector<Case> cases = {
      {"deep", 100, {"d/a.mid", "d/1/b.mid", "d/1/2/c.mid", "d/1/2/3/too-deep.mid"}, 3},
      {"wide", 5, {"w/1.mid", "w/2.mid", "w/3.mid", "w/4.mid", "w/5.mid", "w/6.mid", "w/7.mid"}, 5},
      {"within", 100, {"k/1.mid", "k/s/2.mid"}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ed.LimitWalk(c.maxEntries, 2);
    cassette().clear();
    prompts.messages.clear();
    std::vector<std::string> all;
    for (const std::string& f : c.files) all.push_back(dir.write("walk/" + f, ""));
    // The dropped folder is the first segment of the case's first file, for example walk/d for
    // "d/a.mid".
    const std::string top = dir.file("walk/" + c.files.front().substr(0, 1));
    jb.DropFiles({top});
    const auto got = paths();
    ASSERT_EQ(got.size(), c.added);
    for (const std::string& p : got) EXPECT_NE(std::find(all.begin(), all.end(), p), all.end());
    if (c.maxEntries == 100) {
      EXPECT_EQ(got, std::vector<std::string>(all.begin(), all.begin() + c.added));
    }
    const bool cut = c.added < c.files.size();
    ASSERT_EQ(prompts.messages.size(), cut ? 1u : 0u);
    if (cut) {
      EXPECT_NE(prompts.messages[0].text.find(top), std::string::npos);
    }
  }

  cassette().clear();
  prompts.messages.clear();
  std::string deep;
  // 4,000,000 repetitions of "/a" give an 8,000,000-character path. Neither the drop nor the shell
  // open may add anything or show a message.
  for (int i = 0; i < 4'000'000; ++i) deep += "/a";
  jb.DropFiles({deep + "/x.mid"});
  jb.files().OpenShellFiles({deep + ".cas"});
  EXPECT_TRUE(jb.cassette().empty());
  EXPECT_TRUE(prompts.messages.empty());
}

// 10 folders of 5000 empty .mid files each. The default walk bounds let all 50,000 through, and
// the first song comes from d0, the first folder in name order.
TEST_F(AddSongs, FiftyThousandFilesAreAllAdded) {
  const std::string big = dir.file("big");
  ASSERT_TRUE(fs::makeDirs(big));
  for (int d = 0; d < 10; ++d) {
    const std::string sub = big + "/d" + std::to_string(d);
    ASSERT_TRUE(fs::makeDirs(sub));
    for (int k = 0; k < 5000; ++k) {
      const std::string f = sub + "/" + std::to_string(k) + ".mid";
      FILE* fp = std::fopen(f.c_str(), "w");
      ASSERT_NE(fp, nullptr);
      std::fclose(fp);
    }
  }
  jb.DropFiles({big});
  EXPECT_EQ(jb.cassette().count(), 50000);
  EXPECT_EQ(jb.cassette().songs().front().path, big + "/d0/0.mid");
}

}  // namespace
}  // namespace tovela::fakes
