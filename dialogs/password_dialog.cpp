#include <dialogs/password_dialog.h>

#include <algorithm>

namespace derur {

PasswordDialog::PasswordDialog(const PasswordRequest& request)
    : DialogModel(190, u"Derur - [" + request.caption + u"]"), offerRemember_(request.remember) {
  Field& user = AddValue(kUser, u"ﾕｰｻﾞID:");
  user.text = request.user;
  user.visible = !request.user.empty();
  // No length limit: the password is never cut short.
  AddPassword(kPassword, u"ﾊﾟｽﾜｰﾄﾞ:");
  Field& remember = AddCheck(kRemember, u"終了するまで記憶する");
  remember.checked = request.remember;
  remember.visible = request.remember;
}

PasswordAnswer PasswordDialog::TakeAnswer() {
  Field& password = At(kPassword);
  PasswordAnswer answer{password.text, offerRemember_ && At(kRemember).checked};
  std::fill(password.text.begin(), password.text.end(), u'\0');
  password.text.clear();
  return answer;
}

std::optional<PasswordAnswer> DialogPasswordPrompt::ask(const PasswordRequest& request) {
  if (open_) {
    if (raiseOpen_) raiseOpen_();
    return std::nullopt;
  }
  open_ = true;
  PasswordDialog dialog(request);
  std::optional<PasswordAnswer> answer;
  const bool ok = runner_.Run(dialog);
  PasswordAnswer typed = dialog.TakeAnswer();  // wiped from the dialog either way
  if (ok) answer = std::move(typed);
  std::fill(typed.password.begin(), typed.password.end(), u'\0');
  open_ = false;
  return answer;
}

}  // namespace derur
