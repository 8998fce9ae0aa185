// The main window's menus, its tray menu and its keys, as tables: the Qt
// layer builds every menu item and shortcut from these rows and sends each
// choice to the one command entry point.
#pragma once

#include <span>

#include <text/strings.h>
#include <windows/menu_state.h>

namespace derur {

enum class MainMenu { File, Mail };

struct MenuRow {
  int command;  // 0: a separator
  const char16_t* text;
  // The text while SendBox is shown; null when it does not change.
  const char16_t* sendBoxText = nullptr;
  bool checkable = false;
};

// A key in Qt's portable text form ("Ctrl+Shift+E") and its command.
struct KeyRow {
  const char* key;
  int command;
};

std::span<const MenuRow> MenuRows(MainMenu menu);
// The tray icon's menu.
std::span<const MenuRow> TrayMenuRows();
// The accelerators of the main window.
std::span<const KeyRow> MainKeys();

// The text of a row for the shown box.
inline const char16_t* RowText(const MenuRow& row, BoxKind box) {
  return box == BoxKind::SendBox && row.sendBoxText ? row.sendBoxText : row.text;
}

// Ticked items: which command shows a tick, given the states it reflects.
struct MenuTicks {
  bool threadView = false;
  bool lan = false;
  bool selectMode = false;
};
bool CommandTicked(int command, const MenuTicks& ticks);

// The tray menu greys 巡回ﾁｪｯｸ while a session exists, 中止 while none does.
bool TrayCommandEnabled(int command, bool sessionExists);

}  // namespace derur
