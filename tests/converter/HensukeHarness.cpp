// SPDX-License-Identifier: MIT
// Runs the converter program exactly as shipped, answering every message box with OK and
// printing it on stdout as "BOX<TAB>title<TAB>text<TAB>icon" (line breaks in text as "\n").
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "converter/HensukeApp.h"

int main(int argc, char** argv) {
  return hensuke::runHensuke(argc, argv, [](QApplication& app) {
    auto* timer = new QTimer(&app);
    QObject::connect(timer, &QTimer::timeout, [] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        if (!box || !box->isVisible()) continue;
        QString text = box->text();
        text.replace(u'\n', QStringLiteral("\\n"));
        std::printf("BOX\t%s\t%s\t%s\n", box->windowTitle().toUtf8().constData(),
                    text.toUtf8().constData(),
                    box->icon() == QMessageBox::Critical ? "error" : "none");
        std::fflush(stdout);
        if (QAbstractButton* ok = box->button(QMessageBox::Ok))
          ok->click();
        else
          box->reject();
      }
    });
    timer->start(10);
  });
}
