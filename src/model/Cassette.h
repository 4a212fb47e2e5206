// SPDX-License-Identifier: MIT
#pragma once
// The cassette in memory: an ordered list of songs (path + title), the selected row of each of
// the two list views, the current song, the modified flag and the file name.
//
// Every operation keeps the row numbers it holds (the current song and both selections) on
// their songs: inserting, erasing, moving, shuffling or sorting never leaves one pointing at
// another song or past the end. Commands decide only what is theirs to decide (which song to
// select or play next), never repair these numbers after an edit.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "model/Paths.h"

namespace tovela {

struct Song {
  std::string path;
  std::string title;
  bool operator==(const Song&) const = default;
};

// The two views of the cassette: the path list (LbPath) and the title list (LbFile).
enum class ListView { Path, File };

class Cassette {
 public:
  // --- songs ---
  const std::vector<Song>& songs() const { return songs_; }
  const Song& song(int row) const { return songs_[static_cast<std::size_t>(row)]; }
  int count() const { return static_cast<int>(songs_.size()); }
  bool empty() const { return songs_.empty(); }
  bool valid(int row) const { return row >= 0 && row < count(); }

  // --- the rows it keeps: each is -1 or a valid row ---
  int current() const { return current_; }
  int pathSelection() const { return selection_[0]; }
  int fileSelection() const { return selection_[1]; }
  int selection(ListView view) const { return selection_[index(view)]; }
  // A row that names no song becomes -1.
  void setCurrent(int row) { current_ = clamp(row); }
  void select(int row);  // both lists
  void selectIn(ListView view, int row);
  // The hidden list follows the shown one. When only the hidden one has a selection, the
  // shown one's "none" wins; when neither has one, the first song is selected.
  void syncSelection(ListView shown);

  // --- edits; rows held follow their songs ---
  // Adds songs at the end.
  void append(std::vector<Song> songs);
  void appendSong(Song song) { append(std::vector<Song>{std::move(song)}); }
  // A held row on the erased song moves to the song that took its place, or to the one before
  // when it was the last (-1 when none is left).
  void erase(int row);
  // Erases the rows whose flag is set (flags.size() == count()), by the same rule.
  void eraseRows(const std::vector<bool>& flags);
  // Takes the song at `from` out and puts it in at `to`.
  void move(int from, int to);
  // For each row from `first` to the end, swaps it with a row drawn from [first, count) by
  // `drawBelow(n)`, which returns a number below n.
  void shuffle(int first, const std::function<int(int)>& drawBelow);
  // Stable sort by a key per song (keys compare as byte strings).
  void sortByKeys(const std::vector<std::string>& keys);
  // Replaces every song; nothing is selected or current afterwards.
  void replace(std::vector<Song> songs);
  void clear() { replace({}); }
  void retitle(int row, std::string title);

  // --- the document ---
  bool modified() const { return modified_; }
  void setModified(bool modified) { modified_ = modified; }
  const std::string& fileName() const { return fileName_; }
  void setFileName(std::string name) { fileName_ = std::move(name); }
  bool isNew() const { return fileName_ == kNewCassetteName; }

  // Raised by every change of the songs (rows, order, paths or titles): a view that saw the
  // same revision shows the same rows.
  std::uint64_t revision() const { return revision_; }

 private:
  static std::size_t index(ListView view) { return view == ListView::Path ? 0 : 1; }
  int clamp(int row) const { return valid(row) ? row : -1; }
  template <class F>
  void forEachHeld(F&& f) {
    f(current_);
    f(selection_[0]);
    f(selection_[1]);
  }

  std::vector<Song> songs_;
  int current_ = -1;
  int selection_[2] = {-1, -1};
  bool modified_ = false;
  std::string fileName_{kNewCassetteName};
  std::uint64_t revision_ = 0;
};

}  // namespace tovela
