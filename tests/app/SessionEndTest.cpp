// SPDX-License-Identifier: MIT
// The exit save that asks nothing (SIGTERM, the desktop session's end) on the core: where a
// cassette goes, what the restore record says, what the next start shows; a copy without
// the instance lock; the prompts that answer once nobody is there.
#include <gtest/gtest.h>

#include <QMessageBox>
#include <QTimer>

#include "JukeboxFixture.h"
#include "QtApp.h"
#include "app/MainForm.h"
#include "app/SessionEnd.h"
#include "cassette/CassetteCommands.h"
#include "cassette/Handoff.h"
#include "platform/FileUtil.h"
#include "platform/IniFile.h"

namespace tovela::fakes {
namespace {

// Builds on JukeboxFixture's jukebox `jb` and its fake prompts, shell, clock and random source.
struct UnattendedExit : JukeboxFixture {
  const std::string ownFile = dir.file("mine.cas");
  const std::string firstCopysFile = dir.file("first.cas");

  // Loads the settings file afresh on each call, so every read sees what the code under test last
  // wrote.
  IniFile ini() const { return IniFile::load(jb.paths().iniFile); }
  // Collects the leading lines that start with '/' and stops at the first empty or other line, so
  // the numbers and titles that follow are left out; a missing file gives an empty list. For the
  // seven-line record in firstCopysRecord this yields one song.
  std::vector<std::string> songsIn(const std::string& file) const {
    std::vector<std::string> out;
    if (auto lines = fs::readTextLines(file))
      for (auto& l : *lines) {
        if (l.empty() || l[0] != '/') break;
        out.push_back(l);
      }
    return out;
  }
  // What another copy (the one holding the lock) left: a restore record and its unsaved songs.
  void firstCopysRecord() {
    // One song, /first/a.mid, titled A.
    fs::writeTextLines(jb.paths().handoffFile, {"/first/a.mid", "0", "0", "---", "A", "---", "3"});
    // The restore record points at the handoff file and marks it changed (Change 1) for first.cas.
    IniFile::update(jb.paths().iniFile, [&](IniFile& i) {
      i.writeBool("CASSET", "Return", true);
      i.writeString("CASSET", "FileName", jb.paths().handoffFile);
      i.writeString("CASSET", "OpenFile", firstCopysFile);
      i.writeInt("CASSET", "Change", 1);
    });
  }
  // A cassette of two songs, saved as `ownFile` (or never saved), changed or not.
  void cassette(bool saved, bool modified) {
    // With `saved`, AddFooter writes only these two songs to ownFile; the third is appended
    // afterwards, so memory holds three songs and the file two.
    addSongs({{"/music/one.mid", "One"}, {"/music/two.mid", "Two"}});
    if (saved) {
      SessionTestAccess::cassette(jb).setFileName(ownFile);
      ASSERT_TRUE(jb.AddFooter(ownFile));
    }
    SessionTestAccess::cassette(jb).appendSong({"/music/three.mid", "Three (renamed)"});
    SessionTestAccess::cassette(jb).setModified(modified);
  }
  bool exitUnattended() {
    // ShutDown runs only when the close is accepted. The message title in the failure text is
    // evaluated only when the expectation fails, so front() is never read from an empty list.
    const bool ok = jb.files().FormCloseQuery(CloseMode::Unattended);
    if (ok) jb.files().ShutDown();
    EXPECT_TRUE(prompts.messages.empty()) << prompts.messages.front().title;
    return ok;
  }
  // The next start without names, in the copy that holds the lock.
  std::unique_ptr<Jukebox> nextStart(FakePrompts& p, FakeMediaPlayer& m) {
    // Shares jb's paths, so it reads the settings and handoff file that jb left, but has its own
    // prompts and player.
    auto next = std::make_unique<Jukebox>(jb.paths(), Platform{p, m, shell, clock, random});
    // Marks this jukebox as the copy that takes handoffs (the lock holder), as a real start would.
    next->files().SetTakesHandoffs(true);
    next->files().Startup({}, false);
    return next;
  }
};

TEST_F(UnattendedExit, AChangedCassetteIsKeptAsAfterNoAndComesBackChanged) {
  struct Row {
    bool saved, autoSave;
    const char* why;
  };
  for (const Row r : {Row{false, false, "never saved"}, Row{true, false, "saved, AutoSave off"}}) {
    SCOPED_TRACE(r.why);
    // Each row starts from an empty, unnamed cassette and an empty message list, so the first row
    // leaves nothing behind for the second.
    SessionTestAccess::cassette(jb).clear();
    SessionTestAccess::cassette(jb).setFileName(std::string(kNewCassetteName));
    prompts.messages.clear();
    jb.files().SetTakesHandoffs(true);
    settings().autoSave = r.autoSave;
    cassette(r.saved, true);
    ASSERT_TRUE(exitUnattended());

    // All three songs go to the handoff file, while a saved ownFile keeps its two.
    EXPECT_EQ(songsIn(jb.paths().handoffFile).size(), 3u);
    if (r.saved) {
      EXPECT_EQ(songsIn(ownFile).size(), 2u) << "the file keeps what the user saved";
    }
    EXPECT_TRUE(ini().readBool("CASSET", "Return", false));
    EXPECT_EQ(ini().readString("CASSET", "FileName", ""), jb.paths().handoffFile);
    // OpenFile names the file to show on restore: ownFile, or the new-cassette name when it was
    // never saved.
    EXPECT_EQ(ini().readString("CASSET", "OpenFile", ""), r.saved ? ownFile : kNewCassetteName);
    EXPECT_EQ(ini().readInt("CASSET", "Change", 0), 1);
    EXPECT_FALSE(fs::exists(jb.paths().undoFile));

    FakePrompts p;
    FakeMediaPlayer m;
    auto next = nextStart(p, m);
    EXPECT_TRUE(p.messages.empty());
    // The next start restores three songs, keeps the renamed title of the third, and stays
    // modified, all without a question.
    ASSERT_EQ(next->cassette().count(), 3);
    EXPECT_EQ(next->cassette().song(2).title, "Three (renamed)");
    EXPECT_EQ(next->cassette().fileName(), r.saved ? ownFile : kNewCassetteName);
    EXPECT_TRUE(next->cassette().modified());
  }
}

TEST_F(UnattendedExit, WhatTheAttendedSaveWritesWithoutAQuestionGoesToItsFile) {
  struct Row {
    bool modified, autoSave;
  };
  // Both rows write all three songs to ownFile: a changed cassette with AutoSave on, and an
  // unchanged one with AutoSave off.
  for (const Row r : {Row{true, true}, Row{false, false}}) {
    SessionTestAccess::cassette(jb).clear();
    jb.files().SetTakesHandoffs(true);
    settings().autoSave = r.autoSave;
    cassette(true, r.modified);
    ASSERT_TRUE(exitUnattended());
    EXPECT_EQ(songsIn(ownFile).size(), 3u);
    EXPECT_FALSE(jb.cassette().modified());
    EXPECT_EQ(ini().readString("CASSET", "FileName", ""), ownFile);
    // Change reads 0 after the save; the default of 1 means a missing key would fail here.
    EXPECT_EQ(ini().readInt("CASSET", "Change", 1), 0);
  }
}

TEST_F(UnattendedExit, AnEmptyCassetteLeavesTheEmptyForm) {
  jb.files().SetTakesHandoffs(true);
  // An old record from an earlier run; the exit must overwrite it.
  fs::writeTextLines(jb.paths().handoffFile, {"/old/a.mid", "0", "0", "---", "A", "---", "3"});
  ASSERT_TRUE(exitUnattended());
  // The five-line form written for an empty cassette, with Return false so the next start restores
  // nothing.
  EXPECT_EQ(fs::readTextLines(jb.paths().handoffFile),
            (std::vector<std::string>{"-1", "0", "---", "---", "0"}));
  EXPECT_FALSE(ini().readBool("CASSET", "Return", true));
}

TEST_F(UnattendedExit, WhereTheCassetteCannotBeWrittenItGoesToTheHandoffFileElseTheCloseIsRefused) {
  jb.files().SetTakesHandoffs(true);
  settings().autoSave = true;
  cassette(true, true);
  // Its folder went away since it was saved.
  const std::string gone = dir.file("gone/mine.cas");
  SessionTestAccess::cassette(jb).setFileName(gone);
  ASSERT_TRUE(exitUnattended());
  EXPECT_EQ(songsIn(jb.paths().handoffFile).size(), 3u);
  EXPECT_EQ(ini().readString("CASSET", "FileName", ""), jb.paths().handoffFile);
  EXPECT_EQ(ini().readString("CASSET", "OpenFile", ""), gone);

  // Nowhere to write at all: the window stays open with its songs, and nothing is shown.
  SessionTestAccess::paths(jb).handoffFile = dir.file("gone/Cas.ini");
  // With the handoff file's folder gone too, the close is refused without any message and all
  // three songs stay in memory.
  EXPECT_FALSE(jb.files().FormCloseQuery(CloseMode::Unattended));
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(jb.cassette().count(), 3);
}

TEST_F(UnattendedExit, ACopyWithoutTheLockQueuesItsSongsAndLeavesTheRestoreRecordAlone) {
  firstCopysRecord();
  // Kept to show that this copy, which does not take handoffs, leaves the first copy's record
  // unchanged.
  const auto firstCopysSongs = fs::readTextLines(jb.paths().handoffFile);
  jb.files().SetTakesHandoffs(false);
  // A saved cassette, changed: its relative songs are named from its folder.
  SessionTestAccess::cassette(jb).setFileName(dir.file("box/saved.cas"));
  // Three kinds of names: absolute, relative (resolved against box/), and one starting with '*',
  // which is queued as written.
  addSongs({{"/music/one.mid", "One"}, {"rel/two.mid", "Two"}, {"*/music/pack.zip\\x.mid", "X"}});
  SessionTestAccess::cassette(jb).setModified(true);

  // The session's save point, then its end: the songs are queued once.
  ASSERT_TRUE(jb.files().FormCloseQuery(CloseMode::Unattended));
  ASSERT_TRUE(exitUnattended());
  EXPECT_EQ(fs::readTextLines(jb.paths().handoffFile), firstCopysSongs);
  EXPECT_EQ(ini().readString("CASSET", "OpenFile", ""), firstCopysFile);
  EXPECT_EQ(ini().readInt("CASSET", "Change", 0), 1);
  EXPECT_TRUE(ini().readBool("CASSET", "Return", false));
  // TakeHandoffs consumes the queue, which is why the check at the end finds it empty.
  auto batches = TakeHandoffs(jb.paths());
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0],
            (NameBatch{"/music/one.mid", dir.file("box/rel/two.mid"), "*/music/pack.zip\\x.mid"}));

