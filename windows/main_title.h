// The main window's title and the entries of its account box.
#pragma once

#include <store/mail_box.h>

namespace derur {

// "Derur", or "Derur - [未読ｱｶｳﾝﾄ: n]" while n accounts have unseen new mail.
WStr MainTitle(const MailBoxTable& table);
// The box's Name ("名称未設定" when empty), with " *" while its new mail is unseen.
WStr AccountEntryText(const MailBox& box);

}  // namespace derur
