// Menus drawn from the tables of windows/: every row an action named after
// its command.
#pragma once

#include <functional>
#include <span>

#include <QString>

#include <windows/main_menu.h>

class QAction;
class QMenu;
class QObject;

namespace derur {

QString CommandName(int command);

// Adds rows to menu: command 0 a separator, any other an action with the
// row's text, named cmd_<command> and checkable as the row says, whose
// trigger calls trigger(command) while context lives. made, when given, is
// told of each action with its row.
void AddMenuRows(QMenu* menu, std::span<const MenuRow> rows, QObject* context,
                 std::function<void(int)> trigger,
                 const std::function<void(const MenuRow&, QAction*)>& made = {});

}  // namespace derur
