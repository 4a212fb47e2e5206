// SPDX-License-Identifier: MIT
#pragma once
// Playlist editing: adding songs, reordering and removal, rename, undo, sending songs elsewhere.
#include <cstddef>
#include <functional>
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

  // Sorts one path of an operation of `total` paths: a song joins the batch, a cassette is
  // appended at once (or opened, when it is the only path and the cassette is empty), a
  // folder is scanned, anything else goes to the archive reader.
  void CollectFile(std::size_t total, const std::string& path, std::vector<std::string>& batch);
  // Scans a folder depth-first: its files (sorted by name) before its subfolders (sorted by
  // name). Folders that cannot be read are skipped; a folder already on the walk (a symbolic
  // link loop) is not entered again.
  // The walk stops, with a message, after so many entries or below so many folder levels (a
  // drop of "/" would otherwise walk the whole file system).
  void GetFileList(const std::string& folder, std::vector<std::string>& batch);
  void LimitWalk(std::size_t maxEntries, int maxDepth) {
    walkMaxEntries = maxEntries;
    walkMaxDepth = maxDepth;
  }
  // Adds an archive's songs; an archive without one (or that cannot be read) is reported.
  // Paths of other kinds add nothing.
  void AddArchive(const std::string& path, std::vector<std::string>& batch);
  // Stages the batch with its titles, drops duplicates under AddOk and appends the rest.
  // The scratch list is empty afterwards.
  void AddBatch(const std::vector<std::string>& batch);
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

  Session& s_;
};

}  // namespace tovela
