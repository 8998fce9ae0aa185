#include <ui/compose_window.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QUrl>
#include <QVBoxLayout>

#include <ui/fonts.h>
#include <ui/main_window.h>
#include <ui/menu_rows.h>
#include <ui/qt_text.h>
#include <windows/compose_menu.h>

namespace derur {
namespace {

// The key of an event as a sequence, modifiers included.
QKeySequence SequenceOf(const QKeyEvent* e) {
  int key = e->key();
  if (key == Qt::Key_unknown || key == Qt::Key_Control || key == Qt::Key_Shift || key == Qt::Key_Alt ||
      key == Qt::Key_Meta)
    return QKeySequence();
  Qt::KeyboardModifiers mods = e->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
                                                 Qt::MetaModifier);
  // Shift+Tab arrives as Backtab; the keypad's modifier never counts.
  return QKeySequence(QKeyCombination(mods, static_cast<Qt::Key>(key)));
}

}  // namespace

ComposeWidget::ComposeWidget(const AppSettings& settings) {
  setObjectName(QStringLiteral("compose_window"));
  setWindowIcon(DerurIcon());
  setAttribute(Qt::WA_DeleteOnClose, false);
  setAcceptDrops(true);
  resize(720, 560);

  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("menu_452"));
  for (ComposeMenu which : {ComposeMenu::File, ComposeMenu::Edit}) {
    const ComposeMenuInfo info = ComposeMenuRows(which);
    QMenu* menu = bar->addMenu(ToQ(WStr(info.title)));
    menu->setObjectName(which == ComposeMenu::File ? QStringLiteral("menu_452_file") : QStringLiteral("menu_452_edit"));
    if (which == ComposeMenu::Edit) edit_ = menu;
    AddMenuRows(menu, info.rows, this, [this](int id) { command(id); },
                [this](const MenuRow& row, QAction* a) { actions_[row.command] = a; });
  }
  connect(edit_, &QMenu::aboutToShow, this, [this] { refreshEditActions(); });

  // The keys of the table are shown beside their menu items; they are
  // matched by the filter below, so no QShortcut competes with the text.
  std::map<int, QList<QKeySequence>> shown;
  for (const KeyRow& k : ComposeKeys()) {
    QKeySequence seq(QString::fromLatin1(k.key), QKeySequence::PortableText);
    keys_[seq] = k.command;
    shown[k.command].append(seq);
  }
  for (auto& [id, seqs] : shown) {
    auto found = actions_.find(id);
    if (found == actions_.end()) continue;
    found->second->setShortcuts(seqs);
    found->second->setShortcutContext(Qt::WidgetShortcut);  // drawn only; the filter acts
  }

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  header_ = new QLabel(central);
  header_->setObjectName(QStringLiteral("ctl_2002"));
  header_->setAccessibleName(QStringLiteral("ﾍｯﾀﾞ"));
  header_->setTextFormat(Qt::PlainText);
  header_->setWordWrap(false);
  header_->setFrameShape(QFrame::Panel);
  header_->setFrameShadow(QFrame::Sunken);
  header_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  header_->setToolTip(QStringLiteral("ﾀﾞﾌﾞﾙｸﾘｯｸで送信情報"));
  if (std::optional<QFont> font = ListFont(settings)) header_->setFont(*font);
  const QFontMetrics hm(header_->font());
  header_->setFixedHeight(hm.lineSpacing() * 3 + header_->frameWidth() * 2 + 4);
  header_->installEventFilter(this);
  layout->addWidget(header_);

  text_ = new QPlainTextEdit(central);
  text_->setObjectName(QStringLiteral("ctl_2003"));
  text_->setAccessibleName(QStringLiteral("本文"));
  text_->setFont(MessageFont(settings));
  text_->setContextMenuPolicy(Qt::NoContextMenu);  // ours, from the filter
  text_->setAcceptDrops(false);  // dropped files go to the window
  text_->installEventFilter(this);
  text_->viewport()->installEventFilter(this);
  layout->addWidget(text_, 1);
  setCentralWidget(central);
  setWordBreak(settings.EditWordBreakFlag == 1);
  connect(text_, &QPlainTextEdit::selectionChanged, this, [this] { refreshEditActions(); });
  refreshEditActions();
  text_->setFocus();
}

QAction* ComposeWidget::action(int command) const {
  auto found = actions_.find(command);
  return found == actions_.end() ? nullptr : found->second;
}

void ComposeWidget::command(int id) {
  if (onCommand) onCommand(id);
}

void ComposeWidget::setWordBreak(bool on) {
  text_->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  text_->setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  if (QAction* a = action(kComposeWordBreak)) a->setChecked(on);
}

