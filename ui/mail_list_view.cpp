#include <ui/mail_list_view.h>

#include <algorithm>

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

namespace derur {

MailListView::MailListView(MailListModel& model, QWidget* parent) : QTreeView(parent), model_(model) {
  setObjectName(QStringLiteral("ctl_401"));
  setAccessibleName(QStringLiteral("ﾒｰﾙ一覧"));
  setModel(&model_);
  setRootIsDecorated(false);
  setUniformRowHeights(true);
  setItemsExpandable(false);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setAllColumnsShowFocus(true);
  setIconSize(QSize(32, 16));
  setTextElideMode(Qt::ElideRight);
  header()->setStretchLastSection(false);  // the widths are saved as set
  header()->setSectionsClickable(true);
  header()->setSectionsMovable(false);
  header()->setSortIndicatorShown(false);
  connect(header(), &QHeaderView::sectionClicked, this, [this](int column) {
    if (onHeaderClicked) onHeaderClicked(column);
  });
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this](const QItemSelection& selected, const QItemSelection& deselected) {
            takeViewSelection(selected, deselected);
          });
  connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { takeViewSelection({}, {}); });
  connect(this, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid() && onCommand) onCommand(33068);
  });
  model_.onSelectionChanged = [this] {
    if (!syncing_) showListSelection();
    if (onSelectionChanged) onSelectionChanged();
  };
  model_.onScrollTo = [this](int row) { scrollToRow(row); };
  model_.onScrollDownOneLine = [this] {
    verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
  };
  connect(&model_, &QAbstractItemModel::modelReset, this, [this] { showListSelection(); });
}

void MailListView::takeViewSelection(const QItemSelection& selected, const QItemSelection& deselected) {
  if (syncing_) return;
  MailList& list = model_.list();
  syncing_ = true;
  // Only the rows the change touched are copied, and the list tells one
  // change for all of them.
  const int rows = std::min(list.RowCount(), model_.rowCount());
  QItemSelectionModel* sm = selectionModel();
  list.BeginSelectionChange();
  for (const QItemSelection* part : {&selected, &deselected}) {
    for (const QItemSelectionRange& range : *part) {
      const int last = std::min(range.bottom(), rows - 1);
      for (int r = std::max(range.top(), 0); r <= last; ++r) {
        const bool on = sm->isRowSelected(r, {});
        if (on != list.IsSelected(r)) list.SetSelected(r, on);
      }
    }
  }
  QModelIndex current = sm->currentIndex();
  list.SetFocus(current.isValid() ? current.row() : -1);
  list.EndSelectionChange();
  syncing_ = false;
  if (onSelectionChanged) onSelectionChanged();
}

void MailListView::showListSelection() {
  MailList& list = model_.list();
  const int rows = std::min(list.RowCount(), model_.rowCount());
  QItemSelection selection;
  for (int r = 0; r < rows;) {
    if (!list.IsSelected(r)) {
      ++r;
      continue;
    }
    int last = r;
    while (last + 1 < rows && list.IsSelected(last + 1)) ++last;
    selection.select(model_.index(r, 0), model_.index(last, model_.columnCount() - 1));
    r = last + 1;
  }
  syncing_ = true;
  selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  const int focus = list.FocusRow();
  selectionModel()->setCurrentIndex(focus >= 0 && focus < rows ? model_.index(focus, 0) : QModelIndex(),
                                    QItemSelectionModel::NoUpdate);
  syncing_ = false;
}

void MailListView::scrollToRow(int row) {
  if (row >= 0 && row < model_.rowCount()) scrollTo(model_.index(row, 0));
}

QPoint MailListView::focusedRowMenuPoint() {
  QModelIndex current = currentIndex();
  QPoint point(0, 0);
  if (current.isValid()) {
    scrollTo(current);
    QRect rect = visualRect(current);
    point = rect.topLeft() + QPoint(8, 8);
    QRect area = viewport()->rect();
    point.setX(std::clamp(point.x(), area.left(), area.right()));
    point.setY(std::clamp(point.y(), area.top(), area.bottom()));
  }
  return viewport()->mapToGlobal(point);
}

void MailListView::mousePressEvent(QMouseEvent* event) {
  const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
  if (event->button() == Qt::LeftButton && plain && selectMode && selectMode()) {
    QModelIndex index = indexAt(event->position().toPoint());
    if (index.isValid()) {
      // Select mode: a tap adds or takes away one row.
      model_.list().ToggleSelected(index.row());
      event->accept();
      return;
    }
  }
  QTreeView::mousePressEvent(event);
}

void MailListView::keyPressEvent(QKeyEvent* event) {
  const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier));
  const QString text = event->text();
  const bool space = text == QStringLiteral(" ") || text == QString(QChar(0x3000));
  if (plain && space) {
    MailList& list = model_.list();
    int focus = list.FocusRow();
    if (focus >= 0 && list.IsSelected(focus)) {
      if (onCommand) onCommand(33068);
      event->accept();
      return;
    }
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (currentIndex().isValid() && onCommand) onCommand(33068);
    event->accept();
    return;
  }
  const QModelIndex before = currentIndex();
  QTreeView::keyPressEvent(event);
  // A plain move that stays on its row (Home on the first) still leaves that
  // row selected alone, as a move to another row would.
  static const int kMoves[] = {Qt::Key_Home, Qt::Key_End, Qt::Key_Up, Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown};
  if (plain && std::find(std::begin(kMoves), std::end(kMoves), event->key()) != std::end(kMoves) &&
      before.isValid() && currentIndex() == before && model_.list().SelectedCount() > 1)
    selectionModel()->select(before, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void MailListView::contextMenuEvent(QContextMenuEvent* event) {
  if (event->reason() == QContextMenuEvent::Mouse && onCommand) {
    onCommand(32870);
    event->accept();
    return;
  }
  QTreeView::contextMenuEvent(event);
}

}  // namespace derur
