// SPDX-License-Identifier: MIT
#include "app/MainForm.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QDrag>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QSlider>
#include <QStatusBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QValidator>
#include <QWindow>
#include <algorithm>
#include <cstdlib>
#include <limits>

#include "app/DialogForm.h"
#include "app/Glyphs.h"
#include "app/TrayIcon.h"
#include "cassette/CassetteCommands.h"
#include "companion/Companion.h"
#include "core/Jukebox.h"
#include "editing/Editing.h"
#include "editing/ListDisplay.h"
#include "platform/TextCodec.h"
#include "platform/Trace.h"
#include "playback/Playback.h"
#include "session/Presentation.h"
#include "setup/SetupCommands.h"
#include "setup/TrayCommands.h"

namespace tovela {

namespace {
// Bytes no encoding explains are kept in the program's strings as escapes: shown as what
// they read as in CP932, or as replacement marks.
QString q(const std::string& s) { return QString::fromStdString(text::forDisplay(s)); }
const char* kRowMime = "application/x-tovela-row";
constexpr int kRowHeight = 12;  // at least; a font that needs more gets more (see RowHeight)

// Rows as high as the list font's ascent and descent: no glyph leaves its row.
int RowHeight(const QFont& font) { return std::max(kRowHeight, QFontMetrics(font).height()); }
constexpr int kRenameHeight = 18;

// The rename box's limit counts CP932 bytes, as the cassette's titles do, not characters.
// A text that grows past the limit (typed, or pasted) keeps its first 255 bytes, as an edit
// box with a maximum length keeps what fits.
class TitleLengthValidator final : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& input, int& pos) const override {
    const std::string text = input.toStdString();
    if (text::cp932Length(text) <= Editing::kRenameMaxBytes) return Acceptable;
    input = QString::fromStdString(text::cutCp932(text, Editing::kRenameMaxBytes));
    pos = std::min(pos, static_cast<int>(input.size()));
    return Acceptable;
  }
};

QFont listFont() {
  QFont f("ＭＳ Ｐゴシック");
  f.setPixelSize(12);
  return f;
}
}  // namespace

// --- the song lists ---

int SongListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : rows_;
}

QVariant SongListModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !jb_.cassette().valid(index.row())) return {};
  const Song& s = jb_.cassette().song(index.row());
  return q(paths_ ? s.path : s.title);
}

void SongListModel::refresh() {
  int n = jb_.cassette().count();
  if (n != rows_) {
    beginResetModel();
    rows_ = n;
    endResetModel();
  } else if (n > 0) {
    emit dataChanged(index(0), index(n - 1), {Qt::DisplayRole});
  }
}

void SongDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                         const QModelIndex& index) const {
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  const QRect r = option.rect;
  const bool selected = option.state & QStyle::State_Selected;
  const QPalette& pal = option.palette;
  p->save();
  p->setClipRect(r);
  p->fillRect(r, selected ? pal.highlight() : pal.base());
  const int row = index.row();
  if (jb_.play().playing && row == jb_.cassette().current())
    p->drawPixmap(r.left() + 2, r.top() - 2, MarkImage(jb_.play().paused ? 1 : 0));
  p->setFont(option.font);
  p->setPen(selected ? pal.highlightedText().color() : pal.text().color());
  const QFontMetrics fm(option.font);
  const int y = r.top() + (r.height() - fm.height()) / 2;
  // Drawn as stored: no eliding.
  p->drawText(QPoint(r.left() + 18, y + fm.ascent()), opt.text);
  p->restore();
  if (option.state & QStyle::State_HasFocus) {
    QStyleOptionFocusRect f;
    f.rect = r;
    f.state = option.state;
    f.backgroundColor = selected ? pal.highlight().color() : pal.base().color();
    QApplication::style()->drawPrimitive(QStyle::PE_FrameFocusRect, &f, p, option.widget);
  }
}

QSize SongDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem opt(option);
  initStyleOption(&opt, index);
  return {QFontMetrics(option.font).horizontalAdvance(opt.text) + 20, RowHeight(option.font)};
}

// --- the window ---

