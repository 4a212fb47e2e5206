// SPDX-License-Identifier: MIT
#include "converter/HensukeApp.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QTranslator>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "converter/Converter.h"
#include "converter/MainForm.h"
#include "converter/QtPrompter.h"
#include "platform/Locale.h"
#include "qtshared/ExposeTrace.h"

namespace hensuke {
// Program arguments are copied before the QApplication is built, because Qt is given only the
// program name and never sees them.
int runHensuke(int argc, char** argv, const std::function<void(QApplication&)>& started) {
  tovela::text::EnsureUtf8Locale();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);

  // QApplication keeps references to argc and argv, so these locals must outlive app; both live
  // until this function returns.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication app(qtArgc, qtArgv);
  app.setApplicationName(QStringLiteral("hensuke"));
  QTranslator translator;
  // Qt's own Japanese strings for standard dialogs and buttons; when the file is not found, Qt's
  // default texts remain.
  if (translator.load(QStringLiteral("qtbase_ja"),
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    app.installTranslator(&translator);
  // The window asks for "ＭＳ Ｐゴシック"; where that family is missing, IPAPGothic is drawn instead.
  QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"));
  if (started) started(app);

  QtPrompter prompter;
  Converter converter(prompter);
  // With arguments the window is never used: convert, report, end.
  if (!args.empty()) return converter.FormCreate(args) == 0 ? 0 : 1;

  TMainForm form(converter);
  // Dialogs and message boxes are parented to the window; on the command-line path the owner stays
  // null.
  prompter.setOwner(&form);
  form.show();
  const QByteArray trace = qgetenv("TOVELA_TRACE");
  // Any TOVELA_TRACE value except empty or "0" turns the trace on; each line goes to stderr.
  if (!trace.isEmpty() && trace != "0" && form.windowHandle())
    tovela::TraceFirstExpose(form.windowHandle(), [](const std::string& line) {
      std::fprintf(stderr, "%s\n", line.c_str());
    });
  return app.exec();
}

}  // namespace hensuke
