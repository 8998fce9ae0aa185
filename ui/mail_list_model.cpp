#include <ui/mail_list_model.h>

#include <QApplication>
#include <QPalette>

#include <ui/list_icons.h>
#include <ui/qt_text.h>

namespace derur {

MailListModel::MailListModel(MailList& list, QObject* parent) : QAbstractTableModel(parent), list_(list) {
  rows_ = list_.RowCount();
  list_.SetObserver(this);
}

MailListModel::~MailListModel() { list_.SetObserver(nullptr); }

int MailListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int MailListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

QVariant MailListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_ || index.row() >= list_.RowCount()) return {};
  switch (role) {
    case Qt::DisplayRole: return ToQ(list_.CellText(index.row(), index.column()));
    case Qt::DecorationRole:
      if (index.column() != kColSubject) return {};
      return RowPicture(list_.Look(index.row()), qApp->devicePixelRatio());
    case Qt::ForegroundRole:
      if (list_.Look(index.row()).cut) return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
      return {};
    case Qt::TextAlignmentRole:
      if (index.column() == kColSize) return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
      return QVariant::fromValue(Qt::AlignLeft | Qt::AlignVCenter);
  }
  return {};
}

QVariant MailListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (role == Qt::DisplayRole) return ToQ(list_.ColumnTitle(section));
  if (role == Qt::TextAlignmentRole && section == kColSize)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

void MailListModel::Reset() {
  beginResetModel();
  rows_ = list_.RowCount();
  endResetModel();
}

void MailListModel::RowInserted(int row) {
  beginInsertRows({}, row, row);
  rows_ = list_.RowCount();
  endInsertRows();
}

void MailListModel::RowRemoved(int row) {
  beginRemoveRows({}, row, row);
  rows_ = list_.RowCount();
  endRemoveRows();
}

void MailListModel::RowChanged(int row) { emit dataChanged(index(row, 0), index(row, 3)); }

void MailListModel::AllRowsChanged() {
  if (rows_ > 0) emit dataChanged(index(0, 0), index(rows_ - 1, 3));
}

void MailListModel::SelectionChanged() {
  if (onSelectionChanged) onSelectionChanged();
}

void MailListModel::ScrollTo(int row) {
  if (onScrollTo) onScrollTo(row);
}

void MailListModel::ScrollDownOneLine() {
  if (onScrollDownOneLine) onScrollDownOneLine();
}

}  // namespace derur
