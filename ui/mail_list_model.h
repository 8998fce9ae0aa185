// The Qt model of the mail list: reads the rows of MailList, and turns its
// change notices into the model's signals. One model reset per bulk change.
#pragma once

#include <functional>

#include <QAbstractTableModel>

#include <windows/mail_list.h>

namespace derur {

class MailListModel : public QAbstractTableModel, public MailListObserver {
  Q_OBJECT
 public:
  MailListModel(MailList& list, QObject* parent = nullptr);
  ~MailListModel() override;

  MailList& list() { return list_; }

  // The selection, the focus or the scroll position of the list changed.
  std::function<void()> onSelectionChanged;
  std::function<void(int row)> onScrollTo;
  std::function<void()> onScrollDownOneLine;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  // The column titles follow the shown box.
  void refreshHeaders() { emit headerDataChanged(Qt::Horizontal, 0, 3); }

  // MailListObserver
  void Reset() override;
  void RowInserted(int row) override;
  void RowRemoved(int row) override;
  void RowChanged(int row) override;
  void AllRowsChanged() override;
  void SelectionChanged() override;
  void ScrollTo(int row) override;
  void ScrollDownOneLine() override;

 private:
  MailList& list_;
  // The count the views know: the list changes first, then tells the model.
  int rows_ = 0;
};

}  // namespace derur
