// The program's DialogRunner: each dialog or sheet is a modal Qt window
// run in the core's nested loop (timers and sockets go on under it), and
// holds the modal scope, so no automatic check starts while it is open.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QDialog>
#include <QFont>
#include <QPointer>
#include <QWidget>

#include <dialogs/dialog_model.h>
#include <platform/event_loop.h>
#include <platform/ui_services.h>

namespace derur {

class QtDialogRunner : public DialogRunner {
 public:
  QtDialogRunner(EventLoop& loop, ModalCounter& modal, QWidget* parent = nullptr)
      : loop_(loop), modal_(modal), parent_(parent) {}
  // The owner of the dialogs when no window of the program is active.
  void setParent(QWidget* parent) { parent_ = parent; }
  // Asked at each opening, so a changed list font shows in the next dialog.
  void setListFont(std::function<std::optional<QFont>()> font) { listFont_ = std::move(font); }

  bool Run(DialogModel& dialog) override;
  bool RunSheet(SheetModel& sheet) override;

  // The innermost dialog or sheet of ours on screen, or nullptr.
  QDialog* current() const { return open_.empty() ? nullptr : open_.back().data(); }
  // Brings that one to the front (a second password prompt asked for it).
  void raiseCurrent();
  // Told of each dialog and sheet once it is on screen, before the nested
  // loop: the Qt tests drive it from here.
  std::function<void(QDialog&)> onShown;

 private:
  // Ours that is up, else the dialog or window the user works in.
  QWidget* Owner() const;
  bool Exec(QDialog* window, const std::function<void()>& cancelModel);

  EventLoop& loop_;
  ModalCounter& modal_;
  QWidget* parent_;
  std::function<std::optional<QFont>()> listFont_;
  std::vector<QPointer<QDialog>> open_;
};

}  // namespace derur
