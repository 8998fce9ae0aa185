// The main window: account box, mail list and status bar.
#pragma once

#include <functional>

#include <QMainWindow>

#include <app/app_parts.h>
#include <store/mail_box.h>

class QAction;
class QComboBox;
class QTreeView;
class QSystemTrayIcon;

namespace derur {

class MailListModel;

class MainWindow : public QMainWindow, public MainWindowHost {
  Q_OBJECT
 public:
  explicit MainWindow(MailBoxTable& table, QWidget* parent = nullptr);

  // Called when the user closes the window; returns true when it may go.
  std::function<bool()> onClose;
  // Called when the window was minimised; returns true when it hid itself.
  std::function<bool()> onMinimize;
  // A command of the "ﾒｰﾙ" menu (40001, 40008, 40016, 40050, 40075); shift:
  // Shift was held.
  std::function<void(int command, bool shift)> onCommand;
  // Another box is shown.
  std::function<void(int box)> onShowBox;
  // No session or run is in progress: the commands that start one are on.
  std::function<bool()> idle;
  // EnableLAN is 1.
  std::function<bool()> lanOn;

  // Reloads the account box from the table.
  void refreshAccounts();
  void setColumnWidths(const std::array<int, 4>& widths);
  // The commands follow the idle state.
  void refreshMenus();
  // Shows a box with one item selected alone, focused and in view.
  void ShowBoxSelecting(int box, int item);
  int shownBox() const { return shownBox_; }

  // MainWindowHost
  void ShowWindow() override;
  void HideWindow() override;
  void ShowBox(int index) override;
  void SetTrayIcon(bool on) override;
  bool TrayAvailable() const override;
  std::array<int, 4> ColumnWidths() const override;
  void ClearList() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  MailBoxTable& table_;
  QComboBox* accounts_ = nullptr;
  QTreeView* list_ = nullptr;
  MailListModel* model_ = nullptr;
  QSystemTrayIcon* tray_ = nullptr;
  QAction* checkShown_ = nullptr;
  QAction* checkAll_ = nullptr;
  QAction* executeShown_ = nullptr;
  QAction* executeAll_ = nullptr;
  QAction* stop_ = nullptr;
  QAction* connect_ = nullptr;
  QAction* hangUp_ = nullptr;
  QAction* lan_ = nullptr;
  int shownBox_ = -1;
};

// The program's icon, drawn so no image file is needed at run time.
QIcon DerurIcon();

}  // namespace derur
