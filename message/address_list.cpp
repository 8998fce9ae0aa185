#include <message/address_list.h>

#include <algorithm>

namespace derur {
namespace {

bool IsBlankOrBreak(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

// The address goes into RCPT TO: a line break would start a new command and
// a NUL would end the line early.
bool IsUnsafeInAddress(char16_t c) { return c == u'\r' || c == u'\n' || c == u'\0'; }

// i is just after the opening quote; the result is just after the closing
// one, or the end. A backslash escapes the character after it.
std::size_t SkipQuoted(WView s, std::size_t i) {
  while (i < s.size()) {
    if (s[i] == u'\\') {
      i += 2;
    } else if (s[i++] == u'"') {
      return i;
    }
  }
  return s.size();
}

// i is just after the "("; comments nest and may hold quoted strings.
std::size_t SkipComment(WView s, std::size_t i) {
  int depth = 1;
  while (i < s.size()) {
    const char16_t c = s[i];
    if (c == u'\\') {
      i += 2;
    } else if (c == u'"') {
      i = SkipQuoted(s, i + 1);
    } else {
      ++i;
      if (c == u'(') ++depth;
      if (c == u')' && --depth == 0) return i;
    }
  }
  return s.size();
}

// After an angle address: the rest of the entry up to and past its ",". A
// comma inside a trailing quoted string or comment does not end it.
std::size_t SkipToComma(WView s, std::size_t i) {
  while (i < s.size()) {
    const char16_t c = s[i];
    if (c == u'\\') {
      i += 2;
    } else if (c == u'"') {
      i = SkipQuoted(s, i + 1);
    } else if (c == u'(') {
      i = SkipComment(s, i + 1);
    } else {
      ++i;
      if (c == u',') return i;
    }
  }
  return s.size();
}

struct ScanState {
  bool angle = false;   // a "<" was seen
  bool phrase = false;  // a quoted string was skipped as a display name
};

std::size_t ScanEntry(WView s, std::size_t i, WStr& out, bool quotedAsAddress, ScanState& st) {
  out.clear();
  while (i < s.size()) {
    const char16_t c = s[i];
    if (IsBlankOrBreak(c) || c == u'\0') {
      ++i;
    } else if (c == u'"') {
      const std::size_t end = std::min(SkipQuoted(s, i + 1), s.size());
      if (st.angle || quotedAsAddress) {
        for (std::size_t k = i; k < end; ++k)
          if (!IsUnsafeInAddress(s[k])) out += s[k];
      } else {
        st.phrase = true;
      }
      i = end;
    } else if (c == u'(') {
      i = SkipComment(s, i + 1);
    } else if (c == u',') {
      return i + 1;
    } else if (c == u'<') {
      st.angle = true;
      out.clear();
      ++i;
    } else if (c == u'>' && st.angle) {
      return SkipToComma(s, i + 1);
    } else {
      out += c;
      ++i;
    }
  }
  return s.size();
}

void TrimTrailingSpaces(WStr& s) {
  while (!s.empty() && s.back() == u' ') s.pop_back();
}

}  // namespace

std::size_t ExtractAddress(WView list, std::size_t pos, WStr& address, bool quotedAsAddress) {
  pos = std::min(pos, list.size());
  ScanState st;
  std::size_t next = ScanEntry(list, pos, address, quotedAsAddress, st);
  // A quoted local part ("john doe"@example.jp) stays whole with its domain.
  if (!st.angle && st.phrase && !quotedAsAddress) next = ScanEntry(list, pos, address, true, st);
  return next;
}

std::size_t NextListElement(WView list, std::size_t pos, WStr& entry) {
  entry.clear();
  std::size_t i = std::min(pos, list.size());
  while (i < list.size() && IsBlankOrBreak(list[i])) ++i;
  bool quoted = false;
  for (; i < list.size(); ++i) {
    const char16_t c = list[i];
    if (c == u',' && !quoted) break;
    if (c == u'\t' || c == u'\r' || c == u'\n') continue;
    entry += c;
    if (c == u'"') {
      quoted = !quoted;
    } else if (c == u'\\' && i + 1 < list.size()) {
      const char16_t next = list[++i];
      if (next != u'\t' && next != u'\r' && next != u'\n') entry += next;
    }
  }
  TrimTrailingSpaces(entry);
  return i;
}

std::vector<WStr> ListAddresses(WView list) {
  std::vector<WStr> out;
  WStr address;
  for (std::size_t pos = 0; pos < list.size();) {
    pos = ExtractAddress(list, pos, address);
    if (!address.empty()) out.push_back(address);
  }
  return out;
}

std::vector<WStr> ListElements(WView list) {
  std::vector<WStr> out;
  WStr entry;
  for (std::size_t pos = 0; pos < list.size(); ++pos) {
    pos = NextListElement(list, pos, entry);
    if (!entry.empty()) out.push_back(entry);
  }
  return out;
}

WStr FormatAddressList(WView label, WView list) {
  const std::vector<WStr> addresses = ListAddresses(list);
  if (addresses.empty()) return WStr();
  WStr out = u" (";
  out += label;
  out += u": ";
  for (std::size_t i = 0; i < addresses.size(); ++i) {
    if (i > 0) out += u", ";
    out += addresses[i];
  }
  out += u')';
  return out;
}

WView FileNameOf(WView path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  return slash == WView::npos ? path : path.substr(slash + 1);
}

WStr FormatAttachList(WView attach) {
  WStr out;
  for (std::size_t pos = 0; pos < attach.size();) {
    std::size_t bar = attach.find(u'|', pos);
    if (bar == WView::npos) bar = attach.size();
    if (bar > pos) {
      out += out.empty() ? u" (" : u", ";
      out += FileNameOf(attach.substr(pos, bar - pos));
    }
    pos = bar + 1;
  }
  if (!out.empty()) out += u')';
  return out;
}

}  // namespace derur
