#include <message/quoting.h>

#include <store/mail_item.h>
#include <text/code_page.h>
#include <text/text_utils.h>

namespace derur {
namespace {

// Units taken by the character at i: a surrogate pair is one character.
std::size_t CharLen(WView s, std::size_t i) {
  return (IsHighSurrogate(s[i]) && i + 1 < s.size() && IsLowSurrogate(s[i + 1])) ? 2 : 1;
}

bool IsWordChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'\'';
}

// Characters outside CP932 but beyond the BMP (CJK extension B, emoji) are
// full-width on screen, so they count like the two-byte characters.
bool IsFullWidth(WView ch) {
  if (ch.size() == 2) return true;
  return SystemCodePage::EncodeUnit(ch[0]) > 0xFF;
}

bool InSet(WView set, WView ch) {
  for (std::size_t i = 0; i < set.size();) {
    const std::size_t len = CharLen(set, i);
    if (set.substr(i, len) == ch) return true;
    i += len;
  }
  return false;
}

class Wrapper {
 public:
  Wrapper(WView text, const WrapOptions& o) : text_(text), o_(o), limit_(o.WordBreakSize) {}

  WStr run() {
    out_.reserve(text_.size() + text_.size() / 16);
    keep_ = KeepAt(0);
    for (std::size_t i = 0; i < text_.size();) {
      const char16_t c = text_[i];
      if (c == u'\r' || c == u'\n') {
        i = LineEnd(i);
      } else if (c == u'\t') {
        Tab();
        ++i;
      } else if (IsWordChar(c)) {
        i = WordRun(i);
      } else {
        const std::size_t len = CharLen(text_, i);
        Other(text_.substr(i, len));
        i += len;
      }
    }
    return std::move(out_);
  }

 private:
  // An empty mark would make every line a quote and switch breaking off.
  bool KeepAt(std::size_t pos) const {
    if (o_.QuotationBreak != 1 || o_.QuotationChar.empty()) return false;
    return StrEqualNoCaseN(text_.substr(pos), WView(o_.QuotationChar), o_.QuotationChar.size());
  }

  // A break at the start of a line would only add an empty line.
  void Break() {
    if (col_ == 0) return;
    out_ += u"\r\n";
    col_ = 0;
  }

  std::size_t LineEnd(std::size_t i) {
    out_ += text_[i];
    if (text_[i] == u'\r' && i + 1 < text_.size() && text_[i + 1] == u'\n') out_ += text_[++i];
    ++i;
    keep_ = KeepAt(i);
    col_ = 0;
    return i;
  }

  void Tab() {
    const long before = col_;
    col_ += 8 - col_ % 8;
    if (!keep_ && col_ > limit_ && before > 0) {
      out_ += u"\r\n";
      col_ = 8;
    }
    out_ += u'\t';
  }

  // The run and one space after it move together.
  std::size_t WordRun(std::size_t i) {
    std::size_t j = i;
    while (j < text_.size() && IsWordChar(text_[j])) ++j;
    if (j < text_.size() && text_[j] == u' ') ++j;
    const long n = static_cast<long>(j - i);
    const bool atLineStart = col_ == 0;
    col_ += n;
    if (!keep_ && col_ > limit_) {
      if (!atLineStart) out_ += u"\r\n";
      col_ = n;
    }
    out_.append(text_.substr(i, j - i));
    return j;
  }

  void Other(WView ch) {
    const bool full = IsFullWidth(ch);
    const long w = full ? 2 : 1;
    if (!keep_ && col_ + w >= limit_) {
      const bool mustNotEnd = InSet(full ? o_.Oida : o_.sOida, ch);
      const bool mayHang = !mustNotEnd && InSet(full ? o_.Bura : o_.sBura, ch);
      if ((col_ + w > limit_ && !mayHang) || (col_ + w == limit_ && mustNotEnd)) Break();
    }
    out_.append(ch);
    col_ += w;
  }

  WView text_;
  const WrapOptions& o_;
  const long limit_;
  WStr out_;
  long col_ = 0;
  bool keep_ = false;
};

void AppendField(WStr& out, const OptW& field) {
  if (field) out += *field;
}

}  // namespace

WStr WrapText(WView text, const WrapOptions& options) {
  if (options.WordBreakSize < 1) return WStr(text);
  return Wrapper(text, options).run();
}

WStr ExpandReplyHeader(WView templ, const MailItem& item) {
  WStr out;
  for (std::size_t i = 0; i < templ.size(); ++i) {
    if (templ[i] != u'%') {
      out += templ[i];
      continue;
    }
    if (++i >= templ.size()) break;
    switch (templ[i]) {
      case u'f': case u'F': AppendField(out, item.From); break;
      case u't': case u'T': AppendField(out, item.To); break;
      case u'c': case u'C': AppendField(out, item.Cc); break;
      case u'b': case u'B': AppendField(out, item.Bcc); break;
      case u'd': case u'D': AppendField(out, item.Date); break;
      case u's': case u'S': AppendField(out, item.Subject); break;
      case u'i': case u'I':
        // A substitute identity is ours, not the sender's: it is never quoted.
        if (item.MessageId && !item.MessageId->empty() && (*item.MessageId)[0] == u'<') out += *item.MessageId;
        break;
      case u'%': out += u'%'; break;
      default:
        // An unknown letter gives nothing, a surrogate pair as a whole.
        i += CharLen(templ, i) - 1;
        break;
    }
  }
  return out;
}

WStr QuoteText(WView text, WView mark) {
  if (mark.empty()) return WStr(text);
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == u'\r' || text[end - 1] == u'\n')) --end;
  text = text.substr(0, end);
  WStr out;
  out.reserve(text.size() + mark.size() * (text.size() / 32 + 1) + 2);
  out += mark;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == u'\n' && i + 1 < text.size()) out += mark;
  }
  out += u"\r\n";
  return out;
}

}  // namespace derur
