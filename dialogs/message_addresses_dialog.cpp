#include <dialogs/message_addresses_dialog.h>

#include <algorithm>
#include <string>

#include <dialogs/address_book_dialog.h>
#include <message/address_list.h>
#include <text/text_utils.h>

namespace derur {

namespace {

constexpr char16_t kNoneSelected[] = u"ﾒｰﾙｱﾄﾞﾚｽが選択されていません";

}  // namespace

MessageAddressesDialog::MessageAddressesDialog(MessageAddressesServices& s, const MailItem& item)
    : DialogModel(173, u"ｱﾄﾞﾚｽ情報"), s_(s), item_(item) {
  cancelText = u"閉じる";
  Field& list = AddList(kList, u"ｱﾄﾞﾚｽ一覧", {u"ﾍｯﾀﾞ", u"ﾒｰﾙｱﾄﾞﾚｽ"}, {70, 140});
  list.multiSelect = true;
  const std::pair<const CompactOptW*, const char16_t*> headers[] = {
      {&item.From, u"From:"}, {&item.ReplyTo, u"Reply-To:"}, {&item.To, u"To:"}, {&item.Cc, u"Cc:"}};
  for (const auto& [value, label] : headers) {
    if (IsEmpty(*value)) continue;
    for (WStr& entry : ListElements(**value)) list.rows.push_back({label, std::move(entry)});
  }
  AddButton(kNewMail, u"新規ﾒｰﾙ");
  AddButton(kReply, u"返信").sameRow = true;
  AddButton(kAddToBook, u"ｱﾄﾞﾚｽ帳に追加").sameRow = true;
}

WStr MessageAddressesDialog::JoinedSelection() const { return JoinedRows(At(kList), 1); }

void MessageAddressesDialog::Compose(int result) {
  if (result == 0) return;
  EndDialog(true);
  if (result == 1 && s_.hideOwner) s_.hideOwner();
}

void MessageAddressesDialog::Pressed(int id) {
  if (id == kAddToBook) {
    AddToBook();
    return;
  }
  if (id != kNewMail && id != kReply) return;
  if (At(kList).selection.empty()) {
    ShowDialogError(s_.messages, kNoneSelected);
    return;
  }
  if (id == kNewMail) {
    if (s_.composeFromText) Compose(s_.composeFromText(JoinedSelection()));
  } else {
    Reply();
  }
}

void MessageAddressesDialog::ListCommand(int id, int command) {
  // A double-click writes to the chosen rows; Delete does nothing here.
  if (id != kList || command != kListActivate || At(kList).selection.empty()) return;
  if (s_.composeFromText) Compose(s_.composeFromText(JoinedSelection()));
}

void MessageAddressesDialog::Reply() {
  if (!s_.composeReply) return;
  // The reply goes to the chosen addresses: a copy of the message whose
  // Reply-To they are, so the shown message keeps its own.
  ItemPtr copy = CopyItem(item_);
  copy->ReplyTo = JoinedSelection();
  Compose(s_.composeReply(copy));
}

void MessageAddressesDialog::AddToBook() {
  const Field& list = At(kList);
  if (list.selection.empty()) {
    ShowDialogError(s_.messages, kNoneSelected);
    return;
  }
  std::string count = std::to_string(list.selection.size());
  MessageRequest q;
  q.caption = u"Derur";
  q.text = WStr(count.begin(), count.end()) + u" 件のﾒｰﾙｱﾄﾞﾚｽをｱﾄﾞﾚｽ帳に追加してもよろしいですか？";
  q.icon = MessageIcon::Question;
  q.buttons = MessageButtons::YesNo;
  q.defaultAnswer = MessageAnswer::No;
  if (s_.messages.show(q) != MessageAnswer::Yes) return;
  std::vector<int> rows = list.selection;
  std::sort(rows.begin(), rows.end());
  for (int r : rows) {
    auto entry = std::make_shared<MailItem>();
    WStr address = list.rows[r][1];
    StripLineBreaks(address);
    entry->To = address;
    AppendItem(s_.book, std::move(entry));
  }
  SaveAddressBookIfAuto(s_.book, s_.settings, s_.messages, s_.fs, s_.dataDir);
}

bool OpenMessageAddresses(MessageAddressesServices& s, const MailItem* item) {
  if (!item) return false;
  MessageAddressesDialog d(s, *item);
  const bool ok = s.runner.Run(d);
  // Only a started compose window ends it with OK; its own OK is a close.
  return ok && d.EndRequest().value_or(false);
}

}  // namespace derur
