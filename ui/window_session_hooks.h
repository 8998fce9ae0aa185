// What the sessions ask of the main window: the re-sort and counts after a
// session, the new-mail notice, showing a box. The rows themselves go to
// the list state directly.
#pragma once

#include <app/session_driver.h>
#include <windows/mail_list.h>

namespace derur {

class MainWindow;

class WindowSessionHooks : public SessionHooks {
 public:
  WindowSessionHooks(MainWindow& window, MailList& list) : window_(window), list_(list) {}

  void ShowNewMailNotice(int count) override;
  void ResortShownList() override;
  void RefreshListCounts() override;
  bool MainWindowActive() override;
  bool NewMailNoticeShowing() override { return false; }
  void RefreshViewWindow() override {}
  void ShowBoxSelecting(int box, int item) override;

 private:
  MainWindow& window_;
  MailList& list_;
};

}  // namespace derur
