// The message text of one outgoing item, written to the connection after
// the server accepted DATA: the header lines in their fixed order, the
// body (one text part, or multipart/mixed with the attachments) and the
// closing ".". The item's From, Date and MessageId become what was sent.
#pragma once

#include <net/session_link.h>
#include <platform/clock.h>
#include <platform/file_system.h>
#include <settings/app_settings.h>
#include <store/mail_box.h>
#include <store/mail_item.h>
#include <text/strings.h>

namespace derur {

class DateCodec;

struct OutgoingContext {
  const AppSettings& settings;
  DateCodec& dates;
  const Clock& clock;
  FileSystem& files;  // the attachments
};

// What the server takes in the text: 8-bit bytes only after it announced
// 8BITMIME and MAIL FROM said BODY=8BITMIME.
enum class BodyTransport { SevenBit, EightBitMime };

// The transfer encoding code chosen for item's text part: its own with its
// BodyCharset, else the setting. The wire may still demand another.
int BodyEncodingOf(const MailItem& item, const AppSettings& settings);

// true when the whole text, "\r\n.\r\n" included, was sent; false with the
// error text. A text part that is not transfer-encoded goes quoted-printable
// when a line is longer than the wire allows (998 bytes), or when it is
// 8bit and the transport is 7-bit.
bool SendMessageText(SessionLink& link, const MailBox& account, MailItem& item, const OutgoingContext& ctx,
                     BodyTransport transport, WStr& error);

// "<yyyyMMddHHmmss.XXXXXXXX.address>" in local time; XXXXXXXX differs
// between items and between calls. Null for a null or empty address.
OptW MakeMessageId(const MailItem& item, const OptW& address, const Clock& clock);

}  // namespace derur
