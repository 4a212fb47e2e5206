// SPDX-License-Identifier: MIT
#include "Fakes.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <utility>

namespace tovela::fakes {

// The message is recorded before whileShown runs, so the callback sees it as messages.back(). A
// queued answer wins; otherwise Ok and OkCancel give Ok and every other button set gives Yes, e.g.
// YesNo answers Yes.
Answer FakePrompts::message(const std::string& text, const std::string& title, MsgIcon icon,
                            MsgButtons buttons) {
  messages.push_back({text, title, icon, buttons});
  if (whileShown) whileShown(messages.back());
  if (!answers.empty()) {
    Answer a = answers.front();
    answers.pop_front();
    return a;
  }
  return (buttons == MsgButtons::Ok || buttons == MsgButtons::OkCancel) ? Answer::Ok : Answer::Yes;
}

// The request is recorded even when no result is queued; an empty list stands for a cancelled
// dialog, as nullopt does for saveFile and browseFolder, which records no request.
std::vector<std::string> FakePrompts::openFiles(const FileDialogRequest& request) {
  openRequests.push_back(request);
  if (openResults.empty()) return {};
  auto r = openResults.front();
  openResults.pop_front();
  return r;
}

std::optional<std::string> FakePrompts::saveFile(const FileDialogRequest& request) {
  saveRequests.push_back(request);
  if (saveResults.empty()) return std::nullopt;
  auto r = saveResults.front();
  saveResults.pop_front();
  return r;
}

std::optional<std::string> FakePrompts::browseFolder(const std::string&, const std::string&) {
  if (folderResults.empty()) return std::nullopt;
  auto r = folderResults.front();
  folderResults.pop_front();
  return r;
}

// While Opening only the countdown moves, and it may go below zero, which poll() treats as done.
// Only a playing song advances. Reaching the length clamps there and sets Ended, e.g. pos 179950 +
// 100 on a 180000 song gives 180000. The first queued song passes on only with passesOn, but the
// queue is cleared either way before wakeUp_ runs.
void FakeMediaPlayer::advance(std::int64_t ms) {
  if (mode_ == PlayerMode::Opening) {
    openWait_ -= ms;
    return;
  }
  if (mode_ != PlayerMode::Playing) return;
  pos_ += ms;
  if (pos_ >= len_) {
    pos_ = len_;
    mode_ = PlayerMode::Ended;
    if (passesOn && !queued.empty()) follow_ = queued.front();
    queued.clear();
    if (wakeUp_) wakeUp_();
  }
}

// Ends without moving the position and without passing on to a queued song, and leaves the queue
// as it was.
void FakeMediaPlayer::endEarly() {
  if (mode_ != PlayerMode::Playing) return;
  mode_ = PlayerMode::Ended;
  if (wakeUp_) wakeUp_();
}

// Reads kind_ and file_, so it gives the right answer only after open() has set both.
bool FakeMediaPlayer::failsToOpen() const {
  return unplayable.count(file_) ||
         (requireExistingFiles && kind_ == SourceKind::File && !std::filesystem::exists(file_));
}

// Any pending follow_ is cleared by the exchange whether or not it matches, so only the very next
// open of that same file adopts it. Adopting keeps kind_, error_ and any start position, and goes
// straight to Playing from 0.
bool FakeMediaPlayer::open(const std::string& file, SourceKind kind) {
  queued.clear();
  if (!follow_.empty() && file == std::exchange(follow_, {}) && kind == SourceKind::File) {
    calls.push_back("adopt " + file);
    file_ = file;
    pos_ = 0;
    auto it = lengths.find(file);
    len_ = it != lengths.end() ? it->second : defaultLength;
    mode_ = PlayerMode::Playing;
    return true;
  }
  calls.push_back("open " + file);
  file_ = file;
  kind_ = kind;
  pos_ = 0;
  playAsked_ = false;
  error_ = PlayerError::None;
  auto it = lengths.find(file);
  len_ = it != lengths.end() ? it->second : defaultLength;
  // With a delay the open reports success even for an unplayable file; the failure only surfaces
  // in poll() once the wait is used up.
  if (openDelayMs > 0) {
    mode_ = PlayerMode::Opening;
    openWait_ = openDelayMs;
    return true;
  }
  if (failsToOpen()) {
    mode_ = PlayerMode::Failed;
    error_ = unplayable.count(file_) ? unplayableError : PlayerError::CannotOpen;
    return false;
  }
  mode_ = PlayerMode::Stopped;
  return true;
}

// Applies a start position once: CD tracks always start at 0, and files are clamped to the length,
// so a start of 200000 on a 180000 song gives 180000.
void FakeMediaPlayer::ready() {
  if (startSet_) {
    pos_ = kind_ == SourceKind::CdTrack ? 0 : std::min(start_, len_);
    startSet_ = false;
  }
}

// Acts only when Opening and the countdown has reached zero or below; the open then ends Failed,
// Playing if play() was asked meanwhile, or Stopped.
void FakeMediaPlayer::poll() {
  if (mode_ != PlayerMode::Opening || openWait_ > 0) return;
  if (failsToOpen()) {
    mode_ = PlayerMode::Failed;
    error_ = unplayable.count(file_) ? unplayableError : PlayerError::CannotOpen;
    return;
  }
  ready();
  mode_ = playAsked_ ? PlayerMode::Playing : PlayerMode::Stopped;
}

// The call is logged even when it fails. While Opening it only notes the request, which poll()
// honours later.
bool FakeMediaPlayer::play() {
  calls.push_back("play");
  if (mode_ == PlayerMode::NotOpen || mode_ == PlayerMode::Failed) {
    error_ = PlayerError::NotOpen;
    return false;
  }
  error_ = PlayerError::None;
  if (mode_ == PlayerMode::Opening) {
    playAsked_ = true;
    return true;
  }
  ready();
  mode_ = PlayerMode::Playing;
  return true;
}

// During an open this only cancels the pending play; in every other open mode, Ended included, the
// song is Stopped with its position kept.
bool FakeMediaPlayer::halt() {
  if (mode_ == PlayerMode::NotOpen || mode_ == PlayerMode::Failed) return false;
  if (mode_ == PlayerMode::Opening)
    playAsked_ = false;
  else
    mode_ = PlayerMode::Stopped;
  return true;
}

bool FakeMediaPlayer::pause() {
  calls.push_back("pause");
  return halt();
}

bool FakeMediaPlayer::stop() {
  calls.push_back("stop");
  return halt();
}

void FakeMediaPlayer::close() {
  calls.push_back("close");
  follow_.clear();
  queued.clear();
  mode_ = PlayerMode::NotOpen;
}

// While an open is pending, a start position set for it is what gets reported.
bool FakeMediaPlayer::position(std::int64_t& out) {
  if (mode_ == PlayerMode::NotOpen || mode_ == PlayerMode::Failed) return false;
  out = mode_ == PlayerMode::Opening && startSet_ ? start_ : pos_;
  return true;
}

// No length is known until the open has finished.
bool FakeMediaPlayer::length(std::int64_t& out) {
  if (mode_ == PlayerMode::NotOpen || mode_ == PlayerMode::Failed || mode_ == PlayerMode::Opening)
    return false;
  out = len_;
  return true;
}

// The two characters before the last dot are read as the track number, e.g. "Track07.cda" gives 7;
// non-digits give 0 through atoi.
int FakeMediaPlayer::currentTrack() const {
  if (kind_ != SourceKind::CdTrack) return 0;
  auto dot = file_.rfind('.');
  if (dot == std::string::npos || dot < 2) return 0;
  return std::atoi(file_.substr(dot - 2, 2).c_str());
}

ShellResult FakeShell::openFolder(const std::string& path) {
  calls.push_back("folder " + path);
  return result;
}

ShellResult FakeShell::openFile(const std::string& path) {
  calls.push_back("file " + path);
  return result;
}

bool FakeShell::startProgram(const std::string& program, const std::vector<std::string>& args) {
  std::string c = "start " + program;
  for (const auto& a : args) c += " " + a;
  calls.push_back(c);
  return startResult;
}

// Queued values come first, then a counter from 0; seed() only records its argument, so seeding
// never changes what comes out.
std::uint32_t FakeRandom::next() {
  if (!values.empty()) {
    auto v = values.front();
    values.pop_front();
    return v;
  }
  return counter_++;
}

// mkdtemp replaces the XXXXXX in the writable buffer with a unique name and creates the folder; on
// failure the test stops with an exception.
TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "tovela-test-XXXXXX").string();
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