TMainForm::TMainForm(Jukebox& jb, Host* host, QWidget* parent)
    : QMainWindow(parent), jb_(jb), host_(host) {
  setObjectName("MainForm");
  setWindowIcon(ProgramIcon());
  QFont f("ＭＳ Ｐゴシック");
  f.setPixelSize(12);
  setFont(f);
  setGeometry(267, 145, 257, 385);
  setAcceptDrops(true);

  BuildMenus();
  BuildTrayMenu();

  auto* central = new QWidget(this);
  auto* v = new QVBoxLayout(central);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  auto* bevel = new QFrame(central);
  bevel->setFrameShape(QFrame::HLine);
  bevel->setFrameShadow(QFrame::Sunken);
  v->addWidget(bevel);
  auto* toolbar = new QWidget(central);
  toolbar->setObjectName("ToolPanel");
  toolbar->setFixedHeight(25);
  BuildToolbar(toolbar);
  v->addWidget(toolbar);
  auto* posPanel = new QWidget(central);
  posPanel->setFixedHeight(17);
  auto* ph = new QHBoxLayout(posPanel);
  ph->setContentsMargins(0, 0, 0, 0);
  TbPosition = new QSlider(Qt::Horizontal, posPanel);
  TbPosition->setObjectName("TbPosition");
  TbPosition->setRange(0, 100);
  TbPosition->setTickPosition(QSlider::NoTicks);
  TbPosition->installEventFilter(this);
  // Filling its own background makes the bar opaque: a move of the bar then repaints the
  // bar alone, not the panel, the central widget and the window beneath it.
  TbPosition->setAutoFillBackground(true);
  connect(TbPosition, &QSlider::valueChanged, this, [this](int value) {
    if (rendering_) return;
    Run([&] { jb_.MoveBar(value); });
  });
  ph->addWidget(TbPosition);
  v->addWidget(posPanel);
  auto* area = new QWidget(central);
  BuildLists(area);
  v->addWidget(area, 1);
  setCentralWidget(central);

  StatusText = new QLabel(this);
  StatusText->setObjectName("StatusText");
  statusBar()->setObjectName("StatusBar");
  statusBar()->setSizeGripEnabled(true);
  statusBar()->addWidget(StatusText, 1);
  statusBar()->installEventFilter(this);
  StatusText->installEventFilter(this);

  // The last speed button's right edge + 10 wide; one list row plus the panels around the
  // lists + 25 high.
  setMinimumSize(252, 125);

  Timer.setObjectName("Timer");
  Timer.setInterval(50);
  // The tick runs from the event queue, not inside the timer's own activation: a timer never
  // fires inside its own handler, so a tick that opens a nested loop (the character's
  // dialog, a question of the after-song step) would otherwise stop the ticks under it.
  connect(&Timer, &QTimer::timeout, this, [this] { PostTick(); });
  AutoSaveTimer.setObjectName("AutoSaveTimer");
  AutoSaveTimer.setInterval(5 * 60000);
  connect(&AutoSaveTimer, &QTimer::timeout, this, [this] { Run([&] { jb_.AutoSave(); }); });
  // The engine tells of an end or a failure from its own thread; the tick runs on ours.
  jb_.player.setWakeUp([this] {
    QMetaObject::invokeMethod(
        this, [this] { EngineReported(); }, Qt::QueuedConnection);
  });
  // An unpack on a slow disk keeps the window painted and its timers running (the tick holds
  // the after-song step and hand-offs while a command runs). Input waits; a drop or a close
  // that arrives meanwhile is refused or put off until the unpack has ended.
  jb_.AttachPainter(this);
  // Long work (a drop's walk, title reads) runs on a worker; its result lands in a pass of
  // the gate on this thread.
  jb_.SetWorkWake([this] {
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (!shutDown_) jb_.WorkReady();
        },
        Qt::QueuedConnection);
  });
  jb_.AddListener(this);

  CasTimer.setObjectName("CasTimer");
  CasTimer.setSingleShot(true);
  CasTimer.setInterval(30000);
  connect(&CasTimer, &QTimer::timeout, this, [this] { Run([&] { jb_.EndLock(); }); });
}

TMainForm::~TMainForm() {
  jb_.player.setWakeUp({});
  jb_.AttachPainter(nullptr);
  jb_.SetWorkWake(nullptr);
  jb_.RemoveListener(this);
  ShutDown();
  jb_.character().attach(nullptr, nullptr);
}

void TMainForm::CreateDialogForm() {
  if (dialogForm_) return;
  dialogForm_ = std::make_unique<TDialogForm>(jb_.character());
  jb_.character().attach(dialogForm_.get(), this);
}

void TMainForm::StartCasTimer(int ms) {
  CasTimer.setInterval(ms);
  CasTimer.start();
}

void TMainForm::StopCasTimer() { CasTimer.stop(); }

bool TMainForm::CasTimerRunning() const { return CasTimer.isActive(); }

void TMainForm::KeepMainWindowOnTop() {
  const Qt::WindowFlags f = windowFlags() | Qt::WindowStaysOnTopHint;
  if (QWindow* w = windowHandle()) {
    // Without hiding and showing the window again.
    overrideWindowFlags(f);
    w->setFlags(f);
  } else {
    setWindowFlags(f);
  }
}

QAction* TMainForm::Item(const QString& name) const {
  auto it = items_.find(name);
  return it == items_.end() ? nullptr : it->second;
}

QListView* TMainForm::ShownList() const { return jb_.settings().pathView ? LbPath : LbFile; }

QAction* TMainForm::AddItem(QMenu* menu, const char* name, const char* caption,
                            std::function<void()> command, const QKeySequence& key) {
  auto* a = menu->addAction(QString::fromUtf8(caption));
  a->setObjectName(name);
  if (!key.isEmpty()) a->setShortcut(key);
  if (command) connect(a, &QAction::triggered, this, [this, command] { Run(command); });
  items_[name] = a;
  return a;
}

