/*
 * Splits the start-up text into an account choice and the text to open, and joins separate
 * arguments into one such text. JoinArguments quotes just what ParseCommandLine can take apart
 * again after "/a:".
 */
#include <app/command_line.h>

namespace derur {
namespace {

char16_t Lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

std::size_t SkipSpaces(WView t, std::size_t i) {
  while (i < t.size() && t[i] == u' ') ++i;
  return i;
}

std::size_t ToSpace(WView t, std::size_t i) {
  while (i < t.size() && t[i] != u' ') ++i;
  return i;
}

}  // namespace

CommandLine ParseCommandLine(WView text, const std::function<int(const WStr&)>& findAccount) {
  CommandLine result;
  std::size_t i = SkipSpaces(text, 0);
  if (i == text.size()) return result;
  if (text[i] != u'/') {
    result.rest = WStr(text.substr(i));
    result.open = true;
    return result;
  }
  ++i;
  if (i + 1 < text.size() && Lower(text[i]) == u'a' && text[i + 1] == u':') {
    i += 2;
    WStr name;
    if (i < text.size() && text[i] == u'"') {
      std::size_t close = text.find(u'"', i + 1);
      // Without a closing quote the rest of the text is the name, and nothing is left to open.
      if (close == WView::npos) close = text.size();
      name = WStr(text.substr(i + 1, close - i - 1));
      i = close < text.size() ? close + 1 : close;
    } else {
      std::size_t end = ToSpace(text, i);
      name = WStr(text.substr(i, end - i));
      i = end;
    }
    if (findAccount) result.account = findAccount(name);
    // Drops what is glued to the closing quote, up to the next space.
    i = ToSpace(text, i);
  } else {
    // An unknown option is skipped without notice: "/x abc" leaves "abc" to open.
    i = ToSpace(text, i);
  }
  i = SkipSpaces(text, i);
  result.rest = WStr(text.substr(i));
  result.open = !result.rest.empty();
  return result;
}

WStr JoinArguments(const std::vector<WStr>& args) {
  WStr line;
  for (const WStr& a : args) {
    if (!line.empty()) line.push_back(u' ');
    if (a.find(u' ') == WStr::npos) {
      line += a;
      continue;
    }
    // "/a:" keeps its prefix outside the quotes, as the user typed it.
    std::size_t prefix = (a.size() > 3 && a[0] == u'/' && Lower(a[1]) == u'a' && a[2] == u':') ? 3 : 0;
    // "/a:My box" becomes /a:"My box", the form in which the parser looks for a quote right after
    // the colon.
    line.append(a, 0, prefix);
    line.push_back(u'"');
    line.append(a, prefix);
    line.push_back(u'"');
  }
  return line;
}

}  // namespace derur
