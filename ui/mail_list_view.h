// The list widget: draws the model, keeps the view's selection and the
// list state's in step, and turns taps, keys and header clicks into the
// main window's commands.
#pragma once

#include <functional>

#include <QItemSelection>
#include <QTreeView>

#include <ui/mail_list_model.h>

namespace derur {

class MailListView : public QTreeView {
  Q_OBJECT
 public:
  MailListView(MailListModel& model, QWidget* parent = nullptr);

  std::function<void(int command)> onCommand;
  std::function<void(int column)> onHeaderClicked;
  // The selection changed by the user or the program (menus follow it).
  std::function<void()> onSelectionChanged;
  std::function<bool()> selectMode;

  // The list state's selection and focus, shown.
  void showListSelection();
  void scrollToRow(int row);
  // The top-left corner of the focused row (8 pixels in), in global
  // coordinates, or of the list when no row has the focus.
  QPoint focusedRowMenuPoint();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void takeViewSelection(const QItemSelection& selected, const QItemSelection& deselected);

  MailListModel& model_;
  bool syncing_ = false;
};

}  // namespace derur
