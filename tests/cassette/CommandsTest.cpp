// SPDX-License-Identifier: MIT
// The File menu on whole cassettes: questions and answers, files written, history order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "CassetteWriter.h"
#include "JukeboxFixture.h"
#include "cassette/CassetteCommands.h"
#include "editing/Editing.h"
#include "platform/FileUtil.h"

namespace tovela::fakes {
namespace {

// Every test here drives the core through its File commands with the fixture's fake prompts:
// queued answers, save results and open results feed the dialogs and questions, and the recorded
// messages and requests are inspected afterwards.
struct Commands : JukeboxFixture {
  CassetteCommands& files() { return jb.files(); }
  // A cassette file with the given songs (path = title = name).
  std::string writeCas(const std::string& name, std::vector<std::string> songs, int index = 0) {
    std::vector<std::string> titles;
    for (auto& s : songs) titles.push_back("t:" + s);
    const std::string path = dir.file(name);
    // ASSERT_* cannot be used in a function that returns a value, so a failed write is only
    // recorded and the path is still returned.
    EXPECT_TRUE(WriteCassette(path, CassetteLines(songs, titles, std::to_string(index))));
    return path;
  }
  // Collects the path lines of a written cassette. Reading stops at "-1" or at the first line
  // starting with a digit, where the footer's number lines begin, so
  // {"/m/a.mid","0","0","---",...} gives {"/m/a.mid"}. A file that cannot be read gives an empty
  // list. A path starting with a digit would end the list, so the tests use paths under "/m/".
  std::vector<std::string> fileSongs(const std::string& path) {
    auto lines = fs::readTextLines(path);
    std::vector<std::string> out;
    if (!lines) return out;
    for (auto& l : *lines) {
      // The cast to unsigned char keeps isdigit defined for the high bytes of UTF-8 text.
      if (l == "-1" || (!l.empty() && std::isdigit(static_cast<unsigned char>(l[0])))) break;
      out.push_back(l);
    }
    return out;
  }
  // Makes a cassette that looks saved under the name without writing any file: two songs, the file
  // name, the given modified flag and the first song selected.
  void savedCassette(const std::string& name, bool modified) {
    addSongs({{"/m/a.mid", "A"}, {"/m/b.mid", "B"}});
    cassette().setFileName(dir.file(name));
    cassette().setModified(modified);
    jb.Select(0);
  }
};

// An empty new cassette has nothing to lose, so New shows neither the question nor the save
// dialog.
TEST_F(Commands, NewOnEmptyCassetteAsksNothing) {
  jb.NewCassette();
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_TRUE(prompts.saveRequests.empty());
}

TEST_F(Commands, NewOnChangedSavedCassetteFollowsTheAnswer) {
  struct Case {
    Answer answer;
    bool written, emptied;
  };
  // Yes saves to x.cas and empties the cassette. No empties it without writing. Cancel leaves both
  // the file and the cassette alone.
  for (Case c : {Case{Answer::Yes, true, true}, Case{Answer::No, false, true},
                 Case{Answer::Cancel, false, false}}) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    // Each case starts from an empty cassette, no x.cas and no recorded messages, so the file
    // check and the message count see only this case.
    cassette() = {};
    fs::removeFile(dir.file("x.cas"));
    prompts.messages.clear();
    savedCassette("x.cas", true);
    prompts.answers = {c.answer};
    jb.NewCassette();
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text,
              "カセット内容が変更されています。現在のカセットを保存しますか？");
    EXPECT_EQ(prompts.messages[0].title, "TOVELA カセットの新規作成");
    EXPECT_EQ(prompts.messages[0].buttons, MsgButtons::YesNoCancel);
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Information);
    EXPECT_EQ(fs::exists(dir.file("x.cas")), c.written);
    EXPECT_EQ(jb.cassette().empty(), c.emptied);
    // After a completed New the cassette is the unnamed placeholder, unchanged, and the caption
    // shows the placeholder name.
    if (c.emptied) {
      EXPECT_TRUE(jb.cassette().isNew());
      EXPECT_FALSE(jb.cassette().modified());
      EXPECT_EQ(jb.View().caption, "TOVELA - 新規カセット");
    }
  }
}

