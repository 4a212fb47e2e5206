// SPDX-License-Identifier: MIT
// The settings dialog's logic on the fake core: its checks and messages, applying the
// options and the auto-save timer, Cancel, the companion display program, the SoundFont, and
// the Help menu.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "JukeboxFixture.h"
#include "editing/Editing.h"
#include "platform/IniFile.h"
#include "setup/SetupCommands.h"

namespace tovela::fakes {
namespace {

// The smallest file that is a SoundFont's RIFF form.
const std::string kTinySoundFont("RIFF\x04\0\0\0sfbk", 12);

// Remembers every SoundFont it is given.
class SoundFontPlayer : public FakeMediaPlayer {
 public:
  // Each path handed to setSoundFont, in order; the tests treat an empty string as the standard
  // SoundFont.
  std::vector<std::string> soundFonts;
  void setSoundFont(const std::string& path) override { soundFonts.push_back(path); }
};

// Combines the gtest base with FakeCore over SoundFontPlayer, so the core's player records
// SoundFonts; dir, jb, shell and prompts come from FakeCore.
struct SetupFixture : ::testing::Test, FakeCore<SoundFontPlayer> {
  SetupCommands& setup() { return jb.setup(); }
  // Loads the settings file from disk on each call, so a check sees only what has been written to
  // the file, not the in-memory settings.
  IniFile ini() const { return IniFile::load(jb.paths().iniFile); }
  // The companion display program beside the jukebox.
  void installDisplayProgram() {
    // Writes an executable (0755) script at prog/mirusuke; the tests below then expect setup() to
    // report the program present.
    std::string p = dir.write("prog/mirusuke", "#!/bin/sh\n");
    ::chmod(p.c_str(), 0755);
  }
  // Edits the settings file on disk; call it before create() so the edit is read.
  void settingsFile(const std::function<void(IniFile&)>& edit) {
    IniFile::update(jb.paths().iniFile, edit);
  }
  // Start-up: the main window reads the settings, then the dialog is created.
  void create() {
    // LoadSettings comes first because FormCreate fills the controls from the loaded settings.
    jb.LoadSettings();
    setup().FormCreate();
  }
};

// Values written to disk reach the controls; the interval 12 shows as the text "12".
TEST_F(SetupFixture, CreationFillsTheControlsFromTheSettings) {
  settingsFile([](IniFile& i) {
    i.writeBool("CASSET", "Cassette", false);
    i.writeBool("SETUP", "AutoSave", true);
    i.writeBool("SETUP", "TimeAutoSave", true);
    i.writeInt("SETUP", "Interval", 12);
    i.writeInt("SETUP", "Notify", 1);
    i.writeInt("SETUP", "DeleteFileOnError", 0);
    i.writeInt("SETUP", "AddOk", 1);
  });
  create();
  const SetupControls& c = setup().controls;
  EXPECT_FALSE(c.casset);
  EXPECT_TRUE(c.autoSave);
  EXPECT_TRUE(c.timeAutoSave);
  EXPECT_TRUE(c.autoSaveTimeEnabled);
  EXPECT_EQ(c.autoSaveTime, "12");
  EXPECT_EQ(c.notify, 1);
  EXPECT_EQ(c.delFile, 0);
  EXPECT_EQ(c.addOk, 1);
  EXPECT_TRUE(prompts.messages.empty());

  // With timed saves off the edit box is empty and disabled.
  settingsFile([](IniFile& i) { i.writeBool("SETUP", "TimeAutoSave", false); });
  // Calling create() again reloads the file, now with timed saves off.
  create();
  EXPECT_FALSE(setup().controls.autoSaveTimeEnabled);
  EXPECT_EQ(setup().controls.autoSaveTime, "");
}

// The settings ask for the program, but it is not installed: the box is disabled and off, Visible
// is written as "0", and nothing is started.
TEST_F(SetupFixture, WithoutTheDisplayProgramItsBoxIsOffAndVisibleIsWrittenFalse) {
  settingsFile([](IniFile& i) {
    i.writeBool("SETUP", "Mirusuke", true);
    i.writeBool("MIRUSUKE", "Visible", true);
  });
  create();
  EXPECT_FALSE(setup().displayProgramPresent());
  EXPECT_FALSE(setup().controls.mirusukeEnabled);
  EXPECT_FALSE(setup().controls.mirusuke);
  EXPECT_FALSE(jb.settings().mirusuke);
  EXPECT_EQ(ini().readString("MIRUSUKE", "Visible", ""), "0");
  EXPECT_TRUE(shell.calls.empty());
  // The option stays off through a confirmation, whatever the box held.
  setup().controls.mirusuke = true;
  ASSERT_TRUE(setup().BtSetupClick());
  EXPECT_FALSE(jb.settings().mirusuke);
  EXPECT_TRUE(shell.calls.empty());
}

// With the program installed and its option on, create() starts it once as "start <path>", and
// each accepted confirmation starts it again.
TEST_F(SetupFixture, TheDisplayProgramStartsAtCreationAndAtEachConfirmationWhileItsOptionIsOn) {
  installDisplayProgram();
  settingsFile([](IniFile& i) { i.writeBool("SETUP", "Mirusuke", true); });
  create();
  EXPECT_TRUE(setup().controls.mirusukeEnabled);
  EXPECT_TRUE(setup().controls.mirusuke);
  // Detached, with no arguments.
  EXPECT_EQ(shell.calls, std::vector<std::string>{"start " + jb.paths().displayProgram});
  EXPECT_EQ(ini().readString("MIRUSUKE", "Visible", ""), "1");

  ASSERT_TRUE(setup().BtSetupClick());
  EXPECT_EQ(shell.calls.size(), 2u);

  setup().controls.mirusuke = false;
  ASSERT_TRUE(setup().BtSetupClick());
  EXPECT_FALSE(jb.settings().mirusuke);
  // Unchecked, a confirmation starts nothing new and writes Visible as "0".
  EXPECT_EQ(shell.calls.size(), 2u);
  EXPECT_EQ(ini().readString("MIRUSUKE", "Visible", ""), "0");
}

TEST_F(SetupFixture, PresentButSwitchedOffItIsNotStarted) {
  installDisplayProgram();
  create();
  EXPECT_TRUE(setup().controls.mirusukeEnabled);
  EXPECT_FALSE(setup().controls.mirusuke);
  EXPECT_TRUE(shell.calls.empty());
  EXPECT_EQ(ini().readString("MIRUSUKE", "Visible", ""), "0");
}

// Empty or blank text gives the empty message, zero or a negative number the invalid one, and
// anything that is not a whole number, units and decimals included, the not-a-number one.
TEST_F(SetupFixture, AnIntervalThatIsEmptyZeroOrNotANumberIsRefusedAndNothingIsApplied) {
  const struct {
    const char* typed;
    const char* message;
  } cases[] = {
      {"", setup_texts::kIntervalEmpty},        {"  ", setup_texts::kIntervalEmpty},
      {"0", setup_texts::kIntervalInvalid},     {"-3", setup_texts::kIntervalInvalid},
      {"ab", setup_texts::kIntervalNotNumber},  {"5分", setup_texts::kIntervalNotNumber},
      {"1.5", setup_texts::kIntervalNotNumber},
  };
  create();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    prompts.messages.clear();
    // Unchecking casset is an edit that must not reach the settings while the interval is refused.
    setup().controls.casset = false;  // an edit that must not be applied
    setup().controls.timeAutoSave = true;
    // The click handler enables the edit box, and the typed text then replaces what it filled in.
    setup().CbTimeAutoSaveClick();
    setup().controls.autoSaveTime = c.typed;
    // Drains the pending requests so that the Has check below sees only what this confirmation
    // asked for.
    jb.TakeRequests();
    EXPECT_FALSE(setup().BtSetupClick());
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].text, c.message);
    EXPECT_EQ(prompts.messages[0].title, "TOVELA 設定エラー");
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Error);
    // A refusal blocks the dialog: the close box is refused until Cancel.
    EXPECT_TRUE(setup().blocked());
    EXPECT_FALSE(setup().FormCloseQuery());  // the close box does nothing
    EXPECT_TRUE(jb.settings().cassette);
    EXPECT_FALSE(jb.settings().timeAutoSave);
    EXPECT_FALSE(jb.requests().Has(WindowRequest::Kind::AutoSaveTimer));

    // Cancel unblocks, and closing forgets the edit.
    setup().BtCancelClick();
    EXPECT_TRUE(setup().FormCloseQuery());
    setup().FormClose();
    // After Cancel and close the controls show the settings again: casset on, timed saves off.
    EXPECT_TRUE(setup().controls.casset);
    EXPECT_FALSE(setup().controls.timeAutoSave);
  }
}

