/*
 * Converts between wide values and the narrow text of a stored line, falling back to UTF-8 encoded
 * words when plain code page text would not survive the round trip. Writing goes through
 * StoredValueToNarrow, which asks NeedsStoredWords and then picks the word encoder or the plain
 * conversion. Reading goes through StoredValueToWide, which undoes the code page first and the
 * words second. NeedsStoredWords runs the decoder itself, so a change in what DecodeStoredWords
 * accepts also changes which values are written as words.
 */
#include <store/stored_words.h>

#include <mime/transfer_encoding.h>
#include <text/code_page.h>
#include <text/utf8.h>
#include <text/text_utils.h>

namespace derur {

namespace {

// 75 characters at most per word: "=?UTF-8?B?" + 60 + "?=" is 72.
constexpr std::size_t kWordBytes = 45;

bool IsSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }
char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 0x20) : c; }

int Base64Value(char16_t c) {
  if (c >= u'A' && c <= u'Z') return c - u'A';
  if (c >= u'a' && c <= u'z') return c - u'a' + 26;
  if (c >= u'0' && c <= u'9') return c - u'0' + 52;
  if (c == u'+') return 62;
  if (c == u'/') return 63;
  return -1;
}

int HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  c = FoldAscii(c);
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// Stricter than the mail decoders: a stored value changes only when it holds
// exactly what our writer produced.
bool DecodeBase64(WView text, std::string& out) {
  unsigned acc = 0;
  int bits = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] != u'='; ++i) {
    int v = Base64Value(text[i]);
    if (v < 0) return false;
    // Old bits may run off the top of acc, since only the lowest ones are still read. "QQ==" gives
    // 16, then 16 * 64 + 16 = 1040 with 12 bits held; 1040 >> 4 is 65, the letter A.
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  std::size_t data = i;
  for (; i < text.size(); ++i)
    if (text[i] != u'=') return false;
  // A single leftover character cannot hold a byte; padding must complete a quantum.
  if (data % 4 == 1) return false;
  // Missing padding is accepted ("QQ"), but padding that is there must fill the group: "QQ=" has
  // length 3 and fails.
  return i == data || i % 4 == 0;
}

