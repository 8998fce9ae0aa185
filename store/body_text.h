// The text a stored message shows, and the parts it is made of.
#pragma once

#include <vector>

#include <mime/mime_parts.h>
#include <store/mail_item.h>
#include <text/strings.h>

namespace derur {

enum BodyTextMode : int { kBodyDecoded = 0, kBodySource = 1 };

struct BodyTextResult {
  OptW Text;                    // null only when the item holds no body
  std::vector<MimePart> Parts;  // offsets into the item's Body
  int TextPart = -1;            // the part shown; every other part is an attachment
};

// Decoded (kBodyDecoded): the first text part, out of its transfer encoding
// and by its charset; a header block kept in front of a single part shows as
// it is. Source (kBodySource): the whole body as it is stored, one part.
// Either way without the doubled dots of the transmission form.
BodyTextResult BodyText(const MailItem& item, int mode);

}  // namespace derur