// The interval is in minutes and the timer in milliseconds, at 60000 per minute: 5 gives 300000
// and 30 gives 1800000.
TEST_F(SetupFixture, CheckingTimedSavesFillsInFiveAndConfirmingSetsTheTimerTo300000Ms) {
  create();
  setup().controls.timeAutoSave = true;
  setup().CbTimeAutoSaveClick();
  EXPECT_EQ(setup().controls.autoSaveTime, "5");
  EXPECT_TRUE(setup().controls.autoSaveTimeEnabled);
  ASSERT_TRUE(setup().BtSetupClick());
  EXPECT_TRUE(prompts.messages.empty());
  EXPECT_FALSE(setup().blocked());
  EXPECT_TRUE(setup().confirmed());
  EXPECT_TRUE(jb.settings().timeAutoSave);
  EXPECT_EQ(jb.settings().interval, 5);
  EXPECT_EQ(jb.TakeRequests(), std::vector{WindowRequest::AutoSaveTimer(true, 300000)});
  // A confirmed close keeps what the controls show and clears the mark.
  setup().FormClose();
  EXPECT_FALSE(setup().confirmed());
  EXPECT_EQ(setup().controls.autoSaveTime, "5");

  // A value fixed after a refusal is taken.
  setup().controls.autoSaveTime = "0";
  // "0" is refused, then "30" is accepted with no Cancel in between; the accepted confirmation
  // clears the block.
  EXPECT_FALSE(setup().BtSetupClick());
  setup().controls.autoSaveTime = "30";
  ASSERT_TRUE(setup().BtSetupClick());
  EXPECT_FALSE(setup().blocked());
  EXPECT_EQ(jb.TakeRequests(), std::vector{WindowRequest::AutoSaveTimer(true, 30 * 60000)});

  // Unchecking turns the timer off and keeps the interval.
  setup().controls.timeAutoSave = false;
  setup().CbTimeAutoSaveClick();
  EXPECT_EQ(setup().controls.autoSaveTime, "");
  EXPECT_FALSE(setup().controls.autoSaveTimeEnabled);
  ASSERT_TRUE(setup().BtSetupClick());
  // The timer request is switched off but still carries the kept interval, 30 × 60000.
  EXPECT_EQ(jb.TakeRequests(), std::vector{WindowRequest::AutoSaveTimer(false, 30 * 60000)});
  EXPECT_EQ(jb.settings().interval, 30);
  EXPECT_FALSE(jb.settings().timeAutoSave);
}

