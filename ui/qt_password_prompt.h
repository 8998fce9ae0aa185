// The password prompt before a session of an account without a stored
// password. It runs in the core's nested loop, so timers and sockets go on.
#pragma once

#include <QWidget>

#include <platform/event_loop.h>
#include <platform/ui_services.h>

namespace derur {

class QtPasswordPrompt : public PasswordPrompt {
 public:
  QtPasswordPrompt(EventLoop& loop, QWidget* parent) : loop_(loop), parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }
  std::optional<PasswordAnswer> ask(const PasswordRequest& request) override;

 private:
  EventLoop& loop_;
  QWidget* parent_;
  bool open_ = false;
};

}  // namespace derur
