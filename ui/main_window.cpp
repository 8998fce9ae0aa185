/*
 * Builds the main window and shows one box of the table at a time. Changes of box go through
 * ShowBox, which feeds the list model and then updates the status bar, the onShowBox callback and
 * the menus. Commands, closing and minimizing leave through callbacks that the owner sets after
 * construction, so each is tested before it is called.
 */
#include <ui/main_window.h>

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QHeaderView>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

#include <ui/mail_list_model.h>
#include <ui/qt_text.h>

namespace derur {

// Draws an envelope at three sizes, with all measures as fractions of the size: at 32 the body is
// 26.88 by 19.2 and the flap lines meet at y 17.6, just below the centre.
QIcon DerurIcon() {
  QIcon icon;
  for (int size : {16, 32, 64}) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QRectF r(size * 0.08, size * 0.2, size * 0.84, size * 0.6);
    p.setPen(QPen(QColor(40, 60, 120), size / 16.0 + 0.5));
    p.setBrush(QColor(250, 246, 225));
    p.drawRect(r);
    p.drawLine(r.topLeft(), QPointF(r.center().x(), r.center().y() + size * 0.05));
    p.drawLine(r.topRight(), QPointF(r.center().x(), r.center().y() + size * 0.05));
    // Painting must be finished before the pixmap is handed to the icon.
    p.end();
    icon.addPixmap(pm);
  }
  return icon;
}

MainWindow::MainWindow(MailBoxTable& table, QWidget* parent) : QMainWindow(parent), table_(table) {
  setWindowTitle(QStringLiteral("Derur"));
  setWindowIcon(DerurIcon());
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  accounts_ = new QComboBox(central);
  accounts_->setObjectName(QStringLiteral("accounts"));
  list_ = new QTreeView(central);
  list_->setObjectName(QStringLiteral("mailList"));
  list_->setRootIsDecorated(false);
  list_->setUniformRowHeights(true);
  list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list_->setAllColumnsShowFocus(true);
  list_->header()->setStretchLastSection(false);  // the widths are saved as set
  model_ = new MailListModel(this);
  list_->setModel(model_);
  layout->addWidget(accounts_);
  layout->addWidget(list_, 1);
  setCentralWidget(central);
  statusBar()->setObjectName(QStringLiteral("status"));
  resize(720, 480);
  // activated fires on a choice by the user and not on setCurrentIndex, so ShowBox can set the
  // combo box without calling itself again.
  connect(accounts_, &QComboBox::activated, this, [this](int index) { ShowBox(index); });
  QMenu* mail = menuBar()->addMenu(QStringLiteral("ﾒｰﾙ"));
  auto command = [this, mail](const char* text, int id, QKeySequence key) {
    QAction* action = mail->addAction(QString::fromUtf8(text));
    action->setShortcut(key);
    connect(action, &QAction::triggered, this, [this, id] {
      // onCommand is looked up at the click, not when the action is made, so it can be set later.
      if (onCommand) onCommand(id, QApplication::keyboardModifiers() & Qt::ShiftModifier);
    });
    return action;
  };
  checkShown_ = command("新着ﾁｪｯｸ", 40001, QKeySequence(QStringLiteral("Ctrl+N")));
  checkAll_ = command("巡回ﾁｪｯｸ", 40050, QKeySequence(QStringLiteral("Ctrl+J")));
  executeShown_ = command("ﾏｰｸを実行", 40008, QKeySequence(QStringLiteral("Ctrl+E")));
  executeAll_ = command("巡回実行", 40075, QKeySequence(QStringLiteral("Ctrl+G")));
  stop_ = command("中止", 40016, QKeySequence(QStringLiteral("Ctrl+S")));
  mail->addSeparator();
  connect_ = command("接続", 40060, QKeySequence());
  hangUp_ = command("切断", 40061, QKeySequence());
  lan_ = command("LAN接続中", 40143, QKeySequence());
  lan_->setCheckable(true);
  refreshAccounts();
  // Needs every action made above, as it uses their pointers unchecked.
  refreshMenus();
}

