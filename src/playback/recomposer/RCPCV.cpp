// SPDX-License-Identifier: MIT
#include <filesystem>

#include "platform/FileUtil.h"
#include "platform/Log.h"
#include "playback/recomposer/ControlFiles.h"
#include "playback/recomposer/Recomposer.h"

namespace tovela {

// Gives the phrase that fail places after the file name in error_; the final return covers a value
// outside the four enumerators.
std::string_view describe(ConvertStatus status) {
  switch (status) {
    case ConvertStatus::Converted:
      return "converted";
    case ConvertStatus::SourceUnreadable:
      return "cannot be read as a Recomposer file";
    case ConvertStatus::NotConvertible:
      return "cannot be converted";
    case ConvertStatus::TargetUnwritable:
      return "cannot be written";
  }
  return "unknown";
}

// Reads at most kMaxSourceBytes, then converts with the song's folder as songDir. Either failure
// goes through fail and returns with smf_ still empty, which is what save later checks. On
// success, each warning is logged prefixed with the source path.
RCPCV::RCPCV(const std::string& source) {
  auto bytes = recomposer::readBoundedFile(source, kMaxSourceBytes);
  if (!bytes) {
    fail(ConvertStatus::SourceUnreadable, source, "");
    return;
  }
  recomposer::Options opt;
  // Control files named by the song lie in the song's own folder.
  std::filesystem::path folder = std::filesystem::path(source).parent_path();
  // A bare name such as "song.rcp" has an empty parent_path, and an empty songDir means no control
  // files at all, so "." stands for the current folder.
  opt.songDir = (folder.empty() ? std::filesystem::path(".") : folder).string();
  std::string why;
  auto result = recomposer::convert(*bytes, opt, &why);
  if (!result) {
    fail(ConvertStatus::NotConvertible, source, why);
    return;
  }
  smf_ = std::move(result->smf);
  warnings_ = std::move(result->warnings);
  for (const std::string& w : warnings_) log::warning(log::Category::Converter, source + ": " + w);
}

void RCPCV::fail(ConvertStatus status, const std::string& file, const std::string& detail) {
  status_ = status;
  // For file "a.rcp", SourceUnreadable and no detail this gives "a.rcp cannot be read as a
  // Recomposer file"; a detail is added after ": ".
  error_ = file + " " + std::string(describe(status)) + (detail.empty() ? "" : ": " + detail);
  log::warning(log::Category::Converter, error_);
}

ConvertStatus RCPCV::save(const std::string& target) {
  // After a failed construction smf_ is empty, so the conversion's failure status comes back
  // unchanged and the target is never touched.
  if (smf_.empty()) return status_;  // nothing was converted
  if (!fs::writeFileAtomic(target, smf_)) {
    fail(ConvertStatus::TargetUnwritable, target, "");
  } else {
    // A later successful save clears an earlier TargetUnwritable, so status and error always
    // describe the last save.
    status_ = ConvertStatus::Converted;
    error_.clear();
  }
  return status_;
}

ConvertStatus ConvertRecomposerFile(const std::string& source, const std::string& target) {
  RCPCV conversion(source);
  // Only a valid conversion reaches save; otherwise the constructor's status is returned and
  // nothing is written.
  return conversion.valid() ? conversion.save(target) : conversion.status();
}

bool ConvertRecomposer(const std::string& source, const std::string& target) {
  return ConvertRecomposerFile(source, target) == ConvertStatus::Converted;
}

}  // namespace tovela
