// The main window: account box 400, mail list 401 and status bar 402 under
// the menu bar. It draws the list state and the menu rules, and sends every
// choice to the commands; it decides nothing itself.
#pragma once

#include <functional>
#include <memory>

#include <QMainWindow>

#include <app/app_parts.h>
#include <app/main_commands.h>
#include <platform/ui_services.h>
#include <store/mail_box.h>
#include <windows/mail_list.h>
#include <windows/main_menu.h>

class QComboBox;
class QLabel;
class QProgressBar;
class QSystemTrayIcon;

namespace derur {

class MailListModel;
class MailListView;
class MainMenus;

class MainWindow : public QMainWindow, public MainWindowHost, public CommandWindow {
  Q_OBJECT
 public:
  MainWindow(MailBoxTable& table, MailList& list, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Called when the user closes the window; returns true when it may go.
  std::function<bool()> onClose;
  // Called when the window was minimised; returns true when it hid itself.
  std::function<bool()> onMinimize;
  // A command number, and whether Shift was held.
  std::function<void(int command, bool shift)> onCommand;
  // Another box is shown.
  std::function<void(int box)> onShowBox;
  // What the menu rules read, and the ticks.
  std::function<MenuFacts()> facts;
  std::function<MenuTicks()> ticks;
  std::function<bool()> sessionExists;
  std::function<bool()> selectMode;
  std::function<void()> onShowMain;
  std::function<void()> onExit;
  // The window became the active one (the user looks at it).
  std::function<void()> onActivated;

  void setColumnWidths(const std::array<int, 4>& widths);
  // The list font of the settings; none keeps the desktop's font.
  void setListFont(const std::optional<QFont>& font);
  // Shows a box with one item (its slot) selected alone, focused and in view.
  void ShowBoxSelecting(int box, int item);
  int shownBox() const { return list_.ShownIndex(); }
  void setStatusPart(int part, const QString& text);
  void setTrayPicture(TrayPicture picture);
  TrayPicture trayPicture() const { return trayPicture_; }
  // The session's progress bar at the right of the status bar: how full
  // (0 to 1000) and its text; hidden again by endProgress.
  void showProgress(int permille, const QString& text, const QString& toolTip);
  void endProgress();
  // A box's rows changed: one slot, or all with -1.
  void boxRowsChanged(int box, int item);
  MailListView* listView() const { return view_; }

  // MainWindowHost
  void ShowWindow() override;
  void HideWindow() override;
  void SetTrayIcon(bool on) override;
  bool TrayAvailable() const override;
  std::array<int, 4> ColumnWidths() const override;
  void ClearList() override;

  // CommandWindow (ShowBox serves both)
  void ShowBox(int index) override;
  void RefreshAccounts() override;
  void RefreshMenus() override;
  void RefreshCounts() override;
  void Hide() override { HideWindow(); }
  void ShowMain() override;
  void Exit() override;
  void SetWaitCursor(bool on) override;
  void SwitchFocus() override;
  void MenuAtFocusedRow() override;
  void MenuAtPointer() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void command(int id, bool shift);
  void showTrayMenu();

  MailBoxTable& table_;
  MailList& list_;
  QComboBox* accounts_ = nullptr;
  MailListModel* model_ = nullptr;
  MailListView* view_ = nullptr;
  QLabel* status_[2] = {nullptr, nullptr};
  QProgressBar* progress_ = nullptr;
  std::unique_ptr<MainMenus> menus_;
  QSystemTrayIcon* tray_ = nullptr;
  TrayPicture trayPicture_ = TrayPicture::Normal;
  int waitDepth_ = 0;
};

// The program's icon.
QIcon DerurIcon();

}  // namespace derur
