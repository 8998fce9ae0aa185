#include <dialogs/account_dialogs.h>

namespace derur {

SslDialog::SslDialog(SslChoice& choice) : DialogModel(181, u"SSL設定"), choice_(choice) {
  // The old protocols keep their place and value, so a stored 2 or 3 still
  // reads as what it was; their sessions are refused.
  Field& type = AddDropList(kType, u"種類:",
                            {u"自動", u"TLS 1.0", u"SSL 3.0 (使用不可)", u"SSL 2.0 (使用不可)", u"STARTTLS"});
  type.choiceGreyed = {false, false, true, true, false};
  // A value no entry stands for shows as the first and is kept unless changed.
  shownType_ = choice.type >= 0 && choice.type < kTypeCount ? choice.type : 0;
  type.index = shownType_;
  shownVerify_ = choice.verify != 0;
  AddCheck(kVerify, u"サーバ証明書を検証する (verify)").checked = shownVerify_;
}

bool SslDialog::Accept() {
  const int index = At(kType).index;
  if (index != shownType_ && index >= 0) choice_.type = index;
  const bool verify = At(kVerify).checked;
  if (verify != shownVerify_) choice_.verify = verify ? 1 : 0;
  return true;
}

SmtpAuthDialog::SmtpAuthDialog(SmtpAuthChoice& choice)
    : DialogModel(178, u"SMTP認証 - 設定"), choice_(choice) {
  AddCheck(kUsePop, u"POP3のﾕｰｻﾞ名とﾊﾟｽﾜｰﾄﾞを使用する").checked = choice.authUserPass == 0;
  Field& user = AddText(kUser, u"ﾕｰｻﾞ名:");
  user.text = choice.user;
  user.indent = 1;
  // A password is never cut: it takes whatever the settings file held.
  Field& pass = AddPassword(kPass, u"ﾊﾟｽﾜｰﾄﾞ:");
  pass.text = choice.pass;
  pass.indent = 1;
  Follow();
}

void SmtpAuthDialog::Follow() { Enable({kUser, kPass}, !At(kUsePop).checked); }

void SmtpAuthDialog::Changed(int id) {
  if (id == kUsePop) Follow();
}

bool SmtpAuthDialog::Accept() {
  choice_.authUserPass = At(kUsePop).checked ? 0 : 1;
  choice_.user = At(kUser).text;
  choice_.pass = At(kPass).text;
  return true;
}

}  // namespace derur
