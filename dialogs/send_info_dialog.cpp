#include <dialogs/send_info_dialog.h>

#include <algorithm>

#include <dialogs/address_book_dialog.h>
#include <message/address_list.h>
#include <mime/dependent_char.h>
#include <text/text_utils.h>
#include <text/utf8.h>

namespace derur {

namespace {

constexpr char16_t kCcSeparator[] = u",\r\n ";
constexpr char16_t kNoAccountName[] = u"名称未設定";

// What the sub-dialogs change before the send information's OK.
struct WorkingCopy {
  CompactOptW Cc, Bcc, Attach, ReplyTo;
};

WStr Marked(const WStr& caption, bool on) { return on ? caption + u" *" : caption; }

CompactOptW NullWhenEmpty(const WStr& text) { return text.empty() ? CompactOptW() : CompactOptW(text); }

// The vendor-character question over one text; false when the user said No.
bool VendorCharsAccepted(SendInfoServices& s, const MailItem& item, WView text) {
  const WView bodyCharset = item.BodyCharset ? *item.BodyCharset : WView(s.settings.BodyCharset);
  if (FindDependentChar(text, s.settings.HeadCharset, bodyCharset) < 0) return true;
  MessageRequest q;
  q.caption = u"Derur";
  q.text = u"機種依存文字が存在しますがよろしいですか？";
  q.icon = MessageIcon::Warning;
  q.buttons = MessageButtons::YesNo;
  q.defaultAnswer = MessageAnswer::No;
  return s.messages.show(q) == MessageAnswer::Yes;
}

bool AskDelete(MessageBoxService& messages, const WStr& text) {
  MessageRequest q;
  q.caption = u"削除";
  q.text = text;
  q.icon = MessageIcon::Question;
  q.buttons = MessageButtons::YesNo;
  q.defaultAnswer = MessageAnswer::No;
  return messages.show(q) == MessageAnswer::Yes;
}

std::vector<std::vector<WStr>> AddressRows(const CompactOptW& list, const WStr& kind) {
  std::vector<std::vector<WStr>> rows;
  if (!list) return rows;
  for (WStr& entry : ListElements(*list)) rows.push_back({kind, std::move(entry)});
  return rows;
}

// The address book as a picker; the picked text, or nothing on cancel.
bool PickAddresses(SendInfoServices& s, WStr& picked) {
  AddressBookServices book{s.table.AddressBook(), s.settings, s.messages, s.runner, s.fs, s.dataDir, {}, {}};
  return OpenAddressBook(book, &picked);
}

// "Cc, Bcc": one row per entry, the kind beside it.
class CcBccDialog : public DialogModel {
 public:
  enum : int { kList = 1035, kAddress = 1003, kCc = 1023, kBcc = 1024, kAdd = 1025, kDelete = 4, kPick = 1037 };

  CcBccDialog(SendInfoServices& s, const MailItem& item, WorkingCopy& copy)
      : DialogModel(140, u"Cc, Bcc"), s_(s), item_(item), copy_(copy) {
    Field& list = AddList(kList, u"宛先一覧", {u"種別", u"ﾒｰﾙｱﾄﾞﾚｽ"}, {40, 170});
    list.rows = AddressRows(copy.Cc, u"Cc:");
    for (auto& row : AddressRows(copy.Bcc, u"Bcc:")) list.rows.push_back(std::move(row));
    AddButton(kPick, u"ﾒｰﾙｱﾄﾞﾚｽ:");
    Field& address = AddText(kAddress, u"ﾒｰﾙｱﾄﾞﾚｽ", 254);
    address.sameRow = true;
    address.labelHidden = true;
    AddRadio(kCc, u"Cc", 1).checked = true;
    AddRadio(kBcc, u"Bcc", 1).sameRow = true;
    AddButton(kAdd, u"追加").sameRow = true;
    AddButton(kDelete, u"削除").sameRow = true;
  }

  void Pressed(int id) override {
    if (id == kAdd) {
      AddFromField(true);
    } else if (id == kDelete) {
      Delete();
    } else if (id == kPick) {
      WStr picked;
      if (PickAddresses(s_, picked)) At(kAddress).text = picked;
      Touch();
    }
  }

