#include <tools/mbox_items.h>

#include <store/stored_words.h>
#include <text/code_page.h>
#include <text/text_utils.h>
#include <text/utf8.h>

namespace derur {
namespace {

OptW HeaderField(std::string_view header, std::string_view name) {
  std::size_t pos = FindHeader(header, name);
  if (pos == std::string_view::npos) return std::nullopt;
  return StoredValueToWide(CopyHeaderValue(header, pos, 0));
}

// Every line of a field, joined with "," (To and Cc may come more than once).
OptW JoinedField(std::string_view header, std::string_view name) {
  OptW joined;
  std::size_t line = 0;
  while (line < header.size() && !header.substr(line).starts_with("\r\n")) {
    std::string_view rest = header.substr(line);
    if (StrEqualNoCaseN(rest, name, name.size())) {
      std::size_t pos = line + name.size();
      while (pos < header.size() && (header[pos] == ' ' || header[pos] == '\t')) ++pos;
      WStr value = StoredValueToWide(CopyHeaderValue(header, pos, 0));
      if (joined) { joined->push_back(u','); *joined += value; } else { joined = value; }
    }
    line = NextHeaderLine(header, line);
  }
  return joined;
}

OptW AngleId(const OptW& value) {
  if (!value) return std::nullopt;
  WStr v = *value;
  ExtractAngleAddr(v);
  return v;
}

// Lines that begin with "." get a second one, so no line is a lone ".".
std::string ToTransmission(std::string_view body) {
  std::string out;
  out.reserve(body.size() + 16);
  bool lineStart = true;
  for (char c : body) {
    if (c == '\0') continue;  // bodies never hold NUL
    if (lineStart && c == '.') out.push_back('.');
    out.push_back(c);
    lineStart = (c == '\n');
  }
  return out;
}

std::string FromTransmission(std::string_view body) {
  std::string out;
  out.reserve(body.size());
  bool lineStart = true;
  for (std::size_t i = 0; i < body.size(); ++i) {
    char c = body[i];
    if (lineStart && c == '.' && i + 1 < body.size() && body[i + 1] == '.') continue;
    out.push_back(c);
    lineStart = (c == '\n');
  }
  return out;
}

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

ItemPtr ItemFromMessage(std::string_view message) {
  auto item = std::make_shared<MailItem>();
  std::size_t bodyAt = FindBody(message);
  std::string_view header = bodyAt == std::string_view::npos ? message : message.substr(0, bodyAt);
  item->Subject = HeaderField(header, "Subject:");
  item->From = HeaderField(header, "From:");
  item->To = JoinedField(header, "To:");
  item->Cc = JoinedField(header, "Cc:");
  item->ReplyTo = HeaderField(header, "Reply-To:");
  item->ContentType = HeaderField(header, "Content-Type:");
  if (item->ContentType && StrEqualNoCaseN(WView(*item->ContentType), WView(u"multipart"), 9) &&
      item->ContentType->size() >= 9) {
    item->Multipart = 1;
  } else {
    item->Encoding = HeaderField(header, "Content-Transfer-Encoding:");
  }
  item->Date = HeaderField(header, "Date:");
  item->Size = SystemCodePage::ToWide(std::to_string(message.size()));
  item->MessageId = AngleId(HeaderField(header, "Message-Id:"));
  if (!item->MessageId || item->MessageId->empty()) item->MessageId = HeaderField(header, "X-UIDL:");
  if (!item->MessageId || item->MessageId->empty()) item->MessageId = item->Date;
  item->InReplyTo = AngleId(HeaderField(header, "In-Reply-To:"));
  std::size_t refs = FindHeader(header, "References:");
  OptW last, previous;
  if (refs != std::string_view::npos) {
    std::string value = CopyHeaderValue(header, refs, 0);
    last = SystemCodePage::ToWide(CopyReferenceId(value, 0));
    previous = SystemCodePage::ToWide(CopyReferenceId(value, 1));
    if (previous == last) previous.reset();
  }
  if (item->InReplyTo && !item->InReplyTo->empty()) {
    item->References = (last && last != item->InReplyTo) ? last : previous;
  } else {
    item->InReplyTo = last;
    item->References = previous;
  }
  item->Body = bodyAt == std::string_view::npos ? std::string() : ToTransmission(message.substr(bodyAt));
  item->Download = 1;
  item->Status = item->Mark = kStateUnopened;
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
  if (item.Body) out += FromTransmission(*item.Body);
  return out;
}

}  // namespace derur
