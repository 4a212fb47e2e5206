#include "converter/HensukeApp.h"

#include <langinfo.h>

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QTranslator>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "converter/Converter.h"
#include "converter/MainForm.h"
#include "converter/QtPrompter.h"

namespace hensuke {
namespace {

// Qt 6.4 stays in the C locale under LANG=C and then mangles non-ASCII file names.
void ensureUtf8Ctype() {
  std::setlocale(LC_ALL, "");
  const char* codeset = nl_langinfo(CODESET);
  if (codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0)) return;
  const char* all = std::getenv("LC_ALL");
  setenv(all && *all ? "LC_ALL" : "LC_CTYPE", "C.UTF-8", 1);
  std::setlocale(LC_ALL, "");
}

}  // namespace

int runHensuke(int argc, char** argv, const std::function<void(QApplication&)>& started) {
  ensureUtf8Ctype();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  app.setApplicationName(QStringLiteral("hensuke"));
  QTranslator translator;
  if (translator.load(QStringLiteral("qtbase_ja"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    app.installTranslator(&translator);
  QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
  if (started) started(app);

  QtPrompter prompter;
  Converter converter(prompter);
  // With arguments the window is never used: convert, report, end.
  if (!args.empty()) return converter.FormCreate(args) == 0 ? 0 : 1;

  TMainForm form(converter);
  prompter.setOwner(&form);
  form.show();
  return app.exec();
}

}  // namespace hensuke
