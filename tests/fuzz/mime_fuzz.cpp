// A received message as the session stores it (header fields, body, the
// single text body freed of its transfer encoding), then shown: BodyText in
// both modes and every part's data decoded as an attachment save would.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <mime/mime_parts.h>
#include <store/body_text.h>
#include <store/mail_item.h>
#include <store/received_item.h>
#include <text/code_page.h>
#include <tests/fuzz/fuzz_checks.h>

namespace {

using namespace derur;

// What the mailbox file relies on: no NUL, and no line that is a lone ".".
void CheckStoredBody(std::string_view body) {
  Check(body.find('\0') == std::string_view::npos);
  Check(body != "." && !body.starts_with(".\r\n") && !body.ends_with("\r\n."));
  Check(body.find("\r\n.\r\n") == std::string_view::npos);
}

void Show(const MailItem& item) {
  for (int mode : {kBodyDecoded, kBodySource}) {
    const BodyTextResult shown = BodyText(item, mode);
    Check(shown.Text.has_value() == item.Body.has_value());
    if (!item.Body) continue;
    const std::string_view body = *item.Body;
    Check(!shown.Parts.empty() && shown.Parts.size() <= kMaxMimeParts);
    Check(shown.TextPart >= -1 && shown.TextPart < static_cast<int>(shown.Parts.size()));
    for (const MimePart& part : shown.Parts) {
      Check(part.Start <= body.size());
      if (part.End) Check(*part.End <= body.size());
      const std::string_view bytes = PartBytes(body, part);
      Check(bytes.data() >= body.data() && bytes.data() + bytes.size() <= body.data() + body.size());
      if (part.FileName) {
        Check(!part.FileName->empty());
        for (char c : *part.FileName) Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
      }
      (void)BodyCharsetToWide(DecodePartData(body, part), part.ContentType ? *part.ContentType : "");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  for (bool keepHeader : {false, true}) {
    MailItem item;
    ReceiveContext ctx;
    ctx.keepHeader = keepHeader;
    BuildItemFromHeader(item, message, static_cast<std::int64_t>(size), false, ctx);
    if (item.Body) CheckStoredBody(*item.Body);
    Show(item);
  }
  return 0;
}
