// What the sessions ask of the main window: the re-sort and counts after a
// session, showing a box, and the new-mail notice, which goes to its logic.
// The rows themselves go to the list state directly.
#pragma once

#include <app/new_mail_notice.h>
#include <app/session_driver.h>
#include <windows/mail_list.h>

namespace derur {

class MainWindow;

// It is also the main window as the notice needs it.
class WindowSessionHooks : public SessionHooks, public NoticeHost {
 public:
  WindowSessionHooks(MainWindow& window, MailList& list) : window_(window), list_(list) {}

  void ShowNewMailNotice(int count) override;
  void ResortShownList() override;
  void RefreshListCounts() override;
  bool MainWindowActive() override;
  bool NewMailNoticeShowing() override { return notice_ && notice_->Showing(); }
  void RefreshViewWindow() override {}
  // NoticeHost
  void RefreshAccounts() override;
  void ShowBox(int index) override;
  void PostCommand(int id) override;
  void ShowBoxSelecting(int box, int item) override;
  // Made after the sessions, which need these hooks first.
  void setNotice(NewMailNotice* notice) { notice_ = notice; }

 private:
  MainWindow& window_;
  MailList& list_;
  NewMailNotice* notice_ = nullptr;
};

}  // namespace derur
