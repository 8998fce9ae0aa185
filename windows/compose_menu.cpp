#include <windows/compose_menu.h>

namespace derur {
namespace {

const MenuRow kFile[] = {
    {kComposeSendNow, u"直ちに送信"},
    {kComposeSave, u"送信箱に保存"},
    {0, nullptr},
    {kComposeSendInfo, u"送信情報..."},
    {kComposeAttachments, u"添付ﾌｧｲﾙ..."},
    {kComposeEncoding, u"ｴﾝｺｰﾄﾞ..."},
    {0, nullptr},
    {kComposeClose, u"閉じる"},
};

const MenuRow kEdit[] = {
    {kComposeUndo, u"元に戻す"},
    {0, nullptr},
    {kComposeCut, u"切り取り"},
    {kComposeCopy, u"ｺﾋﾟｰ"},
    {kComposePaste, u"貼り付け"},
    {kComposePasteFile, u"ﾌｧｲﾙから貼り付け..."},
    {0, nullptr},
    {kComposeEditSelectAll, u"すべて選択"},
    {0, nullptr},
    {kComposeWordBreak, u"右端で折り返す", nullptr, true},
};

// The editing keys are the desktop's usual ones, so the control's own
// bindings and the table never disagree.
const KeyRow kKeys[] = {
    {"Ctrl+Return", kComposeSendNow}, {"Ctrl+Enter", kComposeSendNow},
    {"Ctrl+S", kComposeSave},
    {"Ctrl+I", kComposeSendInfo},
    {"Ctrl+Shift+A", kComposeAttachments},
    {"Ctrl+W", kComposeClose}, {"Esc", kComposeClose},
    {"Ctrl+Z", kComposeUndo},
    {"Ctrl+X", kComposeCut}, {"Shift+Del", kComposeCut},
    {"Ctrl+C", kComposeCopy}, {"Ctrl+Ins", kComposeCopy},
    {"Ctrl+V", kComposePaste}, {"Shift+Ins", kComposePaste},
    {"Ctrl+Shift+V", kComposePasteFile},
    {"Ctrl+A", kComposeEditSelectAll},
    {"Ctrl+R", kComposeWordBreak},
    {"Shift+F10", kComposeContextMenu}, {"Menu", kComposeContextMenu},
};

}  // namespace

ComposeMenuInfo ComposeMenuRows(ComposeMenu menu) {
  if (menu == ComposeMenu::File) return {u"ﾌｧｲﾙ", kFile};
  return {u"編集", kEdit};
}

std::span<const KeyRow> ComposeKeys() { return kKeys; }

bool ComposeCommandEnabled(int command, bool hasSelection) {
  if (command == kComposeCut || command == kComposeCopy) return hasSelection;
  return true;
}

}  // namespace derur
