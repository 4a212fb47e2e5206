// SPDX-License-Identifier: MIT
#pragma once
// Playlist editing: adding songs, reordering and removal, rename, undo, sending songs elsewhere.
#include <cstddef>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include "session/Session.h"

namespace tovela {

enum class RenameKey { Enter, Escape };

// Undo captions. The dialog add has an ordinary space after "(&U)", all others an
// ideographic one; the menu shows them as they are.
inline constexpr const char* kUndoAddDialog = "元に戻す(&U) 曲の収録";
inline constexpr const char* kUndoAddDrop = "元に戻す(&U)　曲の収録";
inline constexpr const char* kUndoDelete = "元に戻す(&U)　削除";
inline constexpr const char* kUndoShuffle = "元に戻す(&U)　シャッフル";
inline constexpr const char* kUndoSort = "元に戻す(&U)　曲を名前順に並べる";
inline constexpr const char* kUndoMove = "元に戻す(&U)　曲順変更";
inline constexpr const char* kUndoRename = "元に戻す(&U)　曲名変更";

inline constexpr const char* kDropStatus = "ドロップされたファイルを調べています．．．";

class Editing {
 public:
  explicit Editing(Session& session) : s_(session) {}

  // --- adding songs ---
  void AddSongFiles();         // the add-songs dialog
  void AddCassetteContents();  // another cassette's whole content
  // Files, folders, archives and cassettes dropped on the window, in the order given.
  void DropFiles(const std::vector<std::string>& names);
  // Adds loose songs, folders, archives and cassettes handed over from the file manager.
  void OpenShellSongs(const std::vector<std::string>& names);

  // The walk over added names: a folder is walked depth-first, its files (sorted by name)
  // before its subfolders (sorted by name); folders that cannot be read are skipped and a
  // folder already on the walk (a symbolic link loop) is not entered again. The walk stops,
  // with a message, after so many entries or below so many folder levels (a drop of "/"
  // would otherwise walk the whole file system).
  void LimitWalk(std::size_t maxEntries, int maxDepth) {
    walkMaxEntries = maxEntries;
    walkMaxDepth = maxDepth;
  }
  // What a walk found (AddSongs.cpp).
  struct Found;
  // Stages the batch with its titles, drops duplicates under AddOk and appends the rest.
  // The scratch list is empty afterwards.
  void AddBatch(const std::vector<std::string>& batch);
  // The batch with its titles, read by `read`; paths that cannot be a cassette line are
  // left out. Safe on a worker thread; stops early when asked.
  static std::vector<Song> StageTitles(const std::vector<std::string>& batch,
                                       const TitleReader& read, const std::stop_token& stop);
  // The duplicate check over the songs from `firstNew` on (the batch just appended) against
  // those before it. Questions come in the order of the cassette's songs. False (after the
  // message) when no new song is left.
  bool CheckCoupleFiles(std::size_t firstNew);

  // --- reordering and removal ---
  void DeleteSelectedSong();
  void ShuffleAll();
  void ShuffleAfterCurrent();
  void ShuffleRemaining();
  void Shuffle(int first);
  // Full shuffle of the cassette (the end-of-cassette action).
  void FullShuffle() { Shuffle(0); }
  void SortByName();
  // A row dragged inside the shown list and dropped on another row (or past the end: -1).
  void MoveSong(int from, int to);

  // --- in-place rename ---
  void BeginRename();
  // Enter takes the text as the new title, Escape drops it.
  void EndRename(RenameKey key, const std::string& text);
  // Ends an unfinished in-place rename.
  void CancelRename();
  // Width of the rename box for a title: 9 pixels for each CP932 byte, at least 125.
  static int RenameBoxWidth(const std::string& title);
  // Longest title the rename box takes, in CP932 bytes.
  static constexpr std::size_t kRenameMaxBytes = 255;

  // --- undo ---
  // Writes the undo snapshot and names the command in the Undo caption.
  void SaveUndoSnapshot(const std::string& caption);
  void Undo();

  // --- sending songs elsewhere ---
  void ExportSelectedSong();  // 別のカセットにも収録
  void SendPlayingSong();     // 再生曲を別のカセットにも収録 (tray menu)
  void SendSongToCassette(int row);
  void ShowSongFolder();           // エクスプローラで開く
  void OpenSongWithApplication();  // 関連付けされたアプリケーションで開く

  // The filter of the add-songs dialog ("description|patterns|...").
  static std::string AddSongsFilter();
  // Whether an extension (with its dot, in capitals) is one of the fourteen song extensions.
  static bool IsSongExtension(const std::string& upperExt);

 private:
  std::size_t walkMaxEntries = 500'000;
  int walkMaxDepth = 32;
  // Snapshot; false (after the file error message) when it could not be written.
  bool TakeSnapshot(const std::string& caption);
  // A cassette file's lines become the open cassette.
  void OpenAsCassette(const std::vector<std::string>& lines, const std::string& fileName);
  // The cassette file at path is appended with the duplicate check.
  void AppendCassetteFile(const std::string& path);
  // Appends a cassette's lines, then checks the new songs for duplicates.
  void AppendChecked(const std::vector<std::string>& lines);
  // Appends songs, then checks them for duplicates.
  void AppendSongsChecked(std::vector<Song> songs);
  // Walks the names (songs, folders, archives, cassettes, in the order given) and reads the
  // songs' titles as long work, then applies what was found: the cassettes where they were
  // met, the messages, the loose songs behind them. `landed` runs after that with the
  // batch of loose song paths; `settle` after it, or when the work is dropped.
  void CollectAndAdd(std::vector<std::string> names,
                     std::function<void(const std::vector<std::string>&)> landed,
                     std::function<void()> settle = {},
                     Session::AtExit atExit = Session::AtExit::Drop);
  void Apply(Found& found);

  Session& s_;
};

}  // namespace tovela