void TMainForm::BuildMenus() {
  Jukebox& jb = jb_;
  auto sub = [this](QMenu* parent, const char* name, const char* caption) {
    QMenu* m = parent->addMenu(QString::fromUtf8(caption));
    m->menuAction()->setObjectName(name);
    m->setObjectName(QString(name) + "Menu");
    items_[name] = m->menuAction();
    return m;
  };

  QMenu* file = menuBar()->addMenu("ファイル(&F)");
  AddItem(file, "MmFileNew", "カセットの新規作成(&N)", [&jb] { jb.NewCassette(); });
  AddItem(file, "MmFileOpen", "カセットファイルを開く(&O)", [&jb] { jb.OpenCassetteFile(); });
  file->addSeparator();
  AddItem(file, "MmFileSave", "カセットの上書き保存(&S)", [&jb] {
    jb.SaveCassette();
  })->setEnabled(false);
  AddItem(file, "MmFileSaveAs", "カセットに名前を付けて保存(&A)", [&jb] {
    jb.SaveCassetteAs();
  })->setEnabled(false);
  changeSeparator_ = file->addSeparator();
  AddItem(file, "MmFileChange", "相対パスに変換", [&jb] { jb.ConvertToRelativePaths(); });
  file->addSeparator();
  QMenu* history = sub(file, "MmFileHistory", "カセット履歴(&H)");
  for (int k = 1; k <= 5; ++k) {
    std::string name = "MmFileHistory" + std::to_string(k);
    QAction* a = AddItem(history, name.c_str(), "(なし)", [&jb, k] { jb.OpenFromHistory(k); });
    a->setVisible(k == 1);
    a->setEnabled(false);
  }
  file->addSeparator();
  AddItem(file, "MmFileExit", "TOVELAの終了(&X)", [&jb] { jb.Exit(); });

  QMenu* edit = menuBar()->addMenu("編集(&E)");
  AddItem(edit, "MmEditUndo", "元に戻す(&U)", [&jb] { jb.Undo(); })->setEnabled(false);
  edit->addSeparator();
  QMenu* add = sub(edit, "MmEditAdd", "カセットに曲を収録(&A)");
  AddItem(
      add, "MmEditAddFile", "曲ファイル(&F)", [&jb] { jb.AddSongFiles(); },
      QKeySequence(Qt::Key_Insert));
  AddItem(add, "MmEditAddCas", "別のカセットの中身全部(&C)", [&jb] { jb.AddCassetteContents(); });
  AddItem(
      edit, "MmEditDel", "カセットから曲を削除(&D)", [&jb] { jb.DeleteSelectedSong(); },
      QKeySequence(Qt::Key_Delete));
  edit->addSeparator();
  QMenu* random = sub(edit, "MmEditRandom", "ランダムシャッフル(&R)");
  AddItem(random, "MmEditRandomFull", "フルシャッフル(&F)", [&jb] { jb.ShuffleAll(); });
  AddItem(
      random, "MmEditRandomSeparate", "セパレートシャッフル(&S)",
      [&jb] { jb.ShuffleAfterCurrent(); }, QKeySequence(Qt::CTRL | Qt::Key_S));
  AddItem(edit, "MmEditSort", "曲を名前順に並べる(&S)", [&jb] { jb.SortByName(); });
  edit->addSeparator();
  AddItem(edit, "MmEditClear", "カセットのクリア(&C)", [&jb] { jb.NewCassette(); });

  QMenu* setup = menuBar()->addMenu("設定(&S)");
  AddItem(setup, "MmSetupTovela", "TOVELAの設定(&S)", [&jb] { jb.OpenSettings(); });
  setup->addSeparator();
  QMenu* play = sub(setup, "MmSetupPlay", "再生方法(&P)");
  auto* playGroup = new QActionGroup(this);
  for (auto [name, caption, method] : {std::tuple{"MmSetupPlayCountinue", "連続再生(&C)", 0},
                                       std::tuple{"MmSetupPlayRepeat", "１曲リピート(&R)", 1},
                                       std::tuple{"MmSetupPlayStop", "１曲停止(&S)", 2}}) {
    QAction* a = AddItem(play, name, caption, [&jb, m = method] {
      if (m == 0) jb.PlayContinuously();
      if (m == 1) jb.RepeatOneSong();
      if (m == 2) jb.StopAfterOneSong();
    });
    a->setCheckable(true);
    a->setChecked(method == 0);
    playGroup->addAction(a);
  }
  QMenu* view = sub(setup, "MmSetupView", "表示方法(&V)");
  auto* viewGroup = new QActionGroup(this);
  QAction* vp = AddItem(view, "MmSetupViewPath", "絶対パス(&P)", [&jb] { jb.ShowPaths(); });
  QAction* vf = AddItem(view, "MmSetupViewFile", "曲名(&F)", [&jb] { jb.ShowTitles(); });
  for (QAction* a : {vp, vf}) {
    a->setCheckable(true);
    viewGroup->addAction(a);
  }
  vp->setChecked(true);

  QMenu* help = menuBar()->addMenu("ヘルプ(&H)");
  AddItem(help, "MmHelpContents", "目次(&C)", [&jb] { jb.OpenHelpPages(); });
  AddItem(help, "MmHelpAbout", "バージョン情報(&A)", [&jb] { jb.ShowAbout(); });
  help->addSeparator();
  QAction* pon = AddItem(help, "MmHelpPonkichi", "ポンキチ君登場！", [this] {
    jb_.ToggleCharacter();
    // The item's own toggle is undone where the click only showed the greeting.
    Item("MmHelpPonkichi")->setChecked(jb_.companion().enabled);
  });
  pon->setCheckable(true);
  pon->setChecked(false);

  PmList = new QMenu(this);
  PmList->setObjectName("PmList");
  AddItem(PmList, "PmPlay", "再生", [&jb] { jb.PlaySelected(); });
  AddItem(PmList, "PmDelete", "カセットから削除", [&jb] { jb.DeleteSelectedSong(); });
  // The window's Del already deletes; here the key is only shown.
  items_["PmDelete"]->setText(items_["PmDelete"]->text() + "\tDel");
  PmList->addSeparator();
  AddItem(
      PmList, "PmRename", "リストに表示される曲名を変更", [&jb] { jb.BeginRename(); },
      QKeySequence(Qt::Key_F2));
  AddItem(
      PmList, "PmExport", "別のカセットにも収録", [&jb] { jb.ExportSelectedSong(); },
      QKeySequence(Qt::SHIFT | Qt::Key_Insert));
  AddItem(PmList, "PmExplorer", "エクスプローラで開く", [&jb] { jb.ShowSongFolder(); });
  AddItem(PmList, "PmOpenApp", "関連付けされたアプリケーションで開く",
          [&jb] { jb.OpenSongWithApplication(); });
  for (const char* n : {"PmRename", "PmExport"})
    items_[n]->setShortcutContext(Qt::WidgetWithChildrenShortcut);
}

