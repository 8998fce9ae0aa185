// Line breaking of composed text, the reply header line and quoting of the
// replied-to text. All of it works on wide text with CR LF line ends.
#pragma once

#include <text/strings.h>

namespace derur {

struct MailItem;

// The settings line breaking follows, with their default values.
struct WrapOptions {
  WStr QuotationChar = u">";
  int WordBreakSize = 70;   // column limit in CP932 bytes; below 1 no breaking
  int QuotationBreak = 1;   // 1 = quoted lines are never broken
  // Wide (full-width) and narrow characters that may hang past the margin
  // (Bura, sBura) and that must not end a line (Oida, sOida).
  WStr Bura = u"、。，．？！゛゜…‥・’”：；）〕］｝〉》」』】≫々ゝゞぁぃぅぇぉっゃゅょァィゥェォッャュョー";
  WStr Oida = u"‘“￥＄（［｛「〔《『【〈≪";
  WStr sBura = u",.?!%:;)]}｣｡､ﾞﾟ";
  WStr sOida = u"\\$([{｢";
};

// Breaks lines longer than the limit, keeping word runs whole and following
// the hang and no-end sets. A character that is two bytes in CP932 counts 2
// columns, so does a surrogate pair; everything else 1. Existing line ends
// (CR LF, and a lone CR or LF) are kept as they are.
WStr WrapText(WView text, const WrapOptions& options);

// The reply header template with %f %t %c %b %d %s %i (either case) filled
// from the item and %% as one "%"; %i only for a real "<...>" identity.
WStr ExpandReplyHeader(WView templ, const MailItem& item);

// Every line prefixed with the mark; trailing line ends dropped, CR LF last.
// An empty mark gives the text unchanged.
WStr QuoteText(WView text, WView mark);

}  // namespace derur