  // A second copy with nothing of its own leaves everything as it was.
  SessionTestAccess::cassette(jb).clear();
  prompts.messages.clear();
  ASSERT_TRUE(exitUnattended());
  EXPECT_EQ(fs::readTextLines(jb.paths().handoffFile), firstCopysSongs);
  EXPECT_EQ(ini().readString("CASSET", "FileName", ""), jb.paths().handoffFile);
  EXPECT_TRUE(TakeHandoffs(jb.paths()).empty());
}

TEST_F(UnattendedExit, TheCopyWithTheLockTakesTheQueuedSongs) {
  jb.files().SetTakesHandoffs(false);
  const std::string song = dir.file("s.wav");
  // A one-line file, so the queued path names a file that exists.
  fs::writeTextLines(song, {"RIFF"});
  addSongs({{song, "S"}});
  SessionTestAccess::cassette(jb).setModified(true);
  ASSERT_TRUE(exitUnattended());

  FakePrompts p;
  FakeMediaPlayer m;
  auto first = nextStart(p, m);
  // Startup alone does not take the queued songs; the first Tick brings them in and marks the
  // cassette modified.
  EXPECT_EQ(first->cassette().count(), 0);
  first->Tick();
  ASSERT_EQ(first->cassette().count(), 1);
  EXPECT_EQ(first->cassette().song(0).path, song);
  EXPECT_TRUE(first->cassette().modified());
}

