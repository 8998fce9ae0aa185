#include <dialogs/find_dialog.h>

namespace derur {

FindDialog::FindDialog(AppSettings& settings, OptW& searchText, MessageBoxService& messages)
    : DialogModel(174, u"検索"), settings_(settings), searchText_(searchText), messages_(messages) {
  Field& text = AddText(kText, u"検索文字列:", 0);
  if (searchText_) text.text = *searchText_;
  AddCheck(kMatchCase, u"大文字と小文字を区別する").checked = settings_.MstchCase == 1;
  AddCheck(kAllMessages, u"全てのﾒｰﾙから検索する").checked = settings_.AllFind == 1;
  Field& subjects = AddCheck(kSubjects, u"件名も検索する");
  subjects.checked = settings_.SubjectFind == 1;
  subjects.enabled = settings_.AllFind == 1;
  subjects.indent = 1;
}

void FindDialog::Changed(int id) {
  if (id == kAllMessages) At(kSubjects).enabled = At(kAllMessages).checked;
}

bool FindDialog::Accept() {
  searchText_ = At(kText).text;
  if (searchText_->empty()) {
    messages_.show(MessageRequest{u"ｴﾗｰ", u"検索文字列が入力されていません", MessageIcon::Error, MessageButtons::Ok,
                                  MessageAnswer::Ok});
    return false;
  }
  settings_.MstchCase = At(kMatchCase).checked ? 1 : 0;
  settings_.AllFind = At(kAllMessages).checked ? 1 : 0;
  settings_.SubjectFind = At(kSubjects).checked ? 1 : 0;
  return true;
}

}  // namespace derur
