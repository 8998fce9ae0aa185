// The two small dialogs of the account sheet: the secure-transport choice
// of one protocol and the SMTP authentication user. Both edit the working
// values of their page; the account changes only when the sheet is
// confirmed.
#pragma once

#include <dialogs/dialog_model.h>
#include <store/mail_box.h>

namespace derur {

// Type and verify of one protocol's secure transport.
struct SslChoice {
  int type = 0;
  int verify = 1;
};

// "SSL設定"
class SslDialog : public DialogModel {
 public:
  enum : int { kType = 1089, kVerify = 1090 };
  // The list entries in stored-value order; 2 and 3 are shown greyed.
  static constexpr int kTypeCount = 5;

  explicit SslDialog(SslChoice& choice);
  bool Accept() override;

 private:
  SslChoice& choice_;
  int shownType_;
  bool shownVerify_;
};

// What dialog 178 edits.
struct SmtpAuthChoice {
  int authUserPass = 0;
  WStr user, pass;
};

// "SMTP認証 - 設定"
class SmtpAuthDialog : public DialogModel {
 public:
  enum : int { kUsePop = 1083, kUser = 1005, kPass = 1006 };

  explicit SmtpAuthDialog(SmtpAuthChoice& choice);
  void Changed(int id) override;
  bool Accept() override;

 private:
  void Follow();
  SmtpAuthChoice& choice_;
};

}  // namespace derur
