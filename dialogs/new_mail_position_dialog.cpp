#include <dialogs/new_mail_position_dialog.h>

#include <string>

namespace derur {

namespace {

WStr Widen(const std::string& s) { return WStr(s.begin(), s.end()); }

// 1234567 -> "1,234,567"
WStr Grouped(long long value) {
  std::string digits = std::to_string(value < 0 ? -value : value);
  std::string out;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
    out.push_back(digits[i]);
  }
  return Widen((value < 0 ? "-" : "") + out);
}

}  // namespace

WStr MailCountText(int count) { return Widen(std::to_string(count)) + u" 通"; }

WStr MailSizeText(long long bytes) {
  if (bytes > 1023) return Grouped(bytes / 1024) + u" KB";
  return Grouped(bytes) + u" ﾊﾞｲﾄ";
}

NewMailPositionDialog::NewMailPositionDialog(MailBox& account)
    : DialogModel(160, u"初期化"), account_(account) {
  AddRadio(kFromStart, u"最初から取得", 1).checked = true;
  AddRadio(kFromNumber, u"取得を開始する位置を指定:", 1);
  Field& number = AddNumber(kNumber, u"位置:");
  number.number = 1;
  number.enabled = false;
  number.indent = 1;
  AddValue(kCount, u"ﾒｰﾙ数:").text = MailCountText(account.MailCnt);
  AddValue(kSize, u"ｻｲｽﾞ:").text = MailSizeText(account.MailSize);
}

void NewMailPositionDialog::Changed(int id) {
  if (id == kFromStart || id == kFromNumber) At(kNumber).enabled = At(kFromNumber).checked;
}

bool NewMailPositionDialog::Accept() {
  if (At(kFromStart).checked) {
    account_.LastNo = -1;
  } else {
    const std::uint32_t n = At(kNumber).number;
    account_.LastNo = n < 1 ? -1 : static_cast<int>(n);
  }
  return true;
}

}  // namespace derur
