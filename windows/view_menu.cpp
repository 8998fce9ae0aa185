#include <windows/view_menu.h>

#include <store/mail_item.h>

namespace derur {
namespace {

const MenuRow kFileMenu[] = {
    {40013, u"次のﾒｰﾙ"},
    {40015, u"前のﾒｰﾙ"},
    {40014, u"次の未開封ﾒｰﾙ"},
    {0, nullptr},
    {40006, u"受信用にﾏｰｸ", nullptr, true},
    {40007, u"削除用にﾏｰｸ", nullptr, true},
    {0, nullptr},
    {40028, u"返信..."},
    {40068, u"全員に返信..."},
    {40087, u"ｱﾄﾞﾚｽ情報..."},
    {0, nullptr},
    {40085, u"名前を付けて保存..."},
    {40129, u"外部ﾋﾞｭｰｱ"},
    {0, nullptr},
    {40012, u"閉じる"},
};

// Eight fixed rows; the attachment entries are appended after them.
const MenuRow kEditMenu[] = {
    {40044, u"ｺﾋﾟｰ"},
    {40010, u"すべて選択"},
    {0, nullptr},
    {40088, u"検索..."},
    {40090, u"次を検索"},
    {0, nullptr},
    {40026, u"右端で折り返す", nullptr, true},
    {40078, u"日付を表示", nullptr, true},
};

const KeyRow kKeys[] = {
    {"Ctrl+A", 40010},
    {"Ctrl+C", 40044},
    {"Ctrl+D", 40006},
    {"Ctrl+F", 40088},
    {"Ctrl+I", 40087},
    {"Ctrl+R", 40028},
    {"Ctrl+Shift+R", 40028},
    {"Ctrl+S", 40085},
    {"Backspace", 40015},
    {"Del", kCmdKeyNothing},
    {"Shift+Down", kCmdKeyNothing},
    {"Shift+Left", kCmdKeyNothing},
    {"Shift+Right", kCmdKeyNothing},
    {"Shift+Up", kCmdKeyNothing},
    {"Ctrl+Del", 40007},
    {"Down", kCmdLineDown},
    {"Up", kCmdLineUp},
    {"Ctrl+Down", 40013},
    {"Alt+Down", 40013},
    {"Tab", 40013},
    {"Right", 40042},
    {"Ctrl+Up", 40015},
    {"Alt+Up", 40015},
    {"Shift+Tab", 40015},
    {"Shift+Return", 40015},
    {"Shift+Enter", 40015},
    {"Left", 40041},
    {"Ctrl+Alt+Down", 40014},
    {"Ctrl+Return", 40014},
    {"Ctrl+Enter", 40014},
    {"Esc", 40012},
    {"Return", 40012},
    {"Enter", 40012},
    {"F3", 40090},
    {"Space", kCmdSpace},
    {"Shift+Space", kCmdShiftSpace},
    {"Ctrl+Space", kCmdCtrlSpace},
};

}  // namespace

std::span<const MenuRow> ViewMenuRows(ViewMenu menu) {
  if (menu == ViewMenu::File) return kFileMenu;
  return kEditMenu;
}

std::span<const KeyRow> ViewKeys() { return kKeys; }

bool ViewCommandEnabled(int command, const ViewMenuFacts& facts) {
  switch (command) {
    case 40006: case 40007: return facts.marksAllowed;
    case 40044: return facts.hasSelection;
    case 40088: case 40090: return !facts.sendBoxShown;
    default: return true;
  }
}

bool ViewCommandTicked(int command, const ViewMenuFacts& facts) {
  switch (command) {
    case 40006: return facts.mark == kMarkDownload;
    case 40007: return facts.mark == kMarkDelete;
    case 40026: return facts.wrap;
    case 40078: return facts.showDate;
    default: return false;
  }
}

}  // namespace derur
