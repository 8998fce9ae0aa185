#include <smtp/send_message_text.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <new>
#include <random>
#include <string>
#include <string_view>

#include <mime/body_builder.h>
#include <mime/date_format.h>
#include <mime/header_codec.h>
#include <mime/transmission_form.h>
#include <text/code_page.h>
#include <text/text_utils.h>

namespace derur {
namespace {

constexpr char16_t kOutOfMemoryText[] = u"ﾒﾓﾘ確保に失敗しました";
constexpr char16_t kAttachmentMissingText[] = u"添付ﾌｧｲﾙが見つかりませんでした";
constexpr char16_t kSendFailedText[] = u"送信に失敗しました";

// True when a fold starts at text[i]: CR LF, blanks, then something that is
// not a line end. A continuation line of blanks only is no fold: some
// readers would take it for the empty line that ends the header.
bool FoldAt(std::string_view text, std::size_t i) {
  if (i + 2 >= text.size() || text[i] != '\r' || text[i + 1] != '\n' || !IsBlank(text[i + 2])) return false;
  std::size_t end = i + 2;
  while (end < text.size() && IsBlank(text[end])) ++end;
  return end < text.size() && text[end] != '\r' && text[end] != '\n';
}

// A header value may go on over folds, but a line break that is no fold
// would end the header and start one of the sender's choosing: it becomes a
// space. (Trail bytes of CP932 and UTF-8 are never CR, LF or blanks.)
void AppendHeaderValue(std::string& out, std::string_view value) {
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (FoldAt(value, i)) {
      out += "\r\n";
      ++i;
    } else {
      out += value[i] == '\r' || value[i] == '\n' ? ' ' : value[i];
    }
  }
}

// The body goes in transmission form, as the receiver's unstuffing expects
// it (AppendTransmissionFormOnce).
//
// A stored body is in transmission form: its lines that began with "." got a
// second one, so "..x" means ".x" and ".." means ".". A line that begins with
// a single "." followed by anything else (a lone "." included) cannot have
// come from stuffing; sent as it is, the receiver would drop its dot, and a
// lone "." would end DATA. Such a line is taken as unstuffed text and gets
// its "." now. Lines that already begin with ".." are left alone, so a
// stuffed body is never stuffed twice. Line breaks are counted the way the
// receiver counts them once CR, LF and CR LF are all CR LF.
//
// The rule is idempotent, which is what lets it run twice: on the item's
// Body before the charset and transfer steps (which unstuff and restuff
// whole lines and must see a valid form), and on the whole text after them,
// where it only ever adds a dot a step forgot. Base64 and the MIME lines of
// the attachment parts never begin with "."; the soft breaks of
// quoted-printable are stuffed by its encoder.
// The header lines, gathered into the one text that is sent at the end.
// Each writer skips a header whose value is absent or empty.
class HeaderWriter {
 public:
  HeaderWriter(std::string& out, WView charset, int encoding) : out_(out), charset_(charset), encoding_(encoding) {}

  void SendHeaderLine(std::string_view name, const OptW& value) {
    if (IsEmpty(value)) return;
    // The wire form is the system code page, as the connection's wide send gives it.
    const std::string narrow = SystemCodePage::ToNarrow(*value);
    SendHeaderLineA(name, narrow);
  }

  void SendHeaderLineA(std::string_view name, std::string_view value) {
    if (value.empty()) return;
    out_ += name;
    out_ += ' ';
    AppendHeaderValue(out_, value);
    out_ += "\r\n";
  }

  // As bytes: a raw 8-bit value in a charset other than the system code
  // page would not survive the way through wide text.
  void SendEncodedHeader(std::string_view name, const OptW& value, bool addressMode) {
    if (IsEmpty(value)) return;
    SendHeaderLineA(name, EncodeHeaderBytes(*value, addressMode, charset_, encoding_));
  }

