#include <message/compose_body.h>

#include <string>

#include <mime/charset_registry.h>
#include <mime/cp932_forms.h>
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
  if (!body) {
    // The bytes are CP932 now: a charset of the item's own would be a lie.
    if (item.BodyCharset) {
      item.BodyCharset.reset();
      item.BodyEncoding = 0;
    }
    body = SystemCodePage::ToNarrow(text);
  }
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

// Whether the charset (or CP932 for none) gives back the text as it was,
// the JIS forms of CP932's characters counted as the same.
bool Holds(WView text, const CharsetEntry* entry, WView charset) {
  if (!entry || entry->Codec == CharsetCodec::SystemCodePage || entry->Codec == CharsetCodec::Iso2022Jp ||
      entry->CodePage == 20127)
    return SystemCodePage::CanEncode(ToCp932Forms(text));
  if (entry->Codec == CharsetCodec::Utf8) return true;
  OptA bytes = WideToCharset(text, charset);
  if (!bytes) return SystemCodePage::CanEncode(ToCp932Forms(text));
  OptW back = CharsetToWide(*bytes, charset);
  return back && *back == text;
}

}  // namespace

WStr EffectiveBodyCharset(const MailItem& item, const ComposeBodyOptions& options) {
  if (item.BodyCharset) return WStr(*item.BodyCharset);
  return options.BodyCharset;
}

int FirstUnheldChar(WView text, WView charset) {
  const CharsetEntry* entry = CharsetRegistry::Instance().find(charset);
  if (entry && entry->Codec == CharsetCodec::Utf8) return -1;
  if (Holds(text, entry, charset)) return -1;
  // The shortest prefix that the charset cannot hold ends with the
  // character: found by halving, never splitting a surrogate pair.
  std::size_t good = 0, bad = text.size();
  while (bad - good > 1) {
    std::size_t mid = good + (bad - good) / 2;
    if (mid < text.size() && IsLowSurrogate(text[mid]) && mid > 0 && IsHighSurrogate(text[mid - 1])) ++mid;
    if (mid >= bad) break;
    if (Holds(text.substr(0, mid), entry, charset)) good = mid; else bad = mid;
  }
  std::size_t at = bad - 1;
  if (at > 0 && IsLowSurrogate(text[at]) && IsHighSurrogate(text[at - 1])) --at;
  return static_cast<int>(at);
}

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
