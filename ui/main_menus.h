// The menu bar, the tray menu and the keys of the main window, built from
// the tables of windows/main_menu.h. Every item sends its command number.
#pragma once

#include <functional>
#include <map>

#include <QList>

#include <windows/main_menu.h>

class QAction;
class QMainWindow;
class QMenu;

namespace derur {

class MainMenus {
 public:
  // command(id, shift): an item was chosen or a key pressed.
  MainMenus(QMainWindow& window, std::function<void(int, bool)> command);

  QMenu* mailMenu() const { return mail_; }
  QMenu* trayMenu() const { return tray_; }
  // Enabled states, ticks and the texts of the shown kind of box.
  void refresh(const MenuFacts& facts, const MenuTicks& ticks);
  void refreshTray(bool sessionExists);
  // The action of a command in the menu bar or the key table.
  QAction* action(int command) const;

 private:
  QMenu* build(QMenu* menu, std::span<const MenuRow> rows, bool tray);

  QMainWindow& window_;
  std::function<void(int, bool)> command_;
  QMenu* mail_ = nullptr;
  QMenu* tray_ = nullptr;
  std::map<int, QAction*> actions_;  // menu bar items and key-only commands
  std::map<int, const MenuRow*> rows_;
  std::map<int, QAction*> trayActions_;
};

}  // namespace derur
