#include <windows/main_title.h>

#include <string>

namespace derur {

WStr MainTitle(const MailBoxTable& table) {
  int unseen = 0;
  for (int i = kFirstAccount; i < table.BoxCount(); ++i)
    if (table[i].NewMailUnseen == 1) ++unseen;
  if (unseen == 0) return u"Derur";
  std::string n = std::to_string(unseen);
  return u"Derur - [未読ｱｶｳﾝﾄ: " + WStr(n.begin(), n.end()) + u"]";
}

WStr AccountEntryText(const MailBox& box) {
  WStr text = IsEmpty(box.Name) ? WStr(u"名称未設定") : *box.Name;
  if (box.NewMailUnseen == 1) text += u" *";
  return text;
}

}  // namespace derur
