#include <app/main_commands.h>

#include <store/mailbox_file.h>

namespace derur {
namespace {

WStr Decimal(int n) {
  std::string digits = std::to_string(n);
  return WStr(digits.begin(), digits.end());
}

BoxKind KindOf(int box) {
  return box == kSaveBox ? BoxKind::SaveBox : box == kSendBox ? BoxKind::SendBox : BoxKind::Account;
}

}  // namespace

WStr RemoveFromListQuestion(int count, bool account) {
  return Decimal(count) + u" 件のﾒｰﾙを一覧から削除してもよろしいですか？" +
         (account ? WStr(u"\n(ｻｰﾊﾞからは削除されません)") : WStr());
}

MainCommands::MainCommands(MainCommandServices services, MailBoxTable& table, AppSettings& settings,
                           MailList& list, std::string dataDir)
    : s_(services), table_(table), settings_(settings), list_(list), dataDir_(std::move(dataDir)) {}

bool MainCommands::ShownExecuting() const {
  return s_.runs.SessionExists() && s_.runs.SessionBox() == Shown() && s_.runs.ExecRun();
}

MenuFacts MainCommands::Facts() const {
  MenuFacts f;
  f.idle = !s_.runs.Busy();
  f.own = !(s_.runs.SessionExists() && s_.runs.SessionBox() == Shown());
  f.executing = ShownExecuting();
  f.selected = list_.SelectedCount();
  f.box = KindOf(Shown());
  f.enableLan = settings_.EnableLAN == 1;
  f.rasMode = Shown() >= kFirstAccount && Shown() < table_.BoxCount() ? table_[Shown()].RasMode : 0;
  f.accountCount = table_.BoxCount() - kFirstAccount;
  return f;
}

MessageAnswer MainCommands::Ask(const WStr& caption, const WStr& text, MessageIcon icon, MessageButtons buttons,
                                MessageAnswer defaultAnswer) {
  ModalCounter::Scope modal(s_.modal);
  return s_.messages.show(MessageRequest{caption, text, icon, buttons, defaultAnswer});
}

bool MainCommands::Command(int id, bool shift) {
  switch (id) {
    case 40001: case 40008: case 40016: case 40050: case 40060: case 40061: case 40075:
      s_.runs.Run(id, shift);
      break;
    case 40143:
      s_.runs.Run(id, shift);
      s_.window.RefreshMenus();
      break;
    case 40002: s_.window.Exit(); break;
    case 40004: case 40067: s_.window.MenuAtFocusedRow(); break;
    case 32870: s_.window.MenuAtPointer(); break;
    case 40005: Open(true, shift); break;
    case 33068: Open(false, shift); break;
    case 40006: Mark(false); break;
    case 40017: Mark(true); break;
    case 40007: DeleteMark(); break;
    case 40009: Unmark(); break;
    case 40010:
      list_.SelectAll();
      s_.window.RefreshMenus();
      break;
    case 40018: RemoveFromList(); break;
    case 40019: NewMailPosition(); break;
    case 40020: s_.dialogs.About(); break;
    case 40022: AddAccount(); break;
    case 40023: DeleteAccount(); break;
    case 40025: Copy(); break;
    case 40027: Options(); break;
    case 40028: Reply(); break;
    case 40030: s_.window.SwitchFocus(); break;
    case 40031:
      if (s_.dialogs.ComposeNew()) s_.window.Hide();
      break;
    case 40035: ShowNeighbour(-1); break;
    case 40036: ShowNeighbour(+1); break;
    case 40048: EditAccount(); break;
    case 40051: s_.dialogs.AddressBook(); break;
    case 40054: case 40080: s_.window.ShowMain(); break;
    case 40069: MoveAccount(-1); break;
    case 40070: MoveAccount(+1); break;
    case 40071: SetReadState(kStateOpened); break;
    case 40072: SetReadState(kStateUnopened); break;
    case 40074:
      s_.window.SetWaitCursor(true);
      list_.ToggleThreadView();
      s_.window.SetWaitCursor(false);
      s_.window.RefreshMenus();
      break;
    case 40088: case 40090:
      if (Shown() == kSendBox) break;
      Open(true, false);
      s_.dialogs.FindInView(id == 40090);
      break;
    case 40135:
      s_.window.SetWaitCursor(true);
      list_.SortByIcon();
      s_.window.SetWaitCursor(false);
      s_.window.RefreshMenus();
      break;
    case 40144:
      selectMode_ = !selectMode_;
      s_.window.RefreshMenus();
      break;
    default: return false;
  }
  return true;
}

void MainCommands::Open(bool fromMenu, bool shift) {
  if (list_.SelectedCount() == 0 || list_.FocusRow() < 0) return;
  ItemPtr item = list_.ItemOfRow(list_.FocusRow());
  list_.ScrollToRow(item);
  const int box = Shown();
  if (box == kSendBox) {
    if (s_.dialogs.EditQueued(item)) s_.window.Hide();
    return;
  }
  if (box >= kFirstAccount && !item->Body) {
    if (fromMenu) {
      Ask(u"開く",
          u"本文が取得されていないため開くことができません\n\n'受信用にﾏｰｸ'を付けて'ﾏｰｸを実行'して本文を取得してください",
          MessageIcon::Warning, MessageButtons::Ok, MessageAnswer::Ok);
      return;
    }
    // A double click on a header-only item toggles its download mark.
    if (ShownExecuting()) return;
    item->Mark = item->Mark == kMarkDownload ? kStateHeaderOnly : kMarkDownload;
    list_.RedrawRow(item);
    MarksChanged();
    return;
  }
  if (s_.dialogs.OpenView(box, item, shift)) s_.window.Hide();
}

void MainCommands::MarksChanged() {
  s_.window.RefreshMenus();
  s_.dialogs.RefreshView();
}

void MainCommands::Mark(bool toggle) {
  if (Shown() == kSaveBox || ShownExecuting()) return;
  const int mark = Shown() == kSendBox ? kMarkSend : kMarkDownload;
  for (const ItemPtr& item : list_.SelectedItems()) {
    item->Mark = (item->Mark == mark && toggle) ? item->Status : mark;
    list_.RedrawRow(item);
  }
  MarksChanged();
}

void MainCommands::DeleteMark() {
  if (!ShownIsAccount() || ShownExecuting()) return;
  for (const ItemPtr& item : list_.SelectedItems()) {
    item->Mark = kMarkDelete;
    list_.RedrawRow(item);
  }
  MarksChanged();
}

void MainCommands::Unmark() {
  if (Shown() == kSaveBox || ShownExecuting()) return;
  for (const ItemPtr& item : list_.SelectedItems()) {
    item->Mark = item->Status;
    list_.RedrawRow(item);
  }
  MarksChanged();
}

void MainCommands::SetReadState(int state) {
  if (Shown() == kSendBox) return;
  for (const ItemPtr& item : list_.SelectedItems()) {
    if (item->Status < kStateUnopened || item->Status > kMarkDelete) continue;
    item->Status = state;
    if (item->Mark != kMarkDownload && item->Mark != kMarkDelete) item->Mark = state;
    list_.RedrawRow(item);
  }
  s_.window.RefreshCounts();
  MarksChanged();
}

void MainCommands::RemoveFromList() {
  // The rows are taken before the question: what is asked about is removed.
  std::vector<ItemPtr> items = list_.SelectedItems();
  if (items.empty()) return;
  const int box = Shown();
  if (Ask(u"削除", RemoveFromListQuestion(static_cast<int>(items.size()), box >= kFirstAccount),
          MessageIcon::Warning, MessageButtons::YesNo, MessageAnswer::No) != MessageAnswer::Yes)
    return;
  // A session that started on this box meanwhile keeps its slots.
  if (box != Shown() || (s_.runs.SessionExists() && s_.runs.SessionBox() == box)) return;
  MailBox& shown = table_[box];
  s_.window.SetWaitCursor(true);
  for (const ItemPtr& item : items) item->Mark = kMarkRemove;
  list_.RemoveRows(items);
  for (ItemPtr& slot : shown.Items)
    if (slot && slot->Mark == kMarkRemove) slot.reset();
  CompactItems(shown);
  InvalidateThreadOrder(shown);
  s_.window.SetWaitCursor(false);
  s_.window.RefreshCounts();
  s_.window.RefreshMenus();
}

void MainCommands::Copy() {
  std::vector<ItemPtr> items = list_.SelectedItems();
  if (items.empty() || Shown() == kSaveBox) return;
  if (Shown() == kSendBox) CopyWithinSendBox(items);
  else CopyToSaveBox(items);
}

void MainCommands::CopyWithinSendBox(const std::vector<ItemPtr>& items) {
  MailBox& sendBox = table_[kSendBox];
  s_.window.SetWaitCursor(true);
  ItemPtr first;
  for (const ItemPtr& item : items) {
    ItemPtr copy = AppendItemCopy(sendBox, *item, item->MailBoxName, true);
    if (!copy) {
      s_.window.SetWaitCursor(false);
      Ask(u"ｴﾗｰ", u"ｺﾋﾟｰ作成に失敗しました", MessageIcon::Error, MessageButtons::Ok, MessageAnswer::Ok);
      break;
    }
    list_.AppendRow(copy, false);
    if (!first) first = copy;
  }
  CompactItems(sendBox);
  s_.window.SetWaitCursor(false);
  s_.window.RefreshCounts();
  if (first) {
    list_.SelectOnly(list_.RowOf(first.get()));
    list_.ScrollToRow(first);
    list_.ScrollDownOneLine();
  }
  // The copies are new mail of the user's: on disk at once, like SaveBox's.
  if (settings_.AutoSave == 1) WriteMailBoxFile(s_.fs, dataDir_ + "SendBox.dat", sendBox, kSaveFull);
  s_.window.RefreshMenus();
}

void MainCommands::CopyToSaveBox(const std::vector<ItemPtr>& items) {
  const int n = static_cast<int>(items.size());
  if (settings_.SaveMsg == 1 &&
      Ask(u"ｺﾋﾟｰ", Decimal(n) + u" 件のﾒｰﾙを保存箱へｺﾋﾟｰしてもよろしいですか？", MessageIcon::Question,
          MessageButtons::YesNo, MessageAnswer::Yes) != MessageAnswer::Yes)
    return;
  MailBox& saveBox = table_[kSaveBox];
  const OptW accountName = table_[Shown()].Name;
  s_.window.SetWaitCursor(true);
  for (const ItemPtr& item : items) {
    int old = FindItemByMessageId(saveBox, item->MessageId, saveBox.ItemCnt());
    if (old >= 0) {
      const ItemPtr& kept = saveBox.Items[static_cast<std::size_t>(old)];
      if (item->Download != 1 && kept->Download == 1) {
        s_.window.SetWaitCursor(false);
        WStr subject(IsEmpty(item->Subject) ? WView(u"(no subject)") : *item->Subject);
        MessageAnswer a = Ask(u"ｺﾋﾟｰ",
                              u"\"" + subject +
                                  u"\" は本文を含めて保存箱にあります\n本文のないﾒｰﾙで置き換えますか？",
                              MessageIcon::Warning, MessageButtons::YesNo, MessageAnswer::No);
        s_.window.SetWaitCursor(true);
        if (a != MessageAnswer::Yes) continue;
        old = FindItemByMessageId(saveBox, item->MessageId, saveBox.ItemCnt());
      }
      if (old >= 0) saveBox.Items[static_cast<std::size_t>(old)].reset();
    }
    if (!AppendItemCopy(saveBox, *item, accountName, false)) {
      s_.window.SetWaitCursor(false);
      Ask(u"ｴﾗｰ", u"保存箱へのｺﾋﾟｰに失敗しました", MessageIcon::Error, MessageButtons::Ok, MessageAnswer::Ok);
      break;
    }
  }
  CompactItems(saveBox);
  InvalidateThreadOrder(saveBox);
  s_.window.SetWaitCursor(false);
  s_.window.RefreshCounts();
  if (settings_.AutoSave == 1) WriteMailBoxFile(s_.fs, dataDir_ + "SaveBox.dat", saveBox, kSaveFull);
}

void MainCommands::Reply() {
  if (list_.FocusRow() < 0) return;
  ItemPtr item = list_.ItemOfRow(list_.FocusRow());
  if (Shown() == kSendBox) {
    s_.dialogs.SendInformation(item);
    list_.RedrawRow(item);
    return;
  }
  if (s_.dialogs.ComposeReply(Shown(), item)) s_.window.Hide();
}

void MainCommands::SaveSettings() {
  if (settings_.AutoSave != 1) return;
  s_.window.SetWaitCursor(true);
  s_.settingsStore.Save(table_, settings_, false);
  s_.window.SetWaitCursor(false);
}

void MainCommands::AddAccount() {
  const int before = Shown();
  const int index = table_.CreateMailBox();
  s_.window.RefreshAccounts();
  s_.window.ShowBox(index);
  bool ok;
  {
    ModalCounter::Scope modal(s_.modal);
    ok = s_.accountSheet.Edit(table_, index);
  }
  if (!ok) {
    // A session cannot have started on it: the sheet held the modal scope.
    table_.DeleteMailBox(index);
    s_.window.RefreshAccounts();
    s_.window.ShowBox(before >= 0 && before < table_.BoxCount() ? before : index - 1);
    return;
  }
  s_.window.RefreshAccounts();
  s_.window.ShowBox(index);
  SaveSettings();
}

void MainCommands::DeleteAccount() {
  const int index = Shown();
  auto inUse = [&] { return s_.runs.SessionExists() && s_.runs.SessionBox() == index; };
  if (index < kFirstAccount || inUse()) return;
  if (Ask(u"削除", u"現在表示されているｱｶｳﾝﾄを削除してよろしいですか？", MessageIcon::Warning,
          MessageButtons::YesNo, MessageAnswer::No) != MessageAnswer::Yes)
    return;
  // A session may have started on it while the question was open.
  if (Shown() != index || inUse()) return;
  s_.runs.AccountRemoved(index);
  int previous = table_.DeleteMailBox(index);
  s_.window.RefreshAccounts();
  s_.window.ShowBox(previous);
}

void MainCommands::MoveAccount(int step) {
  const int index = Shown();
  if (s_.runs.Busy() || index < kFirstAccount) return;
  bool moved = step < 0 ? table_.MoveMailBoxUp(index) : table_.MoveMailBoxDown(index);
  if (!moved) return;
  s_.runs.AccountsSwapped(index, index + step);
  s_.window.RefreshAccounts();
  s_.window.ShowBox(index + step);
}

void MainCommands::ShowNeighbour(int step) {
  const int target = Shown() + step;
  if (target < 0 || target >= table_.BoxCount()) return;
  s_.window.ShowBox(target);
}

void MainCommands::EditAccount() {
  if (!ShownIsAccount()) return;
  bool ok;
  {
    ModalCounter::Scope modal(s_.modal);
    ok = s_.accountSheet.Edit(table_, Shown());
  }
  s_.window.RefreshAccounts();
  if (ok) SaveSettings();
}

void MainCommands::NewMailPosition() {
  if (!ShownIsAccount()) return;
  const int account = Shown();
  int result;
  {
    ModalCounter::Scope modal(s_.modal);
    result = s_.dialogs.NewMailPosition(account);
  }
  if (result != 0 && account < table_.BoxCount()) table_[account].LastMessageId.reset();
}

void MainCommands::Options() {
  {
    ModalCounter::Scope modal(s_.modal);
    s_.dialogs.Options();
  }
  s_.window.SetWaitCursor(true);
  s_.runs.RestartAutoCheck();
  s_.window.SetTrayIcon(settings_.ShowTrayIcon == 1);
  s_.window.SetWaitCursor(false);
  SaveSettings();
}

}  // namespace derur
