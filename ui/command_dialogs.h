// The windows and dialogs the main window's commands open, as Qt builds
// them. Each command keeps the modal scope while its window is up.
#pragma once

#include <QWidget>

#include <app/main_commands.h>
#include <platform/event_loop.h>
#include <platform/ui_services.h>

namespace derur {

class QtCommandDialogs : public CommandDialogs {
 public:
  QtCommandDialogs(EventLoop& loop, ModalCounter& modal, QWidget* parent)
      : loop_(loop), modal_(modal), parent_(parent) {}
  void About() override;

 private:
  EventLoop& loop_;
  ModalCounter& modal_;
  QWidget* parent_;
};

}  // namespace derur
