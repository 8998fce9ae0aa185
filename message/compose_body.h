// The compose window's text and the Body of its item: the chain from the
// edited text to the stored body, and back to the text shown for editing.
#pragma once

#include <message/quoting.h>
#include <text/strings.h>

namespace derur {

struct MailItem;

struct ComposeBodyOptions {
  WrapOptions Wrap;
  // The global body settings; an item without a charset of its own takes
  // them only for UTF-8 and UTF-7.
  WStr BodyCharset = u"ISO-2022-JP";
  int BodyEncoding = 0;
};

// Storing the edited text: NULs dropped, wrapped, lines beginning with "."
// or "from" guarded, CR LF line ends, then converted to the item's charset
// (CP932 when it has none or the charset cannot take the text). Sets Body
// and Size.
void StoreComposedBody(MailItem& item, WView text, const ComposeBodyOptions& options);

// The charset the body goes out in: the item's own, else the global one
// (an item without one keeps CP932 bytes that are converted when sent).
WStr EffectiveBodyCharset(const MailItem& item, const ComposeBodyOptions& options);

// UTF-16 index of the first character that the charset cannot carry (it
// would go out as "?"), -1 when it carries them all. Unknown names and
// those of the CP932 family stand for CP932; JIS forms of CP932
// characters count as carried.
int FirstUnheldChar(WView text, WView charset);

// The first text of a new message or reply: not wrapped, but its NULs are
// dropped and its dots doubled like every stored body, so a signature line
// beginning with "." shows as written.
void SetInitialBody(MailItem& item, WView text, const ComposeBodyOptions& options);

// The text the window (and the outside editor's file) shows for Body: in the
// item's charset, else CP932, with the doubled dots undone. "" without Body.
WStr EditableBodyText(const MailItem& item);

}  // namespace derur
