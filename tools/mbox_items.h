// Mail items to and from RFC 822 message text, for the mbox commands.
#pragma once

#include <string>
#include <string_view>

#include <mime/date_format.h>
#include <store/mail_item.h>

namespace derur {

// A received, downloaded item from a whole message (CR LF line ends), its
// date shown by dates.
ItemPtr ItemFromMessage(std::string_view message, DateCodec& dates);

// The message text of an item (CR LF line ends), its body out of
// transmission form.
std::string MessageFromItem(const MailItem& item);

}  // namespace derur
