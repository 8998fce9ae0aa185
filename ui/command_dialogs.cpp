#include <ui/command_dialogs.h>

#include <QPointer>

#include <dialogs/new_mail_position_dialog.h>
#include <dialogs/options_sheet.h>
#include <ui/about_dialog.h>

namespace derur {

void QtCommandDialogs::About() {
  // A box of the main window: no automatic check starts under it.
  ModalCounter::Scope open(modal_);
  QPointer<AboutDialog> box = new AboutDialog(parent_);
  bool finished = false;
  QObject::connect(box, &QDialog::finished, box, [&finished](int) { finished = true; });
  box->open();
  loop_.runNestedUntil([&] { return finished; });
  delete box.data();
}

void QtCommandDialogs::Options() {
  // The caller restarts the timer, sets the tray icon and saves.
  if (runner_ && settings_) ShowOptionsSheet(*runner_, *settings_);
}

int QtCommandDialogs::NewMailPosition(int account) {
  if (!table_ || !positionRunner_ || account < 0 || account >= table_->BoxCount()) return 0;
  NewMailPositionDialog dialog((*table_)[account]);
  return positionRunner_->Run(dialog) ? 1 : 0;
}

void QtCommandDialogs::AddressBook() {
  if (addressBook_) OpenAddressBook(*addressBook_);
}

bool QtCommandDialogs::ComposeNew() {
  return windows_ && windows_->OpenCompose(kComposeNew, -1, nullptr, false) != 0;
}

bool QtCommandDialogs::ComposeReply(int box, const ItemPtr& item) {
  return windows_ && windows_->OpenCompose(kComposeReply, box, item, false) != 0;
}

bool QtCommandDialogs::EditQueued(const ItemPtr& item) {
  return windows_ && windows_->OpenCompose(kComposeEdit, kSendBox, item, false) != 0;
}

void QtCommandDialogs::SendInformation(const ItemPtr& item) {
  if (composeDialogs_ && item) composeDialogs_->SendInformation(*item);
}

}  // namespace derur
