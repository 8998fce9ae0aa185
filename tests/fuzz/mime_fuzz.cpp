// A received message as the session stores it (header fields, body, the
// single text body freed of its transfer encoding), then shown: BodyText in
// both modes and every part's data decoded as an attachment save would, the
// view's attachment entries and names, and the body left by deleting them.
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
#include <text/utf8.h>
#include <windows/attachments.h>
#include <tests/fuzz/fuzz_checks.h>

namespace {

using namespace derur;

// What the mailbox file relies on: no NUL, and no line that is a lone ".".
void CheckStoredBody(std::string_view body) {
  Check(body.find('\0') == std::string_view::npos);
  Check(body != "." && !body.starts_with(".\r\n") && !body.ends_with("\r\n."));
  Check(body.find("\r\n.\r\n") == std::string_view::npos);
}

// A name an attachment is written under stays one file of its folder.
void CheckFileName(const WStr& name, WView prefix) {
  const std::string onDisk = WideToUtf8(WStr(prefix) + name);
  Check(!name.empty() && onDisk.size() <= kMaxFileNameBytes);
  Check(name.front() != u'.' && name.find(u"..") == WStr::npos);
  for (char16_t c : name) Check(c >= 0x20 && c != 0x7f && c != u'/' && c != u'\\');
}

void CheckAttachments(const MailItem& item, int mode, const BodyTextResult& shown) {
  for (const AttachmentEntry& entry : AttachmentEntries(item, mode, shown.Parts, shown.TextPart)) {
    if (entry.command < kCmdFirstAttachment) {
      Check(entry.command == 0 || entry.command == kCmdSourceView || entry.command == kCmdAttachmentView ||
            entry.command == kCmdDeleteAttachments);
      continue;
    }
    Check(entry.command <= kCmdLastAttachment && mode == kBodyDecoded);
    const std::size_t n = static_cast<std::size_t>(entry.command - kCmdFirstAttachment);
    Check(n < shown.Parts.size() && static_cast<int>(n) != shown.TextPart);
    const AttachmentFile file = TakeAttachment(*item.Body, shown.Parts[n]);
    CheckFileName(file.name, u"");
    CheckFileName(FitAttachmentName(file.name, kOpenedAttachmentPrefix), kOpenedAttachmentPrefix);
  }
  if (mode != kBodyDecoded) return;
  MailItem copy = item;
  if (DeleteAttachments(copy)) CheckStoredBody(*copy.Body);
}

void Show(const MailItem& item) {
  for (int mode : {kBodyDecoded, kBodySource}) {
    const BodyTextResult shown = BodyText(item, mode);
    Check(shown.Text.has_value() == item.Body.has_value());
    if (!item.Body) continue;
    const std::string_view body = *item.Body;
    CheckAttachments(item, mode, shown);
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