void TMainForm::BuildTrayMenu() {
  Jukebox& jb = jb_;
  // While a character dialog waits for its answer the icon does not react at all.
  TrayIcon::Handlers handlers;
  handlers.doubleClick = [this] {
    if (jb_.tray().TrayIconDblClick()) RestoreFromTray(false);
  };
  handlers.rightClick = [this] {
    if (!jb_.tray().TrayIconRightClick()) return;
    // While the menu is open a hand-off waits: it would change the cassette under it.
    Gate::Scope menu(jb_.gate, Entry::Menu);
    tray_->OpenMenu(QCursor::pos());
  };
  handlers.reacts = [this] { return jb_.tray().TrayIconRightClick(); };
  tray_ = new TrayIcon(std::move(handlers), this);
  auto add = [this](const char* name, const char* caption, std::function<void()> command) {
    tray_->AddItem(name, caption, [this, command] { Run(command); });
  };
  add("PmRestore", "ウィンドウ表示：", [&jb] { jb.RestoreWindow(); });
  tray_->AddSeparator();
  add("PmPrev", "前の曲へ", [&jb] { jb.PreviousSong(); });
  add("PmPlayAndStop", "一時停止", [&jb] { jb.TogglePause(); });
  add("PmNext", "次の曲へ", [&jb] { jb.NextSong(); });
  tray_->AddSeparator();
  add("PmShuffle", "セパレートシャッフル", [&jb] { jb.ShuffleRemaining(); });
  add("PmSetup", "TOVELAの設定", [&jb] { jb.OpenSettings(); });
  add("PmSendTo", "再生曲を別のカセットにも収録", [&jb] { jb.SendPlayingSong(); });
  add("PmOpen", "カセット交換", [&jb] { jb.OpenCassetteFile(); });
  tray_->AddSeparator();
  add("PmExit", "TOVLA終了", [&jb] { jb.Exit(); });
}

void TMainForm::MinimizeToTray() {
  // Without a notification area the window stays in the taskbar: hidden with no icon it
  // could never come back.
  if (shutDown_) return;
  if (!TrayIcon::Available()) {
    // The character's window lock holds here too: the window comes straight back.
    if (CasTimer.isActive()) showNormal();
    return;
  }
  hide();
  tray_->Add();
  Trace("window in the tray");
  jb_.MinimizeToTray(CasTimer.isActive());
}

void TMainForm::RestoreFromTray(bool toFront) {
  showNormal();
  if (toFront) {
    raise();
    activateWindow();
  }
  if (!tray_->Shown()) return;
  tray_->Remove();
  jb_.RemoveTrayIcon();
}

void TMainForm::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || !isMinimized() || !isVisible()) return;
  // After the minimise has been handled by the window system.
  QTimer::singleShot(0, this, [this] {
    if (isMinimized() && isVisible()) MinimizeToTray();
  });
}

void TMainForm::BuildToolbar(QWidget* panel) {
  Jukebox& jb = jb_;
  auto* h = new QHBoxLayout(panel);
  h->setContentsMargins(1, 1, 1, 1);
  h->setSpacing(0);
  struct B {
    const char* name;
    const char* hint;
    Glyph glyph;
    std::function<void()> command;
  };
  const B all[] = {
      {"SbNew", "ｶｾｯﾄの新規作成", Glyph::New, [&jb] { jb.NewCassette(); }},
      {"SbAdd", "ｶｾｯﾄに曲を収録", Glyph::Add, [&jb] { jb.AddSongFiles(); }},
      {"SbOpen", "ｶｾｯﾄﾌｧｲﾙを開く", Glyph::Open, [&jb] { jb.OpenCassetteFile(); }},
      {"SbSave", "ｶｾｯﾄの上書き保存", Glyph::Save, [&jb] { jb.SaveCassette(); }},
      {"SbPlay", "再生", Glyph::Play, [&jb] { jb.PlayOrResume(); }},
      {"SbStop", "停止", Glyph::Stop, [&jb] { jb.PauseOrStop(); }},
      {"SbNext", "次の曲へ", Glyph::Next, [&jb] { jb.NextSong(); }},
      {"SbPrev", "前の曲へ", Glyph::Prev, [&jb] { jb.PreviousSong(); }},
      {"SbShuffle", "ﾌﾙｼｬｯﾌﾙ", Glyph::Shuffle, [&jb] { jb.ShuffleRemaining(); }},
      {"SbDelete", "ｶｾｯﾄから削除", Glyph::Delete, [&jb] { jb.DeleteSelectedSong(); }},
  };
  for (const B& b : all) {
    auto* t = new QToolButton(panel);
    t->setObjectName(b.name);
    t->setFixedSize(23, 22);
    t->setAutoRaise(true);
    t->setIcon(GlyphIcon(b.glyph));
    t->setToolTip(QString::fromUtf8(b.hint));
    t->setFocusPolicy(Qt::NoFocus);
    auto command = b.command;
    connect(t, &QToolButton::clicked, this, [this, command] { Run(command); });
    h->addWidget(t);
    buttons_[b.name] = t;
  }
  buttons_["SbSave"]->setEnabled(false);
  h->addStretch(1);
}

