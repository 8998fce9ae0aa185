#include <dialogs/address_book_dialog.h>

#include <algorithm>

#include <store/address_book.h>
#include <text/text_utils.h>

namespace derur {

namespace {

constexpr char16_t kNoneSelected[] = u"ﾒｰﾙｱﾄﾞﾚｽが選択されていません";

// The text of an entry field as OK takes it: at most 254 characters, on one line.
WStr TakenText(WView text) {
  WStr out = CopyMax(text, 255);
  StripLineBreaks(out);
  return out;
}

// Case-folded order for the sort buttons; equal texts keep their order.
bool LessFolded(WView a, WView b) {
  auto fold = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                      [&](char16_t x, char16_t y) { return fold(x) < fold(y); });
}

}  // namespace

void ShowDialogError(MessageBoxService& messages, const WStr& text) {
  MessageRequest r;
  r.caption = u"ｴﾗｰ";
  r.text = text;
  r.icon = MessageIcon::Error;
  messages.show(r);
}

void SaveAddressBookIfAuto(MailBox& book, AppSettings& settings, MessageBoxService& messages, FileSystem& fs,
                           const std::string& dataDir) {
  if (settings.AutoSave != 1) return;
  if (!WriteAddressBook(fs, dataDir + "Address.lst", book)) ShowDialogError(messages, u"保存に失敗しました");
}

AddressBookDialog::AddressBookDialog(AddressBookServices& s, WStr* pick)
    : DialogModel(144, u"ｱﾄﾞﾚｽ帳"), s_(s), pick_(pick) {
  Field& list = AddList(kList, u"ｱﾄﾞﾚｽ一覧", {u"ﾒｰﾙｱﾄﾞﾚｽ", u"ｺﾒﾝﾄ"},
                        {s.settings.AddColSize[0], s.settings.AddColSize[1]});
  list.multiSelect = true;
  for (const ItemPtr& entry : s.book.Items)
    if (entry) list.rows.push_back({WStr(entry->To.view()), WStr(entry->Subject.view())});
  AddButton(kAdd, u"追加");
  AddButton(kEdit, u"編集").sameRow = true;
  AddButton(kDelete, u"削除").sameRow = true;
  AddButton(kMail, u"ﾒｰﾙ").sameRow = true;
  AddButton(kSortAddress, u"ｱﾄﾞﾚｽ順");
  AddButton(kSortComment, u"ｺﾒﾝﾄ順").sameRow = true;
  At(kMail).enabled = pick_ == nullptr && static_cast<bool>(s.composeFromText);
}

WStr JoinedRows(const Field& list, std::size_t column) {
  std::vector<int> rows = list.selection;
  std::sort(rows.begin(), rows.end());
  WStr joined;
  for (int r : rows) {
    if (!joined.empty()) joined += u", ";
    joined += list.rows[r][column];
  }
  return joined;
}

WStr AddressBookDialog::JoinedSelection() const { return JoinedRows(At(kList), 0); }

void AddressBookDialog::SelectOnly(int row) {
  At(kList).selection = {row};
  Touch();
}

void AddressBookDialog::Pressed(int id) {
  switch (id) {
    case kAdd: {
      AddressEntryDialog d(*this, s_.messages, -1);
      s_.runner.Run(d);
      break;
    }
    case kEdit: Edit(); break;
    case kDelete: Delete(); break;
    case kSortAddress: Sort(0); break;
    case kSortComment: Sort(1); break;
    case kMail:
      if (At(kList).selection.empty()) {
        ShowDialogError(s_.messages, kNoneSelected);
        return;
      }
      mailTo_ = JoinedSelection();
      if (Accept()) EndDialog(true);
      break;
    default: break;
  }
}

void AddressBookDialog::ListCommand(int id, int command) {
  if (id != kList) return;
  if (command == kListDelete) {
    Delete();
  } else if (command == kListActivate) {
    if (!pick_) {
      Edit();
    } else if (!At(kList).selection.empty() && Accept()) {
      EndDialog(true);
    }
  }
}

void AddressBookDialog::Edit() {
  // The row the user acted on: the first selected one.
  const int row = At(kList).Selected();
  if (row < 0) {
    ShowDialogError(s_.messages, kNoneSelected);
    return;
  }
  SelectOnly(row);
  AddressEntryDialog d(*this, s_.messages, row);
  s_.runner.Run(d);
}

