#include <tools/mbox_items.h>

#include <mime/transmission_form.h>
#include <store/received_item.h>
#include <store/stored_words.h>
#include <text/code_page.h>
#include <text/text_utils.h>
#include <text/utf8.h>

namespace derur {
namespace {

bool IsAscii(WView w) {
  for (char16_t c : w) if (c >= 0x80) return false;
  return true;
}

// ASCII words stay; each run of words holding other characters becomes
// UTF-8 encoded words, so addresses in angle brackets stay readable.
std::string EncodeHeaderValue(WView raw) {
  // A line break that is not a fold would start a line of its own.
  WStr unbroken(raw);
  for (std::size_t k = 0; k < unbroken.size(); ++k) {
    bool fold = unbroken[k] == u'\r' && k + 2 < unbroken.size() && unbroken[k + 1] == u'\n' &&
                (unbroken[k + 2] == u' ' || unbroken[k + 2] == u'\t');
    if (fold) { k += 2; continue; }
    if (unbroken[k] == u'\r' || unbroken[k] == u'\n') unbroken[k] = u' ';
  }
  const WView value = unbroken;
  if (IsAscii(value)) return WideToUtf8(value);
  std::string out;
  std::size_t i = 0;
  while (i < value.size()) {
    std::size_t end = value.find(u' ', i);
    if (end == WView::npos) end = value.size();
    WView word = value.substr(i, end - i);
    if (IsAscii(word)) {
      out += WideToUtf8(word);
      if (end < value.size()) out.push_back(' ');
      i = end + 1;
      continue;
    }
    // Extend the run over following words that also need encoding.
    std::size_t runEnd = end;
    while (runEnd < value.size()) {
      std::size_t next = value.find(u' ', runEnd + 1);
      if (next == WView::npos) next = value.size();
      if (IsAscii(value.substr(runEnd + 1, next - runEnd - 1))) break;
      runEnd = next;
    }
    out += EncodeStoredWords(value.substr(i, runEnd - i));
    if (runEnd < value.size()) out.push_back(' ');
    i = runEnd + 1;
  }
  return out;
}

}  // namespace

ItemPtr ItemFromMessage(std::string_view message, DateCodec& dates) {
  auto item = std::make_shared<MailItem>();
  // Built as a downloaded message is: the text as a server sends it.
  ReceiveContext ctx;
  ctx.dates = &dates;
  // A complete message: without body lines it still gets its (empty) body.
  BuildItemFromHeader(*item, ToTransmissionForm(message), static_cast<std::int64_t>(message.size()), true, ctx);
  item->Download = 1;
  return item;
}

std::string MessageFromItem(const MailItem& item) {
  std::string out;
  auto line = [&out](const char* name, const OptW& value) {
    if (!value) return;
    out += name;
    out += ' ';
    out += EncodeHeaderValue(*value);
    out += "\r\n";
  };
  line("From:", item.From);
  line("To:", item.To);
  line("Cc:", item.Cc);
  line("Bcc:", item.Bcc);
  line("Date:", item.Date);
  line("Subject:", item.Subject);
  line("Reply-To:", item.ReplyTo);
  line("Content-Type:", item.ContentType);
  line("Content-Transfer-Encoding:", item.Encoding);
  line("Message-Id:", item.MessageId);
  line("In-Reply-To:", item.InReplyTo);
  line("References:", item.References);
  line("X-UIDL:", item.Uidl);
  out += "\r\n";
  if (item.Body) out += RemoveLeadingDots(*item.Body);
  return out;
}

}  // namespace derur
