#include <ui/dialogs/dialog_form.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QStandardItemModel>
#include <QStyle>
#include <QTabBar>
#include <QTextCursor>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <ui/main_window.h>
#include <ui/qt_text.h>

namespace derur {

namespace {

constexpr int kIndentPixels = 20;

// Kinds whose label stands left of the control rather than being its text.
bool LabelledLeft(FieldKind kind) {
  switch (kind) {
    case FieldKind::Text:
    case FieldKind::Password:
    case FieldKind::Number:
    case FieldKind::DropList:
    case FieldKind::EditCombo:
    case FieldKind::Value: return true;
    default: return false;
  }
}

// Kinds whose label stands above the control, which takes the full width.
bool LabelledAbove(FieldKind kind) { return kind == FieldKind::List || kind == FieldKind::MultiLine; }

// The control keeps LF where the model keeps CR LF.
QString ToControlLines(const WStr& text) {
  QString s = ToQ(text);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

WStr FromControlLines(const QString& text) {
  QString s = text;
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace(u'\r', u'\n');
  s.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
  return FromQ(s);
}

// Digits only; a value past 2^32-1 counts as the largest.
std::uint32_t ParseNumber(const QString& text) {
  std::uint64_t value = 0;
  for (QChar c : text) {
    if (!c.isDigit()) continue;
    value = value * 10 + static_cast<std::uint64_t>(c.digitValue());
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(value);
}

// A line edit cuts at 32767 characters by itself; a field without a limit
// (a password as the settings hold it) is never cut.
int LineLimit(const Field& f) { return f.maxLength > 0 ? f.maxLength : std::numeric_limits<int>::max(); }

int DigitCount(std::uint32_t value) {
  int n = 1;
  while (value >= 10) {
    value /= 10;
    ++n;
  }
  return n;
}

std::vector<int> SelectedRows(QTreeWidget* tree) {
  std::vector<int> rows;
  for (QTreeWidgetItem* item : tree->selectedItems()) rows.push_back(tree->indexOfTopLevelItem(item));
  std::sort(rows.begin(), rows.end());
  return rows;
}

}  // namespace

struct DialogForm::Row {
  int id = 0;
  FieldKind kind = FieldKind::Text;
  QLabel* label = nullptr;  // the label beside or above the control
  QWidget* control = nullptr;
  QLabel* suffix = nullptr;
  // What the list or combo box shows now, so a sync rebuilds it only when
  // the model's entries changed.
  std::vector<WStr> choices;
  std::vector<bool> greyed;
  std::vector<WStr> columns;
  std::vector<std::vector<WStr>> rows;
  bool built = false;
};

DialogForm::DialogForm(DialogModel& model, std::optional<QFont> listFont, QWidget* parent)
    : QWidget(parent), model_(model), listFont_(std::move(listFont)) {
  setObjectName(QStringLiteral("dlg_%1").arg(model.Id()));
  build();
  sync(true);
}

DialogForm::~DialogForm() = default;

QWidget* DialogForm::control(int id) const {
  for (const Row& row : rows_)
    if (row.id == id) return row.control;
  return nullptr;
}

void DialogForm::build() {
  auto* top = new QVBoxLayout(this);
  top->setContentsMargins(0, 0, 0, 0);
  QGridLayout* grid = nullptr;
  int gridRow = -1;
  WStr box;
  QHBoxLayout* cell = nullptr;  // where a sameRow field goes
  bool cellStretch = false;     // the cell ends in a stretch
  bool stretches = false;

  const std::vector<Field>& fields = model_.Fields();
  rows_.resize(fields.size());
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const Field& f = fields[i];
    Row& row = rows_[i];
    row.id = f.id;
    row.kind = f.kind;

    // A new frame when the box title changes (an empty title: no frame).
    if (!grid || f.box != box) {
      box = f.box;
      grid = new QGridLayout;
      grid->setColumnStretch(1, 1);
      if (box.empty()) {
        top->addLayout(grid);
      } else {
        auto* frame = new QGroupBox(ToQ(box), this);
        frame->setLayout(grid);
        top->addWidget(frame);
      }
      gridRow = -1;
      cell = nullptr;
    }

    buildControl(row);
    const bool hasLabel = !f.label.empty() && !f.labelHidden;
    const int indent = std::max(0, f.indent) * kIndentPixels;
    if (hasLabel && (LabelledLeft(f.kind) || LabelledAbove(f.kind))) {
      row.label = new QLabel(ToQ(f.label), this);
      row.label->setBuddy(row.control);
    }
    if (!f.suffix.empty()) row.suffix = new QLabel(ToQ(f.suffix), this);

    if (f.sameRow && cell && !LabelledAbove(f.kind)) {
      // Beside the one before, ahead of the row's closing stretch.
      int at = cellStretch ? cell->count() - 1 : cell->count();
      if (row.label) cell->insertWidget(at++, row.label);
      cell->insertWidget(at++, row.control);
      if (row.suffix) cell->insertWidget(at++, row.suffix);
      continue;
    }

    ++gridRow;
    if (LabelledAbove(f.kind)) {
      if (row.label) {
        row.label->setContentsMargins(indent, 0, 0, 0);
        grid->addWidget(row.label, gridRow++, 0, 1, 2);
      }
      cell = new QHBoxLayout;
      cell->setContentsMargins(indent, 0, 0, 0);
      cell->addWidget(row.control, 1);
      if (row.suffix) cell->addWidget(row.suffix);
      grid->addLayout(cell, gridRow, 0, 1, 2);
      if (f.stretch) {
        grid->setRowStretch(gridRow, 1);
        stretches = true;
      }
      cell = nullptr;  // nothing sits beside a list
      continue;
    }

    cell = new QHBoxLayout;
    const bool grows = f.kind == FieldKind::Text || f.kind == FieldKind::Password ||
                       f.kind == FieldKind::EditCombo || f.kind == FieldKind::Value;
    cell->addWidget(row.control, grows ? 1 : 0);
    if (row.suffix) cell->addWidget(row.suffix);
    cellStretch = !grows;
    if (cellStretch) cell->addStretch(1);
    if (row.label) {
      row.label->setContentsMargins(indent, 0, 0, 0);
      grid->addWidget(row.label, gridRow, 0);
      grid->addLayout(cell, gridRow, 1);
    } else {
      cell->setContentsMargins(indent, 0, 0, 0);
      grid->addLayout(cell, gridRow, 0, 1, 2);
    }
  }
  if (!stretches) top->addStretch(1);
}

void DialogForm::buildControl(Row& row) {
  const Field& f = model_.Fields()[static_cast<std::size_t>(&row - rows_.data())];
  const int id = f.id;
  const bool listFont = listFont_.has_value();
  QWidget* control = nullptr;
  switch (f.kind) {
    case FieldKind::Text:
    case FieldKind::Password: {
      auto* edit = new QLineEdit(this);
      if (f.kind == FieldKind::Password) edit->setEchoMode(QLineEdit::Password);
      edit->setMaxLength(LineLimit(f));
      edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QString(24, u'0')));
      connect(edit, &QLineEdit::textEdited, this,
              [this, id](const QString& text) { act([&] { model_.Type(id, FromQ(text)); }); });
      control = edit;
      break;
    }
    case FieldKind::MultiLine: {
      auto* edit = new QPlainTextEdit(this);
      edit->setTabChangesFocus(true);  // Tab moves on, as in every other control
      connect(edit, &QPlainTextEdit::textChanged, this, [this, id, edit] {
        if (syncing_) return;
        act([&] { model_.Type(id, FromControlLines(edit->toPlainText())); });
      });
      control = edit;
      break;
    }
    case FieldKind::Number: {
      auto* edit = new QLineEdit(this);
      edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
      const int digits = DigitCount(f.maxNumber);
      edit->setMaxLength(digits);
      edit->setAlignment(Qt::AlignRight);
      const int width = edit->fontMetrics().horizontalAdvance(QString(std::max(digits, 5) + 1, u'0'));
      edit->setMinimumWidth(width + 16);
      edit->setMaximumWidth(width + 16);
      connect(edit, &QLineEdit::textEdited, this,
              [this, id](const QString& text) { act([&] { model_.SetNumber(id, ParseNumber(text)); }); });
      control = edit;
      break;
    }
    case FieldKind::Check: {
      auto* check = new QCheckBox(this);
      connect(check, &QCheckBox::clicked, this, [this, id](bool on) { act([&] { model_.SetChecked(id, on); }); });
      control = check;
      break;
    }
    case FieldKind::Radio: {
      auto* radio = new QRadioButton(this);
      QButtonGroup*& group = radioGroups_[f.group];
      if (!group) group = new QButtonGroup(this);  // arrow keys move within it
      group->addButton(radio);
      connect(radio, &QRadioButton::toggled, this, [this, id](bool on) {
        if (on && !syncing_) act([&] { model_.SetChecked(id, true); });
      });
      control = radio;
      break;
    }
    case FieldKind::DropList:
    case FieldKind::EditCombo: {
      auto* combo = new QComboBox(this);
      combo->setMinimumContentsLength(12);  // an empty list is no sliver
      if (f.kind == FieldKind::EditCombo) {
        combo->setEditable(true);
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setCompleter(nullptr);
        combo->lineEdit()->setMaxLength(LineLimit(f));
        connect(combo->lineEdit(), &QLineEdit::textEdited, this,
                [this, id](const QString& text) { act([&] { model_.Type(id, FromQ(text)); }); });
      }
      connect(combo, &QComboBox::currentIndexChanged, this, [this, id](int index) {
        if (!syncing_ && index >= 0) act([&] { model_.Choose(id, index); });
      });
      control = combo;
      break;
    }
    case FieldKind::List: {
      auto* tree = new QTreeWidget(this);
      tree->setRootIsDecorated(false);
      tree->setUniformRowHeights(true);
      tree->setAllColumnsShowFocus(true);
      tree->setSelectionMode(f.multiSelect ? QAbstractItemView::ExtendedSelection
                                           : QAbstractItemView::SingleSelection);
      tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
      tree->installEventFilter(this);
      connect(tree, &QTreeWidget::itemSelectionChanged, this, [this, id, tree] {
        if (!syncing_) act([&] { model_.SelectRows(id, SelectedRows(tree)); });
      });
      connect(tree, &QTreeWidget::itemDoubleClicked, this,
              [this, id](QTreeWidgetItem*, int) { act([&] { model_.ListKey(id, kListActivate); }); });
      // A column the user widens is kept in the field, so the model can
      // store its width at OK (the address book's AddColSize).
      connect(tree->header(), &QHeaderView::sectionResized, this, [this, id, tree](int column, int, int size) {
        if (syncing_) return;
        Field& field = model_.At(id);
        if (column < 0 || column >= static_cast<int>(field.widths.size())) return;
        field.widths[static_cast<std::size_t>(column)] = static_cast<int>(std::lround(size * 96.0 / tree->logicalDpiX()));
      });
      control = tree;
      break;
    }
    case FieldKind::Button: {
      auto* button = new QPushButton(this);
      button->setAutoDefault(false);  // Enter is OK's
      connect(button, &QPushButton::clicked, this, [this, id] { act([&] { model_.Press(id); }); });
      control = button;
      break;
    }
    case FieldKind::Value: {
      auto* value = new QLabel(this);
      value->setTextInteractionFlags(Qt::TextSelectableByMouse);
      control = value;
      break;
    }
    case FieldKind::Note: {
      auto* note = new QLabel(this);
      note->setWordWrap(true);
      control = note;
      break;
    }
  }
  control->setObjectName(QStringLiteral("ctl_%1").arg(id));
  const bool editType = f.kind == FieldKind::Text || f.kind == FieldKind::Password ||
                        f.kind == FieldKind::MultiLine || f.kind == FieldKind::Number ||
                        f.kind == FieldKind::DropList || f.kind == FieldKind::EditCombo ||
                        f.kind == FieldKind::List;
  if (listFont && editType) control->setFont(*listFont_);
  row.control = control;
}

