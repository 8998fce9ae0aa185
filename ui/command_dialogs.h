// The windows and dialogs the main window's commands open, as Qt builds
// them. Each command keeps the modal scope while its window is up.
#pragma once

#include <QWidget>

#include <app/main_commands.h>
#include <optional>

#include <dialogs/address_book_dialog.h>
#include <dialogs/dialog_model.h>
#include <platform/event_loop.h>
#include <platform/ui_services.h>

namespace derur {

class QtCommandDialogs : public CommandDialogs {
 public:
  QtCommandDialogs(EventLoop& loop, ModalCounter& modal, QWidget* parent)
      : loop_(loop), modal_(modal), parent_(parent) {}
  void About() override;

  // The sheets and dialogs of the kit run through runner; the options
  // sheet edits settings. Until both are given Options shows nothing.
  void UseDialogRunner(DialogRunner& runner, AppSettings& settings) {
    runner_ = &runner;
    settings_ = &settings;
  }
  void Options() override;

  // "ｱﾄﾞﾚｽ帳" over the book; until given it shows nothing.
  void UseAddressBook(const AddressBookServices& services) { addressBook_.emplace(services); }
  void AddressBook() override;

 private:
  EventLoop& loop_;
  ModalCounter& modal_;
  QWidget* parent_;
  DialogRunner* runner_ = nullptr;
  AppSettings* settings_ = nullptr;
  std::optional<AddressBookServices> addressBook_;
};

}  // namespace derur
