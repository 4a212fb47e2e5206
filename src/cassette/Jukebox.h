#pragma once
// The core object: the open cassette, the play state, the options in memory and the
// companion flags, reached by the window only through its commands. It talks to the outside
// through the platform interfaces, which tests replace with fakes.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cassette/Cassette.h"
#include "cassette/Settings.h"
#include "cassette/WindowState.h"
#include "platform/AppPaths.h"
#include "platform/Clock.h"
#include "platform/MediaPlayer.h"
#include "platform/Prompts.h"
#include "platform/Shell.h"

namespace tovela {

struct PlayState {
  bool playing = false;  // a song was started and not reset; stays on while paused
  bool paused = false;
  int currentTrack = 0;               // CD track in play
  std::int64_t startPosition = 0;     // where the next Play starts (ms)
  std::string tempPlayFile;           // the prepared form of the song in play
};

struct CompanionFlags {
  bool enabled = false;  // MmHelpPonkichi
  bool pending = false;  // CharacterPending
  int skipPoint = 100;   // SkipPoint
};

class CassetteCommands;
class ListDisplay;
class Editing;
class Playback;

enum class ReadMode { Replace, Append };
enum class AdoptMode { Cassette, Song };

struct Platform {
  Prompts& prompts;
  MediaPlayer& player;
  Shell& shell;
  Clock& clock;
  Random& random;
};

class Jukebox {
 public:
  Jukebox(AppPaths paths, Platform platform);
  virtual ~Jukebox();
  Jukebox(const Jukebox&) = delete;
  Jukebox& operator=(const Jukebox&) = delete;

  AppPaths paths;
  Prompts& prompts;
  MediaPlayer& player;
  Shell& shell;
  Clock& clock;
  Random& random;

  Cassette cassette;
  Settings settings;
  PlayState play;
  CompanionFlags companion;
  WindowState window;
  int position = 0;  // TbPosition, 0..100
  // Reads a song's title when it is added; the file name until a title reader is set.
  std::function<std::string(const std::string& path)> titleReader;

  // The subsystems' command sets; each works on this object.
  CassetteCommands& files() { return *files_; }
  ListDisplay& view() { return *view_; }
  Editing& editing() { return *editing_; }
  Playback& playback() { return *playback_; }

  // --- the cassette in memory ---
  std::string SongTitleOf(const std::string& path);
  void UpdateTitle();
  void AdoptSaveName(const std::string& chosen);
  void AdoptOpenName(const std::string& name, AdoptMode mode);
  void SyncSelection();
  // The selection of the shown list (the user's).
  int ShownSelection() const;
  void Select(int row);  // both lists

  // --- history ---
  void UpdateHistory(const std::string& name);
  void AddHistory(const std::string& name);
  void MoveHistoryToTop(int k, const std::string& name);

  // --- the cassette file ---
  // Writes the open cassette; nothing for an empty one. False (after the file error
  // message) when it could not be written.
  bool AddFooter(const std::string& fileName);
  // Lays out the song paths in the scratch list as a batch.
  void AddFooter2();
  // Reads the scratch list into the lists. False when the reader gave a message.
  bool ReadFooter(ReadMode mode);
  // Loads a file into the scratch list; false (after the file error message) when it
  // cannot be read.
  bool LoadTemp(const std::string& fileName);
  // The name a cassette is written under: ".cas" added unless the extension is one of ours.
  static std::string CassetteFileNameRule(const std::string& name);

  // --- settings ---
  void LoadSettings();
  void SaveSettings();

  // Message helpers with the old platform's file error texts.
  void ShowCannotOpen(const std::string& file);
  void ShowCannotCreate(const std::string& file);

  // The lines of the open cassette in the file layout (the index and position lines from
  // the play state).
  std::vector<std::string> CassetteLines();

 private:
  std::unique_ptr<CassetteCommands> files_;
  std::unique_ptr<ListDisplay> view_;
  std::unique_ptr<Editing> editing_;
  std::unique_ptr<Playback> playback_;
};

}  // namespace tovela