 private:
  std::string& out_;
  WView charset_;
  int encoding_;
};

// The From value: the display name may not carry the characters that would
// split or end the address, nor a quote or backslash, which would open a
// quoted string that swallows the address or escape the character after.
// Each becomes "_".
WStr FromValue(const OptW& userName, const WStr& address) {
  WStr value;
  if (!IsEmpty(userName)) {
    value = UnfoldLineBreaks(*userName);
    for (char16_t& c : value) {
      if (c == u',' || c == u'<' || c == u'>' || c == u'"' || c == u'\\') c = u'_';
    }
    value += u' ';
  }
  value += u'<' + UnfoldLineBreaks(address) + u'>';
  return value;
}

// RFC 5321 and 5322: a line holds at most 998 bytes before its CR LF.
constexpr std::size_t kMaxLineBytes = 998;

// text has CR LF line ends.
bool HasOverlongLine(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find("\r\n", pos);
    if (end == std::string_view::npos) end = text.size();
    if (end - pos > kMaxLineBytes) return true;
    pos = end + 2;
  }
  return false;
}

// A text part that went unencoded ("7bit" or "8bit") but cannot go so on
// this wire is sent quoted-printable instead; its charset stays.
void FitTheWire(EncodedText& part, BodyTransport transport) {
  const std::string& name = part.header.encodingName;
  if (name != "7bit" && name != "8bit") return;
  bool eightBitRefused = name == "8bit" && transport != BodyTransport::EightBitMime;
  if (!eightBitRefused && !HasOverlongLine(part.body)) return;
  part.body = TransferEncodeBody(part.body, 3);
  part.header.encodingName = "quoted-printable";
}

// A bijection of 32-bit values (the finaliser of MurmurHash3): distinct
// counts give distinct numbers that do not look consecutive.
std::uint32_t Mix32(std::uint32_t h) {
  h ^= h >> 16;
  h *= 0x85EBCA6BU;
  h ^= h >> 13;
  h *= 0xC2B2AE35U;
  h ^= h >> 16;
  return h;
}

std::uint32_t RunSeed(const Clock& clock) {
  std::uint32_t seed = static_cast<std::uint32_t>(clock.unixTime()) ^ static_cast<std::uint32_t>(clock.monotonicMs());
  try {
    seed ^= std::random_device{}();
  } catch (...) {
    // The time alone still separates runs.
  }
  return seed;
}

// No two calls of one run get the same number (2^32 calls would be needed);
// the seed keeps different runs, and so messages of the same second from
// two programs, apart.
std::uint32_t MessageIdNumber(const Clock& clock) {
  static const std::uint32_t seed = RunSeed(clock);
  static std::atomic<std::uint32_t> count{0};
  return Mix32(seed + count.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B9U);
}

}  // namespace

OptW MakeMessageId(const MailItem& item, const OptW& address, const Clock& clock) {
  // The item's memory address is no identity here: freed items' addresses
  // come back, so the number comes from the run's count instead.
  (void)item;
  if (IsEmpty(address)) return std::nullopt;
  const LocalTime now = clock.localTime();
  char head[64];
  std::snprintf(head, sizeof head, "<%04d%02d%02d%02d%02d%02d.%08X", now.year, now.month, now.day, now.hour,
                now.minute, now.second, static_cast<unsigned>(MessageIdNumber(clock)));
  WStr id = SystemCodePage::ToWide(head);
  id += u'.';
  id += UnfoldLineBreaks(*address);
  id += u'>';
  return id;
}

int BodyEncodingOf(const MailItem& item, const AppSettings& settings) {
  return !IsEmpty(item.BodyCharset) ? item.BodyEncoding : settings.BodyEncoding;
}

