// The file chooser as the platform's own file dialog: open wants an
// existing file, save asks "上書きしますか？" before an existing file is
// chosen, and the next dialog of the run opens where the last one ended.
#pragma once

#include <QString>
#include <QWidget>

#include <platform/event_loop.h>
#include <platform/ui_services.h>

namespace derur {

class QtFileChooser : public FileChooser {
 public:
  // The overwrite question goes through messages, as every question does.
  QtFileChooser(EventLoop& loop, ModalCounter& modal, MessageBoxService& messages, QWidget* parent)
      : loop_(loop), modal_(modal), messages_(messages), parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }

  std::optional<WStr> choose(const FileChoice& choice) override;

  // The folder the next dialog opens in when its caller names none.
  const QString& folder() const { return folder_; }
  // The widget dialog instead of the desktop's, so tests can drive it.
  void setNative(bool on) { native_ = on; }

 private:
  EventLoop& loop_;
  ModalCounter& modal_;
  MessageBoxService& messages_;
  QWidget* parent_;
  QString folder_;
  bool native_ = true;
};

}  // namespace derur