void DialogForm::sync(bool always) {
  if (!always && model_.Version() == shownVersion_) return;
  shownVersion_ = model_.Version();
  syncing_ = true;
  for (Row& row : rows_) syncRow(row);
  syncing_ = false;
}

void DialogForm::syncRow(Row& row) {
  const Field* found = model_.Find(row.id);
  if (!found) return;
  const Field& f = *found;
  const QString label = ToQ(f.label);
  row.control->setAccessibleName(label);
  if (row.label && row.label->text() != label) row.label->setText(label);
  if (row.suffix) row.suffix->setText(ToQ(f.suffix));

  switch (f.kind) {
    case FieldKind::Text:
    case FieldKind::Password: {
      auto* edit = static_cast<QLineEdit*>(row.control);
      const QString text = ToQ(f.text);
      if (edit->text() != text) {
        edit->setText(text);
        // A text put in from outside shows its start, as a long subject or
        // address should; the field the user types in keeps its cursor.
        if (!edit->hasFocus()) edit->setCursorPosition(0);
      }
      break;
    }
    case FieldKind::MultiLine: {
      auto* edit = static_cast<QPlainTextEdit*>(row.control);
      if (FromControlLines(edit->toPlainText()) != f.text) {
        // The model changed the text (a limit, a new value): the cursor
        // stays where it was as far as the new text reaches.
        const int at = edit->textCursor().position();
        edit->setPlainText(ToControlLines(f.text));
        QTextCursor cursor = edit->textCursor();
        cursor.setPosition(std::min(at, static_cast<int>(edit->document()->characterCount()) - 1));
        edit->setTextCursor(cursor);
      }
      break;
    }
    case FieldKind::Number: {
      auto* edit = static_cast<QLineEdit*>(row.control);
      // An emptied field stands for 0 and stays empty while the user types.
      if (!row.built || ParseNumber(edit->text()) != f.number) edit->setText(QString::number(f.number));
      break;
    }
    case FieldKind::Check:
    case FieldKind::Button: {
      auto* button = static_cast<QAbstractButton*>(row.control);
      if (button->text() != label) button->setText(label);
      if (f.kind == FieldKind::Check) button->setChecked(f.checked);
      break;
    }
    case FieldKind::Radio: {
      auto* radio = static_cast<QRadioButton*>(row.control);
      if (radio->text() != label) radio->setText(label);
      // The model decides the group; an exclusive group cannot be cleared.
      QButtonGroup* group = radio->group();
      if (group) group->setExclusive(false);
      radio->setChecked(f.checked);
      if (group) group->setExclusive(true);
      break;
    }
    case FieldKind::DropList:
    case FieldKind::EditCombo: {
      auto* combo = static_cast<QComboBox*>(row.control);
      if (!row.built || row.choices != f.choices || row.greyed != f.choiceGreyed) {
        combo->clear();
        for (const WStr& choice : f.choices) combo->addItem(ToQ(choice));
        if (auto* items = qobject_cast<QStandardItemModel*>(combo->model())) {
          for (std::size_t i = 0; i < f.choices.size(); ++i)
            if (i < f.choiceGreyed.size() && f.choiceGreyed[i])
              items->item(static_cast<int>(i))->setEnabled(false);
        }
        row.choices = f.choices;
        row.greyed = f.choiceGreyed;
      }
      const int index = f.index >= 0 && f.index < combo->count() ? f.index : -1;
      if (combo->currentIndex() != index) combo->setCurrentIndex(index);
      if (f.kind == FieldKind::EditCombo && combo->currentText() != ToQ(f.text)) {
        combo->setEditText(ToQ(f.text));
        if (!combo->hasFocus()) combo->lineEdit()->setCursorPosition(0);
      }
      break;
    }
    case FieldKind::List: {
      auto* tree = static_cast<QTreeWidget*>(row.control);
      if (!row.built || row.columns != f.columns) {
        const int count = std::max<int>(1, static_cast<int>(f.columns.size()));
        tree->setColumnCount(count);
        QStringList titles;
        for (const WStr& c : f.columns) titles << ToQ(c);
        tree->setHeaderLabels(titles);
        tree->setHeaderHidden(f.columns.empty());
        const double scale = tree->logicalDpiX() / 96.0;
        int total = 0;
        for (std::size_t c = 0; c < f.widths.size() && c < static_cast<std::size_t>(count); ++c) {
          const int width = static_cast<int>(f.widths[c] * scale);
          tree->setColumnWidth(static_cast<int>(c), width);
          total += width;
        }
        // Wide enough for every column, up to a width a screen has room for.
        if (total > 0) {
          const int chrome = 2 * tree->frameWidth() + tree->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, tree);
          tree->setMinimumWidth(std::min(total + chrome, 900));
        }
        row.columns = f.columns;
      }
      if (!row.built || row.rows != f.rows) {
        tree->clear();
        QList<QTreeWidgetItem*> items;
        items.reserve(static_cast<qsizetype>(f.rows.size()));
        for (const std::vector<WStr>& cells : f.rows) {
          QStringList texts;
          for (const WStr& cell : cells) texts << ToQ(cell);
          auto* item = new QTreeWidgetItem(texts);
          // A cell cut by its column shows whole as a tip.
          for (int c = 0; c < texts.size(); ++c)
            if (!texts[c].isEmpty()) item->setToolTip(c, texts[c]);
          items << item;
        }
        tree->addTopLevelItems(items);
        row.rows = f.rows;
      }
      if (SelectedRows(tree) != [&] {
            std::vector<int> s = f.selection;
            std::sort(s.begin(), s.end());
            return s;
          }()) {
        tree->clearSelection();
        for (int r : f.selection)
          if (QTreeWidgetItem* item = tree->topLevelItem(r)) item->setSelected(true);
      }
      if (!f.selection.empty()) {
        if (QTreeWidgetItem* item = tree->topLevelItem(f.selection.front()); item && tree->currentItem() != item) {
          tree->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
          tree->scrollToItem(item);
        }
      }
      break;
    }
    case FieldKind::Value: {
      auto* value = static_cast<QLabel*>(row.control);
      if (value->text() != ToQ(f.text)) value->setText(ToQ(f.text));
      break;
    }
    case FieldKind::Note: {
      auto* note = static_cast<QLabel*>(row.control);
      if (note->text() != label || !row.built) {
        note->setText(label);
        // Wrapped only past a width a dialog has room for: a wrapping
        // label would otherwise break a short line in two.
        int widest = 0;
        for (const QString& line : label.split(u'\n'))
          widest = std::max(widest, note->fontMetrics().horizontalAdvance(line));
        note->setMinimumWidth(std::min(widest + 1, 400));
      }
      break;
    }
  }

  for (QWidget* w : {static_cast<QWidget*>(row.label), row.control, static_cast<QWidget*>(row.suffix)}) {
    if (!w) continue;
    w->setEnabled(f.enabled);
    // Hidden only when asked: a form not yet on screen is not visible itself.
    w->setHidden(!f.visible);
  }
  row.built = true;
}

