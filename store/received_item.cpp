#include <store/received_item.h>

#include <cstring>

#include <mime/date_format.h>
#include <mime/header_codec.h>
#include <mime/md5.h>
#include <mime/transfer_encoding.h>
#include <mime/transmission_form.h>
#include <store/mail_box.h>
#include <store/mailbox_file.h>
#include <text/code_page.h>
#include <text/text_utils.h>

namespace derur {
namespace {

OptW Wide(const OptA& narrow) {
  if (!narrow) return std::nullopt;
  return SystemCodePage::ToWide(*narrow);
}

// Bytes kept as they came still have to keep the body rules of the
// mailbox file.
std::string StoredForm(std::string_view bytes) {
  return BodyIsClean(bytes) ? std::string(bytes) : CleanBody(bytes);
}

OptW AngleId(OptA value) {
  if (!value) return std::nullopt;
  ExtractAngleAddr(*value);
  return SystemCodePage::ToWide(*value);
}

// An identifier of References; an empty one counts as none.
OptW ReferenceId(const std::string& value, int which) {
  std::string id = CopyReferenceId(value, which);
  if (id.empty()) return std::nullopt;
  return SystemCodePage::ToWide(id);
}

}  // namespace

OptA MessageIdentity(std::string_view text) {
  const std::size_t bodyAt = FindMessageBody(text);
  const std::string_view header = bodyAt == std::string_view::npos ? text : text.substr(0, bodyAt);
  if (OptA id = GetHeaderValue(header, "Message-Id:")) {
    ExtractAngleAddr(*id);
    if (!id->empty()) return id;
  }
  for (const char* name : {"X-UIDL:", "Date:"}) {
    OptA value = GetHeaderValue(header, name);
    if (value && !value->empty()) return value;
  }
  const Md5Digest digest = Md5(header);
  return Base64Encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string DecodeSingleTextBody(MailItem& item, std::string_view body) {
  if (!item.Encoding || !item.ContentType || !StartsWithNoCase(*item.ContentType, u"text")) return StoredForm(body);
  const std::string encoding = SystemCodePage::ToNarrow(*item.Encoding);
  const bool base64 = StartsWithNoCase(encoding, "base64");
  if (base64 || StartsWithNoCase(encoding, "quoted-printable")) {
    // The dots belong to the transmission form, not to the encoded data.
    const std::string data = RemoveLeadingDots(body);
    const std::string decoded = base64 ? Base64Decode(data) : QpDecode(data);
    // A body never holds a NUL: such text stays in its transfer encoding.
    if (std::memchr(decoded.data(), '\0', decoded.size()) != nullptr) return StoredForm(body);
    item.Encoding.reset();
    return ToTransmissionForm(decoded);
  }
  // Other encodings, such as 8bit, are not decoded here: the bytes stay and only the field is
  // cleared.
  item.Encoding.reset();
  return StoredForm(body);
}

void StoreReceivedBody(MailItem& item, std::string_view text, bool full, const ReceiveContext& ctx) {
  const std::size_t bodyAt = FindMessageBody(text);
  if (bodyAt != std::string_view::npos && bodyAt < text.size()) {
    std::string decoded = DecodeSingleTextBody(item, text.substr(bodyAt));
    item.Body = ctx.keepHeader ? StoredForm(text.substr(0, bodyAt)) + decoded : std::move(decoded);
  } else if (ctx.keepHeader) {
    item.Body = StoredForm(text);
  } else if (full) {
    item.Body = std::string();
  } else {
    return;  // the body stays as it was
  }
  item.Status = kStateUnopened;
  item.Mark = kStateUnopened;
}

void BuildItemFromHeader(MailItem& item, std::string_view text, std::int64_t size, bool rebuild,
                         const ReceiveContext& ctx) {
  item.Subject = GetDecodedHeader(text, "Subject:", false);
  item.From = GetDecodedHeader(text, "From:", false);
  item.To = GetDecodedHeader(text, "To:", true);
  item.Cc = GetDecodedHeader(text, "Cc:", true);
  item.ReplyTo = GetDecodedHeader(text, "Reply-To:", false);
  item.ContentType = GetDecodedHeader(text, "Content-Type:", false);
  item.Encoding.reset();
  item.Multipart = item.ContentType && StartsWithNoCase(*item.ContentType, u"multipart") ? 1 : 0;
  // For a multipart message Encoding stays unset, which makes DecodeSingleTextBody keep the body
  // undecoded.
  if (item.Multipart == 0) item.Encoding = Wide(GetHeaderValue(text, "Content-Transfer-Encoding:"));

  item.Date.reset();
  if (OptA date = GetHeaderValue(text, "Date:")) {
    if (ctx.dates) {
      std::string shown;
      ctx.dates->FormatDateForDisplay(*date, shown);
      item.Date = SystemCodePage::ToWide(shown);
    } else {
      item.Date = SystemCodePage::ToWide(*date);
    }
  }
  // A negative size means that none is given; a rebuild then keeps the earlier value.
  if (size >= 0) {
    item.Size = SystemCodePage::ToWide(std::to_string(size));
  } else if (!rebuild) {
    item.Size.reset();
  }
  item.MessageId = Wide(MessageIdentity(text));

  item.InReplyTo = AngleId(GetHeaderValue(text, "In-Reply-To:"));
  OptW last, previous;
  if (OptA refs = GetHeaderValue(text, "References:")) {
    last = ReferenceId(*refs, 0);
    previous = ReferenceId(*refs, 1);
    if (previous == last) previous.reset();
  }
  // InReplyTo holds the nearest parent and References one further identifier. With last c and
  // previous b, an In-Reply-To of c gives References b, and one of x gives c. Without an
  // In-Reply-To, InReplyTo becomes c and References b.
  if (item.InReplyTo && !item.InReplyTo->empty()) {
    item.References = (last && last != item.InReplyTo) ? last : previous;
  } else {
    item.InReplyTo = last;
    item.References = previous;
  }

  StoreReceivedBody(item, text, rebuild, ctx);
}

}  // namespace derur
