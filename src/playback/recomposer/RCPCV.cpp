#include "platform/FileUtil.h"
#include "playback/recomposer/Recomposer.h"

#include <atomic>
#include <filesystem>

namespace tovela {

namespace {
std::atomic<std::intptr_t> nextHandle{1};
}

RCPCV::RCPCV(const std::string& source) {
  auto bytes = fs::readFile(source);
  if (!bytes) {
    error_ = "cannot read " + source;
    return;
  }
  recomposer::Options opt;
  // Control files named by the song lie in the song's own folder.
  std::filesystem::path folder = std::filesystem::path(source).parent_path();
  opt.songDir = (folder.empty() ? std::filesystem::path(".") : folder).string();
  auto result = recomposer::convert(*bytes, opt, &error_);
  if (!result) return;
  smf_ = std::move(result->smf);
  warnings_ = std::move(result->warnings);
  handle_ = nextHandle++;
}

RCPCV::~RCPCV() = default;

int RCPCV::save(const std::string& target) {
  if (!handle_) return 0;
  if (!fs::writeFileAtomic(target, smf_)) {
    error_ = "cannot write " + target;
    return 0;
  }
  return 1;
}

int ConvertRecomposer(const std::string& source, const std::string& target) {
  RCPCV conversion(source);
  if (!conversion.valid()) return 0;
  return conversion.save(target);
}

}  // namespace tovela