// The cassette has no file name, so New's save goes through the save dialog. The typed "list" is
// written as "list.cas", and only then is the cassette emptied.
TEST_F(Commands, NewOnNeverSavedCassetteSavesUnderTheChosenName) {
  addSongs({{"/m/a.mid", "A"}});
  cassette().setModified(true);
  prompts.saveResults = {dir.file("list")};
  jb.NewCassette();
  ASSERT_EQ(prompts.saveRequests.size(), 1u);
  EXPECT_EQ(prompts.saveRequests[0].filter, "TOVELA ｶｾｯﾄﾌｧｲﾙ(*.cas)|*.cas");
  EXPECT_EQ(fileSongs(dir.file("list.cas")), std::vector<std::string>{"/m/a.mid"});
  EXPECT_TRUE(jb.cassette().empty());
}

// The save dialog only knows the name as typed; the file written is that name completed with
// ".cas". Replacing an existing file is asked about for the completed name, in every command
// that asks for a save name; "No" goes back to the dialog.
TEST_F(Commands, ReplacingAnExistingCassetteIsAskedForTheCompletedName) {
  struct Case {
    const char* name;
    bool asksToSaveFirst;  // "save the changes?" before the dialog
    std::function<void(Commands&)> command;
  };
  // The three commands that leave the current cassette first ask whether to save it, so their
  // queued answers start with an extra Yes.
  const Case cases[] = {
      {"save", false, [](Commands& t) { t.jb.SaveCassette(); }},
      {"save as", false, [](Commands& t) { t.jb.SaveCassetteAs(); }},
      {"new", true, [](Commands& t) { t.jb.NewCassette(); }},
      {"open", true, [](Commands& t) { t.jb.OpenCassetteFile(); }},
      {"exit", true, [](Commands& t) { t.files().FormCloseQuery(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cassette() = {};
    prompts = {};
    addSongs({{"/m/new.mid", "new"}});
    cassette().setModified(true);
    // The first typed name "mix" completes to the existing mix.cas. The second typed name
    // "list.txt" matches an existing file but completes to list.txt.cas, which is removed just
    // below, so it collides with nothing.
    const std::string mix = dir.write("mix.cas", "old mix\r\n");
    const std::string typedOnly = dir.write("list.txt", "not a cassette\r\n");
    fs::removeFile(dir.file("list.txt.cas"));
    prompts.saveResults = {dir.file("mix"), dir.file("list.txt")};
    prompts.answers = {Answer::No};  // do not replace mix.cas
    if (c.asksToSaveFirst) prompts.answers.push_front(Answer::Yes);
    // The open command shows its dialog after the save, and this single empty result ends it
    // there.
    prompts.openResults = {{}};
    c.command(*this);
    ASSERT_EQ(prompts.saveRequests.size(), 2u);
    // The dialog is not asked to confirm overwriting, since it never sees the ".cas" name; the
    // program asks instead.
    EXPECT_FALSE(prompts.saveRequests[0].confirmOverwrite);
    // mix.cas was kept: the dialog came back with the name as typed, and list.txt (which is
    // not the file written) asked nothing.
    EXPECT_EQ(prompts.saveRequests[1].fileName, dir.file("mix"));
    // When a save-first question was asked, the overwrite question comes after it, so its index is
    // 1 for those commands and 0 for the others.
    const auto& asked = prompts.messages.at(c.asksToSaveFirst ? 1 : 0);
    EXPECT_EQ(asked.text, "ファイル " + mix + " は既に存在します。\n上書きしますか？");
    EXPECT_EQ(asked.buttons, MsgButtons::YesNo);
    EXPECT_EQ(*fs::readFile(mix), "old mix\r\n");
    EXPECT_EQ(*fs::readFile(typedOnly), "not a cassette\r\n");
    EXPECT_EQ(fileSongs(dir.file("list.txt.cas")), std::vector<std::string>{"/m/new.mid"});
  }
  // Yes replaces it.
  cassette() = {};
  prompts = {};
  addSongs({{"/m/new.mid", "new"}});
  prompts.saveResults = {dir.file("mix")};
  prompts.answers = {Answer::Yes};
  jb.SaveCassetteAs();
  EXPECT_EQ(fileSongs(dir.file("mix.cas")), std::vector<std::string>{"/m/new.mid"});
}

// A cassette the user made read-only is not replaced: saving it reports the file error and
// the cassette stays changed.
TEST_F(Commands, AReadOnlyCassetteIsRefusedWithTheFileError) {
  savedCassette("locked.cas", true);
  const std::string file = dir.file("locked.cas");
  // The file gets known contents before it is write-protected, so the comparison shows that the
  // refused save left it byte for byte as it was.
  ASSERT_TRUE(fs::writeTextLines(file, {"/m/old.mid", "0", "0", "---", "old", "---", "3"}));
  const std::string before = *fs::readFile(file);
  // Mode 0444 takes write permission away from everyone.
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  jb.SaveCassette();
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, "ファイル " + file + " を作成できません");
  EXPECT_EQ(*fs::readFile(file), before);
  EXPECT_TRUE(jb.cassette().modified());
}

// The completed name becomes both dialogs' name; a cassette emptied by deleting its songs is
// a new one again, so the dialogs offer the placeholder, never the old file's name.
TEST_F(Commands, DialogsOfferTheCompletedNameAndForgetItWhenTheCassetteEmpties) {
  addSongs({{"/m/a.mid", "A"}});
  prompts.saveResults = {dir.file("tape")};
  jb.SaveCassetteAs();
  EXPECT_EQ(jb.dialogs().saveName, dir.file("tape.cas"));
  EXPECT_EQ(jb.dialogs().openName, dir.file("tape.cas"));

  jb.Select(0);
  jb.DeleteSelectedSong();
  EXPECT_TRUE(jb.cassette().empty());
  EXPECT_EQ(jb.dialogs().saveName, "新規カセット");
  EXPECT_EQ(jb.dialogs().openName, "新規カセット");
  // Because the emptied cassette counts as new, Save goes to the dialog again instead of writing
  // tape.cas, and the nullopt result cancels it.
  addSongs({{"/m/b.mid", "B"}});
  cassette().setModified(true);
  prompts.saveResults = {std::nullopt};
  jb.SaveCassette();
  ASSERT_EQ(prompts.saveRequests.size(), 2u);
  EXPECT_EQ(prompts.saveRequests[1].fileName, "新規カセット");
}

// A cancelled save dialog stops New: the one song stays and is still marked changed.
TEST_F(Commands, CancelledSaveDialogKeepsTheCassette) {
  addSongs({{"/m/a.mid", "A"}});
  cassette().setModified(true);
  prompts.saveResults = {std::nullopt};
  jb.NewCassette();
  EXPECT_EQ(jb.cassette().count(), 1);
  EXPECT_TRUE(jb.cassette().modified());
}

// An unchanged cassette with a file name is written back without a question before Open shows its
// dialog, and the stale file contents make that rewrite visible. The empty open result cancels, so
// the name and both songs remain.
TEST_F(Commands, OpenRewritesTheUnchangedCassetteThenCancelLeavesIt) {
  savedCassette("old.cas", false);
  fs::writeTextLines(dir.file("old.cas"), {"stale"});
  prompts.openResults = {{}};
  jb.OpenCassetteFile();
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(fileSongs(dir.file("old.cas")), (std::vector<std::string>{"/m/a.mid", "/m/b.mid"}));
  ASSERT_EQ(prompts.openRequests.size(), 1u);
  EXPECT_EQ(prompts.openRequests[0].title, "TOVELA カセットファイルを開く");
  EXPECT_EQ(prompts.openRequests[0].filter, "TOVELAカセットファイル (*.cas)|*.cas");
  EXPECT_EQ(jb.cassette().count(), 2);
  EXPECT_EQ(jb.cassette().fileName(), dir.file("old.cas"));
}

TEST_F(Commands, OpenLoadsTheChosenFileUnmodifiedAndOnTopOfTheHistory) {
  // The file name has a blank and non-ASCII text, and the stored index is 2. This checks that the
  // caption shows only the name part and that the index becomes both selections.
  std::string f = writeCas("テープ 1.cas", {"/m/x.mid", "/m/y.mid", "/m/z.mid"}, 2);
  prompts.openResults = {{f}};
  jb.OpenCassetteFile();
  EXPECT_EQ(paths(), (std::vector<std::string>{"/m/x.mid", "/m/y.mid", "/m/z.mid"}));
  EXPECT_EQ(titles()[0], "t:/m/x.mid");
  EXPECT_EQ(jb.cassette().fileName(), f);
  EXPECT_FALSE(jb.cassette().modified());
  EXPECT_EQ(jb.cassette().pathSelection(), 2);
  EXPECT_EQ(jb.cassette().fileSelection(), 2);
  EXPECT_EQ(jb.View().caption, "TOVELA - テープ 1.cas");
  EXPECT_EQ(jb.settings().history[0], f);
  EXPECT_EQ(jb.settings().historyCount, 1);
  // casDir becomes the folder of the opened file.
  EXPECT_EQ(jb.settings().casDir, dir.path());
}

TEST_F(Commands, OpenOfAMissingFileReportsItAndKeepsTheLists) {
  savedCassette("keep.cas", false);
  // Named mode opens the given path directly, without the open dialog.
  files().CasOpen(CasOpenMode::Named, dir.file("gone.cas"));
  ASSERT_FALSE(prompts.messages.empty());
  EXPECT_EQ(prompts.messages.back().text, "ファイル " + dir.file("gone.cas") + " は開けません");
  EXPECT_EQ(prompts.messages.back().title, "TOVELA エラー");
  EXPECT_EQ(jb.cassette().count(), 2);
  EXPECT_EQ(jb.cassette().fileName(), dir.file("keep.cas"));
}

TEST_F(Commands, HistoryKeepsFiveNewestFirstWithoutDuplicates) {
  std::vector<std::string> f;
  for (int i = 1; i <= 6; ++i)
    f.push_back(writeCas("c" + std::to_string(i) + ".cas", {"/m/a.mid"}));
  // Each open puts its file on top, so after five opens the history is c5 c4 c3 c2 c1.
  for (int i = 0; i < 5; ++i) files().CasOpen(CasOpenMode::Named, f[static_cast<std::size_t>(i)]);
  // c5 c4 c3 c2 c1; opening entry 3 (c3) moves it up, 4 and 5 stay.
  jb.OpenFromHistory(3);
  EXPECT_EQ(jb.settings().history, (std::array<std::string, 5>{f[2], f[4], f[3], f[1], f[0]}));
  // Reopening the entry already on top changes neither the order nor the count.
  files().CasOpen(CasOpenMode::Named, f[2]);
  EXPECT_EQ(jb.settings().history[0], f[2]);
  EXPECT_EQ(jb.settings().historyCount, 5);
  // A sixth file goes on top and pushes out the oldest, c1, while the count stays at five.
  files().CasOpen(CasOpenMode::Named, f[5]);
  EXPECT_EQ(jb.settings().history, (std::array<std::string, 5>{f[5], f[2], f[4], f[3], f[1]}));
  EXPECT_EQ(jb.settings().historyCount, 5);

  auto menu = HistoryMenu(jb.settings());
  for (auto& item : menu) EXPECT_TRUE(item.visible && item.enabled);
  EXPECT_EQ(menu[0].caption, f[5]);
}

TEST_F(Commands, HistoryMenuWithoutEntriesShowsOneDisabledItem) {
  // A count of 0, one past five, or a negative count each give the empty menu: one visible,
  // disabled placeholder item with the other four hidden.
  for (int count : {0, 6, -1}) {
    settings().historyCount = count;
    auto menu = HistoryMenu(jb.settings());
    EXPECT_EQ(menu[0].caption, "(なし)");
    EXPECT_TRUE(menu[0].visible);
    EXPECT_FALSE(menu[0].enabled);
    for (std::size_t k = 1; k < 5; ++k) EXPECT_FALSE(menu[k].visible);
  }
  // With two real entries, exactly the first two items show and the third is hidden.
  settings().historyCount = 2;
  settings().history[0] = "/a.cas";
  settings().history[1] = "/b.cas";
  auto menu = HistoryMenu(jb.settings());
  EXPECT_TRUE(menu[1].visible && menu[1].enabled);
  EXPECT_EQ(menu[1].caption, "/b.cas");
  EXPECT_FALSE(menu[2].visible);
}

TEST_F(Commands, SaveOfANeverSavedCassetteCompletesTheExtension) {
  addSongs({{"/m/a.mid", "A"}});
  cassette().setModified(true);
  prompts.saveResults = {dir.file("list")};
  jb.SaveCassette();
  EXPECT_EQ(fileSongs(dir.file("list.cas")), std::vector<std::string>{"/m/a.mid"});
  EXPECT_EQ(jb.cassette().fileName(), dir.file("list.cas"));
  EXPECT_EQ(jb.View().caption, "TOVELA - list.cas");
  EXPECT_FALSE(jb.cassette().modified());
  EXPECT_EQ(jb.settings().historyCount, 0);  // saving never adds history
}

TEST_F(Commands, SaveThatCannotWriteKeepsModified) {
  // The folder does not exist, so the file cannot be created.
  savedCassette("no/such/folder/x.cas", true);
  jb.SaveCassette();
  ASSERT_FALSE(prompts.messages.empty());
  EXPECT_EQ(prompts.messages.back().text,
            "ファイル " + dir.file("no/such/folder/x.cas") + " を作成できません");
  EXPECT_TRUE(jb.cassette().modified());
}

// Yes asks for a save, the save fails, and New stops instead of emptying the cassette.
TEST_F(Commands, LeaveCassetteThatCannotWriteStopsTheCommand) {
  savedCassette("no/such/folder/x.cas", true);
  prompts.answers = {Answer::Yes};
  jb.NewCassette();
  EXPECT_EQ(jb.cassette().count(), 2);  // nothing the user had is dropped
}

TEST_F(Commands, SaveAsWritesTheNewNameAndKeepsTheOldFile) {
  // savedCassette only named one.cas and never wrote it. Save As writes only the new name, so
  // one.cas still does not exist afterwards.
  savedCassette("one.cas", true);
  prompts.saveResults = {dir.file("two.cas")};
  jb.SaveCassetteAs();
  EXPECT_FALSE(fs::exists(dir.file("one.cas")));
  EXPECT_EQ(fileSongs(dir.file("two.cas")).size(), 2u);
  EXPECT_EQ(jb.cassette().fileName(), dir.file("two.cas"));
}

// Records each argument list and still calls the base, so the base's call log fills as well.
struct ArgShell : FakeShell {
  std::vector<std::vector<std::string>> argLists;
  bool startProgram(const std::string& program, const std::vector<std::string>& args) override {
    argLists.push_back(args);
    return FakeShell::startProgram(program, args);
  }
};

TEST_F(Commands, ConvertHandsThePathWithBlanksAsOneArgumentAndReloads) {
  ArgShell argShell;
  // A second core uses the fixture's paths and fakes, except for the shell, so its argument lists
  // can be captured.
  Jukebox jb2{jb.paths(), Platform{prompts, player, argShell, clock, random}};
  std::string f = writeCas("my tapes/a b.cas", {"/m/x.mid", "/m/y.mid"});
  jb2.files().CasOpen(CasOpenMode::Named, f);
  // Messages from the open are dropped so that only the conversion's warning is counted.
  prompts.messages.clear();
  jb2.ConvertToRelativePaths();
  ASSERT_EQ(argShell.argLists.size(), 1u);
  EXPECT_EQ(argShell.argLists[0], std::vector<std::string>{f});
  // The call log joins the program and its arguments with blanks, so only the argument list shows
  // that the path stayed a single argument.
  EXPECT_EQ(argShell.calls[0], "start " + jb.paths().converterProgram + " " + f);
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].title, "TOVELA 警告");
  EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Warning);
  // After the conversion the cassette is read again from the file: it is unmodified and its first
  // song is selected.
  EXPECT_EQ(jb2.cassette().count(), 2);
  EXPECT_FALSE(jb2.cassette().modified());
  EXPECT_EQ(jb2.cassette().pathSelection(), 0);
}

