// The dialog runner of the tests: each run takes the next scripted reply,
// which plays the user on the model (Type, SetChecked, Press, ...) and
// ends with Ok() or Cancel(). Every run holds the modal scope, as the
// program's does.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include <dialogs/dialog_model.h>
#include <platform/ui_services.h>

namespace derur {

class ScriptedDialogRunner : public DialogRunner {
 public:
  // A reply returns true for OK. With no reply left a dialog is cancelled.
  // A dialog that ended itself (EndRequest) ends with that result instead.
  using DialogReply = std::function<bool(DialogModel&)>;
  using SheetReply = std::function<bool(SheetModel&)>;

  explicit ScriptedDialogRunner(ModalCounter* modal = nullptr) : modal_(modal) {}

  void push(DialogReply reply) { dialogs_.push_back(std::move(reply)); }
  void pushSheet(SheetReply reply) { sheets_.push_back(std::move(reply)); }
  // OK or Cancel without touching anything.
  void ok() { push([](DialogModel& d) { return d.Ok(); }); }
  void cancel() { push([](DialogModel& d) { d.Cancel(); return false; }); }

  bool Run(DialogModel& dialog) override {
    std::optional<ModalCounter::Scope> scope;
    if (modal_) scope.emplace(*modal_);
    shown_.push_back(dialog.Id());
    if (dialogs_.empty()) {
      dialog.Cancel();
      return false;
    }
    DialogReply reply = std::move(dialogs_.front());
    dialogs_.pop_front();
    const bool ok = reply(dialog);
    return dialog.EndRequest() ? *dialog.EndRequest() : ok;
  }

  bool RunSheet(SheetModel& sheet) override {
    std::optional<ModalCounter::Scope> scope;
    if (modal_) scope.emplace(*modal_);
    sheet.Page(0);  // a sheet opens on its first page
    shown_.push_back(sheet.PageId(0));
    if (sheets_.empty()) {
      sheet.Cancel();
      return false;
    }
    SheetReply reply = std::move(sheets_.front());
    sheets_.pop_front();
    return reply(sheet);
  }

  // Template numbers of the dialogs and sheets run, in order.
  const std::vector<int>& shown() const { return shown_; }
  std::size_t pending() const { return dialogs_.size() + sheets_.size(); }

 private:
  ModalCounter* modal_;
  std::deque<DialogReply> dialogs_;
  std::deque<SheetReply> sheets_;
  std::vector<int> shown_;
};

}  // namespace derur