// Confirming changes only the in-memory settings; Notify is missing from the file until
// SaveSettings.
TEST_F(SetupFixture, ConfirmingCopiesEveryControlIntoTheSettingsWhichReachTheFileAtExit) {
  create();
  SetupControls& c = setup().controls;
  c.casset = false;
  c.autoSave = true;
  c.notify = 2;
  c.delFile = 1;
  c.addOk = 0;
  ASSERT_TRUE(setup().BtSetupClick());
  EXPECT_FALSE(jb.settings().cassette);
  EXPECT_TRUE(jb.settings().autoSave);
  EXPECT_EQ(jb.settings().notify, 2);
  EXPECT_EQ(jb.settings().deleteFileOnError, 1);
  EXPECT_EQ(jb.settings().addOk, 0);
  // Only in memory until the exit.
  EXPECT_EQ(ini().readString("SETUP", "Notify", "none"), "none");
  jb.SaveSettings();
  EXPECT_EQ(ini().readInt("SETUP", "Notify", -1), 2);
  EXPECT_EQ(ini().readInt("SETUP", "AddOk", -1), 0);
}

// After Cancel and close, the controls equal the snapshot taken before the edits, and the settings
// keep notify 0 and cassette on.
TEST_F(SetupFixture, CancelForgetsAnEditAndReopeningShowsTheOptionsAsTheyWere) {
  create();
  const SetupControls before = setup().controls;
  SetupControls& c = setup().controls;
  c.casset = false;
  c.timeAutoSave = true;
  setup().CbTimeAutoSaveClick();
  c.notify = 2;
  c.soundFont = "/x.sf2";
  setup().BtCancelClick();
  ASSERT_TRUE(setup().FormCloseQuery());
  setup().FormClose();
  EXPECT_EQ(setup().controls, before);
  EXPECT_TRUE(jb.settings().cassette);
  EXPECT_EQ(jb.settings().notify, 0);
  // The close box forgets it too.
  c.addOk = 0;
  // A close with no confirmation reverts the controls as well.
  setup().FormClose();
  EXPECT_EQ(setup().controls, before);
}

