// The compose window's menu bar and keys as one table: the Qt window builds
// its menus and shortcuts from these rows and routes every choice, also the
// keys pressed while the text has the focus, to one command entry point.
#pragma once

#include <span>

#include <windows/main_menu.h>

namespace derur {

enum class ComposeMenu { File, Edit };

// Command numbers of the compose window.
enum ComposeCommand : int {
  kComposeClose = 40012,
  kComposeEditSelectAll = 40010,
  kComposeWordBreak = 40026,
  kComposeSendNow = 40032,
  kComposeSave = 40033,
  kComposeSendInfo = 40034,
  kComposeCopy = 40044,
  kComposeCut = 40046,
  kComposePaste = 40047,
  kComposeUndo = 40049,
  kComposePasteFile = 40086,
  kComposeAttachments = 40145,
  kComposeEncoding = 40147,
  kComposeContextMenu = 32870,
  kComposeStoreAndClose = 1,  // the caption's OK: store with questions and close
};

struct ComposeMenuInfo {
  const char16_t* title;
  std::span<const MenuRow> rows;
};

ComposeMenuInfo ComposeMenuRows(ComposeMenu menu);
// Keys of the compose window; they win over the text control's own.
std::span<const KeyRow> ComposeKeys();

// Cut and copy need a selection; the rest are always there.
bool ComposeCommandEnabled(int command, bool hasSelection);

}  // namespace derur