void DialogForm::act(const std::function<void()>& action) {
  if (syncing_) return;
  action();
  // Always: a change the model refused (a greyed entry, a radio clicked off)
  // must leave the control as the model has it.
  sync(true);
  if (onAction) onAction();
}

bool DialogForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
  auto* tree = qobject_cast<QTreeWidget*>(watched);
  if (!tree) return QWidget::eventFilter(watched, event);
  int id = 0;
  for (const Row& row : rows_)
    if (row.control == tree) id = row.id;
  auto* key = static_cast<QKeyEvent*>(event);
  int command = 0;
  if (key->matches(QKeySequence::SelectAll)) {
    command = kListSelectAll;
  } else if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
    command = kListDelete;
  } else if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
             (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    command = kListActivate;  // and not the dialog's OK
  }
  if (command == 0) return QWidget::eventFilter(watched, event);
  act([&] { model_.ListKey(id, command); });
  return true;
}

namespace {

QDialogButtonBox* OkCancel(QWidget* owner, const WStr& okText, const WStr& cancelText, QPushButton*& ok,
                           QPushButton*& cancel) {
  auto* buttons = new QDialogButtonBox(owner);
  ok = buttons->addButton(ToQ(okText), QDialogButtonBox::AcceptRole);
  ok->setObjectName(QStringLiteral("ctl_%1").arg(kOkId));
  ok->setAccessibleName(ToQ(okText));
  ok->setDefault(true);
  cancel = buttons->addButton(ToQ(cancelText.empty() ? WStr(u"ｷｬﾝｾﾙ") : cancelText), QDialogButtonBox::RejectRole);
  cancel->setObjectName(QStringLiteral("ctl_%1").arg(kCancelId));
  cancel->setAccessibleName(cancel->text());
  cancel->setVisible(!cancelText.empty());
  QObject::connect(buttons, &QDialogButtonBox::accepted, owner, [owner] { static_cast<QDialog*>(owner)->accept(); });
  QObject::connect(buttons, &QDialogButtonBox::rejected, owner, [owner] { static_cast<QDialog*>(owner)->reject(); });
  return buttons;
}

// The first control of a page that takes the focus gets it.
void FocusFirstControl(QWidget* form) {
  for (QWidget* w : form->findChildren<QWidget*>()) {
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && !w->isHidden()) {
      w->setFocus(Qt::TabFocusReason);
      return;
    }
  }
}

}  // namespace

