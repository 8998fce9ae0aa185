// show: a raw message built into an item as received mail is, and printed as
// the view window shows it.
#include <iostream>
#include <iterator>
#include <string>

#include <message/address_list.h>
#include <mime/date_format.h>
#include <mime/transmission_form.h>
#include <platform/clock.h>
#include <platform/file_system.h>
#include <store/body_text.h>
#include <store/received_item.h>
#include <text/code_page.h>
#include <text/text_utils.h>
#include <text/utf8.h>
#include <tools/commands.h>
#include <tools/tool_settings.h>
#include <windows/attachments.h>

namespace derur {
namespace {

// The view window shows no more of the text than this, in UTF-16 units.
constexpr std::size_t kViewTextMax = 30000;

// The header panel. There is no account here, so no own address keeps the
// To listing out.
WStr HeaderPanel(const MailItem& item, bool showDate) {
  WStr text = u"差出人: " + item.From.value_or(u"");
  text += u"\r\n件名: " + item.Subject.value_or(u"");
  if (item.To) {
    WStr first;
    ExtractAddress(*item.To, 0, first);
    if (!first.empty()) text += FormatAddressList(u"To", *item.To);
  }
  if (item.Cc) text += FormatAddressList(u"Cc", *item.Cc);
  if (item.Bcc) text += FormatAddressList(u"Bcc", *item.Bcc);
  if (showDate) text += u"\r\n日付: " + item.Date.value_or(u"");
  return text;
}

// UTF-8 with the line ends of the terminal. Mail text must not drive the
// terminal: every other control character (C1 and DEL too) shows as U+FFFD.
std::string ForTerminal(WView text) {
  WStr safe;
  safe.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') continue;
    const bool control = (c < 0x20 && c != u'\t' && c != u'\n') || (c >= 0x7f && c <= 0x9f);
    safe.push_back(control ? u'\uFFFD' : c);
  }
  return WideToUtf8(safe);
}

// The text as the view window holds it: cut to its limit, never inside a
// surrogate pair nor between the CR and the LF of a line end.
WStr ViewText(WView text) {
  WStr cut = CopyMax(text, kViewTextMax + 1);
  if (cut.size() < text.size() && !cut.empty() && cut.back() == u'\r' && text[cut.size()] == u'\n') cut.pop_back();
  return cut;
}

}  // namespace

int CmdShow(const ToolContext& ctx) {
  if (ctx.args.size() != 1) return Fail("usage: derur-tool show FILE");
  AppSettings settings;
  if (!LoadToolSettings(ctx, settings)) return 1;
  std::string raw;
  if (ctx.args[0] == "-") {
    raw.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    PosixFileSystem fs;
    ReadResult file = fs.readAll(ctx.args[0]);
    if (file.status != ReadStatus::Ok) return Fail("cannot read " + ctx.args[0]);
    raw = std::move(file.data);
  }

  // The text as a server would send it: CR LF line ends, dot-stuffed.
  const std::string text = ToTransmissionForm(raw);
  const DateSettings dateSettings = DateSettingsOf(settings);
  DateCodec dates(SystemClock(), dateSettings);
  ReceiveContext receive;
  receive.keepHeader = settings.ShowHeader == 1;
  receive.dates = &dates;
  MailItem item;
  // A complete message: without body lines it still gets its (empty) body.
  BuildItemFromHeader(item, text, static_cast<std::int64_t>(raw.size()), true, receive);

  const BodyTextResult shown = BodyText(item, kBodyDecoded);
  std::string out = ForTerminal(HeaderPanel(item, settings.ViewShowDate == 1)) + "\n\n";
  const std::string body = ForTerminal(ViewText(shown.Text.value_or(u"")));
  out += body;
  if (!body.empty() && body.back() != '\n') out += '\n';

  // The attachment entries of the view's menu, without its other commands.
  bool first = true;
  for (const AttachmentEntry& entry : AttachmentEntries(item, kBodyDecoded, shown.Parts, shown.TextPart)) {
    if (entry.command < kCmdFirstAttachment) continue;
    if (first) out += '\n';
    first = false;
    out += "添付: " + ForTerminal(entry.text);
    if (entry.greyed) out += " (一部)";  // not received whole
    out += '\n';
  }
  std::cout << out;
  return std::cout.flush() ? 0 : 1;
}

}  // namespace derur
