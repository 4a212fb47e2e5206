// SPDX-License-Identifier: MIT
// Any bytes as an archive file of the kind chosen by the first byte: each playable entry (up
// to four) is unpacked for play under a 1 MiB bound. Nothing may be written outside the play
// folder, an unpacked file never exceeds the bound, and after a refusal the folder is empty.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/ArchiveSource.h"

namespace {

std::vector<std::string> filesIn(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  return names;
}

struct Folders {
  std::string root, play;
};

const Folders& folders() {
  static const Folders f = [] {
    static char dir[] = "/tmp/fuzz-unpack-XXXXXX";
    Folders out;
    out.root = mkdtemp(dir);
    std::atexit([] { std::filesystem::remove_all(dir); });
    out.play = out.root + "/play";
    mkdir(out.play.c_str(), 0700);
    return out;
  }();
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  static const char* const kExt[] = {".lzh", ".zip", ".cab", ".rar"};
  const Folders& f = folders();
  const std::string archive = f.root + "/pack" + kExt[data[0] % 4];
  if (FILE* out = std::fopen(archive.c_str(), "wb")) {
    std::fwrite(data + 1, 1, size - 1, out);
    std::fclose(out);
  }
  tovela::UnpackLimits limits;
  limits.maxBytes = 1u << 20;
  limits.keepFree = 0;
  std::string temp = f.play + "/Temp.mid";
  int tried = 0;
  for (const std::string& name : tovela::ListArchiveEntries(archive).entries) {
    if (!tovela::IsPlayableEntryName(name) || name.find('"') != std::string::npos) continue;
    if (++tried > 4) break;
    auto song = tovela::UnpackArchiveSong(tovela::MakeArchivePath(archive, name), temp, limits);
    const auto played = filesIn(f.play);
    if (song.result == tovela::UnpackResult::Unpacked) {
      struct stat st {};
      if (song.file != temp || song.file.rfind(f.play + "/", 0) != 0 || played.size() != 1 ||
          stat(song.file.c_str(), &st) != 0 ||
          static_cast<std::uint64_t>(st.st_size) > limits.maxBytes)
        std::abort();
    } else if (!played.empty()) {
      std::abort();
    }
    if (filesIn(f.root).size() != 2) std::abort();  // the archive and the play folder
  }
  if (!temp.empty()) ::unlink(temp.c_str());
  ::unlink(archive.c_str());
  return 0;
}
