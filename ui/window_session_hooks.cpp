/*
 * Merges bursts of list changes into one posted redraw: five appended rows in one turn cause a
 * single ShowBox, for whichever box is shown when the task runs.
 */
#include <ui/window_session_hooks.h>

#include <QStatusBar>

#include <ui/main_window.h>

namespace derur {

void WindowSessionHooks::Refresh() {
  if (refreshPosted_) return;
  refreshPosted_ = true;
  loop_.post([this] {
    // Cleared before ShowBox, so a change made during the redraw posts another.
    refreshPosted_ = false;
    window_.ShowBox(window_.shownBox());
  });
}

bool WindowSessionHooks::MainWindowActive() { return window_.isVisible() && window_.isActiveWindow(); }

void WindowSessionHooks::ShowNewMailNotice(int count) {
  if (count < 0) return;
  window_.statusBar()->showMessage(count == 0 ? QStringLiteral("新着ﾒｰﾙはありません")
                                              : QStringLiteral("%1 通の新着ﾒｰﾙ").arg(count));
}

void WindowSessionHooks::ShowBoxSelecting(int box, int item) { window_.ShowBoxSelecting(box, item); }

}  // namespace derur
