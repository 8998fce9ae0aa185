// The rows of the mail list: one box's items in four columns, asked for when drawn.
#pragma once

#include <QAbstractTableModel>

#include <store/mail_box.h>

namespace derur {

class MailListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  explicit MailListModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  // Shows a box; sendBox switches column 1 to the recipients.
  void setBox(const MailBox* box, bool sendBox);
  void clear() { setBox(nullptr, false); }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  const MailBox* box_ = nullptr;
  std::vector<const MailItem*> rows_;
  bool sendBox_ = false;
};

}  // namespace derur
