#include <ui/command_dialogs.h>

#include <QPointer>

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

void QtCommandDialogs::AddressBook() {
  if (addressBook_) OpenAddressBook(*addressBook_);
}

}  // namespace derur