// create() applies "" (the standard SoundFont). A confirmation applies the chosen path,
// SaveSettings stores it, and LoadSettings applies it exactly once more.
TEST_F(SetupFixture, AChosenSoundFontIsAppliedOnConfirmationKeptAndAppliedAtTheNextStart) {
  // The name has a space, non-ASCII characters and an upper-case extension.
  const std::string font = dir.write("fonts/大きな GM.SF2", kTinySoundFont);
  create();
  ASSERT_FALSE(player.soundFonts.empty());
  EXPECT_EQ(player.soundFonts.back(), "");  // the standard one
  setup().controls.soundFont = font;
  ASSERT_TRUE(setup().BtSetupClick());
  EXPECT_EQ(player.soundFonts.back(), font);
  EXPECT_EQ(jb.settings().soundFont, font);
  jb.SaveSettings();
  EXPECT_EQ(ini().readString("SETUP", "SoundFont", ""), font);

  player.soundFonts.clear();
  jb.LoadSettings();
  EXPECT_EQ(player.soundFonts, std::vector<std::string>{font});

  // Back to the standard one.
  setup().controls.soundFont.clear();
  ASSERT_TRUE(setup().BtSetupClick());
  EXPECT_EQ(player.soundFonts.back(), "");
}

// A missing SoundFont from the settings: "" is applied and one error message names the path.
TEST_F(SetupFixture, AMissingSoundFontFallsBackToTheStandardOneWithAMessage) {
  const std::string gone = dir.file("fonts/gone.sf2");
  settingsFile([&](IniFile& i) { i.writeString("SETUP", "SoundFont", gone); });
  create();
  EXPECT_EQ(player.soundFonts, std::vector<std::string>{""});
  ASSERT_EQ(prompts.messages.size(), 1u);
  EXPECT_NE(prompts.messages[0].text.find(gone), std::string::npos);
  EXPECT_EQ(prompts.messages[0].title, "TOVELA 設定エラー");
  // The choice is kept: the file may come back.
  EXPECT_EQ(jb.settings().soundFont, gone);

  // Confirming a file that is not there, or not a SoundFont, is refused.
  const std::string text = dir.write("fonts/notes.txt", "x");
  // Both a missing path and a text file are refused; Cancel after each one clears the block for
  // the next pass.
  for (const std::string& bad : {gone, text}) {
    prompts.messages.clear();
    setup().controls.soundFont = bad;
    EXPECT_FALSE(setup().BtSetupClick());
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Error);
    EXPECT_TRUE(setup().blocked());
    setup().BtCancelClick();
  }
}

