// The password prompt before a session of an account without a stored
// password, as a dialog of the kit, and the PasswordPrompt of the program
// over it.
#pragma once

#include <functional>
#include <optional>

#include <dialogs/dialog_model.h>
#include <platform/ui_services.h>

namespace derur {

// Template 190, a number of its own: "Derur - [account]" with the password
// (1006) and the remember box (1086), shown only when the caller offers it.
class PasswordDialog : public DialogModel {
 public:
  enum : int { kUser = 1005, kPassword = 1006, kRemember = 1086 };
  explicit PasswordDialog(const PasswordRequest& request);
  // The answer after OK; the typed text leaves the dialog with it.
  PasswordAnswer TakeAnswer();

 private:
  bool offerRemember_;
};

// One prompt at a time: a prompt asked for while one is open brings that
// one to the front (raiseOpen) and counts as cancelled itself.
class DialogPasswordPrompt : public PasswordPrompt {
 public:
  explicit DialogPasswordPrompt(DialogRunner& runner, std::function<void()> raiseOpen = {})
      : runner_(runner), raiseOpen_(std::move(raiseOpen)) {}
  std::optional<PasswordAnswer> ask(const PasswordRequest& request) override;
  bool open() const { return open_; }

 private:
  DialogRunner& runner_;
  std::function<void()> raiseOpen_;
  bool open_ = false;
};

}  // namespace derur
