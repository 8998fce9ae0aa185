#include <windows/menu_state.h>

#include <algorithm>

namespace derur {
namespace {

using Rule = bool (*)(const MenuFacts&);

struct RuleRow {
  int command;
  Rule enabled;
};

bool IsAccount(const MenuFacts& f) { return f.box == BoxKind::Account; }
bool AnySelected(const MenuFacts& f) { return f.selected > 0; }

const RuleRow kRules[] = {
    {40048, [](const MenuFacts& f) { return IsAccount(f) && f.own; }},  // 設定...
    {40023, [](const MenuFacts& f) { return IsAccount(f) && f.own; }},  // 削除
    {40019, [](const MenuFacts& f) { return IsAccount(f); }},           // 新着取得位置の初期化
    {40069, [](const MenuFacts& f) { return f.idle && IsAccount(f) && f.accountCount >= 2; }},
    {40070, [](const MenuFacts& f) { return f.idle && IsAccount(f) && f.accountCount >= 2; }},
    {40060, [](const MenuFacts& f) { return f.idle && !f.enableLan && f.rasMode == 1; }},  // 接続
    {40061, [](const MenuFacts& f) { return !f.enableLan; }},                              // 切断
    {40005, AnySelected},                                                                 // 開く
    {40028, AnySelected},  // 返信... / 送信情報...
    {40001, [](const MenuFacts& f) { return f.idle && IsAccount(f); }},
    {40050, [](const MenuFacts& f) { return f.idle; }},
    {40075, [](const MenuFacts& f) { return f.idle; }},
    {40008, [](const MenuFacts& f) { return f.idle && f.box != BoxKind::SaveBox; }},
    {40016, [](const MenuFacts& f) { return !f.idle; }},  // 中止
    {40006, [](const MenuFacts& f) { return AnySelected(f) && f.box != BoxKind::SaveBox && !f.executing; }},
    {40009, [](const MenuFacts& f) { return AnySelected(f) && f.box != BoxKind::SaveBox && !f.executing; }},
    {40007, [](const MenuFacts& f) { return AnySelected(f) && IsAccount(f) && !f.executing; }},
    {40071, [](const MenuFacts& f) { return AnySelected(f) && f.box != BoxKind::SendBox; }},
    {40072, [](const MenuFacts& f) { return AnySelected(f) && f.box != BoxKind::SendBox; }},
    {40025, [](const MenuFacts& f) { return AnySelected(f) && f.box != BoxKind::SaveBox; }},
    {40018, AnySelected},  // 一覧から削除
};

}  // namespace

bool CommandEnabled(int command, const MenuFacts& facts) {
  auto row = std::find_if(std::begin(kRules), std::end(kRules),
                          [command](const RuleRow& r) { return r.command == command; });
  return row == std::end(kRules) || row->enabled(facts);
}

const std::vector<int>& RuledCommands() {
  static const std::vector<int> ids = [] {
    std::vector<int> v;
    for (const RuleRow& r : kRules) v.push_back(r.command);
    return v;
  }();
  return ids;
}

}  // namespace derur
