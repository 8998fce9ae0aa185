// Records every notification the core sends to the windows, in order, and
// keeps the resulting state (status texts, tray picture, cursor).
#pragma once

#include <map>
#include <vector>

#include <platform/ui_services.h>

namespace derur {

struct ViewEvent {
  enum class Kind { Status, RefreshMenus, ListRows, TrayPicture, WaitCursor, Sound, Progress, EndProgress };
  Kind kind = Kind::Status;
  int part = 0;             // Status
  int box = 0, item = 0;    // ListRows
  WStr text;                // Status text, Sound path
  TrayPicture picture = TrayPicture::Normal;
  bool on = false;          // WaitCursor
  TransferProgress progress;  // Progress
};

class RecordingViewNotifier : public ViewNotifier {
 public:
  void setStatus(int part, const WStr& text) override;
  void refreshMenus() override;
  void listRowsChanged(int box, int item) override;
  void setTrayPicture(TrayPicture picture) override;
  void setWaitCursor(bool on) override;
  void playSound(const WStr& path) override;
  void showProgress(const TransferProgress& progress) override;
  void endProgress() override;

  const std::vector<ViewEvent>& events() const { return events_; }
  int count(ViewEvent::Kind kind) const;
  // The last text set into a part, empty when none.
  WStr status(int part) const;
  // Every text set into a part, in order.
  std::vector<WStr> statusHistory(int part) const;
  TrayPicture trayPicture() const { return picture_; }
  bool waitCursor() const { return waitCursor_; }
  std::vector<WStr> sounds() const;
  // Every progress shown, in order; the bar is up while progressShowing().
  std::vector<TransferProgress> progressHistory() const;
  bool progressShowing() const { return progressShowing_; }
  void clear();

 private:
  std::vector<ViewEvent> events_;
  std::map<int, WStr> status_;
  TrayPicture picture_ = TrayPicture::Normal;
  bool waitCursor_ = false;
  bool progressShowing_ = false;
};

}  // namespace derur
