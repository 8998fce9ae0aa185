// "初期化": where the next new-mail check of an account starts.
#pragma once

#include <dialogs/dialog_model.h>
#include <store/mail_box.h>

namespace derur {

class NewMailPositionDialog : public DialogModel {
 public:
  enum : int { kFromStart = 1065, kFromNumber = 1066, kNumber = 1064, kCount = 1088, kSize = 1089 };
  explicit NewMailPositionDialog(MailBox& account);

  void Changed(int id) override;
  bool Accept() override;

 private:
  MailBox& account_;
};

// "12 通", and the size in bytes or KB with digit grouping.
WStr MailCountText(int count);
WStr MailSizeText(long long bytes);

}  // namespace derur
