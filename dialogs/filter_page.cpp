#include <dialogs/filter_page.h>

#include <new>
#include <utility>

#include <dialogs/filter_dialog.h>

namespace derur {

namespace {

constexpr std::size_t kRuleTextLimit = 254;

WStr Shown(const OptW& text) { return text ? *text : WStr(); }

// At most 254 characters, never half a surrogate pair.
WStr Stored(const WStr& text) {
  if (text.size() <= kRuleTextLimit) return text;
  std::size_t cut = kRuleTextLimit;
  if (IsLowSurrogate(text[cut])) --cut;
  return text.substr(0, cut);
}

}  // namespace

FilterPage::FilterPage(MailBox& account, MessageBoxService& messages, DialogRunner& runner,
                       RuleMaker makeRule)
    : DialogModel(154, u"ﾌｨﾙﾀ"),
      account_(account),
      messages_(messages),
      runner_(runner),
      makeRule_(makeRule ? std::move(makeRule) : [] { return std::make_unique<FilterRule>(); }) {
  AddCheck(kUse, u"ﾌｨﾙﾀを使用").checked = account.FilterEnable == 1;
  Field& list = AddList(kList, u"ﾌｨﾙﾀ", {u"状態", u"動作", u"項目1", u"内容1", u"項目2", u"内容2"},
                        {50, 100, 100, 100, 100, 100});
  for (const std::unique_ptr<FilterRule>& rule : account.Filters) {
    if (!rule) continue;
    list.rows.push_back({rule->Enable ? kFilterInUse : kFilterNotInUse, FilterActionName(rule->Action),
                         Shown(rule->Header1), Shown(rule->Content1), Shown(rule->Header2),
                         Shown(rule->Content2)});
  }
  AddButton(kUp, u"↑");
  AddButton(kDown, u"↓").sameRow = true;
  AddButton(kAdd, u"追加").sameRow = true;
  AddButton(kEdit, u"編集").sameRow = true;
  AddButton(kDelete, u"削除").sameRow = true;
  FollowUse();
}

void FilterPage::FollowUse() {
  Enable({kList, kUp, kDown, kAdd, kEdit, kDelete}, At(kUse).checked);
}

void FilterPage::Changed(int id) {
  if (id == kUse) FollowUse();
}

void FilterPage::Pressed(int id) {
  switch (id) {
    case kUp: Move(-1); break;
    case kDown: Move(1); break;
    case kAdd: EditRow(-1); break;
    case kEdit:
      if (At(kList).Selected() >= 0) EditRow(At(kList).Selected());
      break;
    case kDelete: DeleteSelected(); break;
    default: break;
  }
}

void FilterPage::ListCommand(int id, int command) {
  if (id != kList) return;
  if (command == kListActivate && At(kList).Selected() >= 0) EditRow(At(kList).Selected());
  if (command == kListDelete) DeleteSelected();
}

void FilterPage::Move(int by) {
  Field& list = At(kList);
  const int row = list.Selected();
  const int to = row + by;
  if (row < 0 || to < 0 || to >= static_cast<int>(list.rows.size())) return;
  std::swap(list.rows[row], list.rows[to]);
  list.selection = {to};
  Touch();
}

void FilterPage::EditRow(int row) {
  FilterDialog dialog(At(kList), row, messages_);
  if (runner_.Run(dialog)) Touch();
}

void FilterPage::DeleteSelected() {
  Field& list = At(kList);
  const int row = list.Selected();
  if (row < 0) return;
  if (messages_.show({u"削除", u"削除してもよろしいですか？", MessageIcon::Question, MessageButtons::YesNo,
                      MessageAnswer::No}) != MessageAnswer::Yes)
    return;
  list.rows.erase(list.rows.begin() + row);
  // The row that moved into the deleted one's place is selected.
  list.selection.clear();
  if (row < static_cast<int>(list.rows.size())) list.selection = {row};
  Touch();
}

bool FilterPage::Accept() {
  const Field& list = At(kList);
  std::vector<std::unique_ptr<FilterRule>> rules;
  try {
    rules.reserve(list.rows.size());
    for (std::vector<WStr> texts : list.rows) {
      texts.resize(kFilterColumnCount);
      std::unique_ptr<FilterRule> rule = makeRule_();
      rule->Enable = texts[kFilterState] == kFilterInUse ? 1 : 0;
      rule->Action = FilterActionValue(texts[kFilterAction]);
      rule->Header1 = Stored(texts[kFilterHeader1]);
      rule->Content1 = Stored(texts[kFilterContent1]);
      rule->Header2 = Stored(texts[kFilterHeader2]);
      rule->Content2 = Stored(texts[kFilterContent2]);
      rules.push_back(std::move(rule));
    }
  } catch (const std::bad_alloc&) {
    messages_.show({u"ｴﾗｰ", u"ﾒﾓﾘ確保に失敗しました", MessageIcon::Error, MessageButtons::Ok,
                    MessageAnswer::Ok});
    return true;  // the other pages still apply; this account keeps its filters
  }
  account_.FilterEnable = At(kUse).checked ? 1 : 0;
  account_.Filters = std::move(rules);
  return true;
}

std::unique_ptr<DialogModel> MakeFilterPage(MailBox& account, MessageBoxService& messages,
                                            DialogRunner& runner) {
  return std::make_unique<FilterPage>(account, messages, runner);
}

}  // namespace derur