bool SendMessageText(SessionLink& link, const MailBox& account, MailItem& item, const OutgoingContext& ctx,
                     BodyTransport transport, WStr& error) {
  const AppSettings& settings = ctx.settings;
  std::string text;
  try {
    const bool ownHeadCharset = !IsEmpty(item.HeadCharset);
    const WStr headCharset = ownHeadCharset ? WStr(*item.HeadCharset) : settings.HeadCharset;
    const int headEncoding = ownHeadCharset ? item.HeadEncoding : settings.HeadEncoding;
    HeaderWriter header(text, headCharset, headEncoding);

    if (!IsEmpty(account.MailAddress)) {
      item.From = FromValue(account.UserName, *account.MailAddress);
      header.SendEncodedHeader("From:", item.From, true);
    }
    // Bcc stays off the text: its recipients are only told by RCPT TO.
    header.SendEncodedHeader("To:", item.To, true);
    header.SendEncodedHeader("Cc:", item.Cc, true);

    const std::string date = ctx.dates.FormatRfc822Date();
    if (settings.SendDate == 1) header.SendHeaderLineA("Date:", date);
    std::string shown;
    ctx.dates.FormatDateForDisplay(date, shown);
    item.Date = SystemCodePage::ToWide(shown);

    header.SendEncodedHeader("Subject:", item.Subject, false);
    header.SendEncodedHeader("Reply-To:", IsEmpty(item.ReplyTo) ? account.ReplyTo : OptW(item.ReplyTo), true);
    header.SendHeaderLine("In-Reply-To:", item.InReplyTo);
    header.SendHeaderLine("References:", item.References);

    // Without an address there is nothing to make an identity of; the
    // session refuses such an account before DATA anyway.
    if (settings.SendMessageId == 1 && !IsEmpty(account.MailAddress)) {
      item.MessageId = MakeMessageId(item, account.MailAddress, ctx.clock);
      header.SendHeaderLine("Message-Id:", item.MessageId);
    }
    header.SendHeaderLineA("MIME-Version:", "1.0");

    std::string body;
    if (item.Body) AppendTransmissionFormOnce(body, *item.Body);
    EncodedText part;
    if (!IsEmpty(item.BodyCharset)) {
      // Composing already converted the body to its charset.
      part.header = TextPartHeaders(*item.BodyCharset, item.BodyEncoding);
      part.body = TransferEncodeBody(body, item.BodyEncoding);
    } else {
      std::optional<EncodedText> encoded =
          EncodeBody(SystemCodePage::ToWide(body), settings.BodyCharset, settings.BodyEncoding, error);
      if (!encoded) return false;
      part = std::move(*encoded);
    }
    FitTheWire(part, transport);

    AttachmentSettings attachmentSettings;
    attachmentSettings.encodeType = settings.EncodeType;
    attachmentSettings.headCharset = settings.HeadCharset;
    attachmentSettings.headEncoding = settings.HeadEncoding;
    Multipart multipart = BuildMultipart(item.Attach ? WView(*item.Attach) : WView(), part.header.contentType,
                                         part.header.encodingName, part.body, attachmentSettings, ctx.clock,
                                         ctx.files);
    std::string_view messageBody;
    switch (multipart.status) {
      case MultipartStatus::NoAttachments:
        header.SendHeaderLineA("Content-Type:", part.header.contentType);
        header.SendHeaderLineA("Content-Transfer-Encoding:", part.header.encodingName);
        messageBody = part.body;
        break;
      case MultipartStatus::Built:
        // The parts carry their own encodings; the whole is not encoded again.
        header.SendHeaderLineA("Content-Type:", multipart.contentType);
        messageBody = multipart.message;
        break;
      case MultipartStatus::FileMissing:
        error = kAttachmentMissingText;
        return false;
      case MultipartStatus::OutOfMemory:
        error = kOutOfMemoryText;
        return false;
    }

    text += "\r\n";
    AppendTransmissionFormOnce(text, messageBody);
    // The CR LF before the "." ends the last line; a body that already ends
    // its last line would otherwise gain an empty one.
    if (!text.ends_with("\r\n")) text += "\r\n";
    text += ".\r\n";
  } catch (const std::bad_alloc&) {
    error = kOutOfMemoryText;
    return false;
  }

  // One send for the whole text: a session sends many messages in a row.
  if (link.SendText(text) != 0) {
    error = kSendFailedText;
    return false;
  }
  return true;
}

}  // namespace derur
