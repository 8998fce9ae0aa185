#include <mime/header_codec.h>

#include <algorithm>

#include <cstdio>
#include <cstring>
#include <vector>

#include <mime/charset_guess.h>
#include <mime/charset_registry.h>
#include <mime/iso2022jp.h>
#include <mime/transfer_encoding.h>
#include <text/code_page.h>
#include <text/text_utils.h>

namespace derur {
namespace {

constexpr std::size_t kPlainPieceLimit = 800;
constexpr std::size_t kWordCutPosition = 15;

struct WordNode {
  WStr text;
  bool flagged = false;
  std::string bytes;
};


// A cut between the halves of a surrogate pair moves past the pair.
std::size_t KeepPairWhole(WView text, std::size_t cut) {
  if (cut > 0 && cut < text.size() && IsLowSurrogate(text[cut]) && IsHighSurrogate(text[cut - 1])) ++cut;
  return cut;
}

bool TakesTwoBytes(char16_t unit) { return SystemCodePage::EncodeUnit(unit) > 0xFF; }

bool IsBlankOrLineEnd(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

bool HoldsNonAscii(WView text) {
  for (char16_t c : text) {
    if (IsNonAscii(c)) return true;
  }
  return false;
}

bool HoldsNonAsciiOrDoubleByte(WView text) {
  for (char16_t c : text) {
    if (IsNonAscii(c) || TakesTwoBytes(c)) return true;
  }
  return false;
}

void AppendToken(std::vector<WordNode>& nodes, WView text, bool (*needsEncoding)(WView)) {
  nodes.push_back({WStr(text), needsEncoding(text), {}});
}

std::vector<WordNode> PlainTokens(WView value) {
  std::vector<WordNode> nodes;
  std::size_t i = 0;
  while (i < value.size()) {
    std::size_t end = value.find(u' ', i);
    if (end == WView::npos) end = value.size();
    while (end < value.size() && value[end] == u' ') ++end;
    AppendToken(nodes, value.substr(i, end - i), HoldsNonAscii);
    i = end;
  }
  return nodes;
}

bool IsAddressSpecial(char16_t c) { return c == u'(' || c == u')' || c == u',' || c == u'<' || c == u'>'; }

// A "," also ends a run, so that an address before it is never swallowed
// into the encoded word of the display name after it.
std::vector<WordNode> AddressTokens(WView value, bool& isList) {
  std::vector<WordNode> nodes;
  int depth = 0;  // inside a comment or an angle address, a comma separates nothing
  std::size_t i = 0;
  while (i < value.size()) {
    if (value[i] == u'(' || value[i] == u'<') ++depth;
    if ((value[i] == u')' || value[i] == u'>') && depth > 0) --depth;
    if (value[i] == u',' && depth == 0) isList = true;
    std::size_t end = i;
    if (value[i] == u'"') {
      ++end;
      while (end < value.size() && value[end] != u'"') {
        if (value[end] == u'\\' && end + 1 < value.size()) ++end;
        ++end;
      }
      if (end < value.size()) ++end;
    } else if (IsAddressSpecial(value[i])) {
      ++end;
    } else {
      while (end < value.size() && !IsAddressSpecial(value[end]) && value[end] != u'"') {
        if (value[end] == u'\\' && end + 1 < value.size()) ++end;
        ++end;
      }
    }
    AppendToken(nodes, value.substr(i, end - i), HoldsNonAsciiOrDoubleByte);
    i = end;
  }
  return nodes;
}

void MergeNeighbours(std::vector<WordNode>& nodes) {
  std::vector<WordNode> merged;
  for (WordNode& node : nodes) {
    if (!merged.empty() && merged.back().flagged == node.flagged) {
      merged.back().text += node.text;
    } else {
      merged.push_back(std::move(node));
    }
  }
  nodes = std::move(merged);
}

// The walk counts a double-byte character as two positions and passes over
// the character after it, which keeps encoded words short.
std::size_t FlaggedCut(WView text) {
  if (text.size() < kWordCutPosition) return 0;
  std::size_t pos = 0;
  while (pos < text.size() && pos < kWordCutPosition) pos += TakesTwoBytes(text[pos]) ? 2 : 1;
  if (pos < kWordCutPosition || pos >= text.size()) return 0;
  pos = KeepPairWhole(text, pos);
  return pos < text.size() ? pos : 0;
}

std::size_t PlainCut(WView text) {
  if (text.size() < kPlainPieceLimit) return 0;
  std::size_t cut = KeepPairWhole(text, kPlainPieceLimit);
  return cut < text.size() ? cut : 0;
}

void CutLongNodes(std::vector<WordNode>& nodes) {
  std::vector<WordNode> out;
  for (WordNode& node : nodes) {
    WView rest = node.text;
    for (;;) {
      const std::size_t cut = node.flagged ? FlaggedCut(rest) : PlainCut(rest);
      if (cut == 0) break;
      out.push_back({WStr(rest.substr(0, cut)), node.flagged, {}});
      rest.remove_prefix(cut);
    }
    out.push_back({WStr(rest), node.flagged, {}});
  }
  nodes = std::move(out);
}

bool AllBlank(WView text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return IsBlank(c); });
}

// Blanks between two encoded words are dropped by every reader, so a run of
// nothing but blanks between two encoded pieces goes inside the words. Run
// on merged nodes: a run can span several blank tokens ("\t \t ").
void KeepBlanksBetweenWords(std::vector<WordNode>& nodes) {
  bool changed = false;
  for (std::size_t i = 1; i + 1 < nodes.size(); ++i) {
    if (!nodes[i].flagged && nodes[i - 1].flagged && nodes[i + 1].flagged && AllBlank(nodes[i].text)) {
      nodes[i].flagged = true;
      changed = true;
    }
  }
  if (changed) MergeNeighbours(nodes);
}

// Where an encoded piece meets plain text, its blanks at that edge move into
// the plain text: there they separate the two, and a fold can go before
// them without changing the text for any reader.
void MoveBlanksOutOfWords(std::vector<WordNode>& nodes) {
  for (std::size_t i = 0; i + 1 < nodes.size(); ++i) {
    WordNode& a = nodes[i];
    WordNode& b = nodes[i + 1];
    if (a.flagged == b.flagged) continue;
    if (a.flagged) {
      std::size_t end = a.text.size();
      while (end > 0 && IsBlank(a.text[end - 1])) --end;
      b.text.insert(0, a.text, end, WStr::npos);
      a.text.resize(end);
    } else {
      std::size_t start = 0;
      while (start + 1 < b.text.size() && IsBlank(b.text[start])) ++start;
      a.text.append(b.text, 0, start);
      b.text.erase(0, start);
    }
  }
  // The cut can leave a piece of nothing but blanks; they moved on.
  std::erase_if(nodes, [](const WordNode& n) { return n.flagged && n.text.empty(); });
}

void ConvertNodes(std::vector<WordNode>& nodes, WView charset) {
  for (WordNode& node : nodes) {
    OptA bytes;
    if (node.flagged) bytes = WideToCharset(node.text, charset);
    node.bytes = bytes ? std::move(*bytes) : SystemCodePage::ToNarrow(node.text);
  }
}

std::vector<WordNode> BuildWordList(WView value, bool addressMode, WView charset, bool* isList = nullptr) {
  const WStr clean = UnfoldLineBreaks(value);
  bool list = false;
  std::vector<WordNode> nodes = addressMode ? AddressTokens(clean, list) : PlainTokens(clean);
  if (isList) *isList = list;
  MergeNeighbours(nodes);
  KeepBlanksBetweenWords(nodes);
  CutLongNodes(nodes);
  MoveBlanksOutOfWords(nodes);
  ConvertNodes(nodes, charset);
  return nodes;
}

// Q text with only the characters RFC 2047 allows in a phrase left literal.
std::string PhraseSafe(std::string_view q) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  out.reserve(q.size());
  for (std::size_t i = 0; i < q.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(q[i]);
    if (c == '=') {
      out.append(q.substr(i, 3));
      i += 2;
    } else if (std::isalnum(c) || std::strchr("!*+-/_", c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out += '=';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

struct EncodedWord {
  std::size_t end = 0;  // just after "?="
  std::string_view charset;
  char encoding = 0;
  std::string_view text;
};

// Charset to the next "?", encoding to the next "?", text to the next "?=".
bool ParseEncodedWord(std::string_view value, std::size_t at, EncodedWord& word) {
  const std::size_t q1 = value.find('?', at + 2);
  if (q1 == std::string_view::npos) return false;
  const std::size_t q2 = value.find('?', q1 + 1);
  if (q2 == std::string_view::npos) return false;
  const std::size_t close = value.find("?=", q2 + 1);
  if (close == std::string_view::npos) return false;
  word.charset = value.substr(at + 2, q1 - at - 2);
  // RFC 2231 lets a language follow the charset: "=?UTF-8*ja?B?...?=".
  word.charset = word.charset.substr(0, word.charset.find('*'));
  word.encoding = q2 > q1 + 1 ? value[q1 + 1] : 0;
  word.text = value.substr(q2 + 1, close - q2 - 1);
  word.end = close + 2;
  return true;
}

std::string DecodeWordBytes(const EncodedWord& word) {
  switch (word.encoding) {
    case 'B':
    case 'b':
      return Base64Decode(word.text);
    case 'Q':
    case 'q': {
      std::string text(word.text);
      for (char& c : text) {
        if (c == '_') c = ' ';
      }
      return QpDecode(text);
    }
    default:
      return std::string(word.text);
  }
}

// Decoded words wait here until a word of another charset or plain text
// comes, so that a character split across two words decodes whole.
class PendingWords {
 public:
  void add(std::string_view charset, std::string bytes) {
    if (!bytes_.empty() && !StrEqualNoCase(charset, charset_)) flushInto(*out_);
    charset_ = std::string(charset);
    bytes_ += bytes;
    has_ = true;
  }
  void flushInto(WStr& out) {
    if (!has_) return;
    const WStr name = SystemCodePage::ToWide(charset_);
    OptW wide = CharsetToWide(bytes_, name);
    WStr text = wide ? std::move(*wide) : SystemCodePage::ToWide(bytes_);
    for (char16_t c : text) {
      if (c != u'\r' && c != u'\n') out.push_back(c);
    }
    bytes_.clear();
    charset_.clear();
    has_ = false;
  }
  void bind(WStr& out) { out_ = &out; }

 private:
  WStr* out_ = nullptr;
  std::string charset_;
  std::string bytes_;
  bool has_ = false;
};

bool HoldsUndeclaredJis(std::string_view plain) {
  for (std::size_t p = plain.find('\x1b'); p != std::string_view::npos; p = plain.find('\x1b', p + 1)) {
    if (p + 2 < plain.size() && plain[p + 1] == '$' && (plain[p + 2] == '@' || plain[p + 2] == 'B')) return true;
  }
  return false;
}

bool AllBlank(std::string_view text) {
  for (char c : text) {
    if (!IsBlankOrLineEnd(c)) return false;
  }
  return true;
}

}  // namespace

WStr UnfoldLineBreaks(WView value) {
  WStr out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size(); ++i) {
    const char16_t c = value[i];
    if (c != u'\r' && c != u'\n') {
      out.push_back(c);
    } else if (c == u'\r' && i + 2 < value.size() && value[i + 1] == u'\n' && IsBlank(value[i + 2])) {
      ++i;  // the blank after the LF stays
    } else {
      out.push_back(u' ');
    }
  }
  return out;
}

bool IsNonAscii(char16_t unit) {
  const unsigned code = SystemCodePage::EncodeUnit(unit);
  return code == 0 ? unit != 0 : code >= 0x80;
}

// Where a line may end. A fold inserts CR LF before a blank that is there
// anyway (RFC 5322), so no reader sees a change; only between two encoded
// words (where readers drop it), or where nothing else separates a word
// from plain text, does the fold bring its own blank.
constexpr std::size_t kFoldColumn = 76;
constexpr std::size_t kNameColumns = 10;  // "Subject: " and the like

namespace {

// fold false: one line, for a quoted parameter; a blank stands where a
// fold would bring its own, and no line is broken before a blank.
std::string LayOutHeader(WView value, bool addressMode, WView charset, int type, bool fold) {
  bool isList = false;
  const std::vector<WordNode> nodes = BuildWordList(value, addressMode, charset, &isList);
  const std::string name = SystemCodePage::ToNarrow(charset);
  const bool words = type != kEncoding7bit && type != kEncoding8bit;
  std::string out;
  std::size_t lineStart = 0;  // where the current line begins in out
  bool firstLine = true;
  auto column = [&] { return out.size() - lineStart + (firstLine ? kNameColumns : 0); };
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    const WordNode& node = nodes[i];
    std::string piece;
    if (!node.flagged || !words) {
      piece = node.bytes;
    } else if (type == kEncodingQuotedPrintable) {
      std::string q = QpEncode(node.bytes, 0, false);
      // In a list a literal "," or another special of an address would split
      // or end the address at the recipient.
      if (isList) q = PhraseSafe(q);
      piece = "=?" + name + "?Q?" + q + "?=";
    } else {
      piece = "=?" + name + "?B?" + Base64Encode(node.bytes) + "?=";
    }
    if (i > 0) {
      // Blanks that end the value would make a last line of nothing but
      // blanks: they stay on the line before.
      const bool trailingBlanks = i + 1 == nodes.size() && !(node.flagged && words) && AllBlank(node.text);
      const WordNode& before = nodes[i - 1];
      const bool beforeEndsBlank = !before.text.empty() && IsBlank(before.text.back());
      // What is written decides: an encoded word whose text starts with a
      // blank still starts with "=?", and a line broken in front of it needs a blank.
      const bool pieceStartsBlank = !piece.empty() && IsBlank(piece.front());
      const bool boundary = before.flagged != node.flagged;
      const bool separated = boundary && (before.flagged ? pieceStartsBlank : beforeEndsBlank);
      // In an address a special ("<", ",", "(" ...) delimits a word by itself.
      const char16_t plainEdge = before.flagged ? (node.text.empty() ? u'x' : node.text.front())
                                                : (before.text.empty() ? u'x' : before.text.back());
      const bool delimited = boundary && addressMode && (IsAddressSpecial(plainEdge) || plainEdge == u'"');
      if (delimited && (!fold || column() + piece.size() <= kFoldColumn)) {
        // joined as it is
      } else if (!separated) {
        if (!fold || trailingBlanks) {
          out += ' ';
          out += piece;
          continue;
        }
        out += "\r\n ";
        lineStart = out.size() - 1;
        firstLine = false;
      } else if (fold && !trailingBlanks && column() + piece.size() > kFoldColumn) {
        if (pieceStartsBlank) {
          out += "\r\n";
          lineStart = out.size();
          firstLine = false;
        } else {
          // The blanks end the text before: the line breaks before all of
          // them. A reader that mends the "Re: " CR LF " =?" of older
          // senders takes a blank before such a fold and the fold's own for
          // one. A line of nothing but blanks is not broken.
          std::size_t run = out.size();
          while (run > lineStart && IsBlank(out[run - 1])) --run;
          if (run > lineStart) {
            out.insert(run, "\r\n");
            lineStart = run + 2;
            firstLine = false;
          }
        }
      }
    }
    out += piece;
  }
  return out;
}

}  // namespace

std::string EncodeHeaderBytes(WView value, bool addressMode, WView charset, int type) {
  return LayOutHeader(value, addressMode, charset, type, true);
}

WStr EncodeHeaderOneLine(WView value, bool addressMode, WView charset, int type) {
  return SystemCodePage::ToWide(LayOutHeader(value, addressMode, charset, type, false));
}

WStr EncodeHeader(WView value, bool addressMode, WView charset, int type) {
  return SystemCodePage::ToWide(EncodeHeaderBytes(value, addressMode, charset, type));
}

WStr DecodeHeader(std::string_view value) {
  WStr out;
  PendingWords pending;
  pending.bind(out);
  bool undeclaredJis = false;
  std::size_t runStart = 0;
  bool afterWord = false;
  // Once a word fails to parse, every later one would too: the scan for its
  // end only starts later. Stopping keeps long values linear.
  bool wordsPossible = true;
  // Raw 8-bit bytes carry no label; the whole value decides, since one
  // sender wrote it. Encoded words are ASCII and do not sway the guess.
  const WStr raw = GuessCharset(value, u"", GuessScope::Header);
  const bool rawUtf8 = raw == u"UTF-8";
  // Blanks between two encoded words are dropped.
  auto writePlain = [&](std::size_t end) {
    const std::string_view run = value.substr(runStart, end - runStart);
    if (afterWord && AllBlank(run)) return;
    pending.flushInto(out);
    if (rawUtf8) {
      out += DecodeSevenBitLabelled(run, raw);
      return;
    }
    out += SystemCodePage::ToWide(run);
    undeclaredJis = undeclaredJis || HoldsUndeclaredJis(run);
  };
  for (std::size_t i = 0; wordsPossible && i + 1 < value.size();) {
    EncodedWord word;
    if (value[i] != '=' || value[i + 1] != '?') {
      ++i;
    } else if (ParseEncodedWord(value, i, word)) {
      writePlain(i);
      pending.add(word.charset, DecodeWordBytes(word));
      afterWord = true;
      i = runStart = word.end;
    } else {
      wordsPossible = false;
    }
  }
  writePlain(value.size());
  pending.flushInto(out);
  if (undeclaredJis) {
    return SystemCodePage::ToWide(Iso2022JpToSjis(SystemCodePage::ToNarrow(out)));
  }
  return out;
}

namespace {

OptA HeaderValue(std::string_view header, std::string_view name, int foldMode) {
  const std::size_t pos = FindHeader(header, name);
  if (pos == std::string_view::npos) return std::nullopt;
  return CopyHeaderValue(header, pos, foldMode);
}

OptA HeaderValues(std::string_view header, std::string_view name, int foldMode) {
  OptA joined;
  for (std::size_t from = 0; from < header.size();) {
    const std::size_t pos = FindHeader(header, name, from);
    if (pos == std::string_view::npos) break;
    if (joined) {
      *joined += ',';
    } else {
      joined.emplace();
    }
    *joined += CopyHeaderValue(header, pos, foldMode);
    from = NextHeaderLine(header, pos);
  }
  return joined;
}

// Identities and ids keep the unfolding their stored copies were made with.
constexpr int kIdUnfold = 0;
// Shown text unfolds as RFC 5322 says, so "a long\r\n subject" keeps its blank.
constexpr int kTextUnfold = 2;

}  // namespace

OptA GetHeaderValue(std::string_view header, std::string_view name) { return HeaderValue(header, name, kIdUnfold); }

OptA GetHeaderValues(std::string_view header, std::string_view name) {
  return HeaderValues(header, name, kIdUnfold);
}

OptW GetDecodedHeader(std::string_view header, std::string_view name, bool allOccurrences) {
  OptA value = allOccurrences ? HeaderValues(header, name, kTextUnfold) : HeaderValue(header, name, kTextUnfold);
  if (!value) return std::nullopt;
  return DecodeHeader(*value);
}

WStr QuotedParamText(WView text) {
  WStr quoted;
  quoted.reserve(text.size());
  for (char16_t c : text) {
    if (c == u'\r' || c == u'\n') c = u' ';
    if (c == u'"' || c == u'\\') quoted += u'\\';
    quoted += c;
  }
  return quoted;
}

WStr EncodeFilenameParam(WView name, WView charset) {
  // A file name may hold a line break or a double quote; neither may end
  // the parameter or the header line.
  if (!HoldsNonAscii(name)) return u"\r\n filename=\"" + QuotedParamText(name) + u"\"";
  const std::vector<WordNode> nodes = BuildWordList(name, false, charset);
  const std::string charsetName = SystemCodePage::ToNarrow(charset);
  std::string out;
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    char index[24];
    std::snprintf(index, sizeof index, "%zu", i);
    out += "\r\n filename*";
    out += index;
    out += "*=";
    if (i == 0) out += charsetName + "''";
    out += PercentEncode(nodes[i].bytes);
    if (i + 1 < nodes.size()) out += ';';
  }
  return SystemCodePage::ToWide(out);
}

std::string DecodeParamValue(std::string_view value) {
  std::string_view charset;
  std::string_view encoded = value;
  const std::size_t q1 = value.find('\'');
  if (q1 != std::string_view::npos && q1 + 1 < value.size()) {
    charset = value.substr(0, q1);
    const std::size_t q2 = value.find('\'', q1 + 1);
    encoded = q2 == std::string_view::npos ? value.substr(q1 + 1) : value.substr(q2 + 1);
  }
  std::string bytes = PercentDecode(encoded, false);  // "+" is itself here
  OptW wide = CharsetToWide(bytes, SystemCodePage::ToWide(charset));
  if (wide) return SystemCodePage::ToNarrow(*wide);
  return bytes;
}

}  // namespace derur
