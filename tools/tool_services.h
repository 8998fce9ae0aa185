// What the session driver asks of the user interface, for the command
// line: progress and errors on stderr, no windows, no dial-up.
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include <app/session_driver.h>
#include <platform/ui_services.h>

namespace derur {

// Status-bar part 1 becomes a line on stderr. A check of thousands of
// messages reports thousands of lines: they are written in batches, at
// least every 50 ms.
class StderrStatus : public ViewNotifier {
 public:
  ~StderrStatus() override { Flush(); }
  void setStatus(int part, const WStr& text) override;
  void refreshMenus() override {}
  void listRowsChanged(int, int) override {}
  void setTrayPicture(TrayPicture) override {}
  void setWaitCursor(bool) override {}
  void playSound(const WStr&) override {}
  void Flush();

 private:
  std::string pending_;
  std::chrono::steady_clock::time_point lastFlush_ = std::chrono::steady_clock::now();
};

// Message boxes become "caption: text" on stderr and take their default answer.
class StderrMessages : public MessageBoxService {
 public:
  explicit StderrMessages(StderrStatus& status) : status_(status) {}
  MessageAnswer show(const MessageRequest& request) override;

 private:
  StderrStatus& status_;
};

class ToolHooks : public SessionHooks {
 public:
  void ShowNewMailNotice(int) override {}
  void ResortShownList() override {}
  void RefreshListCounts() override {}
  bool MainWindowActive() override { return false; }
  bool NewMailNoticeShowing() override { return false; }
  void RefreshViewWindow() override {}
};

}  // namespace derur