// 参照… takes only a SoundFont: anything else is refused at once with its name, and the one in
// use stays.
TEST_F(SetupFixture, AChosenFileThatIsNoSoundFontIsRefusedAndTheOneInUseKept) {
  // A good file is taken into the control without a message. Each bad one (wrong content, a RIFF
  // of another form, the right bytes under a .txt name, a missing path, a folder) gives one error
  // naming it and leaves good in place.
  create();
  const std::string good = dir.write("fonts/good.sf2", kTinySoundFont);
  ASSERT_TRUE(setup().SoundFontChosen(good));
  EXPECT_EQ(setup().controls.soundFont, good);
  EXPECT_TRUE(prompts.messages.empty());
  const std::vector<std::string> bad = {
      dir.write("fonts/broken.sf2", "this is not a SoundFont\n"),
      dir.write("fonts/cut.sf3", std::string("RIFF\xff\0\0\0sfbk", 12)),  // cut off
      dir.write("fonts/wave.sf2", std::string("RIFF\x04\0\0\0WAVE", 12)),
      dir.write("fonts/named.txt", kTinySoundFont),
      dir.file("fonts/gone.sf2"),
      dir.path() + "/fonts",
  };
  for (const std::string& file : bad) {
    SCOPED_TRACE(file);
    prompts.messages.clear();
    EXPECT_FALSE(setup().SoundFontChosen(file));
    ASSERT_EQ(prompts.messages.size(), 1u);
    EXPECT_NE(prompts.messages[0].text.find(file), std::string::npos) << prompts.messages[0].text;
    EXPECT_EQ(prompts.messages[0].icon, MsgIcon::Error);
    EXPECT_EQ(setup().controls.soundFont, good);
    EXPECT_FALSE(SoundFontUsable(file));  // nor taken from the settings file at start
  }
}

// Two OpenSettings calls give a single ShowSetup request, and TakeRequests empties the queue.
TEST_F(SetupFixture, MenuItemsAskForTheDialogAndTheAboutBox) {
  jb.TakeRequests();
  jb.OpenSettings();
  jb.OpenSettings();  // one request however often asked
  EXPECT_EQ(jb.TakeRequests(), std::vector{WindowRequest::ShowSetup()});
  EXPECT_TRUE(jb.TakeRequests().empty());  // one shot
  jb.ShowAbout();
  EXPECT_EQ(jb.TakeRequests(), std::vector{WindowRequest::ShowAbout(false)});
}

// Whatever the shell reports, the rename ends, the help file is opened with one "file <path>"
// call, and no message is shown.
TEST_F(SetupFixture, HelpContentsEndsARenameAndOpensTheHelpPagesSilently) {
  cassette().appendSong({"/m/a.mid", "a"});
  settings().pathView = false;
  cassette().select(0);
  jb.BeginRename();
  ASSERT_TRUE(jb.ui().renaming);
  for (ShellResult result : {ShellResult::Ok, ShellResult::NotFound, ShellResult::Refused}) {
    shell.calls.clear();
    shell.result = result;
    jb.OpenHelpPages();
    EXPECT_FALSE(jb.ui().renaming);
    EXPECT_EQ(shell.calls, std::vector<std::string>{"file " + jb.paths().helpFile});
    EXPECT_TRUE(prompts.messages.empty());
  }
}

}  // namespace
}  // namespace tovela::fakes
