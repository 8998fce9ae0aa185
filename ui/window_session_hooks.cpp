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
  if (count < 0) return;
  window_.setStatusPart(1, count == 0 ? QStringLiteral("新着ﾒｰﾙはありません")
                                      : QStringLiteral("%1 通の新着ﾒｰﾙ").arg(count));
}

void WindowSessionHooks::ShowBoxSelecting(int box, int item) { window_.ShowBoxSelecting(box, item); }

}  // namespace derur
