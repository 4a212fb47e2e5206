// SPDX-License-Identifier: MIT
#include "converter/Converter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "converter/PathRules.h"
#include "converter/TextFile.h"
#include "platform/AtomicFile.h"

namespace hensuke {
namespace {

namespace stdfs = std::filesystem;

// Relative folders are taken against the current folder; the base of the relative song
// paths has to be absolute.
std::string absoluteClean(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  stdfs::path p = stdfs::absolute(stdfs::path(path), ec);
  if (ec) return path;
  // lexically_normal keeps a trailing "/", which folders rely on.
  return p.lexically_normal().string();
}

bool sameFile(const std::string& a, const std::string& b) {
  std::error_code ec;
  return stdfs::equivalent(stdfs::path(tovela::text::toDiskBytes(a)),
                           stdfs::path(tovela::text::toDiskBytes(b)), ec) &&
         !ec;
}

std::string cannotCreate(const std::string& path) {
  return "ファイル " + path + " を作成できません";
}

// How many of the first `count` lines name existing files: absolute paths as they stand,
// relative ones against baseDir (a "\" path also with "/"), archive paths by their archive.
std::size_t countExisting(const std::vector<std::string>& lines, std::size_t count,
                          const std::string& baseDir, const ExistsFn& exists) {
  std::size_t found = 0;
  for (std::size_t i = 0; i < count && i < lines.size(); ++i) {
    std::string line = lines[i];
    bool archive = !line.empty() && line[0] == '*';
    if (archive) line.erase(0, 1);
    if (line.empty() || isDriveLetterLine(line) || line.rfind("\\\\", 0) == 0) continue;
    if (line[0] != '/') line = baseDir + line;
    std::string slashed = line;
    for (char& c : slashed)
      if (c == '\\') c = '/';
    bool hit = false;
    if (archive) {
      // The archive is the longest leading part that exists.
      for (std::size_t end = slashed.rfind('/'); !hit && end != std::string::npos && end > 0;
           end = slashed.rfind('/', end - 1))
        hit = exists(slashed.substr(0, end));
    } else {
      hit = exists(line) || (slashed != line && exists(slashed));
    }
    if (hit) ++found;
  }
  return found;
}

}  // namespace

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(tovela::text::toDiskBytes(path).c_str(), &st) == 0;
}

Conversion convertCassette(std::string_view bytes, const std::string& baseFile,
                           const ExistsFn& exists) {
  namespace text = tovela::text;
  TextFile file = parseText(bytes);
  const bool wasAmbiguous = file.ambiguous;
  auto paths = pathLineCount(file.texts());
  if (!paths) return {};
  if (file.ambiguous) {
    // Both readings hold: take the one under which more song paths name existing files.
    std::vector<std::string> utf8;
    utf8.reserve(file.lines.size());
    for (const TextLine& line : file.lines) utf8.push_back(line.utf8);
    const std::string baseDir = folderPart(baseFile);
    if (countExisting(utf8, *paths, baseDir, exists) >
        countExisting(file.texts(), *paths, baseDir, exists))
      file.useUtf8Reading();
  }
  // Only the song paths are rewritten: a title may look like a path but is no path.
  for (std::size_t i = 0; i < *paths; ++i) {
    TextLine& line = file.lines[i];
    std::string converted = convertPathLine(line.text, baseFile);
    if (converted != line.text) {
      line.text = std::move(converted);
      line.changed = true;
    }
  }
  Conversion out{Conversion::Status::Converted, renderText(file)};
  // Dropping folders drops their bytes: the rest must still be read the way it was.
  const text::Detection after = text::detect(out.bytes);
  const bool utf8 =
      file.encoding == text::Encoding::Utf8 || file.encoding == text::Encoding::Utf8Bom;
  // A first line that now begins with U+FEFF would pass for a BOM: it gets a real one too.
  const bool lostUtf8 = !wasAmbiguous && after.ambiguous;
  const bool falseBom =
      file.encoding == text::Encoding::Utf8 && after.encoding == text::Encoding::Utf8Bom;
  if (utf8 && (lostUtf8 || falseBom)) {
    out.bytes.insert(0, "\xEF\xBB\xBF");
  } else if (!utf8 && (after.encoding == text::Encoding::Utf8 ||
                       after.encoding == text::Encoding::Utf8Bom)) {
    out = {Conversion::Status::WouldMisread, {}};
  }
  return out;
}