void ComposeWidget::refreshEditActions() {
  const bool selected = text_->textCursor().hasSelection();
  for (auto& [id, a] : actions_) a->setEnabled(ComposeCommandEnabled(id, selected));
}

void ComposeWidget::popupEditMenu(const QPoint& global) {
  refreshEditActions();
  edit_->popup(global);
}

bool ComposeWidget::eventFilter(QObject* watched, QEvent* event) {
  if (watched == text_ && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
    auto* key = static_cast<QKeyEvent*>(event);
    // F10 opens the menu bar, as desktops here do, so the commands without a
    // key of their own ("ｴﾝｺｰﾄﾞ...") are reached from the keyboard too.
    if (key->key() == Qt::Key_F10 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      event->accept();
      if (event->type() == QEvent::KeyPress) {
        refreshEditActions();
        menuBar()->setActiveAction(menuBar()->actions().value(0));
      }
      return true;
    }
    auto found = keys_.find(SequenceOf(key));
    if (found != keys_.end()) {
      // Claim the key before the control or a shortcut does, then act once.
      if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
      }
      if (found->second == kComposeContextMenu) {
        popupEditMenu(text_->viewport()->mapToGlobal(text_->cursorRect().bottomLeft()));
      } else {
        command(found->second);
      }
      return true;
    }
  }
  if (watched == text_->viewport() && event->type() == QEvent::ContextMenu) {
    popupEditMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
    return true;
  }
  if (watched == header_ && event->type() == QEvent::MouseButtonDblClick) {
    command(kComposeSendInfo);
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void ComposeWidget::closeEvent(QCloseEvent* event) {
  // The controller decides (the cancel question) and closes by itself.
  event->ignore();
  if (onClose) onClose();
}

void ComposeWidget::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void ComposeWidget::dropEvent(QDropEvent* event) {
  std::vector<WStr> paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths.push_back(FromQ(url.toLocalFile()));
  if (paths.empty()) return;
  event->acceptProposedAction();
  if (onFilesDropped) onFilesDropped(paths);
}

QtComposeView::~QtComposeView() {
  w_->onCommand = nullptr;
  w_->onClose = nullptr;
  w_->onFilesDropped = nullptr;
  w_->hide();
  w_->deleteLater();
}

void QtComposeView::SetTitle(const WStr& title) { w_->setWindowTitle(ToQ(title)); }

void QtComposeView::SetHeader(const WStr& header) {
  WStr lines = header;
  std::erase(lines, u'\r');
  w_->header()->setText(ToQ(lines));
}

void QtComposeView::SetText(const WStr& text) {
  w_->text()->setPlainText(ToQ(text));
  w_->text()->document()->setModified(false);
  w_->text()->moveCursor(QTextCursor::Start);
}

WStr QtComposeView::Text() const {
  // The control's paragraph separators are LF in its plain text.
  return FromQ(w_->text()->toPlainText());
}

bool QtComposeView::Modified() const { return w_->text()->document()->isModified(); }

void QtComposeView::Select(std::size_t from, std::size_t to) {
  QTextCursor c(w_->text()->document());
  c.setPosition(static_cast<int>(from));
  c.setPosition(static_cast<int>(to), QTextCursor::KeepAnchor);
  w_->text()->setTextCursor(c);
  w_->text()->ensureCursorVisible();
  w_->text()->setFocus();
}

void QtComposeView::ReplaceSelection(const WStr& text) { w_->text()->insertPlainText(ToQ(text)); }

void QtComposeView::SetWordBreak(bool on) { w_->setWordBreak(on); }

void QtComposeView::EditCommand(int command) {
  QPlainTextEdit* t = w_->text();
  switch (command) {
    case kComposeUndo: t->undo(); break;
    case kComposeCut: t->cut(); break;
    case kComposeCopy: t->copy(); break;
    case kComposePaste: t->paste(); break;
    case kComposeEditSelectAll: t->selectAll(); break;
  }
}

void QtComposeView::Show() {
  w_->show();
  w_->raise();
  w_->activateWindow();
  w_->text()->setFocus();
}

void QtComposeView::Hide() { w_->hide(); }

std::unique_ptr<ComposeView> QtComposeViewFactory::Create() {
  auto* w = new ComposeWidget(settings_);
  current_ = w;
  w->onCommand = [this](int id) {
    if (controller_) controller_->Command(id);
  };
  w->onClose = [this] {
    if (controller_) controller_->CloseRequested();
  };
  w->onFilesDropped = [this](const std::vector<WStr>& paths) {
    if (controller_) controller_->FilesDropped(paths);
  };
  return std::make_unique<QtComposeView>(w);
}

}  // namespace derur
