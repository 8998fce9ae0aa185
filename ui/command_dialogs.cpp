#include <ui/command_dialogs.h>

#include <QPointer>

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

}  // namespace derur
