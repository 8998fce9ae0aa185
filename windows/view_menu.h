// The view window's menu bar, its "編集" popup and its keys, as tables: the
// Qt layer builds every item and key from these rows and sends each choice
// to the view's one command entry point.
#pragma once

#include <span>

#include <windows/main_menu.h>

namespace derur {

enum class ViewMenu { File, Edit };

// The rows of a menu; the "編集" rows are the fixed ones, the attachment
// entries follow them.
std::span<const MenuRow> ViewMenuRows(ViewMenu menu);
// The keys of the view window, Space and its kin included.
std::span<const KeyRow> ViewKeys();

// Commands the view's keys give beyond the menus.
constexpr int kCmdLineUp = 40039;
constexpr int kCmdLineDown = 40040;
constexpr int kCmdKeyNothing = 40043;  // keys taken so the selection cannot grow
constexpr int kCmdSpace = -1;          // page down, then next unread at the end
constexpr int kCmdShiftSpace = -2;     // page up
constexpr int kCmdCtrlSpace = -3;      // next unread

// What the enable rules and ticks read.
struct ViewMenuFacts {
  bool marksAllowed = false;  // an account's item, and no run carries out that account's marks
  int mark = 0;               // the item's Mark
  bool hasSelection = false;
  bool sendBoxShown = false;  // the main list shows SendBox
  bool wrap = false;          // WordBreakFlag
  bool showDate = false;      // ViewShowDate
};

bool ViewCommandEnabled(int command, const ViewMenuFacts& facts);
bool ViewCommandTicked(int command, const ViewMenuFacts& facts);

}  // namespace derur
