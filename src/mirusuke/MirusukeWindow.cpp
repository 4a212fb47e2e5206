// SPDX-License-Identifier: MIT
#include "mirusuke/MirusukeWindow.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "platform/FileUtil.h"
#include "platform/IniFile.h"
#include "platform/TextCodec.h"

namespace mirusuke {

namespace link = tovela::link;

namespace {

// Mirusuke.ini
constexpr const char* kWindowSection = "WINDOW";
constexpr const char* kLeft = "Left";
constexpr const char* kTop = "Top";

QString q(const std::string& s) { return QString::fromStdString(s); }

std::string folderOf(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// ---------------------------------------------------------------------------------------

void ElidedLabel::setFullText(const QString& text) {
  if (text == full_ && !text.isEmpty()) return;
  full_ = text;
  elide();
}

QSize ElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void ElidedLabel::resizeEvent(QResizeEvent* e) {
  QLabel::resizeEvent(e);
  elide();
}

void ElidedLabel::elide() {
  const QString shown = fontMetrics().elidedText(full_, Qt::ElideRight, contentsRect().width());
  setText(shown);
  setToolTip(shown == full_ ? QString() : full_);
}

// ---------------------------------------------------------------------------------------

MirusukeWindow::MirusukeWindow(WindowFiles files, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), files_(std::move(files)) {
  setWindowTitle("ミル助");
  setObjectName("mirusuke");

  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(12, 10, 12, 12);
  top->setSpacing(6);
  top->setSizeConstraint(QLayout::SetFixedSize);

  cassette_ = new ElidedLabel(this);
  cassette_->setObjectName("cassette");
  QFont bold = cassette_->font();
  bold.setBold(true);
  cassette_->setFont(bold);
  cassette_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  top->addWidget(cassette_);

  auto* songRow = new QHBoxLayout;
  songRow->setSpacing(8);
  number_ = new QLabel(this);
  number_->setObjectName("number");
  songRow->addWidget(number_);
  song_ = new ElidedLabel(this);
  song_->setObjectName("song");
  song_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  songRow->addWidget(song_, 1);
  top->addLayout(songRow);

  bar_ = new QProgressBar(this);
  bar_->setObjectName("bar");
  bar_->setRange(0, 1000);
  bar_->setTextVisible(false);
  bar_->setFixedHeight(8);
  bar_->setMinimumWidth(300);
  top->addWidget(bar_);

  auto* stateRow = new QHBoxLayout;
  stateRow->setSpacing(6);
  stateIcon_ = new QLabel(this);
  stateRow->addWidget(stateIcon_);
  state_ = new QLabel(this);
  state_->setObjectName("state");
  stateRow->addWidget(state_);
  stateRow->addStretch(1);
  times_ = new QLabel(this);
  times_->setObjectName("times");
  stateRow->addWidget(times_);
  top->addLayout(stateRow);

  top->addSpacing(2);
  auto* buttonRow = new QHBoxLayout;
  buttonRow->setSpacing(6);
  methods_ = new QButtonGroup(this);
  methods_->setExclusive(true);
  const struct {
    int method;
    const char* caption;
    const char* name;
  } buttons[] = {{link::kContinuous, "連続再生", "continuous"},
                 {link::kRepeatOne, "１曲リピート", "repeatOne"},
                 {link::kStopAfterOne, "１曲停止", "stopAfterOne"}};
  for (const auto& b : buttons) {
    auto* button = new QPushButton(QString::fromUtf8(b.caption), this);
    button->setObjectName(b.name);
    button->setCheckable(true);
    button->setFocusPolicy(Qt::TabFocus);
    methods_->addButton(button, b.method);
    buttonRow->addWidget(button, 1);
  }
  connect(methods_, &QButtonGroup::idClicked, this, [this](int id) { press(id); });
  top->addLayout(buttonRow);

  watcher_ = new QFileSystemWatcher(this);
  soon_ = new QTimer(this);
  soon_->setSingleShot(true);
  soon_->setInterval(60);  // a rename shows as several events: read once after them
  connect(soon_, &QTimer::timeout, this, &MirusukeWindow::refresh);
  connect(watcher_, &QFileSystemWatcher::fileChanged, this, &MirusukeWindow::scheduleRead);
  connect(watcher_, &QFileSystemWatcher::directoryChanged, this, &MirusukeWindow::scheduleRead);
  fallback_ = new QTimer(this);
  fallback_->setInterval(1000);  // events can be missed (a folder made later, a lost watch)
  connect(fallback_, &QTimer::timeout, this, &MirusukeWindow::refresh);
  fallback_->start();

  refresh();
  restorePosition();
}

QString MirusukeWindow::cassetteName(const std::string& casFile) {
  auto cut = casFile.find_last_of("/\\");
  std::string name = cut == std::string::npos ? casFile : casFile.substr(cut + 1);
  return name.empty() ? QString::fromUtf8("カセットなし") : q(name);
}

int MirusukeWindow::secondsOf(const std::string& time) {
  auto colon = time.find(':');
  if (colon == std::string::npos || colon == 0 || colon > 6 || time.size() - colon != 3) return 0;
  int minutes = 0;
  for (std::size_t i = 0; i < colon; ++i) {
    if (time[i] < '0' || time[i] > '9') return 0;
    minutes = minutes * 10 + (time[i] - '0');
  }
  const char s1 = time[colon + 1], s2 = time[colon + 2];
  if (s1 < '0' || s1 > '9' || s2 < '0' || s2 > '9') return 0;
  return minutes * 60 + (s1 - '0') * 10 + (s2 - '0');
}

void MirusukeWindow::setFallbackInterval(int ms) { fallback_->setInterval(ms); }

void MirusukeWindow::scheduleRead() {
  if (!soon_->isActive()) soon_->start();
}

void MirusukeWindow::watch() {
  if (folder_.isEmpty()) folder_ = q(folderOf(files_.ini));
  if (!watcher_->directories().contains(folder_) && QFileInfo(folder_).isDir())
    watcher_->addPath(folder_);
  // The watch on the file ends when the jukebox renames a new one over it.
  const QString file = q(files_.ini);
  if (!watcher_->files().contains(file) && link::StampOf(files_.ini).regular)
    watcher_->addPath(file);
}

void MirusukeWindow::refresh() {
  watch();
  const link::FileStamp now = link::StampOf(files_.ini);
  if (readOnce_ && now == stamp_) return;
  readOnce_ = true;
  link::FileStamp read;
  auto snap = link::ReadDisplayLink(files_.ini, &read);
  // A version changed while it was read has no stamp, so it is read again next time.
  stamp_ = snap ? read : now;
  display(snap);
}

void MirusukeWindow::display(const std::optional<link::DisplaySnapshot>& snap) {
  // The jukebox writes Visible "0" when it ends or the link is switched off: the display has
  // nothing more to show then. Started without the jukebox, the window stays; a version of
  // the file that lacks the key closes nothing.
  if (snap && snap->visible) linked_ = true;
  const bool hidden = linked_ && snap && snap->ended;
  shown_ = snap;
  const link::DisplaySnapshot s = snap.value_or(link::DisplaySnapshot{});

  cassette_->setFullText(cassetteName(s.casFile));
  cassette_->setToolTip(q(s.casFile));
  if (s.play) {
    number_->setText(QString("%1 / %2").arg(s.playingIndex).arg(s.count));
    song_->setFullText(s.playSong.empty() ? QString::fromUtf8("（タイトルなし）") : q(s.playSong));
    song_->setEnabled(true);
  } else {
    number_->setText(QString("- / %1").arg(s.count));
    song_->setFullText(QString::fromUtf8("再生していません"));
    song_->setEnabled(false);
  }
  const int total = s.play ? secondsOf(s.total) : 0;
  const int current = s.play ? secondsOf(s.current) : 0;
  bar_->setValue(total > 0 ? static_cast<int>(std::min<long long>(1000, current * 1000LL / total))
                           : 0);
  times_->setText(q(s.play ? s.current : link::kZeroTime) + " / " +
                  q(s.play ? s.total : link::kZeroTime));

  QStyle::StandardPixmap icon = QStyle::SP_MediaStop;
  const char* state = "停止";
  if (s.play && s.stop) {
    icon = QStyle::SP_MediaPause;
    state = "一時停止";
  } else if (s.play) {
    icon = QStyle::SP_MediaPlay;
    state = "再生中";
  }
  state_->setText(QString::fromUtf8(state));
  const int px = state_->fontMetrics().height();
  stateIcon_->setPixmap(style()->standardIcon(icon).pixmap(px, px));

  // A method the buttons do not name (the jukebox then repeats the song) presses none.
  if (QAbstractButton* b = methods_->button(s.how)) {
    if (!b->isChecked()) b->setChecked(true);
  } else if (methods_->checkedButton()) {
    methods_->setExclusive(false);
    methods_->checkedButton()->setChecked(false);
    methods_->setExclusive(true);
  }

  if (hidden) close();
}

void MirusukeWindow::press(int method) {
  // One locked update: a tick of the jukebox reads it back rather than writing over it.
  link::WriteHow(files_.ini, method);
  // Show what the file now says, also when the write failed.
  readOnce_ = false;
  refresh();
}

namespace {
// Where a frame whose top left corner was saved at p goes now: there while its title bar is
// on a screen; brought down onto the screen below when only its top edge is above it (a
// frame once placed by its client corner); nowhere when no screen is near.
std::optional<QPoint> placeOnScreen(QPoint p) {
  if (QGuiApplication::screenAt(p + QPoint(24, 8))) return p;
  for (const QScreen* screen : QGuiApplication::screens()) {
    const QRect area = screen->availableGeometry();
    const int x = p.x() + 24;
    if (x >= area.left() && x <= area.right() && p.y() < area.top() && p.y() > area.top() - 100)
      return QPoint(p.x(), area.top());
  }
  return std::nullopt;
}
}  // namespace

void MirusukeWindow::restorePosition() {
  if (auto bytes = link::ReadRegularFile(files_.own)) {
    tovela::IniFile ini = tovela::IniFile::parse(tovela::text::decode(*bytes));
    if (ini.has(kWindowSection, kLeft) && ini.has(kWindowSection, kTop)) {
      const QPoint saved(static_cast<int>(ini.readInt(kWindowSection, kLeft, 0)),
                         static_cast<int>(ini.readInt(kWindowSection, kTop, 0)));
      // Only where a screen still shows its title bar (a monitor may have gone).
      if (auto p = placeOnScreen(saved)) {
        move(*p);
        restoredAt_ = *p;
        return;
      }
    }
  }
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    move(area.right() - sizeHint().width() - 24, area.top() + 24);
  }
}

void MirusukeWindow::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (!restoredAt_) return;
  // A window manager may have taken the place for the client's corner before it knew the
  // frame: once the window is up, its frame goes where it was saved.
  QTimer::singleShot(0, this, [this] {
    if (restoredAt_ && frameGeometry().topLeft() != *restoredAt_) move(*restoredAt_);
    restoredAt_.reset();
  });
}

void MirusukeWindow::savePosition() {
  const link::FileStamp st = link::StampOf(files_.own);
  if (st.exists && !st.regular) return;  // never open a FIFO or a device for the update
  if (!tovela::fs::makeDirs(folderOf(files_.own))) return;
  const QPoint p = pos();
  tovela::IniFile::update(files_.own, [&p](tovela::IniFile& ini) {
    ini.writeInt(kWindowSection, kLeft, p.x());
    ini.writeInt(kWindowSection, kTop, p.y());
  });
}

void MirusukeWindow::closeEvent(QCloseEvent* e) {
  savePosition();
  e->accept();
}

}  // namespace mirusuke
