// Address lists ("Taro <taro@example.jp>, \"Yamada, Hanako\" <h@example.jp>")
// taken apart entry by entry, and the short listings of the compose window's
// header line. Every scan stops at the end of the text, also inside an
// unterminated quote, comment or angle address, or after a lone backslash.
#pragma once

#include <cstddef>
#include <vector>

#include <text/strings.h>

namespace derur {

// The bare address of the entry that starts at pos: display names, comments
// and blanks dropped. quotedAsAddress keeps a quoted string outside angle
// brackets as part of the address. The result never holds CR, LF or NUL. Returns
// the position after the entry (after its ","), or the end; an entry without
// an address gives "".
std::size_t ExtractAddress(WView list, std::size_t pos, WStr& address, bool quotedAsAddress = false);

// The entry that starts at pos as written (display name and brackets kept),
// without TAB, CR, LF and the blanks around it. Returns the position of the
// "," that ends it (not skipped), or the end.
std::size_t NextListElement(WView list, std::size_t pos, WStr& entry);

// Every entry in turn, those that come out empty left out.
std::vector<WStr> ListAddresses(WView list);
std::vector<WStr> ListElements(WView list);

// " (label: a@x, b@y)" with the bare addresses; "" when the list has none.
WStr FormatAddressList(WView label, WView list);

// The part after the last "\" or "/".
WView FileNameOf(WView path);
// " (a.txt, b.jpg)" with the file names of the "|"-separated paths; "" when
// there are none.
WStr FormatAttachList(WView attach);

}  // namespace derur
