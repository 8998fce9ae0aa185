#include <windows/main_menu.h>

namespace derur {
namespace {

const MenuRow kFileMenu[] = {
    {40031, u"ﾒｯｾｰｼﾞの作成..."},
    {40051, u"ｱﾄﾞﾚｽ帳..."},
    {0, nullptr},
    {40022, u"追加..."},
    {40048, u"設定..."},
    {40023, u"削除"},
    {40069, u"上へ移動"},
    {40070, u"下へ移動"},
    {40019, u"新着取得位置の初期化"},
    {0, nullptr},
    {40060, u"接続"},
    {40061, u"切断"},
    {40143, u"LAN接続中", nullptr, true},
    {0, nullptr},
    {40027, u"ｵﾌﾟｼｮﾝ..."},
    {40020, u"ﾊﾞｰｼﾞｮﾝ情報..."},
    {0, nullptr},
    {40002, u"終了"},
};

// 返信 stands at position 1, the mark before 削除用にﾏｰｸ, the copy before
// 一覧から削除, in every kind of box.
const MenuRow kMailMenu[] = {
    {40005, u"開く"},
    {40028, u"返信...", u"送信情報..."},
    {0, nullptr},
    {40001, u"新着ﾁｪｯｸ"},
    {40050, u"巡回ﾁｪｯｸ"},
    {40008, u"ﾏｰｸを実行"},
    {40075, u"巡回実行"},
    {40016, u"中止"},
    {0, nullptr},
    {40006, u"受信用にﾏｰｸ", u"送信用にﾏｰｸ"},
    {40007, u"削除用にﾏｰｸ"},
    {40009, u"ﾏｰｸ解除"},
    {40071, u"開封済みにする"},
    {40072, u"未開封にする"},
    {0, nullptr},
    {40025, u"保存箱へｺﾋﾟｰ", u"ｺﾋﾟｰの作成"},
    {40018, u"一覧から削除"},
    {0, nullptr},
    {40010, u"すべて選択"},
    {40144, u"選択ﾓｰﾄﾞ", nullptr, true},
    {40074, u"ｽﾚｯﾄﾞ表示", nullptr, true},
    {40135, u"ｱｲｺﾝ順にｿｰﾄ"},
};

const MenuRow kTrayMenu[] = {
    {40080, u"表示(&V)"},
    {40031, u"ﾒｯｾｰｼﾞの作成(&C)..."},
    {0, nullptr},
    {40050, u"巡回ﾁｪｯｸ(&J)"},
    {40016, u"中止(&S)"},
    {0, nullptr},
    {40002, u"終了(&X)"},
};

const KeyRow kKeys[] = {
    {"Ctrl+N", 40001},
    {"Esc", 40004},
    {"Ctrl+D", 40006},
    {"Ctrl+Del", 40007},
    {"Ctrl+E", 40008}, {"Ctrl+Shift+E", 40008}, {"F5", 40008}, {"Shift+F5", 40008},
    {"Ctrl+U", 40009},
    {"Ctrl+A", 40010},
    {"Ctrl+S", 40016},
    {"Ctrl+Return", 40017}, {"Ctrl+Enter", 40017},
    {"Del", 40018},
    {"Ctrl+C", 40025},
    {"Ctrl+R", 40028}, {"Ctrl+Shift+R", 40028},
    {"Tab", 40030}, {"Shift+Backtab", 40030}, {"Ctrl+Tab", 40030}, {"F6", 40030}, {"Shift+F6", 40030},
    {"Ctrl+W", 40031}, {"Ctrl+Shift+W", 40031},
    {"Left", 40035},
    {"Right", 40036},
    {"Ctrl+J", 40050},
    {"Shift+F10", 40067}, {"Menu", 40067},
    {"Ctrl+B", 40071},
    {"Ctrl+Shift+B", 40072},
    {"Ctrl+T", 40074},
    {"Ctrl+G", 40075}, {"Ctrl+Shift+G", 40075}, {"Ctrl+F5", 40075}, {"Ctrl+Shift+F5", 40075},
    {"Ctrl+F", 40088},
    {"F3", 40090},
};

}  // namespace

std::span<const MenuRow> MenuRows(MainMenu menu) {
  if (menu == MainMenu::File) return kFileMenu;
  return kMailMenu;
}

std::span<const MenuRow> TrayMenuRows() { return kTrayMenu; }

std::span<const KeyRow> MainKeys() { return kKeys; }

bool CommandTicked(int command, const MenuTicks& ticks) {
  switch (command) {
    case 40074: return ticks.threadView;
    case 40143: return ticks.lan;
    case 40144: return ticks.selectMode;
  }
  return false;
}

bool TrayCommandEnabled(int command, bool sessionExists) {
  if (command == 40050) return !sessionExists;
  if (command == 40016) return sessionExists;
  return true;
}

}  // namespace derur
