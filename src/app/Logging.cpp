// SPDX-License-Identifier: MIT
#include "app/Logging.h"

#include <QLoggingCategory>
#include <QString>

#include "platform/Log.h"

namespace tovela {

namespace {
// Warnings and above are shown by default; info and debug messages only when the rules
// ask for them.
Q_LOGGING_CATEGORY(lcEngine, "tovela.engine", QtWarningMsg)
Q_LOGGING_CATEGORY(lcConverter, "tovela.converter", QtWarningMsg)
Q_LOGGING_CATEGORY(lcArchive, "tovela.archive", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSoundFont, "tovela.soundfont", QtWarningMsg)
Q_LOGGING_CATEGORY(lcHandoff, "tovela.handoff", QtWarningMsg)
Q_LOGGING_CATEGORY(lcFiles, "tovela.files", QtWarningMsg)

const QLoggingCategory& categoryOf(log::Category c) {
  // Each core category maps to its own Qt category.
  switch (c) {
    case log::Category::Engine:
      return lcEngine();
    case log::Category::Converter:
      return lcConverter();
    case log::Category::Archive:
      return lcArchive();
    case log::Category::SoundFont:
      return lcSoundFont();
    case log::Category::Handoff:
      return lcHandoff();
    case log::Category::Files:
      return lcFiles();
  }
  // A value outside the enumerators falls back to the engine category.
  return lcEngine();
}
}  // namespace

void InstallLogSink() {
  // The sink reads the text as UTF-8, and noquote keeps QDebug from wrapping it in quotes. Each
  // level checks its category's enabled state first, so the logging rules decide what reaches Qt's
  // handler.
  log::setSink([](log::Category c, log::Level level, std::string_view text) {
    const QLoggingCategory& cat = categoryOf(c);
    const QString message = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    switch (level) {
      case log::Level::Debug:
        if (cat.isDebugEnabled()) QMessageLogger().debug(cat).noquote() << message;
        break;
      case log::Level::Info:
        if (cat.isInfoEnabled()) QMessageLogger().info(cat).noquote() << message;
        break;
      case log::Level::Warning:
        if (cat.isWarningEnabled()) QMessageLogger().warning(cat).noquote() << message;
        break;
    }
  });
}

}  // namespace tovela