  void ListCommand(int id, int command) override {
    if (id != kList) return;
    if (command == kListDelete) {
      Delete();
    } else if (command == kListActivate) {
      // The row goes back into the field for mending.
      Field& list = At(kList);
      const int row = list.Selected();
      if (row < 0) return;
      const bool bcc = list.rows[row][0] == u"Bcc:";
      At(kAddress).text = list.rows[row][1];
      At(kCc).checked = !bcc;
      At(kBcc).checked = bcc;
      list.rows.erase(list.rows.begin() + row);
      list.selection.clear();
      Touch();
    }
  }

  bool Accept() override {
    if (!At(kAddress).text.empty() && !AddFromField(false)) return false;
    WStr cc, bcc;
    for (const auto& row : At(kList).rows) {
      WStr& into = row[0] == u"Bcc:" ? bcc : cc;
      if (!into.empty()) into += kCcSeparator;
      into += row[1];
    }
    copy_.Cc = NullWhenEmpty(cc);
    copy_.Bcc = NullWhenEmpty(bcc);
    return true;
  }

 private:
  // False when the question stopped it.
  bool AddFromField(bool reportEmpty) {
    Field& field = At(kAddress);
    if (field.text.empty()) {
      if (reportEmpty) ShowDialogError(s_.messages, u"ﾒｰﾙｱﾄﾞﾚｽが設定されていません");
      return true;
    }
    if (!VendorCharsAccepted(s_, item_, field.text)) return false;
    const WStr kind = At(kBcc).checked ? u"Bcc:" : u"Cc:";
    Field& list = At(kList);
    for (WStr& entry : ListElements(field.text)) list.rows.push_back({kind, std::move(entry)});
    field.text.clear();
    At(kCc).checked = true;
    At(kBcc).checked = false;
    Touch();
    return true;
  }

  void Delete() {
    Field& list = At(kList);
    const int row = list.Selected();
    if (row < 0) return;
    if (!AskDelete(s_.messages, u"削除してもよろしいですか？")) return;
    list.rows.erase(list.rows.begin() + row);
    list.selection.clear();
    Touch();
  }

  SendInfoServices& s_;
  const MailItem& item_;
  WorkingCopy& copy_;
};

// The attachments: one row per file path.
class AttachmentsDialog : public DialogModel {
 public:
  enum : int { kList = 1035, kAdd = 1025, kDelete = 4 };

  AttachmentsDialog(SendInfoServices& s, CompactOptW& attach)
      : DialogModel(171, u"添付ﾌｧｲﾙ"), s_(s), attach_(attach) {
    Field& list = AddList(kList, u"添付ﾌｧｲﾙ", {u"ﾌｧｲﾙ"}, {320});
    list.multiSelect = true;
    if (attach) {
      WView rest = *attach;
      for (;;) {
        const std::size_t bar = rest.find(u'|');
        const WView path = rest.substr(0, bar);
        if (!path.empty()) list.rows.push_back({WStr(path)});
        if (bar == WView::npos) break;
        rest.remove_prefix(bar + 1);
      }
    }
    AddButton(kAdd, u"追加");
    AddButton(kDelete, u"削除").sameRow = true;
  }

  void Pressed(int id) override {
    if (id == kAdd) Add();
    if (id == kDelete) Delete();
  }

  void ListCommand(int id, int command) override {
    if (id == kList && command == kListDelete) Delete();
  }

  bool Accept() override {
    WStr joined;
    for (const auto& row : At(kList).rows) {
      if (!joined.empty()) joined += u'|';
      joined += row[0];
    }
    attach_ = NullWhenEmpty(joined);
    return true;
  }