void Converter::BtRefClick() {
  auto chosen = prompter_.openFile(kCassetteFilter);
  if (!chosen) return;
  EdCasFile = *chosen;
  EdOutput = withTrailingSeparator(folderPart(absoluteClean(*chosen)));
}

void Converter::Button1Click() {
  auto chosen = prompter_.browseFolder(kFolderPrompt);
  if (!chosen) return;
  EdOutput = withTrailingSeparator(*chosen);
}

Converter::Outcome Converter::convert(const std::string& bytes, const std::string& outputFile) {
  // Relative paths are formed from the folder the cassette really lies in: a write through a
  // symbolic link lands in the link's target, and that is where the songs are looked up.
  Conversion converted = convertCassette(bytes, realTarget(outputFile), fileExists);
  if (converted.status == Conversion::Status::BadLayout) return Outcome::BadLayout;
  if (converted.status == Conversion::Status::WouldMisread) return Outcome::WouldMisread;
  return tovela::fs::writeFileAtomic(outputFile, converted.bytes) ? Outcome::Written
                                                                  : Outcome::WriteFailed;
}

void Converter::reportReadFailure(const std::string& source, Outcome outcome) {
  switch (outcome) {
    case Outcome::ReadFailed:
      prompter_.message(
          "変換元カセットファイルを開けません。ファイルが移動しているか、削除された可能性があります"
          "。\n" +
              source,
          kErrorTitle, MsgIcon::Error);
      break;
    case Outcome::BadLayout:
      prompter_.message("カセットファイルの形式が正しくないため変換できません。\n" + source,
                        kErrorTitle, MsgIcon::Error);
      break;
    case Outcome::WouldMisread:
      prompter_.message(
          "変換するとカセットファイルの文字コードが変わってしまうため変換できません。\n" + source,
          kErrorTitle, MsgIcon::Error);
      break;
    default:
      break;
  }
}

bool Converter::BtChangeClick() {
  if (EdCasFile.empty() || EdOutput.empty()) {
    prompter_.message("情報を正しく入力してください。", kErrorTitle, MsgIcon::Error);
    return false;
  }
  const std::string source = EdCasFile;
  auto bytes = readRegularFile(source);
  if (!bytes) {
    reportReadFailure(source, Outcome::ReadFailed);
    return false;
  }
  EdOutput = withTrailingSeparator(EdOutput);
  const std::string outputFile =
      withTrailingSeparator(absoluteClean(EdOutput)) + fileNamePart(source);
  // Decided before writing: once the output has replaced the source, both names are the
  // same file and the source must not be deleted.
  const bool ontoSource = sameFile(source, outputFile);

  Outcome outcome = convert(*bytes, outputFile);
  if (outcome == Outcome::WriteFailed) {
    prompter_.message(cannotCreate(outputFile), kErrorTitle, MsgIcon::Error);
    return false;
  }
  if (outcome != Outcome::Written) {
    reportReadFailure(source, outcome);
    return false;
  }
  // The source goes only after its converted copy is safely on disk.
  if (ChDelete && !ontoSource && ::unlink(tovela::text::toDiskBytes(source).c_str()) != 0)
    prompter_.message("ファイル " + source + " を削除できません", kErrorTitle, MsgIcon::Error);
  prompter_.message(kDoneText, kAppTitle, MsgIcon::None);
  return true;
}

int Converter::FormCreate(const std::vector<std::string>& args) {
  int failed = 0;
  for (const std::string& arg : args) {
    if (arg.empty()) continue;
    EdCasFile = arg;
    const std::string full = absoluteClean(arg);
    EdOutput = withTrailingSeparator(folderPart(full));
    // In place: the cassette's own name is the output and the base of its relative paths.
    auto bytes = readRegularFile(arg);
    Outcome outcome = bytes ? convert(*bytes, full) : Outcome::ReadFailed;
    if (outcome == Outcome::Written) continue;
    ++failed;
    if (outcome == Outcome::WriteFailed)
      prompter_.message(cannotCreate(arg), kErrorTitle, MsgIcon::Error);
    else
      reportReadFailure(arg, outcome);
  }
  // "変換完了" tells the user (and the jukebox waiting on it) that the cassettes were
  // written: never after a failure.
  if (failed == 0) prompter_.message(kDoneText, kAppTitle, MsgIcon::None);
  return failed;
}

}  // namespace hensuke
