// The about box (command 40020) and the other dialogs of the main window's
// commands as far as they are built.
#pragma once

#include <QDialog>

#include <app/main_commands.h>
#include <platform/event_loop.h>
#include <platform/ui_services.h>

namespace derur {

// The program's name, version and what it is, with an OK button.
class AboutDialog : public QDialog {
  Q_OBJECT
 public:
  explicit AboutDialog(QWidget* parent = nullptr);
};

class QtCommandDialogs : public CommandDialogs {
 public:
  QtCommandDialogs(EventLoop& loop, ModalCounter& modal, QWidget* parent)
      : loop_(loop), modal_(modal), parent_(parent) {}
  void About() override;

 private:
  EventLoop& loop_;
  ModalCounter& modal_;
  QWidget* parent_;
};

// "0.1": the version the build was made with.
QString ProgramVersion();

}  // namespace derur