void AddressBookDialog::Delete() {
  Field& list = At(kList);
  if (list.selection.empty()) {
    ShowDialogError(s_.messages, kNoneSelected);
    return;
  }
  MessageRequest q;
  q.caption = u"削除";
  q.text = u"削除してもよろしいですか？";
  q.icon = MessageIcon::Question;
  q.buttons = MessageButtons::YesNo;
  q.defaultAnswer = MessageAnswer::No;
  if (s_.messages.show(q) != MessageAnswer::Yes) return;
  std::vector<int> rows = list.selection;
  std::sort(rows.rbegin(), rows.rend());
  for (int r : rows) list.rows.erase(list.rows.begin() + r);
  list.selection.clear();
  Touch();
}

void AddressBookDialog::Sort(int column) {
  // The same button again turns the order round.
  sortAscending_ = column == sortColumn_ ? !sortAscending_ : true;
  sortColumn_ = column;
  Field& list = At(kList);
  std::vector<std::vector<WStr>> selected;
  for (int r : list.selection) selected.push_back(list.rows[r]);
  const bool up = sortAscending_;
  std::stable_sort(list.rows.begin(), list.rows.end(), [&](const auto& a, const auto& b) {
    return up ? LessFolded(a[column], b[column]) : LessFolded(b[column], a[column]);
  });
  // The selection follows its rows; equal rows are told apart by position.
  std::vector<bool> taken(list.rows.size());
  list.selection.clear();
  for (const auto& row : selected) {
    for (std::size_t i = 0; i < list.rows.size(); ++i) {
      if (!taken[i] && list.rows[i] == row) {
        taken[i] = true;
        list.selection.push_back(static_cast<int>(i));
        break;
      }
    }
  }
  Touch();
}

bool AddressBookDialog::Accept() {
  const Field& list = At(kList);
  if (pick_) {
    if (list.selection.empty()) {
      ShowDialogError(s_.messages, kNoneSelected);
      return false;
    }
    *pick_ = JoinedSelection();
  }
  std::vector<ItemPtr> entries;
  entries.reserve(list.rows.size());
  for (const auto& row : list.rows) {
    auto entry = std::make_shared<MailItem>();
    entry->To = row[0];
    if (!row[1].empty()) entry->Subject = row[1];
    entries.push_back(std::move(entry));
  }
  s_.book.Items = std::move(entries);
  InvalidateThreadOrder(s_.book);
  SaveAddressBookIfAuto(s_.book, s_.settings, s_.messages, s_.fs, s_.dataDir);
  // The column widths as the list shows them now.
  for (std::size_t c = 0; c < s_.settings.AddColSize.size() && c < list.widths.size(); ++c)
    s_.settings.AddColSize[c] = list.widths[c];
  return true;
}

AddressEntryDialog::AddressEntryDialog(AddressBookDialog& book, MessageBoxService& messages, int row)
    : DialogModel(145, u"ｱﾄﾞﾚｽ"), book_(book), messages_(messages), row_(row) {
  AddText(kAddress, u"ﾒｰﾙｱﾄﾞﾚｽ:", row < 0 ? 0 : 254);
  AddText(kComment, u"ｺﾒﾝﾄ:", row < 0 ? 0 : 254);
  if (row >= 0) {
    At(kAddress).text = book.Rows()[row][0];
    At(kComment).text = book.Rows()[row][1];
  }
}

bool AddressEntryDialog::Accept() {
  // Checked after the line breaks are gone: a row of nothing but breaks
  // would be an empty line in "Address.lst", which reading drops.
  WStr address = TakenText(At(kAddress).text);
  if (address.empty()) {
    ShowDialogError(messages_, u"ﾒｰﾙｱﾄﾞﾚｽが入力されていません");
    return false;
  }
  WStr comment = TakenText(At(kComment).text);
  auto& rows = book_.Rows();
  int row = row_;
  if (row < 0 || row >= static_cast<int>(rows.size())) {
    rows.push_back({std::move(address), std::move(comment)});
    row = static_cast<int>(rows.size()) - 1;
  } else {
    rows[row] = {std::move(address), std::move(comment)};
  }
  book_.SelectOnly(row);
  return true;
}

bool OpenAddressBook(AddressBookServices& s, WStr* pick) {
  AddressBookDialog d(s, pick);
  if (!s.runner.Run(d)) return false;
  if (!d.MailTo().empty() && s.composeFromText) {
    if (s.composeFromText(d.MailTo()) == 1 && s.hideOwner) s.hideOwner();
  }
  return true;
}

}  // namespace derur
