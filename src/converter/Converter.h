// SPDX-License-Identifier: MIT
#pragma once
// The converter's behaviour without its window: the window's fields and handlers, and the
// command-line run. Paths here are file-system paths ("/" separated, UTF-8 or raw bytes).
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "converter/Prompter.h"

namespace hensuke {

inline constexpr const char* kAppTitle = "ヘン助";
inline constexpr const char* kErrorTitle = "Hensukeエラー";
inline constexpr const char* kDoneText = "変換完了";
inline constexpr const char* kCassetteFilter = "TOVELAカセットファイル(*.cas)|*.cas";
inline constexpr const char* kFolderPrompt = "出力先フォルダを選択してください";

// Tells whether a file exists; paths in program form (raw bytes as escapes).
using ExistsFn = std::function<bool(const std::string& path)>;

struct Conversion {
  enum class Status {
    Converted,
    BadLayout,    // the lines do not have the cassette layout
    WouldMisread  // the converted bytes would be read in another encoding than the source
  };
  Status status = Status::BadLayout;
  std::string bytes;  // the converted cassette when Converted
};

// The bytes of a cassette with its song paths made relative to baseFile (the real path of
// the file that will hold them). Ambiguous text (UTF-8 with only 2-byte sequences) is read
// as UTF-8 only when more of its path lines then name existing files, else as CP932. Lines
// the conversion leaves alone keep their bytes and line ends. A UTF-8 cassette whose last
// 3- or 4-byte sequences went with the dropped folders gets a BOM, so it is still read as
// UTF-8; a CP932 one that would then read as UTF-8 is not converted.
Conversion convertCassette(std::string_view bytes, const std::string& baseFile,
                           const ExistsFn& exists);
// The file-system check convertCassette uses in the program.
bool fileExists(const std::string& path);

class Converter {
 public:
  explicit Converter(Prompter& prompter) : prompter_(prompter) {}

  // The window's fields.
  std::string EdCasFile;
  std::string EdOutput;
  bool ChDelete = false;

  void BtRefClick();
  void Button1Click();
  // One conversion from the fields; true when the converted cassette was written.
  bool BtChangeClick();

  // Converts every argument in place; says "変換完了" only when every one was written.
  // Returns how many failed.
  int FormCreate(const std::vector<std::string>& args);

 private:
  enum class Outcome { Written, ReadFailed, BadLayout, WouldMisread, WriteFailed };
  // Rewrites the path lines of a cassette's bytes against outputFile and writes outputFile.
  Outcome convert(const std::string& bytes, const std::string& outputFile);
  void reportReadFailure(const std::string& source, Outcome outcome);

  Prompter& prompter_;
};

}  // namespace hensuke