DialogWindow::DialogWindow(DialogModel& model, std::optional<QFont> listFont, QWidget* parent)
    : QDialog(parent), model_(model) {
  setObjectName(QStringLiteral("dlg_%1").arg(model.Id()));
  setWindowTitle(ToQ(model.Title()));
  setWindowIcon(DerurIcon());
  form_ = new DialogForm(model, std::move(listFont), this);
  form_->setObjectName(QStringLiteral("form_%1").arg(model.Id()));
  form_->onAction = [this] { followModel(); };
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(form_, 1);
  layout->addWidget(OkCancel(this, model.okText, model.cancelText, ok_, cancel_));
}

void DialogWindow::followModel() {
  setWindowTitle(ToQ(model_.Title()));
  if (ended_ || !model_.EndRequest()) return;
  ended_ = true;
  QDialog::done(*model_.EndRequest() ? Accepted : Rejected);
}

void DialogWindow::accept() {
  if (ended_) return;
  if (!model_.Ok()) {
    form_->sync(true);  // the model may have marked what it refused
    followModel();
    return;
  }
  ended_ = true;
  QDialog::accept();
}

void DialogWindow::reject() {
  if (!ended_) {
    ended_ = true;
    model_.Cancel();
  }
  QDialog::reject();
}

SheetWindow::SheetWindow(SheetModel& sheet, std::optional<QFont> listFont, QWidget* parent)
    : QDialog(parent), sheet_(sheet), listFont_(std::move(listFont)) {
  setObjectName(QStringLiteral("sheet_%1").arg(sheet.PageCount() > 0 ? sheet.PageId(0) : 0));
  setWindowTitle(ToQ(sheet.Title()));
  setWindowIcon(DerurIcon());
  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("sheet_tabs"));
  // Every tab in sight: scroll arrows would hide pages and take Tab stops.
  tabs_->setUsesScrollButtons(false);
  tabs_->setElideMode(Qt::ElideNone);
  pages_.assign(static_cast<std::size_t>(sheet.PageCount()), nullptr);
  for (int i = 0; i < sheet.PageCount(); ++i) {
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("page_%1").arg(sheet.PageId(i)));
    new QVBoxLayout(holder);
    tabs_->addTab(holder, ToQ(sheet.PageCaption(i)));
  }
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(tabs_, 1);
  QWidget* buttons = OkCancel(this, u"OK", u"ｷｬﾝｾﾙ", ok_, cancel_);
  // The box hands its focus to OK and stands before the pages in the
  // chain, so Tab from the tabs would skip every control of a page.
  buttons->setFocusProxy(nullptr);
  layout->addWidget(buttons);
  if (sheet.PageCount() > 0) buildPage(0);  // a sheet opens on its first page
  connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) {
    if (index < 0) return;
    if (!pages_[static_cast<std::size_t>(index)]) buildPage(index);
    // Ctrl+Tab from inside a page lands in the next page's first control,
    // not on a control the page switch hid; the tab bar keeps its focus.
    QWidget* focus = QApplication::focusWidget();
    if (focus != tabs_->tabBar()) FocusFirstControl(pages_[static_cast<std::size_t>(index)]);
  });
}

