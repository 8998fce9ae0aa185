#include <app/new_mail_notice.h>

namespace derur {

NewMailNotice::NewMailNotice(NewMailNoticeServices services, MailBoxTable& table, AppSettings& settings,
                             SessionDriver& driver, MailList& list)
    : s_(services), table_(table), settings_(settings), driver_(driver), list_(list) {}

void NewMailNotice::SetTrayPicture(TrayPicture picture) {
  if (settings_.ShowTrayIcon == 1) s_.view.setTrayPicture(picture);
}

void NewMailNotice::RunEnded(int count) {
  if (count < 0 || ended_) return;
  if (count == 0) {
    NoMail();
    return;
  }
  if (!s_.host.MainWindowActive()) {
    SetTrayPicture(TrayPicture::NewMail);
    driver_.NewMailIcon = true;
  }
  MarkUnseenAccounts();
  s_.host.RefreshAccounts();
  if (settings_.NewMailSound == 1) s_.view.playSound(settings_.NewMailSoundFile);
  if (s_.modal.open() || settings_.ShowNewMailMessgae == 0 || shown_) return;
  // The user started it and is looking at the box the mail came to.
  if (!driver_.AutoRun && s_.host.MainWindowActive() && FirstWithNewMail() == driver_.ShownBox) return;
  ShowNotice();
}

void NewMailNotice::NoMail() {
  if (s_.modal.open() || settings_.ShowNoMailMessage != 1 || shown_ || driver_.AutoRun) return;
  ModalCounter::Scope open(s_.modal);
  s_.messages.show(MessageRequest{u"Derur", kNoMailText, MessageIcon::Information, MessageButtons::Ok,
                                  MessageAnswer::Ok});
}

void NewMailNotice::MarkUnseenAccounts() {
  // With bodies fetched the user may have read the new mail already (in the
  // view window) and only what is still unopened counts.
  const bool bodies = settings_.ListGetLine >= 1 || settings_.ShowHeader == 1 || settings_.ListDownload == 1;
  for (int i = kFirstAccount; i < table_.BoxCount(); ++i) {
    MailBox& box = table_[i];
    if (i == driver_.ShownBox || box.GotNewMail != 1) continue;
    if (bodies && !table_.MailBoxHasUnread(i, false)) continue;
    box.NewMailUnseen = 1;
  }
}

int NewMailNotice::FirstWithNewMail() const {
  for (int i = kFirstAccount; i < table_.BoxCount(); ++i)
    if (table_[i].GotNewMail == 1) return i;
  return -1;
}

void NewMailNotice::ShowNotice() {
  shown_ = true;
  s_.window.Show(settings_.ActiveNewMailMessgae == 1);
  int first = FirstWithNewMail();
  target_ = first >= 0 ? &table_[first] : nullptr;
  if (s_.desktop) s_.desktop->Notify(u"Derur", kNoticeText);
}

int NewMailNotice::Target() const {
  if (!target_) return -1;
  for (int i = kFirstAccount; i < table_.BoxCount(); ++i)
    if (&table_[i] == target_) return i;
  return -1;
}

void NewMailNotice::AccountRemoved(int index) {
  // Its record goes, and a new account may later take its address.
  if (index >= 0 && index < table_.BoxCount() && &table_[index] == target_) target_ = nullptr;
}

void NewMailNotice::Yes() {
  if (!shown_) return;
  s_.host.PostCommand(40054);
  int target = Target();
  if (target >= 0) {
    if (target != list_.ShownIndex()) s_.host.ShowBox(target);
    if (list_.ShownIndex() == target) SelectFirstNewItem(target);
  }
  Close();
}

void NewMailNotice::SelectFirstNewItem(int box) {
  if (list_.RowCount() == 0) return;
  for (const ItemPtr& item : table_[box].Items) {
    if (!item || item->New != 1) continue;
    int row = list_.RowOf(item.get());
    if (row < 0) return;
    // From the bottom up, so the row lands near the top with the one
    // before it still in view.
    list_.ScrollToRow(list_.ItemOfRow(list_.RowCount() - 1));
    list_.SelectOnly(row);
    list_.ScrollToRow(list_.ItemOfRow(row > 0 ? row - 1 : row));
    return;
  }
}

void NewMailNotice::No() {
  if (shown_) Close();
}

void NewMailNotice::Close() {
  shown_ = false;
  target_ = nullptr;
  if (ended_) return;
  s_.window.Hide();
  if (s_.desktop) s_.desktop->Withdraw();
}

void NewMailNotice::End() {
  if (ended_) return;
  shown_ = false;
  target_ = nullptr;
  ended_ = true;
  if (s_.desktop) s_.desktop->Withdraw();
  s_.window.Destroy();
}

void NewMailNotice::UserLooked() {
  if (!driver_.SessionExists()) SetTrayPicture(TrayPicture::Normal);
  driver_.NewMailIcon = false;
}

}  // namespace derur
