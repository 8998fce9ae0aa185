#include <message/compose_body.h>

#include <string>

#include <mime/charset_registry.h>
#include <mime/transmission_form.h>
#include <store/mail_item.h>
#include <text/code_page.h>
#include <text/text_utils.h>

namespace derur {
namespace {

bool IsUtfCharset(WView name) {
  return StrEqualNoCase(name, WView(u"UTF-8")) || StrEqualNoCase(name, WView(u"UTF-7"));
}

// text is already in transmission form.
void SetBody(MailItem& item, WView text, const ComposeBodyOptions& options) {
  if (!item.BodyCharset && IsUtfCharset(options.BodyCharset)) {
    item.BodyCharset = options.BodyCharset;
    item.BodyEncoding = options.BodyEncoding;
  }
  OptA body;
  if (item.BodyCharset) body = WideToCharset(text, *item.BodyCharset);
  if (!body) body = SystemCodePage::ToNarrow(text);
  item.Body = std::move(body);
  item.Size = [&] {
    const std::string digits = std::to_string(item.Body->size());
    return WStr(digits.begin(), digits.end());
  }();
}

// A NUL would end the body early in the mailbox file and on the wire; it
// goes before wrapping so that it takes no column.
WStr WithoutNul(WView text) {
  WStr out(text);
  std::erase(out, u'\0');
  return out;
}

}  // namespace

void StoreComposedBody(MailItem& item, WView text, const ComposeBodyOptions& options) {
  const WStr wrapped = WrapText(WithoutNul(text), options.Wrap);
  SetBody(item, ToTransmissionForm(WView(wrapped), true), options);
}

void SetInitialBody(MailItem& item, WView text, const ComposeBodyOptions& options) {
  SetBody(item, ToTransmissionForm(WithoutNul(text), false), options);
}

WStr EditableBodyText(const MailItem& item) {
  if (!item.Body) return WStr();
  OptW wide;
  if (item.BodyCharset) wide = CharsetToWide(*item.Body, *item.BodyCharset);
  if (!wide) wide = SystemCodePage::ToWide(*item.Body);
  return RemoveLeadingDots(WView(*wide));
}

}  // namespace derur