void SheetWindow::buildPage(int index) {
  auto* holder = tabs_->widget(index);
  auto* form = new DialogForm(sheet_.Page(index), listFont_, holder);
  form->onAction = [this] { syncAll(); };
  holder->layout()->addWidget(form);
  form->show();  // a child added to a shown page is not shown by itself
  pages_[static_cast<std::size_t>(index)] = form;
  // Built late, its controls would come after OK in the Tab order.
  QWidget* last = form;
  for (QWidget* w : form->findChildren<QWidget*>())
    if (w->focusPolicy() & Qt::TabFocus) last = w;
  setTabOrder(last, ok_);
  setTabOrder(ok_, cancel_);
  // Grow to a larger page rather than clip it.
  const QSize hint = sizeHint();
  if (isVisible() && (hint.width() > width() || hint.height() > height()))
    resize(std::max(hint.width(), width()), std::max(hint.height(), height()));
}

void SheetWindow::showPage(int index) {
  if (index < 0 || index >= tabs_->count()) return;
  tabs_->setCurrentIndex(index);
  if (!pages_[static_cast<std::size_t>(index)]) buildPage(index);
}

DialogForm* SheetWindow::page(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= pages_.size()) return nullptr;
  return pages_[static_cast<std::size_t>(index)];
}

void SheetWindow::syncAll() {
  for (DialogForm* form : pages_)
    if (form) form->sync();
}

void SheetWindow::accept() {
  if (ended_) return;
  if (!sheet_.Ok()) {
    if (sheet_.RefusedPage() >= 0) showPage(sheet_.RefusedPage());
    for (DialogForm* form : pages_)
      if (form) form->sync(true);
    return;
  }
  ended_ = true;
  QDialog::accept();
}

void SheetWindow::reject() {
  if (!ended_) {
    ended_ = true;
    sheet_.Cancel();
  }
  QDialog::reject();
}

}  // namespace derur
