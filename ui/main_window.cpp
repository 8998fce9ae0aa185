#include <ui/main_window.h>

#include <algorithm>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPainter>
#include <QStatusBar>
#include <QSvgRenderer>
#include <QSystemTrayIcon>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include <ui/list_icons.h>
#include <ui/mail_list_model.h>
#include <ui/mail_list_view.h>
#include <ui/main_menus.h>
#include <ui/qt_text.h>
#include <windows/main_title.h>

namespace derur {

QIcon DerurIcon() {
  EnsureIconResources();
  QIcon icon;
  QSvgRenderer renderer(QStringLiteral(":/icons/derur.svg"));
  for (int size : {16, 24, 32, 48, 64, 128}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    renderer.render(&p);
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

MainWindow::MainWindow(MailBoxTable& table, MailList& list, QWidget* parent)
    : QMainWindow(parent), table_(table), list_(list) {
  setObjectName(QStringLiteral("main_window"));
  setWindowTitle(QStringLiteral("Derur"));
  setWindowIcon(DerurIcon());
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  accounts_ = new QComboBox(central);
  accounts_->setObjectName(QStringLiteral("ctl_400"));
  accounts_->setAccessibleName(QStringLiteral("ｱｶｳﾝﾄ"));
  model_ = new MailListModel(list_, this);
  view_ = new MailListView(*model_, central);
  layout->addWidget(accounts_);
  layout->addWidget(view_, 1);
  setCentralWidget(central);

  statusBar()->setObjectName(QStringLiteral("ctl_402"));
  statusBar()->setSizeGripEnabled(true);
  for (int part = 0; part < 2; ++part) {
    status_[part] = new QLabel(this);
    status_[part]->setObjectName(QStringLiteral("status_part_%1").arg(part));
    status_[part]->setAccessibleName(part == 0 ? QStringLiteral("件数") : QStringLiteral("状態"));
  }
  status_[0]->setFixedWidth(130);
  statusBar()->addWidget(status_[0]);
  statusBar()->addWidget(status_[1], 1);
  progress_ = new QProgressBar(this);
  progress_->setObjectName(QStringLiteral("status_progress"));
  progress_->setAccessibleName(QStringLiteral("進捗"));
  progress_->setRange(0, 1000);
  progress_->setTextVisible(true);
  progress_->hide();
  statusBar()->addPermanentWidget(progress_);
  resize(720, 480);

  menus_ = std::make_unique<MainMenus>(*this, [this](int id, bool shift) { command(id, shift); });
  view_->onCommand = [this](int id) { command(id, QApplication::keyboardModifiers() & Qt::ShiftModifier); };
  view_->onHeaderClicked = [this](int column) {
    SetWaitCursor(true);
    list_.SortByColumn(column);
    SetWaitCursor(false);
    RefreshMenus();
  };
  view_->onSelectionChanged = [this] { RefreshMenus(); };
  view_->selectMode = [this] { return selectMode && selectMode(); };
  // Chosen entries only: filling the box programmatically shows nothing.
  connect(accounts_, &QComboBox::activated, this, [this](int index) {
    if (index == shownBox()) return;
    view_->setFocus();
    ShowBox(index);
  });
  RefreshAccounts();
  view_->setFocus();
}

MainWindow::~MainWindow() = default;

void MainWindow::command(int id, bool shift) {
  if (onCommand) onCommand(id, shift);
}

void MainWindow::ShowBox(int index) {
  if (index < 0 || index >= table_.BoxCount()) return;
  MailBox& box = table_[index];
  box.NewMailUnseen = 0;
  const BoxKind kind = index == kSaveBox ? BoxKind::SaveBox : index == kSendBox ? BoxKind::SendBox : BoxKind::Account;
  if (onShowBox) onShowBox(index);
  std::array<int, 4> widths = ColumnWidths();  // a model reset forgets them
  SetWaitCursor(true);
  list_.Show(&box, index, kind);
  SetWaitCursor(false);
  model_->refreshHeaders();
  setColumnWidths(widths);
  RefreshAccounts();
  RefreshMenus();
  RefreshCounts();
  setWindowTitle(ToQ(MainTitle(table_)));
}

void MainWindow::ShowBoxSelecting(int box, int item) {
  if (box != shownBox()) ShowBox(box);
  if (box < 0 || box >= table_.BoxCount() || item < 0 || item >= table_[box].ItemCnt()) return;
  int row = list_.RowOf(table_[box].Items[static_cast<std::size_t>(item)].get());
  if (row < 0) return;
  list_.SelectOnly(row);
  view_->scrollToRow(row);
}

void MainWindow::boxRowsChanged(int box, int item) {
  if (box != shownBox()) return;
  if (item >= 0 && item < table_[box].ItemCnt()) {
    list_.RedrawRow(table_[box].Items[static_cast<std::size_t>(item)]);
  } else {
    list_.RedrawAllRows();
  }
  RefreshCounts();
}

void MainWindow::RefreshAccounts() {
  accounts_->blockSignals(true);
  if (accounts_->count() != table_.BoxCount()) {
    accounts_->clear();
    for (int i = 0; i < table_.BoxCount(); ++i) accounts_->addItem(ToQ(AccountEntryText(table_[i])));
  } else {
    for (int i = 0; i < table_.BoxCount(); ++i) accounts_->setItemText(i, ToQ(AccountEntryText(table_[i])));
  }
  if (shownBox() >= 0 && shownBox() < accounts_->count()) accounts_->setCurrentIndex(shownBox());
  accounts_->blockSignals(false);
  setWindowTitle(ToQ(MainTitle(table_)));
}

void MainWindow::RefreshMenus() {
  MenuFacts f = facts ? facts() : MenuFacts{};
  MenuTicks t = ticks ? ticks() : MenuTicks{};
  menus_->refresh(f, t);
  menus_->refreshTray(sessionExists && sessionExists());
}

void MainWindow::RefreshCounts() {
  status_[0]->setText(ToQ(list_.CountText()));
  if (!(sessionExists && sessionExists())) status_[1]->setText(ToQ(list_.NewUnopenedText()));
}

void MainWindow::setStatusPart(int part, const QString& text) {
  if (part < 0 || part >= 2) return;
  // The bar keeps one line: an error of several lines reads on one, and
  // whole as the tip; a text of lines would make the bar tall.
  QStringList lines = text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
  status_[part]->setText(lines.join(u' '));
  status_[part]->setToolTip(lines.size() > 1 ? text : QString());
}

void MainWindow::showProgress(int permille, const QString& text, const QString& toolTip) {
  // Counts and sizes only: no "%" that the bar would take for a placeholder.
  if (progress_->format() != text) {
    progress_->setFormat(text);
    // Wide enough for the usual counts from the start, so the bar does not
    // grow message by message; a longer text widens it until the session ends.
    const QFontMetrics metrics(progress_->font());
    const int usual = metrics.horizontalAdvance(QStringLiteral("9999 / 9999 通 (99,999 KB / 99,999 KB)"));
    const int width = std::max(usual, metrics.horizontalAdvance(text)) + 2 * metrics.averageCharWidth() + 8;
    if (width > progress_->minimumWidth()) progress_->setMinimumWidth(width);
  }
  progress_->setValue(permille);
  progress_->setToolTip(toolTip);
  progress_->setAccessibleDescription(toolTip);
  // A hidden window still tells, over its tray icon.
  if (tray_) tray_->setToolTip(QStringLiteral("Derur\n") + toolTip);
  if (progress_->isHidden()) progress_->show();
}

void MainWindow::endProgress() {
  progress_->hide();
  progress_->reset();
  progress_->setMinimumWidth(0);
  if (tray_) tray_->setToolTip(QStringLiteral("Derur"));
  progress_->setToolTip(QString());
}

void MainWindow::setColumnWidths(const std::array<int, 4>& widths) {
  for (int i = 0; i < 4; ++i) view_->header()->resizeSection(i, widths[static_cast<std::size_t>(i)]);
}

void MainWindow::setListFont(const std::optional<QFont>& font) {
  view_->setFont(font ? *font : QFont());
}

std::array<int, 4> MainWindow::ColumnWidths() const {
  std::array<int, 4> w{};
  for (int i = 0; i < 4; ++i) w[static_cast<std::size_t>(i)] = view_->header()->sectionSize(i);
  return w;
}

void MainWindow::ShowWindow() {
  // show alone would leave a minimized window minimized.
  if (isMinimized()) showNormal(); else show();
  raise();
  activateWindow();
}

void MainWindow::HideWindow() { hide(); }

void MainWindow::ShowMain() {
  if (onShowMain) onShowMain(); else ShowWindow();
}

void MainWindow::Exit() {
  if (onExit) onExit();
}

void MainWindow::SetWaitCursor(bool on) {
  if (on) {
    if (waitDepth_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
  } else if (waitDepth_ > 0 && --waitDepth_ == 0) {
    QApplication::restoreOverrideCursor();
  }
}

void MainWindow::SwitchFocus() {
  if (view_->hasFocus()) accounts_->setFocus(Qt::TabFocusReason);
  else view_->setFocus(Qt::TabFocusReason);
}

void MainWindow::MenuAtFocusedRow() {
  if (!isVisible() || !isActiveWindow()) return;
  if (accounts_->hasFocus()) {
    view_->setFocus();
    return;
  }
  view_->setFocus();
  menus_->mailMenu()->popup(view_->focusedRowMenuPoint());
}

void MainWindow::MenuAtPointer() { menus_->mailMenu()->popup(QCursor::pos()); }

void MainWindow::SetTrayIcon(bool on) {
  if (on && !tray_ && QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ = new QSystemTrayIcon(TrayIcon(trayPicture_), this);
    tray_->setObjectName(QStringLiteral("tray_100"));
    tray_->setToolTip(QStringLiteral("Derur"));
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context) showTrayMenu();
    });
    tray_->show();
  } else if (!on && tray_) {
    tray_->hide();
    delete tray_;
    tray_ = nullptr;
  }
}

void MainWindow::setTrayPicture(TrayPicture picture) {
  trayPicture_ = picture;
  if (tray_) tray_->setIcon(TrayIcon(picture));
}

void MainWindow::showTrayMenu() {
  menus_->refreshTray(sessionExists && sessionExists());
  QRect frame = frameGeometry();
  QMenu* menu = menus_->trayMenu();
  QSize size = menu->sizeHint();
  // Its bottom-right corner at the window's, as on the device; a hidden
  // window leaves it where the pointer is.
  QPoint at = isVisible() ? frame.bottomRight() - QPoint(size.width(), size.height()) : QCursor::pos();
  menu->popup(at);
}

bool MainWindow::TrayAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void MainWindow::ClearList() {
  list_.Clear();
  RefreshCounts();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // The lifecycle decides: hide, stay after a failed save, or quit.
  event->ignore();
  // The event is already ignored, so with no callback set the window just stays open.
  if (onClose) onClose();
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && isMinimized() && onMinimize) onMinimize();
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && onActivated) onActivated();
}

}  // namespace derur
