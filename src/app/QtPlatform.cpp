// SPDX-License-Identifier: MIT
#include "app/QtPlatform.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QUrl>

#include "model/Texts.h"
#include "platform/Trace.h"

namespace tovela {

namespace {
// Conversions between std::string and QString treat the std::string as UTF-8 in both directions.
QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& q) { return q.toStdString(); }

// Joins the request's folder and file name into one path for the dialog to start from: folder "/m"
// with name "a.cas" gives "/m/a.cas"; when either is empty, the other is used alone.
QString startPath(const FileDialogRequest& r) {
  if (r.initialDir.empty()) return q(r.fileName);
  if (r.fileName.empty()) return q(r.initialDir);
  // A name that is already a full path keeps its own folder.
  if (!r.fileName.empty() && r.fileName.front() == '/') return q(r.fileName);
  return q(r.initialDir + "/" + r.fileName);
}
}  // namespace

QString QtFilter(const std::string& filter) {
  QStringList parts = q(filter).split('|');
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    QString patterns = parts[i + 1];
    patterns.replace(';', ' ');
    out << parts[i] + " (" + patterns + ")";
  }
  return out.join(";;");
}

Answer QtPrompts::message(const std::string& text, const std::string& title, MsgIcon icon,
                          MsgButtons buttons) {
  QMessageBox box(parent_);
  box.setWindowTitle(q(title));
  box.setText(q(text));
  switch (icon) {
    case MsgIcon::Error:
      box.setIcon(QMessageBox::Critical);
      break;
    case MsgIcon::Warning:
      box.setIcon(QMessageBox::Warning);
      break;
    case MsgIcon::Information:
      box.setIcon(QMessageBox::Information);
      break;
    case MsgIcon::Question:
      box.setIcon(QMessageBox::Question);
      break;
    case MsgIcon::None:
      break;
  }
  switch (buttons) {
    case MsgButtons::Ok:
      box.setStandardButtons(QMessageBox::Ok);
      break;
    case MsgButtons::OkCancel:
      box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
      break;
    case MsgButtons::YesNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      // Escape answers No here, as the other button sets already offer Cancel or OK.
      box.setEscapeButton(QMessageBox::No);
      break;
    case MsgButtons::YesNoCancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
  }
  // The trace text is built only while tracing is on.
  if (TraceOn()) Trace("message box: " + title);
  // Any result other than Yes, No or OK, such as Cancel or the box being dismissed, counts as
  // Cancel.
  switch (box.exec()) {
    case QMessageBox::Yes:
      return Answer::Yes;
    case QMessageBox::No:
      return Answer::No;
    case QMessageBox::Ok:
      return Answer::Ok;
    default:
      return Answer::Cancel;
  }
}

namespace {
// The filters show their descriptions alone: ours already name their patterns
// ("TOVELA ｶｾｯﾄﾌｧｲﾙ(*.cas)"), and the dialog would add them a second time.
void prepare(QFileDialog& dialog, const FileDialogRequest& r) {
  dialog.setWindowTitle(q(r.title));
  // SkipEmptyParts keeps an empty filter from adding a blank entry.
  dialog.setNameFilters(QtFilter(r.filter).split(";;", Qt::SkipEmptyParts));
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  const QString start = startPath(r);
  const QFileInfo info(start);
  // A folder is opened as it is; any other path opens its folder with the name preselected, so a
  // save dialog can suggest a name that does not exist yet.
  if (info.isDir()) {
    dialog.setDirectory(start);
  } else {
    dialog.setDirectory(info.absolutePath());
    dialog.selectFile(info.fileName());
  }
}
}  // namespace

std::vector<std::string> QtPrompts::openFiles(const FileDialogRequest& r) {
  QFileDialog dialog(parent_);
  prepare(dialog, r);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(r.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  std::vector<std::string> out;
  // A cancelled dialog gives an empty list, the same as selecting nothing.
  if (dialog.exec() != QDialog::Accepted) return out;
  for (const auto& c : dialog.selectedFiles()) out.push_back(s(c));
  return out;
}

std::optional<std::string> QtPrompts::saveFile(const FileDialogRequest& r) {
  QFileDialog dialog(parent_);
  prepare(dialog, r);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  if (!r.confirmOverwrite) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  // Both a cancel and an empty name give nullopt, so callers need not check for an empty string.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString name = dialog.selectedFiles().front();
  if (name.isEmpty()) return std::nullopt;
  return s(name);
}

std::optional<std::string> QtPrompts::browseFolder(const std::string& title,
                                                   const std::string& initialDir) {
  // An empty result means the dialog was cancelled.
  QString d = QFileDialog::getExistingDirectory(parent_, q(title), q(initialDir));
  if (d.isEmpty()) return std::nullopt;
  return s(d);
}

ShellResult QtShell::open(const std::string& path) {
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(q(path)))) return ShellResult::Ok;
  // Qt tells only stderr when it finds no launcher; xdg-open is what a desktop without a
  // portal needs, so the user learns what to install.
  if (QStandardPaths::findExecutable("xdg-open").isEmpty())
    prompts_.message(kNoLauncherMessage, texts::kErrorTitle, MsgIcon::Error, MsgButtons::Ok);
  // Refused is returned even after the message, and no message is shown when the launcher exists
  // but failed.
  return ShellResult::Refused;
}

ShellResult QtShell::openFolder(const std::string& path) {
  // Any path that is not a folder, including an existing file, counts as not found.
  if (!QFileInfo(q(path)).isDir()) return ShellResult::NotFound;
  return open(path);
}

ShellResult QtShell::openFile(const std::string& path) {
  // exists() also accepts folders, so a folder passed here is opened too.
  if (!QFileInfo::exists(q(path))) return ShellResult::NotFound;
  return open(path);
}

bool QtShell::startProgram(const std::string& program, const std::vector<std::string>& args) {
  QStringList list;
  for (const auto& a : args) list << q(a);
  // An argument list, never a command line: blanks and quotes in a path stay in it.
  return QProcess::startDetached(q(program), list);
}

}  // namespace tovela