void TMainForm::BuildLists(QWidget* area) {
  auto* stack = new QVBoxLayout(area);
  stack->setContentsMargins(0, 0, 0, 0);
  pathModel_ = new SongListModel(jb_, true, this);
  fileModel_ = new SongListModel(jb_, false, this);
  for (bool paths : {true, false}) {
    auto* list = new QListView(area);
    list->setObjectName(paths ? "LbPath" : "LbFile");
    list->setModel(paths ? pathModel_ : fileModel_);
    list->setItemDelegate(new SongDelegate(jb_, list));
    list->setFont(listFont());
    list->setUniformItemSizes(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->viewport()->setAcceptDrops(true);
    list->viewport()->installEventFilter(this);
    list->installEventFilter(this);
    list->addAction(items_["PmRename"]);
    list->addAction(items_["PmExport"]);
    connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, list](const QModelIndex& cur) {
              ListSelectionChanged(list, cur.isValid() ? cur.row() : -1);
            });
    connect(list, &QListView::clicked, this, [this] { Run([&] { jb_.SelectionChosen(); }); });
    connect(list, &QListView::doubleClicked, this, [this] { Run([&] { jb_.PlaySelected(); }); });
    connect(list, &QListView::customContextMenuRequested, this, [this, list](const QPoint& pos) {
      QModelIndex idx = list->indexAt(pos);
      if (idx.isValid()) {
        list->setCurrentIndex(idx);
        Run([&] { jb_.SelectionChosen(); });
      } else {
        // Only this list loses its selection: a popup command then finds none to act on.
        list->selectionModel()->clear();
      }
      Gate::Scope menu(jb_.gate, Entry::Menu);
      PmList->exec(list->viewport()->mapToGlobal(pos));
    });
    stack->addWidget(list);
    (paths ? LbPath : LbFile) = list;
  }
  LbFile->hide();

  EdRename = new QLineEdit(LbPath->viewport());
  EdRename->setObjectName("EdRename");
  EdRename->setMaxLength(static_cast<int>(Editing::kRenameMaxBytes));
  EdRename->setValidator(new TitleLengthValidator(EdRename));
  EdRename->setFrame(false);
  EdRename->setFont(listFont());
  EdRename->hide();
  EdRename->installEventFilter(this);
}

void TMainForm::ListSelectionChanged(QListView* list, int row) {
  if (rendering_) return;
  jb_.SelectInList(list == LbPath ? ListView::Path : ListView::File, row);
  // A move by the arrow keys, Home or End is a choice like a click: the other list follows
  // and the status bar names the new row. (A cleared selection is no choice: a popup command
  // then finds no song to act on.)
  if (row >= 0) Run([&] { jb_.SelectionChosen(); });
}

void TMainForm::StartUp(const std::vector<std::string>& names, bool secondInstance) {
  jb_.files().Startup(names, secondInstance);
  ShowStartUp();
}

void TMainForm::ShowStartUp() {
  const WindowBounds& b = jb_.settings().bounds;
  QRect bounds(b.left, b.top, std::max(b.width, minimumWidth()),
               std::max(b.height, minimumHeight()));
  // Kept on the screens: a damaged size from the settings file (a million pixels wide) would
  // make every repaint of the lists enormous, and a window placed off every screen is lost.
  QRect screens;
  for (const QScreen* screen : QGuiApplication::screens()) screens |= screen->availableGeometry();
  if (screens.isValid()) {
    bounds.setWidth(
        std::clamp(bounds.width(), minimumWidth(), std::max(screens.width(), minimumWidth())));
    bounds.setHeight(
        std::clamp(bounds.height(), minimumHeight(), std::max(screens.height(), minimumHeight())));
    bounds.moveLeft(std::clamp(bounds.left(), screens.left(),
                               std::max(screens.left(), screens.right() + 1 - bounds.width())));
    bounds.moveTop(std::clamp(bounds.top(), screens.top(),
                              std::max(screens.top(), screens.bottom() + 1 - bounds.height())));
  }
  setGeometry(bounds);
  // Minutes to milliseconds; an interval of 0 (or less) never fires, as a timer of 0 did not.
  const int minutes = std::min(jb_.settings().interval, std::numeric_limits<int>::max() / 60000);
  if (minutes > 0) {
    AutoSaveTimer.setInterval(minutes * 60000);
    // Tests and benchmarks that need an auto-save within seconds set the interval in ms.
    if (const char* ms = std::getenv("TOVELA_AUTOSAVE_MS"); ms && std::atoi(ms) > 0)
      AutoSaveTimer.setInterval(std::atoi(ms));
    AutoSaveTimer.start();
  }
  WatchSettings();
  Render();
}

void TMainForm::WatchSettings() {
  if (!jb_.files().takesHandoffs()) return;
  const QString file = QString::fromStdString(jb_.paths().iniFile);
  const QString folder = QFileInfo(file).absolutePath();
  // Without a watch on the folder a replaced file would go unnoticed: the ticks then look
  // every 50 ms instead.
  if (!settingsWatch_.addPath(folder) && !settingsWatch_.directories().contains(folder)) return;
  if (QFileInfo::exists(file)) settingsWatch_.addPath(file);
  connect(&settingsWatch_, &QFileSystemWatcher::fileChanged, this, [this] { SettingsChanged(); });
  connect(&settingsWatch_, &QFileSystemWatcher::directoryChanged, this,
          [this] { SettingsChanged(); });
  jb_.WatchHandoffs();
}

void TMainForm::SettingsChanged() {
  if (shutDown_) return;
  // A file replaced by a rename drops out of the watch; the new one is watched again.
  const QString file = QString::fromStdString(jb_.paths().iniFile);
  if (!settingsWatch_.files().contains(file) && QFileInfo::exists(file))
    settingsWatch_.addPath(file);
  jb_.NoteHandoff();
  TickSoon();
}

