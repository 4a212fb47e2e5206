// SPDX-License-Identifier: MIT
#include "model/Cassette.h"

#include <algorithm>
#include <numeric>
#include <utility>

namespace tovela {

// Both list views get the same row.
void Cassette::select(int row) { selection_[0] = selection_[1] = clamp(row); }

void Cassette::selectIn(ListView view, int row) { selection_[index(view)] = clamp(row); }

// The hidden view takes the shown view's row, even -1, whenever either view holds one; only when
// neither does and there are songs is row 0 selected in both.
void Cassette::syncSelection(ListView shownView) {
  int& shown = selection_[index(shownView)];
  int& hidden = selection_[index(shownView == ListView::Path ? ListView::File : ListView::Path)];
  if (hidden != -1 || shown != -1) {
    hidden = shown;
    return;
  }
  if (!empty()) select(0);
}

void Cassette::append(std::vector<Song> songs) {
  // An empty list leaves the revision as it is, so nothing sees a change.
  if (songs.empty()) return;
  songs_.insert(songs_.end(), std::make_move_iterator(songs.begin()),
                std::make_move_iterator(songs.end()));
  ++revision_;
}

void Cassette::erase(int row) {
  if (!valid(row)) return;
  // A single erase goes through eraseRows so held rows move the same way as in a batch.
  std::vector<bool> flags(songs_.size(), false);
  flags[static_cast<std::size_t>(row)] = true;
  eraseRows(flags);
}

void Cassette::eraseRows(const std::vector<bool>& flags) {
  const std::size_t n = songs_.size();
  // A song's new row is the number of kept songs before it; for an erased song that is the
  // row of the next kept song, or one past the last when none follows.
  std::vector<int> keptBefore(n);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < n; ++i) {
    keptBefore[i] = static_cast<int>(kept);
    // Flags shorter than the list keep every song past their end.
    if (i >= flags.size() || !flags[i]) {
      if (kept != i) songs_[kept] = std::move(songs_[i]);
      ++kept;
    }
  }
  // Nothing erased: songs, rows and revision stay unchanged.
  if (kept == n) return;
  songs_.resize(kept);
  const int last = static_cast<int>(kept) - 1;
  // Example: five songs, rows 1 and 4 erased: keptBefore is [0,1,1,2,3] and last is 2, so a held
  // row 1 becomes 1 (the old row 2) and a held row 4 is capped at 2.
  forEachHeld([&](int& row) {
    if (row >= 0) row = std::min(keptBefore[static_cast<std::size_t>(row)], last);
  });
  ++revision_;
}

void Cassette::move(int from, int to) {
  if (!valid(from) || !valid(to) || from == to) return;
  auto b = songs_.begin();
  if (from < to)
    std::rotate(b + from, b + from + 1, b + to + 1);
  else
    std::rotate(b + to, b + from, b + from + 1);
  // Example for 1 to 3: the song at 1 lands at 3, and rows 2 and 3 become 1 and 2.
  forEachHeld([&](int& row) {
    if (row == from)
      row = to;
    else if (from < to && from < row && row <= to)
      --row;
    else if (to < from && to <= row && row < from)
      ++row;
  });
  ++revision_;
}

void Cassette::shuffle(int first, const std::function<int(int)>& drawBelow) {
  const int n = count();
  const int start = std::max(first, 0);
  if (start >= n) return;
  for (int i = start; i < n; ++i) {
    // drawBelow should give 0 to n-start-1; a partner outside the list is skipped, and held rows
    // follow each swapped pair.
    const int j = start + drawBelow(n - start);
    if (j == i || !valid(j)) continue;
    std::swap(songs_[static_cast<std::size_t>(i)], songs_[static_cast<std::size_t>(j)]);
    forEachHeld([&](int& row) {
      if (row == i)
        row = j;
      else if (row == j)
        row = i;
    });
  }
  ++revision_;
}

void Cassette::sortByKeys(const std::vector<std::string>& keys) {
  const std::size_t n = songs_.size();
  if (keys.size() != n || n < 2) return;
  std::vector<std::size_t> order(n);
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stable: songs with equal keys keep their order; newRow maps each old row to its sorted one.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
  std::vector<Song> sorted;
  sorted.reserve(n);
  std::vector<int> newRow(n);
  for (std::size_t k = 0; k < n; ++k) {
    newRow[order[k]] = static_cast<int>(k);
    sorted.push_back(std::move(songs_[order[k]]));
  }
  songs_ = std::move(sorted);
  forEachHeld([&](int& row) {
    if (row >= 0) row = newRow[static_cast<std::size_t>(row)];
  });
  ++revision_;
}

void Cassette::replace(std::vector<Song> songs) {
  songs_ = std::move(songs);
  // The new list has no current song and no selection.
  current_ = selection_[0] = selection_[1] = -1;
  ++revision_;
}

void Cassette::retitle(int row, std::string title) {
  if (!valid(row)) return;
  songs_[static_cast<std::size_t>(row)].title = std::move(title);
  ++revision_;
}

}  // namespace tovela
