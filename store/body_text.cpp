#include <store/body_text.h>

#include <mime/charset_guess.h>
#include <mime/header_codec.h>
#include <mime/transmission_form.h>
#include <text/code_page.h>
#include <text/text_utils.h>
#include <text/utf8.h>

namespace derur {
namespace {

OptA Narrow(const OptW& wide) {
  if (!wide) return std::nullopt;
  return SystemCodePage::ToNarrow(*wide);
}

// A missing type counts as text. Only the first four letters are compared, so "TEXT/html" passes
// too.
bool IsTextType(const OptA& type) { return !type || (type->size() >= 4 && StrEqualNoCaseN(*type, "text", 4)); }

// Where a kept header block ends in front of a single text body that stayed
// in its transfer encoding; 0 when there is none.
std::size_t KeptHeaderEnd(const MailItem& item, std::string_view body) {
  if (!item.Encoding) return 0;
  const std::size_t bodyAt = FindMessageBody(body);
  if (bodyAt == std::string_view::npos) return 0;
  // Encoded data never holds the item's own Content-Transfer-Encoding line; a kept header always does.
  const OptA encoding = GetHeaderValue(body.substr(0, bodyAt), "Content-Transfer-Encoding:");
  return encoding && SystemCodePage::ToWide(*encoding) == *item.Encoding ? bodyAt : 0;
}

// A header shown as it came: raw UTF-8 in it reads as UTF-8, like the
// decoded header values.
WStr KeptHeaderText(std::string_view header) {
  if (GuessCharset(header, u"", GuessScope::Header) == u"UTF-8") return Utf8ToWide(header);
  return SystemCodePage::ToWide(header);
}

}  // namespace

BodyTextResult BodyText(const MailItem& item, int mode) {
  BodyTextResult result;
  if (!item.Body) return result;
  const std::string_view body = *item.Body;
  const bool decoded = mode == kBodyDecoded;
  if (decoded && item.Multipart == 1 && item.ContentType)
    ParseMultipart(SystemCodePage::ToNarrow(*item.ContentType), body, result.Parts);

  std::size_t keptHeader = 0;
  if (result.Parts.empty()) {
    MimePart whole;
    if (decoded) {
      whole.ContentType = Narrow(item.ContentType);
      whole.Encoding = Narrow(item.Encoding);
    }
    const bool text = IsTextType(whole.ContentType);
    if (!text) whole.FileName = CleanFileName(GetDecodedParam(*whole.ContentType, "name"));
    if (text && decoded) whole.Start = keptHeader = KeptHeaderEnd(item, body);
    result.Parts.push_back(std::move(whole));
    if (text) result.TextPart = 0;
  } else {
    for (std::size_t i = 0; i < result.Parts.size(); ++i) {
      if (IsTextType(result.Parts[i].ContentType)) {
        result.TextPart = static_cast<int>(i);
        break;
      }
    }
  }

  if (result.TextPart < 0) {
    result.Text = SystemCodePage::ToWide(RemoveLeadingDots(body));
    return result;
  }
  const MimePart& part = result.Parts[static_cast<std::size_t>(result.TextPart)];
  WStr text = BodyCharsetToWide(DecodePartData(body, part), part.ContentType ? *part.ContentType : "");
  if (keptHeader > 0) text = KeptHeaderText(RemoveLeadingDots(body.substr(0, keptHeader))) + text;
  result.Text = std::move(text);
  return result;
}

}  // namespace derur
