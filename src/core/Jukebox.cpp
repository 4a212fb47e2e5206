#include "core/Jukebox.h"

#include "cassette/CassetteCommands.h"
#include "companion/Companion.h"
#include "editing/Editing.h"
#include "editing/ListDisplay.h"
#include "link/DisplayLink.h"
#include "platform/FileUtil.h"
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
      playback_(std::make_unique<Playback>(*this)),
      setup_(std::make_unique<SetupCommands>(*this)),
      tray_(std::make_unique<TrayCommands>(*this)),

      character_(std::make_unique<Companion>(*this)) {
  // The after-song step only notes the character's turn; the tick takes it once the step is
  // over, so the character's dialog waits outside the step and the ticks inside the dialog's
  // loop go on playing songs (and give their own turns).
  playback_->characterTurn = [this] { ++turnsDue_; };
  // Reading a Recomposer song's title converts it into the temporary play file, so the
  // reader shares that name with the player.
  titleReader = [this](const std::string& path) {
    TitleContext ctx{play.tempPlayFile, ConvertRecomposer};
    std::string title = SongTitle(path, ctx);
    play.tempPlayFile = ctx.tempPlayFile;
    return title;
  };
  inputs_.converterPresent = fs::isRegularFile(paths.converterProgram);

  // The companion display link: each tick while it is on publishes the state of play and
  // takes the play method the display program chose; a method chosen in our own menu is
  // written at once, or the next tick would read the old one back.
  displayLink_ = std::make_unique<link::DisplayLink>(paths.iniFile);
  playback_->displayExchange = [this](const TickTimes& t) {
    link::DisplayLinkState state;
    state.casFile = cassette.fileName();
    state.playing = play.playing;
    state.paused = play.paused;
    const int current = cassette.current();
    state.title =
        play.playing && cassette.valid(current) ? cassette.song(current).title : std::string();
    state.playingIndex = play.playing ? current + 1 : 0;
    state.timesValid = t.valid;
    state.positionMinutes = t.positionMinutes;
    state.positionSeconds = t.positionSeconds;
    state.lengthMinutes = t.lengthMinutes;
    state.lengthSeconds = t.lengthSeconds;
    state.count = cassette.count();
    state.playMethod = ui.playMethod;
    ui.playMethod = displayLink_->Exchange(state);
  };
  playback_->playMethodChosen = [this](int method) {
    if (settings.mirusuke) displayLink_->WritePlayMethod(method);
  };
}

Jukebox::~Jukebox() = default;

bool Jukebox::Tick(bool handoffsAllowed) {
  bool handedOver = false;
  if (handoffsAllowed && !busy() && !files_->handlingHandoff() &&
      (handoffDue_ || !handoffWatched)) {
    handoffDue_ = false;
    handedOver = files_->CheckHandoff();
  }
  playback_->TimerTimer();
  // Not while a command's question or the step's own question is open: a turn may change
  // the cassette (shuffle, replay) under it.
  while (turnsDue_ > 0 && !commandRunning() && !playback_->tickBusy()) {
    --turnsDue_;
    // Switched off since the song ended (by the menu or by a turn before this one).
    if (companion.enabled) character_->CharacterTurn();
  }
  linkStale_ = false;
  return handedOver;
}

bool Jukebox::busy() const { return commandRunning() || playback_->tickBusy(); }

bool Jukebox::PollsEveryTick() const {
  // Without the watch of the settings file, hand-offs and the display program's presses are
  // found only by looking at every tick.
  const bool unwatched = !handoffWatched && (files_->takesHandoffs || settings.mirusuke);
  return unwatched || turnsDue_ > 0 || handoffDue_ || files_->handlingHandoff();
}

bool Jukebox::NeedsTick() const {
  return play.playing || PollsEveryTick() || (settings.mirusuke && linkStale_) ||
         playback_->tickBusy();
}

int Jukebox::NextTickMs() const {
  if (PollsEveryTick()) return Playback::kTickMs;
  return playback_->nextTickMs(settings.mirusuke);
}

WindowState Jukebox::View() const {
  PresentationInputs in = inputs_;
  in.converterPresent = fs::isRegularFile(paths.converterProgram);
  return Present(*this, in);
}

Jukebox::Frame Jukebox::Refresh(bool afterCommand) {
  if (afterCommand) inputs_.converterPresent = fs::isRegularFile(paths.converterProgram);
  // What a command changed reaches the display program with the next tick.
  if (afterCommand) linkStale_ = true;
  WindowState now = Present(*this, inputs_);
  Change change = Change::None;
  if (cassette.revision() != shownRevision_) {
    change = Change::Rows;
  } else if (now != shown_) {
    WindowState samePosition = now;
    samePosition.position = shown_.position;
    change = samePosition == shown_ ? Change::Position : Change::Marks;
  }
  shownRevision_ = cassette.revision();
  shown_ = std::move(now);
  // One-shot requests are taken once shown.
  ui.topRow = -1;
  ui.closeRequested = ui.setupRequested = ui.aboutRequested = ui.restoreRequested = false;
  return {shown_, change};
}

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
void Jukebox::StopCommand() { playback_->SbStopClick(); }
void Jukebox::AddHandedOverSongs(const std::vector<std::string>& names) {
  editing_->OpenShellSongs(names);
}

}  // namespace tovela
