#include <ui/view_window.h>

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QVariant>

#include <ui/main_window.h>
#include <ui/menu_rows.h>
#include <ui/qt_text.h>

namespace derur {
namespace {

// The keys of the table as Qt key combinations, made once.
const std::vector<std::pair<QKeyCombination, int>>& KeyTable() {
  static const std::vector<std::pair<QKeyCombination, int>> table = [] {
    std::vector<std::pair<QKeyCombination, int>> keys;
    for (const KeyRow& row : ViewKeys()) {
      const QKeySequence sequence(QString::fromLatin1(row.key), QKeySequence::PortableText);
      if (!sequence.isEmpty()) keys.emplace_back(sequence[0], row.command);
    }
    return keys;
  }();
  return table;
}

// The command of a key press; 0 when the table has none.
int CommandOfKey(const QKeyEvent& event) {
  int key = event.key();
  Qt::KeyboardModifiers mods = event.modifiers() & ~Qt::KeypadModifier;
  if (key == Qt::Key_Backtab) {
    key = Qt::Key_Tab;
    mods |= Qt::ShiftModifier;
  }
  const QKeyCombination pressed(mods, static_cast<Qt::Key>(key));
  for (const auto& [combination, command] : KeyTable())
    if (combination == pressed) return command;
  return 0;
}

// Never loads a resource: no remote content, and no local file either.
class InertDocument : public QTextDocument {
 protected:
  QVariant loadResource(int, const QUrl&) override { return {}; }
};

}  // namespace

WStr HtmlToPlainText(const WStr& html) {
  InertDocument document;
  document.setHtml(ToQ(html));
  QString plain = document.toPlainText();
  plain.replace(QChar(0x00A0), QLatin1Char(' '));
  plain.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return FromQ(plain);
}

QtViewWindow::QtViewWindow(ViewWindow& controller, const AppSettings& settings, const std::optional<QFont>& listFont,
                           QWidget* parent)
    : QMainWindow(parent), controller_(controller) {
  setObjectName(QStringLiteral("DudoViewWndClass"));
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowIcon(DerurIcon());
  setWindowTitle(QStringLiteral("ﾒｰﾙ表示"));

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  header_ = new QLabel(central);
  header_->setObjectName(QStringLiteral("ctl_2002"));
  header_->setAccessibleName(QStringLiteral("ﾍｯﾀﾞ"));
  header_->setTextFormat(Qt::PlainText);
  header_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  header_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  header_->setTextInteractionFlags(Qt::NoTextInteraction);
  if (listFont) header_->setFont(*listFont);
  text_ = new QPlainTextEdit(central);
  text_->setObjectName(QStringLiteral("ctl_2003"));
  text_->setAccessibleName(QStringLiteral("本文"));
  text_->setReadOnly(true);
  text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text_->setFont(MessageFont(settings));
  text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  text_->setContextMenuPolicy(Qt::CustomContextMenu);
  text_->setAttribute(Qt::WA_InputMethodEnabled, false);
  text_->setUndoRedoEnabled(false);
  text_->installEventFilter(this);
  text_->viewport()->installEventFilter(this);
  layout->addWidget(header_);
  layout->addWidget(text_, 1);
  setCentralWidget(central);
  buildMenus();
  connect(text_, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { contextMenu()->popup(text_->viewport()->mapToGlobal(at)); });
  connect(text_, &QPlainTextEdit::selectionChanged, this, [this] { refreshMenu(edit_); });

  // As large as a compose window: most of the desktop.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->availableGeometry();
    resize(std::min(area.width(), 720), std::min(area.height(), 640));
  } else {
    resize(720, 640);
  }
}

QtViewWindow::~QtViewWindow() {
  while (waitDepth_ > 0) SetWaitCursor(false);
}

void QtViewWindow::buildMenus() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("menu_451"));
  file_ = bar->addMenu(QStringLiteral("ﾌｧｲﾙ"));
  file_->setObjectName(QStringLiteral("cmd_40121"));
  edit_ = bar->addMenu(QStringLiteral("編集"));
  edit_->setObjectName(QStringLiteral("cmd_40124"));
  for (auto [menu, rows] : {std::pair{file_, ViewMenuRows(ViewMenu::File)}, std::pair{edit_, ViewMenuRows(ViewMenu::Edit)}}) {
    AddMenuRows(menu, rows, this, [this](int id) { command(id); },
                [this](const MenuRow& row, QAction* a) { actions_[row.command] = a; });
    connect(menu, &QMenu::aboutToShow, this, [this, menu = menu] { refreshMenu(menu); });
  }
}