TEST_F(UnattendedExit, TheAttendedCloseStillAsks) {
  jb.files().SetTakesHandoffs(true);
  cassette(false, true);
  // The default close mode asks; answering Cancel refuses the close after exactly one question.
  prompts.answers = {Answer::Cancel};
  EXPECT_FALSE(jb.files().FormCloseQuery());
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_EQ(prompts.messages[0].title, "TOVELA 終了");
}

// The window's side: the session manager's save point, the end from a signal while a
// question is open, and bringing the window back.
struct WindowEnd : UnattendedExit {
  std::unique_ptr<TMainForm> form;
  void SetUp() override {
    UnattendedExit::SetUp();
    TestApp();
    jb.files().SetTakesHandoffs(true);
    // The window is built over jb after TestApp, then started with no names and given the changed,
    // never-saved cassette.
    form = std::make_unique<TMainForm>(jb);
    form->StartUp({}, false);
    cassette(false, true);
  }
};

TEST_F(WindowEnd, TheSessionManagersSavePointKeepsEverythingAndTheCloseAfterItAsksNothing) {
  // The save point writes the handoff record but neither closes the window nor clears the modified
  // flag.
  form->CommitUnattended();
  EXPECT_FALSE(form->closedForGood());
  EXPECT_EQ(songsIn(jb.paths().handoffFile).size(), 3u);
  EXPECT_EQ(ini().readString("CASSET", "FileName", ""), jb.paths().handoffFile);
  EXPECT_EQ(ini().readInt("CASSET", "Change", 0), 1);
  EXPECT_TRUE(jb.cassette().modified());

  // The session's end closes the window: no question.
  EXPECT_TRUE(form->close());
  EXPECT_TRUE(form->closedForGood());
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(songsIn(jb.paths().handoffFile).size(), 3u);
}

