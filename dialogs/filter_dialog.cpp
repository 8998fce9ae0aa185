#include <dialogs/filter_dialog.h>

#include <algorithm>

namespace derur {

const std::vector<WStr>& FilterActionNames() {
  static const std::vector<WStr> names = {u"受信しない",     u"受信する",       u"受信用にﾏｰｸ",
                                          u"削除用にﾏｰｸ", u"開封済みにする", u"保存箱へｺﾋﾟｰ"};
  return names;
}

WStr FilterActionName(int action) {
  const auto& names = FilterActionNames();
  return action >= 0 && action < static_cast<int>(names.size()) ? names[action] : names[0];
}

int FilterActionValue(WView name) {
  const auto& names = FilterActionNames();
  auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? 0 : static_cast<int>(it - names.begin());
}

const std::vector<WStr>& FilterHeaderNames() {
  static const std::vector<WStr> names = {
      u"From:",     u"To:",       u"Cc:",         u"Subject:",   u"Organization:",
      u"Reply-To:", u"Comments:", u"Content-Type:", u"Date:",    u"Keywords:",
      u"Sender:",   u"X-Mailer:", u"X-Priority:", u"X-Sender:",  u"X-ML-Name:"};
  return names;
}

namespace {

void ShowText(Field& combo, const WStr& text) {
  combo.text = text;
  auto it = std::find(combo.choices.begin(), combo.choices.end(), text);
  combo.index = it == combo.choices.end() ? -1 : static_cast<int>(it - combo.choices.begin());
}

}  // namespace

FilterDialog::FilterDialog(Field& list, int row, MessageBoxService& messages)
    : DialogModel(155, u"ﾌｨﾙﾀ設定"), list_(list), row_(row), messages_(messages) {
  AddCheck(kEnable, u"このﾌｨﾙﾀを使用").checked = true;
  AddDropList(kAction, u"動作:", FilterActionNames()).indent = 1;
  AddEditCombo(kHeader1, u"項目1:", FilterHeaderNames()).indent = 1;
  AddText(kContent1, u"内容1:").indent = 1;
  AddEditCombo(kHeader2, u"項目2:", FilterHeaderNames()).indent = 1;
  AddText(kContent2, u"内容2:").indent = 1;

  if (row_ >= 0 && row_ < static_cast<int>(list_.rows.size())) {
    std::vector<WStr> texts = list_.rows[row_];
    texts.resize(kFilterColumnCount);
    At(kEnable).checked = texts[kFilterState] == kFilterInUse;
    At(kAction).index = FilterActionValue(texts[kFilterAction]);
    // A stored text longer than the field's limit is shown whole, as a
    // control shows a text set by the program; the page cuts it at apply.
    ShowText(At(kHeader1), texts[kFilterHeader1]);
    At(kContent1).text = texts[kFilterContent1];
    ShowText(At(kHeader2), texts[kFilterHeader2]);
    At(kContent2).text = texts[kFilterContent2];
  } else {
    row_ = -1;
  }
  FollowEnable();
}

void FilterDialog::FollowEnable() {
  Enable({kAction, kHeader1, kContent1, kHeader2, kContent2}, At(kEnable).checked);
}

void FilterDialog::Changed(int id) {
  if (id == kEnable) FollowEnable();
}

bool FilterDialog::Accept() {
  if (At(kHeader1).text.empty()) {
    messages_.show({u"ｴﾗｰ", u"項目1が設定されていません", MessageIcon::Error, MessageButtons::Ok,
                    MessageAnswer::Ok});
    return false;
  }
  std::vector<WStr> texts(kFilterColumnCount);
  texts[kFilterState] = At(kEnable).checked ? kFilterInUse : kFilterNotInUse;
  const Field& action = At(kAction);
  texts[kFilterAction] = FilterActionName(action.index);
  texts[kFilterHeader1] = At(kHeader1).text;
  texts[kFilterContent1] = At(kContent1).text;
  texts[kFilterHeader2] = At(kHeader2).text;
  texts[kFilterContent2] = At(kContent2).text;
  int row = row_;
  if (row < 0) {
    list_.rows.push_back(std::move(texts));
    row = static_cast<int>(list_.rows.size()) - 1;
  } else {
    list_.rows[row] = std::move(texts);
  }
  list_.selection = {row};
  return true;
}

}  // namespace derur