void QtViewWindow::command(int id) {
  if (commandSeen) commandSeen(id);
  // The controller may close the window: the widget then goes later.
  controller_.Command(id);
}

void QtViewWindow::refreshMenu(QMenu* menu) {
  const ViewMenuFacts facts = controller_.MenuFacts();
  for (QAction* a : menu->actions()) {
    for (const auto& [id, action] : actions_) {
      if (action != a) continue;
      a->setEnabled(ViewCommandEnabled(id, facts));
      if (a->isCheckable()) a->setChecked(ViewCommandTicked(id, facts));
    }
  }
}

void QtViewWindow::refreshEntries() {
  // An entry may be the one whose choice got here: it goes once that is over.
  for (QAction* a : entryActions_) {
    edit_->removeAction(a);
    a->setObjectName(QString());
    a->deleteLater();
  }
  entryActions_.clear();
  for (const AttachmentEntry& entry : controller_.Entries()) {
    QAction* a = nullptr;
    if (entry.command == 0) {
      a = edit_->addSeparator();
    } else {
      a = edit_->addAction(ToQ(entry.text));
      a->setObjectName(CommandName(entry.command));
      a->setEnabled(!entry.greyed);
      const int id = entry.command;
      connect(a, &QAction::triggered, this, [this, id] { command(id); });
    }
    entryActions_.push_back(a);
  }
}

QMenu* QtViewWindow::contextMenu() {
  refreshMenu(edit_);
  return edit_;
}

void QtViewWindow::SetTitle(const WStr& title) { setWindowTitle(ToQ(title)); }

void QtViewWindow::SetHeader(const WStr& text, int lines) {
  QString shown = ToQ(text);
  shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  header_->setText(shown);
  const QFontMetrics metrics(header_->font());
  header_->setFixedHeight(metrics.lineSpacing() * lines + 2 * header_->frameWidth() + 2);
}

void QtViewWindow::SetText(const WStr& text) {
  WStr control;
  positions_ = TextPositions(text, control);
  coreSize_ = text.size();
  text_->setPlainText(ToQ(control));
  text_->moveCursor(QTextCursor::Start);
  UnderlineLinks();
}

void QtViewWindow::UnderlineLinks() {
  QList<QTextEdit::ExtraSelection> marks;
  QTextCharFormat look;
  look.setFontUnderline(true);
  look.setForeground(palette().color(QPalette::Link));
  for (const Link& link : controller_.Links()) {
    QTextEdit::ExtraSelection mark;
    mark.cursor = QTextCursor(text_->document());
    mark.cursor.setPosition(static_cast<int>(positions_.ToControl(link.start)));
    mark.cursor.setPosition(static_cast<int>(positions_.ToControl(link.start + link.text.size())), QTextCursor::KeepAnchor);
    mark.format = look;
    marks.append(mark);
  }
  text_->setExtraSelections(marks);
}