bool DecodeQ(WView text, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c == u'_') {
      out += ' ';
    } else if (c == u'=') {
      // Both digits must lie inside the text, so "=4" at the end refuses the whole word.
      if (i + 2 >= text.size()) return false;
      int hi = HexValue(text[i + 1]);
      int lo = HexValue(text[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (c > 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      return false;
    }
  }
  return true;
}

// One word at pos: "=?" charset "?" B|Q "?" text "?=". Returns its end, or
// pos when there is no UTF-8 word of either kind there.
std::size_t ParseWord(WView v, std::size_t pos, std::string& bytes) {
  if (pos + 1 >= v.size() || v[pos] != u'=' || v[pos + 1] != u'?') return pos;
  std::size_t q1 = v.find(u'?', pos + 2);
  if (q1 == WView::npos) return pos;
  WView charset = v.substr(pos + 2, q1 - pos - 2);
  if (std::size_t star = charset.find(u'*'); star != WView::npos) charset = charset.substr(0, star);  // RFC 2231 language
  static constexpr char16_t kUtf8[] = u"utf-8";
  if (charset.size() != 5) return pos;
  for (std::size_t i = 0; i < 5; ++i)
    if (FoldAscii(charset[i]) != kUtf8[i]) return pos;
  if (q1 + 2 >= v.size() || v[q1 + 2] != u'?') return pos;
  char16_t kind = FoldAscii(v[q1 + 1]);
  if (kind != u'b' && kind != u'q') return pos;
  std::size_t textStart = q1 + 3;
  // The text ends at the first "?", so a raw question mark inside a Q word makes the parse fail
  // unless "=" follows it.
  std::size_t q3 = v.find(u'?', textStart);
  if (q3 == WView::npos || q3 + 1 >= v.size() || v[q3 + 1] != u'=') return pos;
  WView text = v.substr(textStart, q3 - textStart);
  std::string decoded;
  // Decoding goes to a local string because a refused word may leave half its bytes behind; the
  // caller's bytes from earlier words must stay intact.
  if (!(kind == u'b' ? DecodeBase64(text, decoded) : DecodeQ(text, decoded))) return pos;
  bytes += decoded;
  return q3 + 2;
}

bool IsValidUtf8(std::string_view s) {
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t n = s.size();
  for (std::size_t i = 0; i < n;) {
    unsigned b = p[i];
    if (b < 0x80) { ++i; continue; }
    int extra;
    char32_t cp, min;
    if (b >= 0xC2 && b <= 0xDF) { extra = 1; cp = b & 0x1F; min = 0x80; }
    else if (b >= 0xE0 && b <= 0xEF) { extra = 2; cp = b & 0x0F; min = 0x800; }
    else if (b >= 0xF0 && b <= 0xF4) { extra = 3; cp = b & 0x07; min = 0x10000; }
    else return false;
    // The sequence must end inside the string: E3 81 alone has extra = 2 and n = 2, so 0 + 2 >= 2
    // refuses it.
    if (i + static_cast<std::size_t>(extra) >= n) return false;
    for (int k = 1; k <= extra; ++k) {
      if ((p[i + static_cast<std::size_t>(k)] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i + static_cast<std::size_t>(k)] & 0x3F);
    }
    // Refuses overlong forms and surrogates: E0 80 80 gives 0, below the minimum 0x800, and ED A0
    // 80 gives 0xD800.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

// Length in UTF-16 units of the character at i (a surrogate pair is one).
std::size_t CharUnits(WView v, std::size_t i) {
  return (v[i] >= 0xD800 && v[i] <= 0xDBFF && i + 1 < v.size() && v[i + 1] >= 0xDC00 && v[i + 1] <= 0xDFFF) ? 2 : 1;
}

}  // namespace

bool NeedsStoredWords(WView value, StoredField field) {
  if (value.empty()) return false;
  if (field == StoredField::HeaderValue && IsBlank(value[0])) return true;
  bool maybeWord = false;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char16_t c = value[i];
    if (c == 0) return true;
    if (field == StoredField::AddressField) {
      if (c == u'\t' || c == u'\r' || c == u'\n') return true;
    } else if (c == u'\r' && i + 1 < value.size() && value[i + 1] == u'\n' &&
               (i + 2 >= value.size() || !IsBlank(value[i + 2]))) {
      return true;  // a line break that is not a fold would end the line
    }
    if (c == u'=' && i + 1 < value.size() && value[i + 1] == u'?') maybeWord = true;
  }
  if (!SystemCodePage::CanEncode(value)) return true;
  // Text that itself looks like a word would come back decoded, so it must be encoded. A bare "=?"
  // or a word in another charset decodes to itself and may stay plain.
  return maybeWord && DecodeStoredWords(value) != value;
}

std::string EncodeStoredWords(WView value) {
  std::string out;
  std::string chunk;
  auto flush = [&] {
    if (!out.empty()) out += ' ';
    out += "=?UTF-8?B?";
    out += Base64Encode(chunk);
    out += "?=";
    chunk.clear();
  };
  for (std::size_t i = 0; i < value.size();) {
    std::size_t units = CharUnits(value, i);
    std::string bytes = WideToUtf8(value.substr(i, units));
    // Tested before the character is added, so a chunk never exceeds 45 bytes: 15 three-byte
    // characters fill a word and the 16th opens the next.
    if (chunk.size() + bytes.size() > kWordBytes) flush();
    chunk += bytes;
    i += units;
  }
  // An empty value still yields one word with empty text, which decodes back to an empty value.
  if (!chunk.empty() || out.empty()) flush();
  return out;
}

WStr DecodeStoredWords(WView value) {
  WStr out;
  out.reserve(value.size());
  for (std::size_t i = 0; i < value.size();) {
    std::string bytes;
    std::size_t end = ParseWord(value, i, bytes);
    if (end == i) {
      out += value[i++];
      continue;
    }
    // Blanks between adjacent words are not part of the text (RFC 2047 6.2).
    for (;;) {
      std::size_t next = end;
      while (next < value.size() && IsSpace(value[next])) ++next;
      // Words that touch without a blank are not joined here; the outer loop decodes the second
      // one as a run of its own.
      if (next == end || next >= value.size()) break;
      std::size_t wordEnd = ParseWord(value, next, bytes);
      if (wordEnd == next) break;
      end = wordEnd;
    }
    // Checked over the whole run, because a character may be split between two words and be valid
    // only once their bytes are joined. A bad run is copied back with its blanks.
    if (IsValidUtf8(bytes))
      out += Utf8ToWide(bytes);
    else
      out += value.substr(i, end - i);
    i = end;
  }
  return out;
}

WStr StoredValueToWide(std::string_view narrow) {
  // "=" and "?" are never the second byte of a CP932 character.
  if (narrow.find("=?") == std::string_view::npos) return SystemCodePage::ToWide(narrow);
  return DecodeStoredWords(SystemCodePage::ToWide(narrow));
}

std::string StoredValueToNarrow(WView value, StoredField field) {
  return NeedsStoredWords(value, field) ? EncodeStoredWords(value) : SystemCodePage::ToNarrow(value);
}

}  // namespace derur