void MainWindow::refreshMenus() {
  // Without an idle callback the window counts as free.
  bool free = !idle || idle();
  checkShown_->setEnabled(free && shownBox_ >= kFirstAccount);
  checkAll_->setEnabled(free);
  executeShown_->setEnabled(free && shownBox_ > kSaveBox);
  executeAll_->setEnabled(free);
  stop_->setEnabled(!free);
  bool lan = lanOn && lanOn();
  // A click flips the check mark by itself; this puts it back to the real state. setChecked does
  // not emit triggered, so no command is sent.
  lan_->setChecked(lan);
  // The index test must stay before table_[shownBox_], which is then read for account boxes only.
  connect_->setEnabled(free && !lan && shownBox_ >= kFirstAccount && table_[shownBox_].RasMode == 1);
  hangUp_->setEnabled(!lan);
}

void MainWindow::ShowBoxSelecting(int box, int item) {
  ShowBox(box);
  // Checked against the rows of the model, after ShowBox has filled it.
  if (item < 0 || item >= model_->rowCount()) return;
  QModelIndex index = model_->index(item, 0);
  list_->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  list_->scrollTo(index);
}

void MainWindow::refreshAccounts() {
  accounts_->clear();
  for (int i = 0; i < table_.BoxCount(); ++i) {
    const OptW& name = table_[i].Name;
    accounts_->addItem(name && !name->empty() ? ToQ(name) : QStringLiteral("名称未設定"));
  }
  // clear loses the current entry and Qt selects the first one added, so the shown box is selected
  // again.
  if (shownBox_ >= 0 && shownBox_ < accounts_->count()) accounts_->setCurrentIndex(shownBox_);
}

void MainWindow::setColumnWidths(const std::array<int, 4>& widths) {
  // Four widths for the four columns of MailListModel; setModel must have run, or the header has
  // no sections to resize.
  for (int i = 0; i < 4; ++i) list_->header()->resizeSection(i, widths[static_cast<std::size_t>(i)]);
}

void MainWindow::ShowWindow() {
  // show alone would leave a minimized window minimized.
  if (isMinimized()) showNormal(); else show();
  raise();
  activateWindow();
}

void MainWindow::HideWindow() { hide(); }

void MainWindow::ShowBox(int index) {
  if (index < 0 || index >= table_.BoxCount()) return;
  // Comparing counts notices boxes added or removed, but not a renamed one; that needs a call to
  // refreshAccounts.
  if (accounts_->count() != table_.BoxCount()) refreshAccounts();
  shownBox_ = index;
  accounts_->setCurrentIndex(index);
  std::array<int, 4> widths = ColumnWidths();  // a model reset forgets them
  model_->setBox(&table_[index], index == kSendBox);
  setColumnWidths(widths);
  statusBar()->showMessage(QStringLiteral("%1 件").arg(table_[index].ItemCnt()));
  if (onShowBox) onShowBox(index);
  refreshMenus();
}

void MainWindow::SetTrayIcon(bool on) {
  // Repeated calls with the same value change nothing. With no tray available tray_ stays null,
  // and a later call tries again.
  if (on && !tray_ && QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ = new QSystemTrayIcon(DerurIcon(), this);
    tray_->setToolTip(QStringLiteral("Derur"));
    connect(tray_, &QSystemTrayIcon::activated, this, [this] { ShowWindow(); });
    tray_->show();
  } else if (!on && tray_) {
    tray_->hide();
    delete tray_;
    tray_ = nullptr;
  }
}

bool MainWindow::TrayAvailable() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

std::array<int, 4> MainWindow::ColumnWidths() const {
  std::array<int, 4> w{};
  for (int i = 0; i < 4; ++i) w[static_cast<std::size_t>(i)] = list_->header()->sectionSize(i);
  return w;
}

void MainWindow::ClearList() { model_->clear(); }

void MainWindow::closeEvent(QCloseEvent* event) {
  // The lifecycle decides: hide, stay after a failed save, or quit.
  event->ignore();
  // The event is already ignored, so with no callback set the window just stays open.
  if (onClose) onClose();
}

void MainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  // This event also comes when the window is restored or maximized, hence the isMinimized test.
  if (event->type() == QEvent::WindowStateChange && isMinimized() && onMinimize) onMinimize();
}

}  // namespace derur
