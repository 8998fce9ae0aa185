// What the session driver asks of the user interface, for the command
// line: progress and errors on stderr, no windows, no dial-up.
#pragma once

#include <vector>

#include <app/session_driver.h>
#include <platform/ui_services.h>

namespace derur {

// Message boxes become "caption: text" on stderr and take their default answer.
class StderrMessages : public MessageBoxService {
 public:
  MessageAnswer show(const MessageRequest& request) override;
  int errors = 0;
};

// Status-bar part 1 becomes a line on stderr.
class StderrStatus : public ViewNotifier {
 public:
  void setStatus(int part, const WStr& text) override;
  void refreshMenus() override {}
  void listRowsChanged(int, int) override {}
  void setTrayPicture(TrayPicture) override {}
  void setWaitCursor(bool) override {}
  void playSound(const WStr&) override {}
  // Every status text, errors included.
  std::vector<WStr> texts;
};

class ToolHooks : public SessionHooks {
 public:
  bool DialUp(int) override { return true; }
  void HangUp() override {}
  bool StartAfterCheckExecution(int) override { return false; }
  bool StartSendRun() override { return false; }
  void StopRunTimers() override {}
  void ShowNewMailNotice(int count) override { newMail = count; }
  void ResortShownList() override {}
  void RefreshListCounts() override {}
  bool MainWindowActive() override { return false; }
  bool NewMailNoticeShowing() override { return false; }
  void RefreshViewWindow() override {}
  int newMail = -1;
};

}  // namespace derur
