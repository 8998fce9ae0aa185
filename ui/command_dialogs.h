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
#include <windows/view_window.h>
#include <windows/compose_window.h>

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

  // "初期化" of an account of table; until given it shows nothing.
  void UseNewMailPosition(MailBoxTable& table, DialogRunner& runner) {
    table_ = &table;
    positionRunner_ = &runner;
  }
  int NewMailPosition(int account) override;

  // "ｱﾄﾞﾚｽ帳" over the book; until given it shows nothing.
  void UseAddressBook(const AddressBookServices& services) { addressBook_.emplace(services); }
  void AddressBook() override;

  // The view window; until given, opening a message shows nothing.
  void UseView(ViewWindow& view) { view_ = &view; }
  bool OpenView(int box, const ItemPtr& item, bool shift) override { return view_ && view_->Open(box, item, shift); }
  void FindInView(bool next) override {
    if (view_) view_->Find(next);
  }
  void RefreshView() override {
    if (view_) view_->Refresh();
  }
  // The compose windows and the dialogs of a SendBox item.
  void UseMessageWindows(MessageWindows& windows, ComposeDialogs& composeDialogs) {
    windows_ = &windows;
    composeDialogs_ = &composeDialogs;
  }
  bool ComposeNew() override;
  bool ComposeReply(int box, const ItemPtr& item) override;
  bool EditQueued(const ItemPtr& item) override;
  void SendInformation(const ItemPtr& item) override;

 private:
  EventLoop& loop_;
  ModalCounter& modal_;
  QWidget* parent_;
  DialogRunner* runner_ = nullptr;
  AppSettings* settings_ = nullptr;
  MailBoxTable* table_ = nullptr;
  DialogRunner* positionRunner_ = nullptr;
  std::optional<AddressBookServices> addressBook_;
  ViewWindow* view_ = nullptr;
  MessageWindows* windows_ = nullptr;
  ComposeDialogs* composeDialogs_ = nullptr;
};

}  // namespace derur
