// A mailto link, or a plain address list, made into the template item of a
// new message.
#pragma once

#include <text/strings.h>

namespace derur {

struct MailItem;

enum class MailtoOrigin {
  CommandLine,      // typed or handed over by the desktop: attach is honoured
  ReceivedMessage,  // a link in a received message: attach is ignored, so no
                    // sender can make us send the user's files
};

// "mailto:addr?name=value&..." with the names to, cc, bcc, replyto, subject,
// body, mailbox and attach (ASCII case folded; a later one wins). Values are
// percent-decoded ("+" stays "+"); the bytes between raw non-ASCII
// characters read as UTF-8 when they are valid UTF-8 (as browsers and
// RFC 6068 write them) and CP932 has every character they give, else as
// CP932. Every field but the body loses its
// CR, LF and NUL; the body is stored in CP932 in transmission form. A text
// that is no mailto link becomes the To list as it is.
void ParseMailto(WView text, MailItem& item, MailtoOrigin origin);

}  // namespace derur