void QtViewWindow::SetWrap(bool on) {
  text_->setLineWrapMode(on ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
  text_->setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
}

void QtViewWindow::MenusChanged() {
  refreshMenu(file_);
  refreshMenu(edit_);
  refreshEntries();
}

void QtViewWindow::ShowAndRaise() {
  show();
  raise();
  activateWindow();
  text_->setFocus();
}

void QtViewWindow::Hide() { hide(); }

void QtViewWindow::Destroy() {
  destroyed_ = true;
  hide();
  deleteLater();
}

void QtViewWindow::SetWaitCursor(bool on) {
  if (on) {
    if (waitDepth_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
  } else if (waitDepth_ > 0) {
    if (--waitDepth_ == 0) QApplication::restoreOverrideCursor();
  }
}

std::size_t QtViewWindow::SelectionStart() const {
  return positions_.ToCore(static_cast<std::size_t>(text_->textCursor().selectionStart()));
}

std::size_t QtViewWindow::SelectionEnd() const {
  return positions_.ToCore(static_cast<std::size_t>(text_->textCursor().selectionEnd()));
}

void QtViewWindow::Select(std::size_t start, std::size_t end) {
  QTextCursor cursor = text_->textCursor();
  cursor.setPosition(static_cast<int>(positions_.ToControl(std::min(start, coreSize_))));
  cursor.setPosition(static_cast<int>(positions_.ToControl(std::min(end, coreSize_))), QTextCursor::KeepAnchor);
  text_->setTextCursor(cursor);
  text_->ensureCursorVisible();
}

bool QtViewWindow::PageDown() {
  QScrollBar* bar = text_->verticalScrollBar();
  if (bar->value() >= bar->maximum()) return false;
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  return true;
}

void QtViewWindow::PageUp() { text_->verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub); }

void QtViewWindow::ScrollLines(int lines) {
  QScrollBar* bar = text_->verticalScrollBar();
  bar->setValue(bar->value() + lines);
}

void QtViewWindow::Copy() { text_->copy(); }

void QtViewWindow::SelectAll() { text_->selectAll(); }

std::optional<std::size_t> QtViewWindow::CharAt(const QPoint& point) const {
  const QTextCursor near = text_->cursorForPosition(point);
  const int pos = near.position();
  // The cursor lies between two characters: the one whose cell holds the point.
  for (int candidate : {pos - 1, pos}) {
    if (candidate < 0 || candidate >= text_->document()->characterCount() - 1) continue;
    QTextCursor left(text_->document());
    left.setPosition(candidate);
    QTextCursor right(text_->document());
    right.setPosition(candidate + 1);
    const QRect a = text_->cursorRect(left), b = text_->cursorRect(right);
    if (a.top() != b.top()) continue;  // a line end has no cell
    if (point.x() >= a.left() && point.x() < b.left() && point.y() >= a.top() && point.y() < a.bottom() + 1)
      return positions_.ToCore(static_cast<std::size_t>(candidate));
  }
  return std::nullopt;
}

const Link* QtViewWindow::LinkAtPosition(std::size_t core) const {
  for (const Link& link : controller_.Links())
    if (core >= link.start && core < link.start + link.text.size()) return &link;
  return nullptr;
}

bool QtViewWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == text_ && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
    auto* key = static_cast<QKeyEvent*>(event);
    // The keyboard's way to the "編集" popup (the attachment entries with it).
    const bool menuKey = key->key() == Qt::Key_Menu ||
                         (key->key() == Qt::Key_F10 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::ShiftModifier);
    if (menuKey) {
      event->accept();
      if (event->type() == QEvent::KeyPress)
        contextMenu()->popup(text_->viewport()->mapToGlobal(text_->cursorRect().bottomLeft()));
      return true;
    }
    // F10 opens the menu bar, as desktops here do; the arrows go on from there.
    if (key->key() == Qt::Key_F10 && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      event->accept();
      if (event->type() == QEvent::KeyPress) {
        refreshMenu(file_);
        menuBar()->setActiveAction(file_->menuAction());
      }
      return true;
    }
    const int id = CommandOfKey(*key);
    if (id == 0) {
      // Nothing else may change or move in the text: characters and edits are swallowed.
      if (event->type() == QEvent::KeyPress && !key->text().isEmpty()) return true;
      return false;
    }
    event->accept();
    if (event->type() == QEvent::KeyPress) command(id);
    return true;
  }
  if (watched == text_->viewport()) {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) pressAt_ = mouse->position().toPoint();
        clickOpened_.reset();
        break;
      }
      case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint at = mouse->position().toPoint();
        const bool click = pressAt_ && (at - *pressAt_).manhattanLength() < QApplication::startDragDistance();
        pressAt_.reset();
        if (!click || mouse->button() != Qt::LeftButton) break;
        if (const std::optional<std::size_t> core = CharAt(at)) {
          if (const Link* link = LinkAtPosition(*core)) {
            const Link chosen = *link;  // the controller may show another text
            clickOpened_ = chosen.start;
            controller_.OpenLink(chosen);
            return true;
          }
        }
        break;
      }
      case QEvent::MouseButtonDblClick: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const std::optional<std::size_t> core = CharAt(mouse->position().toPoint());
        pressAt_.reset();
        const std::optional<std::size_t> opened = clickOpened_;
        clickOpened_.reset();
        if (!core) return false;
        if (const Link* link = LinkAtPosition(*core)) {
          // Opened by the first click of the two already, unless that click never came.
          if (opened != link->start) {
            const Link chosen = *link;
            controller_.OpenLink(chosen);
          }
          return true;
        }
        // A compose window may run dialogs meanwhile, and the view may go.
        QPointer<QtViewWindow> self(this);
        controller_.DoubleClickAt(*core);
        return !self || destroyed_ || isHidden();
      }
      default: break;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void QtViewWindow::closeEvent(QCloseEvent* event) {
  if (destroyed_) {
    event->accept();
    return;
  }
  event->ignore();
  command(1);
}

ViewHost* QtViewHooks::MakeWindow() {
  if (!controller) return nullptr;
  auto* window = new QtViewWindow(*controller, *settings_, listFont ? listFont() : std::nullopt);
  if (made) made(*window);
  return window;
}

WStr QtViewHooks::HtmlToText(const WStr& html) { return HtmlToPlainText(html); }

}  // namespace derur