TEST_F(WindowEnd, AnEndWhileAQuestionIsOpenCancelsItThenClosesWithoutAsking) {
  FakePrompts unused;
  // EndingPrompts wraps a fake nobody reads; the test checks its `ending` flag.
  EndingPrompts ending(unused);
  SessionEnd end(*form, ending);
  end.Start();
  QMessageBox::StandardButton answer = QMessageBox::NoButton;
  // End() runs 50 ms later, while box.exec() below is still blocking in its modal loop.
  QTimer::singleShot(50, [&] { end.End(); });
  QMessageBox box(QMessageBox::Information, "TOVELA カセット保存", "保存しますか？",
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, form.get());
  answer = static_cast<QMessageBox::StandardButton>(box.exec());
  // The end cancels the open question; the window then closes for good on a later event within
  // five seconds, without a message on jb's prompts.
  EXPECT_EQ(answer, QMessageBox::Cancel);
  EXPECT_TRUE(ending.ending);
  ASSERT_TRUE(WaitWithEvents([&] { return form->closedForGood(); }, 5s));
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_EQ(songsIn(jb.paths().handoffFile).size(), 3u);
  EXPECT_EQ(ini().readInt("CASSET", "Change", 0), 1);
}

TEST_F(WindowEnd, RaiseBringsTheWindowBack) {
  form->showMinimized();
  ASSERT_TRUE(form->isMinimized());
  // The restore request runs only after the command returns, so the wait pumps events for up to a
  // second.
  form->Run([&] { jb.Request(WindowRequest::Restore()); });
  // The window's requests run once the command has returned.
  WaitWithEvents([&] { return !form->isMinimized(); }, 1s);
  EXPECT_FALSE(form->isMinimized());
  EXPECT_TRUE(form->isVisible());
}

TEST(EndingPrompts, OnceTheRunEndsNothingIsShownAndEachQuestionIsCancelled) {
  FakePrompts inner;
  EndingPrompts prompts(inner);
  // Before the end, questions pass to the inner fake, whose answer (Yes) comes back and whose
  // message is recorded.
  EXPECT_EQ(prompts.message("q", "t", MsgIcon::Information, MsgButtons::YesNoCancel), Answer::Yes);
  EXPECT_EQ(inner.messages.size(), 1u);

  prompts.ending = true;
  // After the end, each button set gets its refusing answer: Cancel where offered, otherwise No,
  // and Ok when it is the only button.
  const std::pair<MsgButtons, Answer> rows[] = {{MsgButtons::YesNoCancel, Answer::Cancel},
                                                {MsgButtons::OkCancel, Answer::Cancel},
                                                {MsgButtons::YesNo, Answer::No},
                                                {MsgButtons::Ok, Answer::Ok}};
  for (auto [buttons, answer] : rows)
    EXPECT_EQ(prompts.message("q", "t", MsgIcon::Warning, buttons), answer);
  EXPECT_TRUE(prompts.openFiles({}).empty());
  EXPECT_FALSE(prompts.saveFile({}));
  EXPECT_FALSE(prompts.browseFolder("t", "/"));
  // None of the calls after the end reached the inner fake.
  EXPECT_EQ(inner.messages.size(), 1u);
  EXPECT_TRUE(inner.openRequests.empty());
  EXPECT_TRUE(inner.saveRequests.empty());
}

}  // namespace
}  // namespace tovela::fakes
