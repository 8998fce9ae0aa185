// Items built from received mail: header fields, the message identity, and
// the body as it is stored.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <store/mail_item.h>
#include <text/strings.h>

namespace derur {

class DateCodec;

struct ReceiveContext {
  bool keepHeader = false;     // ShowHeader == 1, or the session driver's KeepHeader
  DateCodec* dates = nullptr;  // display dates; null = Date value kept as it is
};

// The text that recognises a message on the server: the Message-Id in angle
// brackets, else X-UIDL, else Date, else the base64 MD5 of the header block.
OptA MessageIdentity(std::string_view text);

// Fills the header fields and the body from a received message. size < 0:
// unknown (a rebuild then keeps the old Size). rebuild: the text is the whole
// message for an item built before; fields this build does not set stay.
void BuildItemFromHeader(MailItem& item, std::string_view text, std::int64_t size, bool rebuild,
                         const ReceiveContext& ctx);

// Sets Body (and Status = Mark = 1 when a body is set) from the received text.
// full: the text is the complete message.
void StoreReceivedBody(MailItem& item, std::string_view text, bool full, const ReceiveContext& ctx);

// The body as stored, from the received body (in transmission form): a
// single-part text body freed of base64 or quoted-printable (Encoding
// cleared) and put back into transmission form, unless the decoded text
// would hold a NUL; every other body as it came. Never a NUL, never a line
// that is a lone ".".
std::string DecodeSingleTextBody(MailItem& item, std::string_view body);

}  // namespace derur
