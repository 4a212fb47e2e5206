// SPDX-License-Identifier: MIT
#include "core/Jukebox.h"

#include <unistd.h>

#include <cstdlib>

#include "cassette/CassetteCommands.h"
#include "companion/Companion.h"
#include "editing/Editing.h"
#include "editing/ListDisplay.h"
#include "link/DisplayLink.h"
#include "platform/FileUtil.h"
#include "platform/Trace.h"
#include "playback/Playback.h"
#include "playback/recomposer/Recomposer.h"
#include "setup/SetupCommands.h"
#include "setup/TrayCommands.h"
#include "titles/SongTitle.h"

namespace tovela {

Jukebox::Jukebox(AppPaths p, Platform platform)
    : Session(std::move(p), platform),
      files_(std::make_unique<CassetteCommands>(*this)),
      view_(std::make_unique<ListDisplay>(*this)),
      editing_(std::make_unique<Editing>(*this)),
      playback_(std::make_unique<Playback>(*this, PlaybackWiring())),
      setup_(std::make_unique<SetupCommands>(*this)),
      tray_(std::make_unique<TrayCommands>(*this)),

      character_(std::make_unique<Companion>(*this)) {
  // Titles are read on the worker while the tape plays: a Recomposer song is converted in a
  // scratch folder of its own, never over the temporary play file the player may be using.
  SetTitleReader([dataDir = paths().dataDir](const std::string& path) {
    const std::string ext = UpperExtension(path);
    const bool recomposer = ext == ".RCP" || ext == ".R36" || ext == ".G36";
    if (!recomposer || path.starts_with("*")) {  // an archive path: its entry name
      TitleContext ctx{{}, ConvertRecomposer};
      return SongTitle(path, ctx);
    }
    std::string scratch = dataDir + "/title.XXXXXX";
    if (!::mkdtemp(scratch.data())) return PathPart(path, PathPartKind::Name);
    TitleContext ctx{scratch + "/Temp.mid", ConvertRecomposer};
    std::string title = SongTitle(path, ctx);
    fs::removeFile(ctx.tempPlayFile);
    ::rmdir(scratch.c_str());
    return title;
  });
  inputs_.converterPresent = fs::isRegularFile(paths().converterProgram);
  displayLink_ = std::make_unique<link::DisplayLink>(paths().iniFile);
  gate.Listen([this](Entry entry, bool outermost) { Publish(entry, outermost); });
}

PlaybackSteps Jukebox::PlaybackWiring() {
  PlaybackSteps steps;
  // The after-song step only notes the character's turn; the tick takes it once the step is
  // over, so the character's dialog waits outside the step and the ticks inside the dialog's
  // loop go on playing songs (and give their own turns).
  steps.characterTurn = [this] { ++turnsDue_; };
  // The companion display link: each tick while it is on publishes the state of play and
  // takes the play method the display program chose; a method chosen in our own menu is
  // written at once, or the next tick would read the old one back.
  steps.displayExchange = [this](const TickTimes& t) {
    link::DisplayLinkState state = LinkState();
    // Kept for the end of the pass, which publishes what the step after it changed.
    linkTimes_ = t;
    linkTimesIndex_ = state.playingIndex;
    state.timesValid = t.valid;
    state.positionMinutes = t.positionMinutes;
    state.positionSeconds = t.positionSeconds;
    state.lengthMinutes = t.lengthMinutes;
    state.lengthSeconds = t.lengthSeconds;
    ShowPlayMethod(displayLink_->Exchange(state));
  };
  steps.playMethodChosen = [this](int method) {
    if (settings().mirusuke) displayLink_->WritePlayMethod(method);
  };
  return steps;
}

Jukebox::~Jukebox() {
  // The worker's result refers to the command sets: it ends before they do.
  EndLongWork();
}

bool Jukebox::Tick() {
  bool handedOver = false;
  gate.Pass(Entry::Tick, [&] {
    if (handoffDue_ || !handoffWatched_) {
      // Held while a command's question (or another hand-off) is open: still due.
      if (gate.MayStart(Entry::Handoff)) {
        handoffDue_ = false;
        handedOver = files_->CheckHandoff();
        // Batches behind one whose walk is out: taken once its songs have landed.
        if (files_->HandoffsPending()) handoffDue_ = true;
      }
    }
    playback_->TimerTimer();
    // A turn may change the cassette (shuffle, replay): held under a command's question or
    // the step's own; under the character's dialog the nested turns climb the ladder.
    while (turnsDue_ > 0 && gate.MayStart(Entry::Turn)) {
      --turnsDue_;
      Gate::Scope turn(gate, Entry::Turn);
      // Switched off since the song ended (by the menu or by a turn before this one).
      if (companion().enabled) character_->CharacterTurn();
    }
  });
  return handedOver;
}

bool Jukebox::PollsEveryTick() const {
  // Without the watch of the settings file, hand-offs and the display program's presses are
  // found only by looking at every tick.
  const bool unwatched = !handoffWatched_ && (files_->takesHandoffs() || settings().mirusuke);
  return unwatched || turnsDue_ > 0 || handoffDue_ || gate.Running(Entry::Handoff);
}

bool Jukebox::NeedsTick() const {
  return play().playing || PollsEveryTick() || gate.Running(Entry::AfterSong);
}

int Jukebox::NextTickMs() const {
  if (PollsEveryTick()) return Playback::kTickMs;
  return playback_->nextTickMs(settings().mirusuke);
}

void Jukebox::AddListener(Listener* listener) { listeners_.push_back(listener); }

void Jukebox::RemoveListener(Listener* listener) { std::erase(listeners_, listener); }

void Jukebox::Publish(Entry entry, bool outermost) {
  const bool command = entry == Entry::Command || entry == Entry::Drop || entry == Entry::Result;
  // When the outermost command ends, the hidden list's selection follows the shown one.
  if (command && !gate.Running(Entry::Command) && !gate.Running(Entry::Drop) &&
      !gate.Running(Entry::Result))
    SyncSelection();
  PublishLink();
  // A copy: a listener may remove itself.
  const std::vector<Listener*> listeners = listeners_;
  for (Listener* listener : listeners) listener->Published(entry, outermost);
}

link::DisplayLinkState Jukebox::LinkState() const {
  link::DisplayLinkState state;
  state.casFile = cassette().fileName();
  state.playing = play().playing;
  state.paused = play().paused;
  const int current = cassette().current();
  state.title =
      play().playing && cassette().valid(current) ? cassette().song(current).title : std::string();
  state.playingIndex = play().playing ? current + 1 : 0;
  state.count = cassette().count();
  state.playMethod = ui().playMethod;
  return state;
}

void Jukebox::PublishLink() {
  if (!settings().mirusuke) return;
  // What the pass changed; the times of the last tick while the same song plays (the link
  // keeps the last ones written for it when they are not valid). One stat when nothing
  // changed.
  link::DisplayLinkState state = LinkState();
  const bool sameSong = state.playingIndex != 0 && state.playingIndex == linkTimesIndex_;
  state.timesValid = sameSong && linkTimes_.valid;
  if (state.timesValid) {
    state.positionMinutes = linkTimes_.positionMinutes;
    state.positionSeconds = linkTimes_.positionSeconds;
    state.lengthMinutes = linkTimes_.lengthMinutes;
    state.lengthSeconds = linkTimes_.lengthSeconds;
  }
  ShowPlayMethod(displayLink_->Exchange(state));
  if (TraceOn()) {
    const std::string shown = (state.playing ? state.title : std::string("停止")) +
                              " Play=" + (state.playing ? "1" : "0") +
                              " Stop=" + (state.paused ? "1" : "0");
    if (shown != linkTraced_) Trace("link: " + shown);
    linkTraced_ = shown;
  }
}

WindowState Jukebox::View() const {
  PresentationInputs in = inputs_;
  in.converterPresent = fs::isRegularFile(paths().converterProgram);
  return Present(*this, in);
}

Jukebox::Frame Jukebox::Refresh(bool afterCommand) {
  if (afterCommand) inputs_.converterPresent = fs::isRegularFile(paths().converterProgram);
  WindowState now = Present(*this, inputs_);
  Change change = Change::None;
  if (cassette().revision() != shownRevision_) {
    change = Change::Rows;
  } else if (now != shown_) {
    WindowState samePosition = now;
    samePosition.position = shown_.position;
    change = samePosition == shown_ ? Change::Position : Change::Marks;
  }
  shownRevision_ = cassette().revision();
  shown_ = std::move(now);
  return {shown_, change};
}

std::vector<WindowRequest> Jukebox::TakeRequests() { return requests_.Take(); }

void Jukebox::Command(const std::function<void()>& body) { gate.Pass(Entry::Command, body); }
void Jukebox::RunCommand(const std::function<void()>& body) { Command(body); }

void Jukebox::NewCassette() {
  Command([this] { files_->NewCassette(); });
}
void Jukebox::OpenCassetteFile() {
  Command([this] { files_->OpenCassetteFile(); });
}
void Jukebox::SaveCassette() {
  Command([this] { files_->SaveCassette(); });
}
void Jukebox::SaveCassetteAs() {
  Command([this] { files_->SaveCassetteAs(); });
}
void Jukebox::OpenFromHistory(int k) {
  Command([this, k] { files_->OpenFromHistory(k); });
}
void Jukebox::EndLongWork() {
  CancelWork();
  // Batches taken from another copy's queue behind that work are opened now, in order.
  SetWorkInline(true);
  while (files_->HandoffsPending() && gate.MayStart(Entry::Handoff)) files_->CheckHandoff();
  SetWorkInline(false);
}

void Jukebox::Exit() {
  // The exit does not wait for the user's own long work: it is dropped, the cassette is as
  // it was.
  EndLongWork();
  Command([this] { files_->Exit(); });
}
void Jukebox::ConvertToRelativePaths() {
  Command([this] { files_->ConvertToRelativePaths(); });
}
void Jukebox::AutoSave() {
  Command([this] { files_->AutoSave(); });
}
void Jukebox::OpenHandedFiles(const std::vector<std::string>& names) {
  Command([this, names] { files_->OpenShellFiles(names); });
}
bool Jukebox::CloseQuery(CloseMode mode) {
  bool ok = false;
  if (gate.Check(Entry::Command) != Verdict::Run) return false;
  Command([&] { ok = files_->FormCloseQuery(mode); });
  return ok;
}

void Jukebox::Undo() {
  Command([this] { editing_->Undo(); });
}
void Jukebox::AddSongFiles() {
  Command([this] { editing_->AddSongFiles(); });
}
void Jukebox::AddCassetteContents() {
  Command([this] { editing_->AddCassetteContents(); });
}
void Jukebox::DeleteSelectedSong() {
  Command([this] { editing_->DeleteSelectedSong(); });
}
void Jukebox::ShuffleAll() {
  Command([this] { editing_->ShuffleAll(); });
}
void Jukebox::ShuffleAfterCurrent() {
  Command([this] { editing_->ShuffleAfterCurrent(); });
}
void Jukebox::ShuffleRemaining() {
  Command([this] { editing_->ShuffleRemaining(); });
}
void Jukebox::SortByName() {
  Command([this] { editing_->SortByName(); });
}
void Jukebox::MoveSong(int from, int to) {
  Command([this, from, to] { editing_->MoveSong(from, to); });
}
void Jukebox::BeginRename() {
  Command([this] { editing_->BeginRename(); });
}
void Jukebox::EndRename(RenameKey key, const std::string& text) {
  Command([this, key, text] { editing_->EndRename(key, text); });
}
void Jukebox::ExportSelectedSong() {
  Command([this] { editing_->ExportSelectedSong(); });
}
void Jukebox::ShowSongFolder() {
  Command([this] { editing_->ShowSongFolder(); });
}
void Jukebox::OpenSongWithApplication() {
  Command([this] { editing_->OpenSongWithApplication(); });
}
void Jukebox::SendPlayingSong() {
  Command([this] { editing_->SendPlayingSong(); });
}
bool Jukebox::DropFiles(const std::vector<std::string>& names) {
  // Kept while long work is out, and run after its result has landed.
  return gate.Pass(Entry::Drop, [this, names] { editing_->DropFiles(names); }) != Verdict::Refuse;
}

void Jukebox::SelectionChosen() {
  Command([this] { view_->SelectionChosen(); });
}
void Jukebox::ShowSongInPlay() {
  Command([this] { view_->ShowSongInPlay(); });
}
void Jukebox::ShowPaths() {
  Command([this] { view_->ShowPaths(); });
}
void Jukebox::ShowTitles() {
  Command([this] { view_->ShowTitles(); });
}

void Jukebox::PlayOrResume() {
  Command([this] { playback_->PlayOrResume(); });
}
void Jukebox::PauseOrStop() {
  Command([this] { playback_->PauseOrStop(); });
}
void Jukebox::NextSong() {
  Command([this] { playback_->NextSong(); });
}
void Jukebox::PreviousSong() {
  Command([this] { playback_->PreviousSong(); });
}
void Jukebox::PlaySelected() {
  Command([this] { playback_->PlaySelected(); });
}
void Jukebox::ListKeyDown(ListKey key) {
  Command([this, key] { playback_->ListKeyDown(key); });
}
void Jukebox::TogglePause() {
  Command([this] { playback_->TogglePause(); });
}
void Jukebox::PlayContinuously() {
  Command([this] { playback_->PlayContinuously(); });
}
void Jukebox::RepeatOneSong() {
  Command([this] { playback_->RepeatOneSong(); });
}
void Jukebox::StopAfterOneSong() {
  Command([this] { playback_->StopAfterOneSong(); });
}
void Jukebox::MoveBar(int value) {
  Command([this, value] { playback_->MoveBar(value); });
}
void Jukebox::BarKeyDown(BarKey key) {
  Command([this, key] { playback_->BarKeyDown(key); });
}
void Jukebox::BarKeyUp(BarKey key) {
  Command([this, key] { playback_->BarKeyUp(key); });
}
void Jukebox::SeekTo(std::int64_t ms) {
  Command([this, ms] { playback_->SeekTo(ms); });
}

void Jukebox::OpenSettings() {
  Command([this] { setup_->OpenSettings(); });
}
void Jukebox::OpenHelpPages() {
  Command([this] { setup_->OpenHelpPages(); });
}
void Jukebox::ShowAbout() {
  Command([this] { setup_->ShowAbout(); });
}
void Jukebox::RestoreWindow() {
  Command([this] { tray_->RestoreWindow(); });
}
void Jukebox::MinimizeToTray(bool lockRunning) {
  Command([this, lockRunning] { tray_->MinimizeToTray(lockRunning); });
}
void Jukebox::RemoveTrayIcon() {
  Command([this] { tray_->RemoveTrayIcon(); });
}
void Jukebox::ToggleCharacter() {
  Command([this] { character_->ToggleCharacter(); });
}
void Jukebox::EndLock() {
  Command([this] { character_->EndLock(); });
}

const PlayState& Jukebox::play() const { return playback_->state(); }
void Jukebox::SetStartPosition(std::int64_t ms) { playback_->SetStartPosition(ms); }
void Jukebox::RewindBar() { playback_->RewindBar(); }
void Jukebox::SwitchCharacter(bool on) { character_->Switch(on); }
const CompanionFlags& Jukebox::companion() const { return character_->flags(); }
int Jukebox::position() const { return playback_->bar(); }
void Jukebox::CancelRename() { editing_->CancelRename(); }
void Jukebox::StopPlayer() { playback_->Stop(); }
void Jukebox::StopAndReset() {
  playback_->Stop();
  playback_->ResetPlayState();
}
void Jukebox::StartAndFollow(int index, std::int64_t start) {
  playback_->StartAndFollow(index, start);
}
void Jukebox::PlayOpenedCassette() { playback_->PlayOpenedCassette(); }
void Jukebox::OpenCassette(CasOpenMode mode, const std::string& file) {
  files_->CasOpen(mode, file);
}
void Jukebox::Shuffle(int first) { editing_->Shuffle(first); }
void Jukebox::AddHandedOverSongs(const std::vector<std::string>& names) {
  editing_->OpenShellSongs(names);
}

}  // namespace tovela
