#include <ui/dialogs/qt_dialog_runner.h>

#include <ui/dialogs/dialog_form.h>
#include <ui/qt_services.h>

namespace derur {

bool QtDialogRunner::Run(DialogModel& dialog) {
  ModalCounter::Scope scope(modal_);
  std::optional<QFont> font = listFont_ ? listFont_() : std::nullopt;
  return Exec(new DialogWindow(dialog, std::move(font), Owner()), [&dialog] { dialog.Cancel(); });
}

bool QtDialogRunner::RunSheet(SheetModel& sheet) {
  ModalCounter::Scope scope(modal_);
  std::optional<QFont> font = listFont_ ? listFont_() : std::nullopt;
  return Exec(new SheetWindow(sheet, std::move(font), Owner()), [&sheet] { sheet.Cancel(); });
}

QWidget* QtDialogRunner::Owner() const { return current() ? current() : DialogOwner(parent_); }

void QtDialogRunner::raiseCurrent() {
  if (QDialog* d = current()) {
    d->raise();
    d->activateWindow();
  }
}

bool QtDialogRunner::Exec(QDialog* window, const std::function<void()>& cancelModel) {
  QPointer<QDialog> shown = window;
  int result = -1;
  QObject::connect(window, &QDialog::finished, window, [&result](int r) { result = r; });
  open_.push_back(shown);
  window->open();
  if (onShown) onShown(*window);
  LoopResult lr = LoopResult::Done;
  if (result == -1) lr = loop_.runNestedUntil([&] { return result != -1 || !shown; });
  open_.pop_back();
  // Ended by a quit of the program, or taken away with the window that
  // owned it: the model is cancelled.
  if (result == -1) {
    if (shown) shown->reject();
    else cancelModel();
  }
  const bool ok = lr == LoopResult::Done && result == QDialog::Accepted;
  delete shown.data();
  return ok;
}

}  // namespace derur
