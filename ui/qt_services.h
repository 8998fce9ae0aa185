// The UI services of the core, as Qt dialogs and widgets.
#pragma once

#include <memory>

#include <QWidget>

#include <platform/event_loop.h>
#include <platform/ui_services.h>

namespace derur {

// The owner of a box or dialog about to open: the dialog that is up, else
// the window the user works in, else fallback (the main window). A box
// owned by a window behind an open dialog would leave that dialog usable.
QWidget* DialogOwner(QWidget* fallback);

// Message boxes run in the core's nested loop, so timers and sockets go on.
class QtMessageBoxService : public MessageBoxService {
 public:
  QtMessageBoxService(EventLoop& loop, QWidget* parent) : loop_(loop), parent_(parent) {}
  MessageAnswer show(const MessageRequest& request) override;
  void setParent(QWidget* parent) { parent_ = parent; }

 private:
  EventLoop& loop_;
  QWidget* parent_;
};

class MainWindow;
class SoundPlayer;

class QtViewNotifier : public ViewNotifier {
 public:
  explicit QtViewNotifier(MainWindow* window);
  ~QtViewNotifier() override;
  void setWindow(MainWindow* window) { window_ = window; }
  void setStatus(int part, const WStr& text) override;
  void refreshMenus() override;
  void listRowsChanged(int box, int item) override;
  void setTrayPicture(TrayPicture picture) override;
  void setWaitCursor(bool on) override;
  void playSound(const WStr& path) override;
  void showProgress(const TransferProgress& progress) override;
  void endProgress() override;

 private:
  MainWindow* window_;
  int waitDepth_ = 0;
  std::unique_ptr<SoundPlayer> sound_;
};

}  // namespace derur