void TMainForm::TickSoon() {
  // A timer on its 50 ms looks at its next tick; a resting or slower one looks now.
  // Called from a queued call or a watch, not from the timer: the tick may run here.
  if (!Timer.isActive() || Timer.interval() > Playback::kTickMs) TimerTimer();
}

void TMainForm::PostTick() {
  if (tickPosted_) return;
  tickPosted_ = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        tickPosted_ = false;
        if (!shutDown_) TimerTimer();
      },
      Qt::QueuedConnection);
}

void TMainForm::ShowBusy() {
  // The drop's status text is painted before its walk starts.
  StatusText->setText(q(tovela::StatusText(jb_)));
  StatusText->repaint();
}

void TMainForm::KeepPainting() {
  if (scanPaintClock_.isValid() && scanPaintClock_.elapsed() < scanPaintMs_) return;
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                  QEventLoop::ExcludeSocketNotifiers);
  scanPaintClock_.start();
}

void TMainForm::EngineReported() {
  if (shutDown_) return;
  // A song that ended before its length, or failed, while the tick waits for the bar.
  TickSoon();
}

void TMainForm::UpdateTimer(bool afterTick) {
  if (shutDown_) return;
  const bool need = jb_.NeedsTick();
  // After a command the next tick comes in 50 ms as ever (the command may have started or
  // moved a song); after a tick the core may let it wait longer.
  const int interval = afterTick ? jb_.NextTickMs() : Playback::kTickMs;
  if (need && Timer.isActive() && Timer.interval() == interval) return;
  if (!need && !Timer.isActive()) return;
  const bool woke = need && !Timer.isActive();
  if (need)
    Timer.start(interval);
  else
    Timer.stop();
  if (TraceOn() && (woke || !need)) Trace(need ? "tick runs" : "tick rests");
}

void TMainForm::TimerTimer() {
  // The gate decides what the tick may do now; its end publishes what changed.
  jb_.Tick();
}

void TMainForm::Published(Entry entry, bool) {
  // After a command the presentation looks again at the disk, and the next tick comes in
  // 50 ms; after a tick, a step or a turn the core may let the timer wait longer.
  const bool command = entry == Entry::Command || entry == Entry::Drop || entry == Entry::Menu ||
                       entry == Entry::Result;
  // The character going home closes the window as the exit command, inside its turn, before
  // the effect of an outer situation whose dialog it closed.
  Render(command, entry == Entry::Turn);
}

void TMainForm::ShowPlayMethod(int method) {
  shownPlayMethod_ = method;
  // A method the menu has no item for (a foreign `How`) changes no mark.
  if (method < 0 || method > 2) return;
  Item("MmSetupPlayCountinue")->setChecked(method == 0);
  Item("MmSetupPlayRepeat")->setChecked(method == 1);
  Item("MmSetupPlayStop")->setChecked(method == 2);
}

void TMainForm::Render(bool afterCommand, bool closeNow) {
  if (rendering_) return;
  rendering_ = true;
  const Jukebox::Frame frame = jb_.Refresh(afterCommand);
  const std::vector<WindowRequest> requests = jb_.TakeRequests();
  const WindowState& w = frame.state;
  int topRow = -1;
  for (const WindowRequest& r : requests)
    if (r.kind == WindowRequest::Kind::ScrollToTop) topRow = r.row;
  if (frame.change != Change::None && !TbPosition->isSliderDown()) TbPosition->setValue(w.position);
  if (frame.change == Change::Rows) {
    pathModel_->refresh();
    fileModel_->refresh();
  }
  if (frame.change >= Change::Marks || topRow >= 0) ShowMarks(w, topRow);
  rendering_ = false;
  UpdateTimer(!afterCommand);
  TakeRequests(w, requests, closeNow);
}

void TMainForm::TakeRequests(const WindowState& w, const std::vector<WindowRequest>& requests,
                             bool closeNow) {
  using Kind = WindowRequest::Kind;
  for (const WindowRequest& r : requests) {
    switch (r.kind) {
      case Kind::ScrollToTop:
        break;  // done with the marks
      case Kind::Focus:
        // A hidden or minimised window cannot take the focus; that is fine.
        if (EdRename->isVisible())
          EdRename->setFocus();
        else
          ShownList()->setFocus();
        break;
      case Kind::AutoSaveTimer:
        // The settings dialog set the auto-save timer: applied at once.
        AutoSaveTimer.stop();
        if (r.on && r.intervalMs > 0) {
          AutoSaveTimer.setInterval(r.intervalMs);
          AutoSaveTimer.start();
        }
        break;
      // Each of these runs after the command or tick that asked has returned: closing from
      // inside a nested loop (a question) waits until it has ended, and a form shown modally
      // never runs inside a render.
      case Kind::Close:
        if (closeNow && jb_.MayRunCommand())
          close();
        else
          QTimer::singleShot(0, this, [this] { close(); });
        break;
      case Kind::Restore:
        QTimer::singleShot(0, this, [this] { RestoreFromTray(true); });
        break;
      case Kind::ShowSetup:
        if (host_) QTimer::singleShot(0, this, [this] { host_->ShowSetup(); });
        break;
      case Kind::ShowAbout:
        if (!host_) break;
        // The menu's about box is modal; the character's is not. A modal one is a form of
        // the window's own: hand-offs wait while it is open.
        QTimer::singleShot(0, this, [this, modal = !r.modeless] {
          if (!modal) {
            host_->ShowAbout(false);
            return;
          }
          Gate::Scope form(jb_.gate, Entry::Menu);
          host_->ShowAbout(true);
        });
        break;
    }
  }
  if (host_) host_->Rendered(w);
}

