// SPDX-License-Identifier: MIT
#include "converter/QtPrompter.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStandardPaths>

namespace hensuke {

// Example: "TOVELAカセットファイル(*.cas)|*.cas" has a description that already contains "(", so that
// description is the whole result. A trailing description without a pattern part is dropped by the
// i + 1 bound.
QString qtFilter(const std::string& filter) {
  const QStringList parts = QString::fromStdString(filter).split(u'|');
  QStringList out;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    // Qt separates patterns with spaces, where the "|" form uses ";".
    patterns.replace(u';', u' ');
    // Qt reads the patterns from the parentheses; a description that already shows them
    // is used as it is.
    out << (parts[i].contains(u'(') ? parts[i] : parts[i] + " (" + patterns + ")");
  }
  return out.join(";;");
}

void QtPrompter::message(const std::string& text, const std::string& title, MsgIcon icon) {
  // Error becomes Qt's Critical icon and anything else shows no icon. The QPointer owner is null
  // when no window is set or it has been destroyed.
  QMessageBox box(icon == MsgIcon::Error ? QMessageBox::Critical : QMessageBox::NoIcon,
                  QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok,
                  owner_);
  box.exec();
}

std::optional<std::string> QtPrompter::openFile(const std::string& filter) {
  QString chosen = QFileDialog::getOpenFileName(owner_, QString(), QString(), qtFilter(filter));
  // Qt returns an empty name when the dialog is cancelled, so empty is reported as cancelled.
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdString();
}

std::optional<std::string> QtPrompter::browseFolder(const std::string& prompt) {
  // Browsing starts in the user's desktop folder, and only folders are listed.
  QString chosen = QFileDialog::getExistingDirectory(
      owner_, QString::fromStdString(prompt),
      QStandardPaths::writableLocation(QStandardPaths::DesktopLocation), QFileDialog::ShowDirsOnly);
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdString();
}

}  // namespace hensuke
