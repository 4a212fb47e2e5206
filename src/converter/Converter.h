#pragma once
// The converter's behaviour without its window: the window's fields and handlers, and the
// command-line run. Paths here are file-system paths ("/" separated, UTF-8 or raw bytes).
#include <string>
#include <vector>

#include "converter/Prompter.h"

namespace hensuke {

inline constexpr const char* kAppTitle = "ヘン助";
inline constexpr const char* kErrorTitle = "Hensukeエラー";
inline constexpr const char* kDoneText = "変換完了";
inline constexpr const char* kCassetteFilter = "TOVELAカセットファイル(*.cas)|*.cas";
inline constexpr const char* kFolderPrompt = "出力先フォルダを選択してください";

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

  // Converts every argument in place, then says "変換完了". Returns how many failed.
  int FormCreate(const std::vector<std::string>& args);

 private:
  enum class Outcome { Written, ReadFailed, BadLayout, WriteFailed };
  // Rewrites the path lines of a cassette's bytes against outputFile and writes outputFile.
  Outcome convert(const std::string& bytes, const std::string& outputFile);
  void reportReadFailure(const std::string& source, Outcome outcome);

  Prompter& prompter_;
};

}  // namespace hensuke