void TMainForm::ShowMarks(const WindowState& w, int topRow) {
  setWindowTitle(q(w.caption));
  if (TraceOn() && q(w.ui.appTitle) != windowIconText())
    Trace("shown: " + w.ui.appTitle + " | tip: " + w.trayTip);
  setWindowIconText(q(w.ui.appTitle));
  Item("MmFileSave")->setEnabled(w.saveEnabled);
  buttons_["SbSave"]->setEnabled(w.saveEnabled);
  Item("MmFileSaveAs")->setEnabled(w.saveAsEnabled);
  Item("MmEditUndo")->setEnabled(w.undoEnabled);
  Item("MmEditUndo")->setText(q(w.ui.undoCaption));
  StatusText->setText(q(w.statusText));
  Item("MmFileChange")->setVisible(w.changeVisible);
  changeSeparator_->setVisible(w.changeVisible);
  Item("MmSetupViewPath")->setText(q(w.viewPathCaption));
  Item("MmSetupViewPath")->setChecked(w.pathView);
  Item("MmSetupViewFile")->setChecked(!w.pathView);
  Item("PmRename")->setVisible(!w.pathView);
  if (w.ui.playMethod != shownPlayMethod_) ShowPlayMethod(w.ui.playMethod);
  for (int k = 1; k <= 5; ++k) {
    const HistoryItem& h = w.history[static_cast<std::size_t>(k - 1)];
    QAction* a = Item(QString("MmFileHistory%1").arg(k));
    a->setText(q(h.caption).replace('&', "&&"));  // a cassette's name: no shortcut mark
    a->setVisible(h.visible);
    a->setEnabled(h.enabled);
  }
  Item("MmHelpPonkichi")->setChecked(w.ui.ponkichi);
  tray_->SetTip(w.trayTip);
  tray_->SetMenu(w.tray);
  buttons_["SbShuffle"]->setToolTip(q(w.ui.shuffleHint));
  buttons_["SbStop"]->setToolTip(q(w.ui.stopHint));

  LbPath->setVisible(w.pathView);
  LbFile->setVisible(!w.pathView);
  for (auto [list, row] :
       {std::pair{LbPath, w.pathSelection}, std::pair{LbFile, w.fileSelection}}) {
    QModelIndex idx = list->model()->index(row, 0);
    if (!idx.isValid()) {
      list->selectionModel()->clear();
    } else if (list->currentIndex() != idx || !list->selectionModel()->isSelected(idx)) {
      list->selectionModel()->setCurrentIndex(idx, QItemSelectionModel::ClearAndSelect);
      if (topRow < 0) list->scrollTo(idx);
    }
    if (topRow >= 0)
      list->scrollTo(list->model()->index(topRow, 0), QAbstractItemView::PositionAtTop);
    list->viewport()->update();
  }

  // The rename box lies over its row of the shown list.
  if (w.ui.renaming && jb_.cassette().valid(w.ui.renameRow)) {
    QListView* list = ShownList();
    if (EdRename->parentWidget() != list->viewport()) EdRename->setParent(list->viewport());
    // The box is a child of the list's viewport, so the row's own coordinates place it.
    QRect r = list->visualRect(list->model()->index(w.ui.renameRow, 0));
    EdRename->setGeometry(r.left() + 14, r.top(), Editing::RenameBoxWidth(w.ui.renameText),
                          kRenameHeight);
    if (!EdRename->isVisible()) {
      // Titles read from a file may be longer than the box takes; what it shows is what Enter
      // keeps.
      EdRename->setText(q(text::cutCp932(w.ui.renameText, Editing::kRenameMaxBytes)));
      EdRename->selectAll();
      EdRename->show();
      EdRename->setFocus();
    }
  } else if (EdRename->isVisible()) {
    EdRename->hide();
  }
}

bool TMainForm::DropFiles(QDropEvent* event) {
  const QMimeData* m = event->mimeData();
  if (!m->hasUrls()) return false;
  std::vector<std::string> names;
  for (const QUrl& u : m->urls())
    if (u.isLocalFile()) names.push_back(u.toLocalFile().toStdString());
  if (names.empty()) return false;
  // A drop while a scan keeps the window painted would start a second command inside it.
  if (!jb_.MayDrop()) return false;
  event->acceptProposedAction();
  // The scan and its questions run after the drop has returned: a file manager waits for
  // the end of the drop, and would stay stuck in its drag while a question is open.
  QTimer::singleShot(0, this, [this, names] { jb_.DropFiles(names); });
  return true;
}

QMimeData* TMainForm::SongDragData(int row) const {
  auto* mime = new QMimeData;
  mime->setData(kRowMime, QByteArray::number(QCoreApplication::applicationPid()) + ' ' +
                              QByteArray::number(reinterpret_cast<quintptr>(this)) + ' ' +
                              QByteArray::number(row));
  return mime;
}

int TMainForm::DraggedRow(const QMimeData* mime) const {
  if (!mime->hasFormat(kRowMime)) return -1;
  const QList<QByteArray> parts = mime->data(kRowMime).split(' ');
  if (parts.size() != 3 || parts[0] != QByteArray::number(QCoreApplication::applicationPid()) ||
      parts[1] != QByteArray::number(reinterpret_cast<quintptr>(this)))
    return -1;
  bool ok = false;
  const int row = parts[2].toInt(&ok);
  return ok && jb_.cassette().valid(row) ? row : -1;
}

