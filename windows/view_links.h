// The links of a shown message: what a double-click on a word opens, and
// the stretches of the text the window draws as links.
#pragma once

#include <cstddef>
#include <vector>

#include <text/strings.h>

namespace derur {

enum class LinkKind { None, Web, Mail };

struct Link {
  LinkKind kind = LinkKind::None;
  WStr text;  // the URL, the mailto link or the bare address
  std::size_t start = 0;  // where text begins in the shown text
};

// The link at a selection [start, end) of text: the selection runs on to the
// next NUL, CR, LF or space; leading brackets, quotes and blanks go; from the
// first "http://", "https://", "ftp://" or "mailto:" (ASCII case folded),
// or from there when none, up to the first bracket, quote or blank. A web
// scheme gives Web; "mailto:" or exactly one "@" gives Mail. An empty
// selection gives None.
Link LinkAt(WView text, std::size_t start, std::size_t end);

// Every stretch of text that LinkAt reads as a link from any of its
// characters, in order; a click inside one opens it.
std::vector<Link> FindLinks(WView text);

}  // namespace derur