// Answering No to the save question still reloads the cassette from the file, so the appended song
// is lost and nothing is marked changed.
TEST_F(Commands, ConvertAnsweredNoLosesTheUnsavedChanges) {
  std::string f = writeCas("a.cas", {"/m/x.mid"});
  files().CasOpen(CasOpenMode::Named, f);
  cassette().appendSong({"/m/new.mid", "new"});
  cassette().setModified(true);
  prompts.answers = {Answer::No};
  jb.ConvertToRelativePaths();
  EXPECT_EQ(paths(), std::vector<std::string>{"/m/x.mid"});
  EXPECT_FALSE(jb.cassette().modified());
}

// Cancel keeps the current cassette and its name. Yes then saves cur.cas with its two songs before
// the handed-over file replaces the list.
TEST_F(Commands, HandedOverCassetteAsksAboutTheChangedOneFirst) {
  savedCassette("cur.cas", true);
  std::string f = writeCas("next.cas", {"/m/n.mid"});
  prompts.answers = {Answer::Cancel};
  files().OpenShellFiles({f});
  EXPECT_EQ(jb.cassette().fileName(), dir.file("cur.cas"));
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].text, "現在のカセットの内容が失われます。保存しますか？");
  EXPECT_EQ(prompts.messages[0].title, "TOVELA カセット保存");
  prompts.answers = {Answer::Yes};
  files().OpenShellFiles({f});
  EXPECT_EQ(fileSongs(dir.file("cur.cas")).size(), 2u);
  EXPECT_EQ(paths(), std::vector<std::string>{"/m/n.mid"});
  EXPECT_EQ(jb.cassette().fileName(), f);
  EXPECT_FALSE(jb.cassette().modified());
}

// Exit closes nothing itself; it only posts a Close request for the window.
TEST_F(Commands, ExitCommandAsksTheWindowToClose) {
  jb.Exit();
  EXPECT_TRUE(jb.requests().Has(WindowRequest::Kind::Close));
}

}  // namespace
}  // namespace tovela::fakes
