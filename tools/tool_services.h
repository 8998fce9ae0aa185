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
// least every 50 ms. On a terminal the session's progress is one more
// line under them, drawn over in place; elsewhere (a pipe, a log, cron)
// there is none.
class StderrStatus : public ViewNotifier {
 public:
  // terminal: stderr is a terminal that can wipe a line (its width is
  // asked of stderr).
  explicit StderrStatus(bool terminal = StderrIsTerminal());
  ~StderrStatus() override;
  void setStatus(int part, const WStr& text) override;
  void refreshMenus() override {}
  void listRowsChanged(int, int) override {}
  void setTrayPicture(TrayPicture) override {}
  void setWaitCursor(bool) override {}
  void playSound(const WStr&) override {}
  void showProgress(const TransferProgress& progress) override;
  void endProgress() override;
  // Writes the pending lines, and the progress line when it changed.
  void Flush();
  // Before other text on the terminal (a prompt, an error): the pending
  // lines go out and the progress line is wiped; the next flush draws it again.
  void Pause();

  static bool StderrIsTerminal();

 private:
  void FlushLines();
  void Write(const std::string& text);
  void DrawProgress();
  void WipeProgress();

  bool terminal_;
  std::string pending_;
  std::chrono::steady_clock::time_point lastFlush_ = std::chrono::steady_clock::now();
  // The progress line: its text, whether it is on the terminal now, and
  // whether it changed since it was drawn.
  std::string progress_;
  bool progressDrawn_ = false, progressChanged_ = false;
  int drawnDone_ = -1, drawnTotal_ = -1;
  std::chrono::steady_clock::time_point lastDraw_{};
};

// The progress line's text cut to fit a terminal of columns columns
// (a wide character takes two), so that drawing over it never wraps.
std::string FitToColumns(const WStr& text, int columns);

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
