/*
 * Serves one box to a Qt view as a flat table. setBox gathers the item pointers into rows_ inside
 * a model reset and the other methods answer from that list, so an item added to the box later
 * needs another setBox to appear.
 */
#include <ui/mail_list_model.h>

#include <ui/qt_text.h>

namespace derur {

void MailListModel::setBox(const MailBox* box, bool sendBox) {
  beginResetModel();
  box_ = box;
  sendBox_ = sendBox;
  rows_.clear();
  if (box) {
    rows_.reserve(box->Items.size());
    // rows_ owns nothing: the items must live until the next setBox or clear. Empty slots are
    // skipped, so rows and box positions can differ: with slot 1 empty, item 2 is row 1.
    for (const ItemPtr& item : box->Items)
      if (item) rows_.push_back(item.get());
  }
  endResetModel();
}

int MailListModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a row, and rows here have no children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int MailListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 4; }

QVariant MailListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const MailItem& item = *rows_[static_cast<std::size_t>(index.row())];
  if (role == Qt::TextAlignmentRole && index.column() == 3)
    return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
  if (role != Qt::DisplayRole) return {};
  QString text;
  switch (index.column()) {
    case 0:
      text = (item.Subject && !item.Subject->empty()) ? ToQ(item.Subject) : QStringLiteral("(no subject)");
      break;
    case 1: text = ToQ(sendBox_ ? item.To : item.From); break;
    case 2: text = ToQ(item.Date); break;
    case 3: text = ToQ(item.Size); break;
  }
  return text.left(255);
}

QVariant MailListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case 0: return QStringLiteral("件名");
    case 1: return sendBox_ ? QStringLiteral("受取人") : QStringLiteral("差出人");
    case 2: return QStringLiteral("日付");
    case 3: return QStringLiteral("ｻｲｽﾞ");
  }
  return {};
}

}  // namespace derur
