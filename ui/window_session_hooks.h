// What the sessions ask of the main window: the list rows they change, the
// re-sort and counts after a session, the new-mail notice, showing a box.
#pragma once

#include <app/session_driver.h>
#include <platform/event_loop.h>
#include <store/list_rows.h>

namespace derur {

class MainWindow;

class WindowSessionHooks : public SessionHooks, public ListRows {
 public:
  WindowSessionHooks(EventLoop& loop, MainWindow& window) : loop_(loop), window_(window) {}

  // SessionHooks
  void ShowNewMailNotice(int count) override;
  void ResortShownList() override { Refresh(); }
  void RefreshListCounts() override { Refresh(); }
  bool MainWindowActive() override;
  bool NewMailNoticeShowing() override { return false; }
  void RefreshViewWindow() override {}
  void ShowBoxSelecting(int box, int item) override;

  // ListRows: every change redraws the shown list once, on a later turn.
  void SuspendDrawing() override {}
  void ResumeDrawing() override { Refresh(); }
  void ExpectRows(int) override {}
  void DeleteAllRows() override { Refresh(); }
  void RemoveRow(const ItemPtr&) override { Refresh(); }
  void AppendRow(const ItemPtr&, bool) override { Refresh(); }
  void RedrawRow(const ItemPtr&) override { Refresh(); }
  void ScrollToRow(const ItemPtr&) override {}
  void ScrollDownOneLine() override {}

 private:
  void Refresh();

  EventLoop& loop_;
  MainWindow& window_;
  bool refreshPosted_ = false;
};

}  // namespace derur