// Every error lands in ec, so cleanup never throws; owner permissions are added to each reachable
// entry and to the root before remove_all.
TempDir::~TempDir() {
  std::error_code ec;
  // Folders a test made unreadable must be reopened before they can be removed.
  for (auto it = std::filesystem::recursive_directory_iterator(
           path_, std::filesystem::directory_options::skip_permission_denied, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  }
  std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(path_, ec);
}

// The name may hold subfolders; an existing file is overwritten, since the stream truncates on
// open.
std::string TempDir::write(const std::string& name, const std::string& bytes) const {
  std::filesystem::path p = std::filesystem::path(path_) / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p.string();
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A non-empty environment variable takes precedence; otherwise the path is built from the source
// folder fixed at build time.
std::string fixturesDir() {
  if (const char* s = std::getenv("TOVELA_SHARED_DIR"); s && *s)
    return std::string(s) + "/fixtures";
  return std::string(TOVELA_SOURCE_DIR) + "/../shared/fixtures";
}

// Same precedence as fixturesDir: a non-empty TOVELA_BIN_DIR, else the build folder's bin.
std::string binDir() {
  if (const char* s = std::getenv("TOVELA_BIN_DIR"); s && *s) return s;
  return std::string(TOVELA_BINARY_DIR) + "/bin";
}

}  // namespace tovela::fakes
