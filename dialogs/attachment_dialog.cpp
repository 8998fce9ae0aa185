#include <dialogs/attachment_dialog.h>

#include <string>

namespace derur {

namespace {

WStr Decimal(std::uint64_t value) {
  const std::string digits = std::to_string(value);
  return WStr(digits.begin(), digits.end());
}

}  // namespace

WStr AttachmentTypeText(WView contentType, std::uint64_t size) {
  const bool kilo = size > 1023;
  return WStr(contentType) + u", " + Decimal(kilo ? size / 1024 : size) + (kilo ? u" KB" : u" byte");
}

AttachmentDialog::AttachmentDialog(const AttachmentDescription& description, int& choice)
    : DialogModel(182, u"添付ﾌｧｲﾙ"), choice_(choice) {
  AddValue(kFrom, u"差出人:").text = description.from;
  AddValue(kType, u"種類:").text = AttachmentTypeText(description.contentType, description.size);
  AddValue(kFileName, u"ﾌｧｲﾙ名:").text = description.fileName;
  AddRadio(kOpen, u"開く", 1);
  AddRadio(kSave, u"名前を付けて保存する", 1).checked = true;
}

bool AttachmentDialog::Accept() {
  choice_ = At(kOpen).checked ? kAttachmentOpen : kAttachmentSave;
  return true;
}

}  // namespace derur
