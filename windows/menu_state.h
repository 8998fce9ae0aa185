// Which commands of the main window's menus are on: one rule per command,
// worked out from a handful of facts about the driver and the shown box.
#pragma once

#include <vector>

namespace derur {

enum class BoxKind { Account, SaveBox, SendBox };

// What the rules read. Gathered once per change (driver state, selection,
// shown box) by the main window.
struct MenuFacts {
  bool idle = true;        // no session exists and no cycle runs
  bool own = true;         // the shown box is not the one a session uses
  bool executing = false;  // the shown box is being executed
  int selected = 0;        // selected rows
  BoxKind box = BoxKind::Account;
  bool enableLan = false;  // EnableLAN 1: the network is always up
  int rasMode = 0;         // the shown account's RasMode
  int accountCount = 0;
};

// False only when the command has a rule and the facts break it; commands
// without a rule are always on.
bool CommandEnabled(int command, const MenuFacts& facts);
// The commands that have a rule, in menu order: the ones to refresh.
const std::vector<int>& RuledCommands();

}  // namespace derur