void TMainForm::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}
void TMainForm::dragMoveEvent(QDragMoveEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}
void TMainForm::dropEvent(QDropEvent* event) { DropFiles(event); }

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  const auto type = event->type();
  if (watched == EdRename && type == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Escape) {
      RenameKey key = k->key() == Qt::Key_Escape ? RenameKey::Escape : RenameKey::Enter;
      std::string text = EdRename->text().toStdString();
      Run([&] { jb_.EndRename(key, text); });
      return true;
    }
    return false;
  }
  if ((watched == statusBar() || watched == StatusText) && type == QEvent::MouseButtonDblClick) {
    Run([&] { jb_.ShowSongInPlay(); });
    return true;
  }
  if (watched == TbPosition && (type == QEvent::KeyPress || type == QEvent::KeyRelease)) {
    auto* k = static_cast<QKeyEvent*>(event);
    if (k->isAutoRepeat()) return false;
    const BarKey key = k->key() == Qt::Key_Shift ? BarKey::Shift : BarKey::Other;
    if (type == QEvent::KeyPress)
      Run([&] { jb_.BarKeyDown(key); });
    else
      Run([&] { jb_.BarKeyUp(key); });
    return false;
  }
  for (QListView* list : {LbPath, LbFile}) {
    if (!list) continue;
    if (watched == list && type == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(event);
      if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Space) {
        ListKey key = k->key() == Qt::Key_Space ? ListKey::Space : ListKey::Enter;
        Run([&] { jb_.ListKeyDown(key); });
        return true;
      }
      return false;
    }
    if (watched != list->viewport()) continue;
    switch (type) {
      case QEvent::MouseButtonPress: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (m->button() == Qt::LeftButton) {
          pressPos_ = m->position().toPoint();
          dragRow_ = list->indexAt(pressPos_).row();
        }
        return false;
      }
      case QEvent::MouseMove: {
        auto* m = static_cast<QMouseEvent*>(event);
        if (dragRow_ >= 0 && (m->buttons() & Qt::LeftButton) &&
            (m->position().toPoint() - pressPos_).manhattanLength() >=
                QApplication::startDragDistance()) {
          auto* drag = new QDrag(list);
          drag->setMimeData(SongDragData(dragRow_));
          dragRow_ = -1;
          drag->exec(Qt::MoveAction);
          return true;
        }
        return false;
      }
      case QEvent::MouseButtonRelease:
        dragRow_ = -1;
        return false;
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* d = static_cast<QDragMoveEvent*>(event);
        if (DraggedRow(d->mimeData()) >= 0 || d->mimeData()->hasUrls()) {
          d->setDropAction(d->mimeData()->hasUrls() ? d->proposedAction() : Qt::MoveAction);
          d->accept();
        } else {
          d->ignore();
        }
        return true;
      }
      case QEvent::Drop: {
        auto* d = static_cast<QDropEvent*>(event);
        if (const int from = DraggedRow(d->mimeData()); from >= 0) {
          QModelIndex at = list->indexAt(d->position().toPoint());
          int to = at.isValid() ? at.row() : -1;
          d->setDropAction(Qt::MoveAction);
          d->accept();
          Run([&] { jb_.MoveSong(from, to); });
          return true;
        }
        if (!DropFiles(d)) d->ignore();
        return true;
      }
      default:
        return false;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::closeEvent(QCloseEvent* event) {
  if (closing_) {
    event->accept();
    return;
  }
  // The exit does not wait for the user's long work: it is dropped, the cassette stays as it
  // was (names handed over by another copy land first).
  jb_.EndLongWork();
  if (!jb_.MayRunCommand()) {
    // Asked while a command keeps the window painted: the close comes once it has returned.
    event->ignore();
    QTimer::singleShot(50, this, [this] { close(); });
    return;
  }
  const bool ok = jb_.CloseQuery(unattended_ ? CloseMode::Unattended : CloseMode::Ask);
  if (!ok) {
    event->ignore();
    return;
  }
  closing_ = true;
  ShutDown();
  event->accept();
  // The window may be closed from the tray while hidden: the program ends all the same.
  if (host_) QTimer::singleShot(0, this, [this] { host_->Closed(); });
}

void TMainForm::CloseUnattended() {
  unattended_ = true;
  close();
}

void TMainForm::CommitUnattended() {
  if (closing_) return;
  unattended_ = true;
  jb_.EndLongWork();
  if (!jb_.files().FormCloseQuery(CloseMode::Unattended)) return;
  QRect g = (isMinimized() || isMaximized()) ? normalGeometry() : geometry();
  if (g.isValid()) jb_.SetWindowBounds({g.left(), g.top(), g.width(), g.height()});
  jb_.SaveSettings();
  Render(true);
}

void TMainForm::FinishUnattended() {
  if (closing_ || shutDown_) return;
  unattended_ = true;
  jb_.EndLongWork();
  jb_.files().FormCloseQuery(CloseMode::Unattended);
  closing_ = true;
  ShutDown();
}

void TMainForm::ShutDown() {
  if (shutDown_) return;
  shutDown_ = true;
  jb_.EndLongWork();
  Timer.stop();
  AutoSaveTimer.stop();
  CasTimer.stop();
  if (tray_->Shown()) {
    tray_->Remove();
    jb_.tray().RemoveTrayIcon();
  }
  jb_.character().EndOfRun();
  QRect g = (isMinimized() || isMaximized()) ? normalGeometry() : geometry();
  if (g.isValid()) jb_.SetWindowBounds({g.left(), g.top(), g.width(), g.height()});
  jb_.files().ShutDown();
}

}  // namespace tovela
