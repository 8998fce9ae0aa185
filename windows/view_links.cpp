#include <windows/view_links.h>

#include <array>

namespace derur {
namespace {

bool EndsSelection(char16_t c) { return c == 0 || c == u'\r' || c == u'\n' || c == u' '; }
bool Leading(char16_t c) {
  return c == u'(' || c == u')' || c == u'"' || c == u'<' || c == u'>' || c == u'\t' || c == u' ';
}
bool EndsLink(char16_t c) { return Leading(c) || c == u'\r' || c == u'\n'; }

char16_t Fold(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

bool StartsWithFolded(WView text, std::size_t at, std::u16string_view prefix) {
  if (text.size() - at < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (Fold(text[at + i]) != prefix[i]) return false;
  return true;
}

constexpr std::array<std::u16string_view, 3> kWebSchemes = {u"http://", u"https://", u"ftp://"};
constexpr std::u16string_view kMailto = u"mailto:";

bool WebAt(WView text, std::size_t at) {
  for (auto scheme : kWebSchemes)
    if (StartsWithFolded(text, at, scheme)) return true;
  return false;
}

// The link in the word [start, end), which already runs to its end.
Link LinkInWord(WView text, std::size_t start, std::size_t end) {
  Link link;
  while (start < end && Leading(text[start])) ++start;
  std::size_t from = start;
  for (std::size_t i = start; i < end; ++i) {
    if (WebAt(text, i) || StartsWithFolded(text, i, kMailto)) {
      from = i;
      break;
    }
  }
  int ats = 0;
  std::size_t to = from;
  while (to < end && !EndsLink(text[to])) {
    if (text[to] == u'@') ++ats;
    ++to;
  }
  const WView found = text.substr(from, to - from);
  if (found.empty()) return link;
  if (WebAt(found, 0))
    link.kind = LinkKind::Web;
  else if (StartsWithFolded(found, 0, kMailto) || ats == 1)
    link.kind = LinkKind::Mail;
  else
    return link;
  link.text = WStr(found);
  link.start = from;
  return link;
}

}  // namespace

Link LinkAt(WView text, std::size_t start, std::size_t end) {
  if (end > text.size()) end = text.size();
  if (start >= end) return {};
  while (end < text.size() && !EndsSelection(text[end])) ++end;
  return LinkInWord(text, start, end);
}

std::vector<Link> FindLinks(WView text) {
  std::vector<Link> links;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && EndsSelection(text[i])) ++i;
    std::size_t end = i;
    while (end < text.size() && !EndsSelection(text[end])) ++end;
    if (end > i) {
      Link link = LinkInWord(text, i, end);
      if (link.kind != LinkKind::None) links.push_back(std::move(link));
    }
    i = end;
  }
  return links;
}

}  // namespace derur
