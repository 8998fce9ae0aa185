#include <ui/window_session_hooks.h>

#include <ui/main_window.h>

namespace derur {

void WindowSessionHooks::ResortShownList() {
  list_.ResortAfterSession();
  window_.RefreshMenus();
}

void WindowSessionHooks::RefreshListCounts() { window_.RefreshCounts(); }

bool WindowSessionHooks::MainWindowActive() { return window_.isVisible() && window_.isActiveWindow(); }

void WindowSessionHooks::ShowNewMailNotice(int count) {
  if (notice_) notice_->RunEnded(count);
}

void WindowSessionHooks::RefreshAccounts() { window_.RefreshAccounts(); }

void WindowSessionHooks::ShowBox(int index) { window_.ShowBox(index); }

void WindowSessionHooks::PostCommand(int id) {
  QMetaObject::invokeMethod(
      &window_, [w = &window_, id] { if (w->onCommand) w->onCommand(id, false); }, Qt::QueuedConnection);
}

void WindowSessionHooks::ShowBoxSelecting(int box, int item) { window_.ShowBoxSelecting(box, item); }

}  // namespace derur
