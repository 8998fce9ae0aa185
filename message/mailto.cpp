#include <message/mailto.h>

#include <mime/transfer_encoding.h>
#include <mime/transmission_form.h>
#include <store/mail_item.h>
#include <text/code_page.h>
#include <text/text_utils.h>
#include <text/utf8.h>

namespace derur {
namespace {

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsMultibyteUtf8(std::string_view s) {
  bool multibyte = false;
  for (std::size_t i = 0; i < s.size();) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      const unsigned char t = static_cast<unsigned char>(s[i + k]);
      if (k == 1 ? (t < lo || t > hi) : (t < 0x80 || t > 0xBF)) return false;
    }
    multibyte = true;
    i += len;
  }
  return multibyte;
}

// In a mailto link "+" is itself (user+tag@example.jp), never a space.
std::string DecodeEscapes(std::string_view ascii) { return PercentDecode(ascii, false); }

// CP932 escapes of half-width katakana can form valid UTF-8 ("ﾃｽ" is C3 BD,
// "ý" in UTF-8); a reading that gives a character CP932 lacks is taken for
// such a coincidence, unless the bytes are not valid CP932 either (an emoji).
void AppendDecodedRun(WStr& out, std::string_view ascii) {
  if (ascii.empty()) return;
  const std::string bytes = DecodeEscapes(ascii);
  WStr cp932 = SystemCodePage::ToWide(bytes);
  if (IsMultibyteUtf8(bytes)) {
    WStr wide = Utf8ToWide(bytes);
    if (SystemCodePage::CanEncode(wide) || cp932.find(u'\uFFFD') != WStr::npos) {
      out += wide;
      return;
    }
  }
  out += cp932;
}

// Escapes are decoded run by run between raw non-ASCII characters, which
// stay as they are (a raw character may be outside CP932).
WStr DecodeValue(WView value) {
  WStr out;
  std::string run;
  for (const char16_t c : value) {
    if (c < 0x80) {
      run += static_cast<char>(c);
      continue;
    }
    AppendDecodedRun(out, run);
    run.clear();
    out += c;
  }
  AppendDecodedRun(out, run);
  // A NUL would end the value early in every file and on the wire.
  std::erase(out, u'\0');
  return out;
}

// A header field must stay one line: no link may add headers of its own,
// and no NUL may end it early.
WStr SingleLine(WStr value) {
  std::erase_if(value, [](char16_t c) { return c == u'\r' || c == u'\n' || c == u'\0'; });
  return value;
}

WView SkipSpaces(WView s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == u' ') ++i;
  return s.substr(i);
}

void ApplyParameter(WView param, MailItem& item, MailtoOrigin origin) {
  param = SkipSpaces(param);
  const std::size_t eq = param.find(u'=');
  if (eq == WView::npos) return;
  WView name = param.substr(0, eq);
  while (!name.empty() && name.back() == u' ') name.remove_suffix(1);
  const WView raw = SkipSpaces(param.substr(eq + 1));

  if (StrEqualNoCase(name, u"body")) {
    item.Body = ToTransmissionForm(SystemCodePage::ToNarrow(DecodeValue(raw)));
    return;
  }
  CompactOptW* field = nullptr;
  if (StrEqualNoCase(name, u"to")) field = &item.To;
  else if (StrEqualNoCase(name, u"cc")) field = &item.Cc;
  else if (StrEqualNoCase(name, u"bcc")) field = &item.Bcc;
  else if (StrEqualNoCase(name, u"replyto")) field = &item.ReplyTo;
  else if (StrEqualNoCase(name, u"subject")) field = &item.Subject;
  else if (StrEqualNoCase(name, u"mailbox")) field = &item.MailBoxName;
  else if (StrEqualNoCase(name, u"attach") && origin == MailtoOrigin::CommandLine) field = &item.Attach;
  if (field) *field = SingleLine(DecodeValue(raw));
}

}  // namespace

void ParseMailto(WView text, MailItem& item, MailtoOrigin origin) {
  text = SkipSpaces(text);
  static constexpr WView kScheme = u"mailto:";
  if (text.size() < kScheme.size() || !StrEqualNoCaseN(text, kScheme, kScheme.size())) {
    item.To = SingleLine(WStr(text));
    return;
  }
  text.remove_prefix(kScheme.size());
  const std::size_t query = text.find(u'?');
  const WView address = text.substr(0, query);
  if (!address.empty()) item.To = SingleLine(DecodeValue(address));
  if (query == WView::npos) return;
  for (std::size_t pos = query + 1; pos <= text.size();) {
    std::size_t amp = text.find(u'&', pos);
    if (amp == WView::npos) amp = text.size();
    ApplyParameter(text.substr(pos, amp - pos), item, origin);
    pos = amp + 1;
  }
}

}  // namespace derur
