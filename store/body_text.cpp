#include <store/body_text.h>

#include <mime/transmission_form.h>
#include <text/code_page.h>
#include <text/text_utils.h>

namespace derur {
namespace {

OptA Narrow(const OptW& wide) {
  if (!wide) return std::nullopt;
  return SystemCodePage::ToNarrow(*wide);
}

bool IsTextType(const OptA& type) { return !type || (type->size() >= 4 && StrEqualNoCaseN(*type, "text", 4)); }

}  // namespace

BodyTextResult BodyText(const MailItem& item, int mode) {
  BodyTextResult result;
  if (!item.Body) return result;
  const std::string_view body = *item.Body;
  const bool decoded = mode == kBodyDecoded;
  if (decoded && item.Multipart == 1 && item.ContentType)
    ParseMultipart(SystemCodePage::ToNarrow(*item.ContentType), body, result.Parts);

  if (result.Parts.empty()) {
    MimePart whole;
    if (decoded) {
      whole.ContentType = Narrow(item.ContentType);
      whole.Encoding = Narrow(item.Encoding);
    }
    const bool text = IsTextType(whole.ContentType);
    if (!text) whole.FileName = CleanFileName(GetDecodedParam(*whole.ContentType, "name"));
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
  result.Text = BodyCharsetToWide(DecodePartData(body, part), part.ContentType ? *part.ContentType : "");
  return result;
}

}  // namespace derur