 private:
  void Add() {
    FileChoice choice;
    choice.title = u"添付ﾌｧｲﾙ";
    choice.filters = {u"すべてのﾌｧｲﾙ (*)"};
    const std::optional<WStr> path = s_.files.choose(choice);
    if (!path || path->empty()) return;
    if (!AttachPathAllowed(*path)) {
      ShowDialogError(s_.messages, kAttachPathRefused);
      return;
    }
    if (s_.fs.isFolder(WideToUtf8(*path))) return;
    Field& list = At(kList);
    std::erase_if(list.rows, [&](const std::vector<WStr>& row) { return row[0] == *path; });
    list.rows.push_back({*path});
    list.selection.clear();
    Touch();
  }

  void Delete() {
    Field& list = At(kList);
    if (list.selection.empty()) return;
    if (!AskDelete(s_.messages, u"添付ﾌｧｲﾙへのﾘﾝｸを解除してもよろしいですか？")) return;
    std::vector<int> rows = list.selection;
    std::sort(rows.rbegin(), rows.rend());
    for (int r : rows) list.rows.erase(list.rows.begin() + r);
    list.selection.clear();
    Touch();
  }

  SendInfoServices& s_;
  CompactOptW& attach_;
};

// "その他のﾍｯﾀﾞ": the Reply-To.
class OtherHeadersDialog : public DialogModel {
 public:
  enum : int { kReplyTo = 1027 };
  explicit OtherHeadersDialog(CompactOptW& replyTo) : DialogModel(141, u"その他のﾍｯﾀﾞ"), replyTo_(replyTo) {
    AddText(kReplyTo, u"Reply-To:", 0).text = WStr(replyTo.view());
  }
  bool Accept() override {
    WStr text = At(kReplyTo).text;
    StripLineBreaks(text);
    replyTo_ = NullWhenEmpty(text);
    return true;
  }

 private:
  CompactOptW& replyTo_;
};

class SendInfoDialog : public DialogModel {
 public:
  enum : int {
    kAccount = 1013, kTo = 1012, kSubject = 1003, kPickTo = 1037,
    kCcBcc = 1026, kAttach = 1029, kOther = 1028, kQuote = 1066,
  };

  SendInfoDialog(SendInfoServices& s, MailItem& item)
      : DialogModel(123, u"送信情報"), s_(s), item_(item) {
    copy_ = {item.Cc, item.Bcc, item.Attach, item.ReplyTo};
    std::vector<WStr> names;
    for (int i = kFirstAccount; i < s.table.BoxCount(); ++i) {
      const OptW& name = s.table[i].Name;
      names.push_back(IsEmpty(name) ? WStr(kNoAccountName) : *name);
    }
    Field& account = AddDropList(kAccount, u"ｱｶｳﾝﾄ:", std::move(names));
    int chosen = s.table.FindMailBoxByName(item.MailBoxName);
    if (chosen < kFirstAccount) chosen = s.shownBox;
    if (chosen < kFirstAccount || chosen >= s.table.BoxCount()) chosen = kFirstAccount;
    account.index = chosen < s.table.BoxCount() ? chosen - kFirstAccount : -1;
    AddButton(kPickTo, u"宛先:");
    Field& to = AddText(kTo, u"宛先", 0);
    to.text = WStr(item.To.view());
    to.sameRow = true;
    to.labelHidden = true;
    AddText(kSubject, u"件名:", 0).text = WStr(item.Subject.view());
    AddButton(kCcBcc, u"");
    AddButton(kAttach, u"").sameRow = true;
    AddButton(kOther, u"").sameRow = true;
    Field& quote = AddCheck(kQuote, u"引用");
    quote.visible = item.Mark == 1;
    quote.checked = s.settings.AutoQuotation == 1;
    Mark();
  }

  void Pressed(int id) override {
    if (id == kPickTo) {
      WStr picked;
      if (PickAddresses(s_, picked)) At(kTo).text = picked;
    } else if (id == kCcBcc) {
      CcBccDialog d(s_, item_, copy_);
      s_.runner.Run(d);
    } else if (id == kAttach) {
      AttachmentsDialog d(s_, copy_.Attach);
      s_.runner.Run(d);
    } else if (id == kOther) {
      OtherHeadersDialog d(copy_.ReplyTo);
      s_.runner.Run(d);
    }
    Mark();
    Touch();
  }

