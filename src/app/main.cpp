// The jukebox program: sets up the locale, translations and fonts, then runs the window.
#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QLocale>
#include <QMainWindow>
#include <QTranslator>

#include <clocale>
#include <cstdlib>
#include <cstring>

#include "cassette/Cassette.h"

namespace {

// Qt keeps the C locale under LANG=C, which would garble every Japanese file name.
void ensureUtf8Locale() {
  const char* ctype = std::setlocale(LC_CTYPE, "");
  if (!ctype || (!std::strstr(ctype, "UTF-8") && !std::strstr(ctype, "utf8"))) {
    setenv("LC_CTYPE", "C.UTF-8", 1);
    std::setlocale(LC_CTYPE, "C.UTF-8");
  }
}

}  // namespace

int main(int argc, char** argv) {
  ensureUtf8Locale();
  QApplication app(argc, argv);
  QApplication::setApplicationName("tovela");
  QApplication::setApplicationDisplayName("起動中！");

  QTranslator qtTranslator;
  if (qtTranslator.load(QLocale(QLocale::Japanese), "qtbase", "_",
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(&qtTranslator);
  QFont::insertSubstitution("ＭＳ Ｐゴシック", "IPAPGothic");
  QFont::insertSubstitution("MS PGothic", "IPAPGothic");

  QMainWindow window;
  window.setWindowTitle(QString::fromStdString("TOVELA - " + std::string(tovela::kNewCassetteName)));
  window.setGeometry(267, 145, 257, 385);
  window.show();
  return QApplication::exec();
}
