// SPDX-License-Identifier: MIT
#include "converter/HensukeApp.h"

#include <QApplication>
#include <QEvent>
#include <QFont>
#include <QLibraryInfo>
#include <QTranslator>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "converter/Converter.h"
#include "converter/MainForm.h"
#include "converter/QtPrompter.h"
#include "platform/Locale.h"

namespace hensuke {
namespace {

// With TOVELA_TRACE set, says once that the window came on the screen, and through which window
// system (a check that the program runs natively on Wayland).
class ExposeTrace final : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = qobject_cast<QWindow*>(watched);
    if (event->type() == QEvent::Expose && window && window->isExposed()) {
      std::fprintf(stderr, "window exposed on %s\n", qPrintable(QGuiApplication::platformName()));
      watched->removeEventFilter(this);
    }
    return false;
  }
};

}  // namespace

int runHensuke(int argc, char** argv, const std::function<void(QApplication&)>& started) {
  tovela::text::EnsureUtf8Locale();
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
  const QByteArray trace = qgetenv("TOVELA_TRACE");
  if (!trace.isEmpty() && trace != "0" && form.windowHandle())
    form.windowHandle()->installEventFilter(new ExposeTrace(&form));
  return app.exec();
}

}  // namespace hensuke