  bool Accept() override {
    if (!VendorCharsAccepted(s_, item_, At(kTo).text)) return false;
    if (!VendorCharsAccepted(s_, item_, At(kSubject).text)) return false;
    const int index = At(kAccount).index;
    const MailBox* account = index >= 0 ? &s_.table[kFirstAccount + index] : nullptr;
    if (account) {
      item_.MailBoxName = account->Name;
      if (!IsEmpty(account->MailAddress)) {
        WStr from;
        if (!IsEmpty(account->UserName)) from = *account->UserName + u" ";
        item_.From = from + u"<" + *account->MailAddress + u">";
      } else {
        // No address of its own: never the sender of the account chosen before.
        item_.From.reset();
      }
    }
    WStr to = At(kTo).text;
    WStr subject = At(kSubject).text;
    StripLineBreaks(to);
    StripLineBreaks(subject);
    item_.To = to;
    item_.Subject = subject;
    const bool attachChanged = !(item_.Attach == copy_.Attach);
    item_.Cc = copy_.Cc;
    item_.Bcc = copy_.Bcc;
    item_.Attach = copy_.Attach;
    item_.ReplyTo = copy_.ReplyTo;
    item_.Multipart = IsEmpty(item_.Attach) ? 0 : 1;
    if (At(kQuote).visible) item_.Mark = At(kQuote).checked ? 1 : 0;
    if (attachChanged && s_.attachmentsChanged) s_.attachmentsChanged(item_);
    return true;
  }

 private:
  void Mark() {
    At(kCcBcc).label = Marked(u"Cc, Bcc", !IsEmpty(copy_.Cc) || !IsEmpty(copy_.Bcc));
    At(kAttach).label = Marked(u"添付", !IsEmpty(copy_.Attach));
    At(kOther).label = Marked(u"その他", !IsEmpty(copy_.ReplyTo));
  }

  SendInfoServices& s_;
  MailItem& item_;
  WorkingCopy copy_;
};

struct CopyHolder {
  WorkingCopy copy;
};

}  // namespace

std::unique_ptr<DialogModel> MakeSendInfoDialog(SendInfoServices& s, MailItem& item) {
  return std::make_unique<SendInfoDialog>(s, item);
}

std::unique_ptr<DialogModel> MakeSendInfoPart(SendInfoServices& s, const MailItem& item, int templateId) {
  struct CcBcc : CopyHolder, CcBccDialog {
    CcBcc(SendInfoServices& s, const MailItem& item)
        : CopyHolder{{item.Cc, item.Bcc, item.Attach, item.ReplyTo}}, CcBccDialog(s, item, copy) {}
  };
  struct Attachments : CopyHolder, AttachmentsDialog {
    Attachments(SendInfoServices& s, const MailItem& item)
        : CopyHolder{{item.Cc, item.Bcc, item.Attach, item.ReplyTo}}, AttachmentsDialog(s, copy.Attach) {}
  };
  struct Other : CopyHolder, OtherHeadersDialog {
    explicit Other(const MailItem& item)
        : CopyHolder{{item.Cc, item.Bcc, item.Attach, item.ReplyTo}}, OtherHeadersDialog(copy.ReplyTo) {}
  };
  switch (templateId) {
    case 140: return std::make_unique<CcBcc>(s, item);
    case 171: return std::make_unique<Attachments>(s, item);
    case 141: return std::make_unique<Other>(item);
    default: return nullptr;
  }
}

bool AttachPathAllowed(WView path) { return path.find_first_of(u"|\r\n") == WView::npos; }

bool RunSendInformation(SendInfoServices& s, MailItem& item) {
  SendInfoDialog d(s, item);
  return s.runner.Run(d);
}

bool RunAttachments(SendInfoServices& s, MailItem& item) {
  CompactOptW attach = item.Attach;
  AttachmentsDialog d(s, attach);
  if (!s.runner.Run(d)) return false;
  item.Attach = attach;
  item.Multipart = IsEmpty(item.Attach) ? 0 : 1;
  if (s.attachmentsChanged) s.attachmentsChanged(item);
  return true;
}

}  // namespace derur
