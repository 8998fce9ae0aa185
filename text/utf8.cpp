/*
 * Malformed input never stops a conversion in either direction: it yields U+FFFD and the loop goes
 * on. Each function is a single pass that takes one code point from the input, checks it and
 * writes it in the other form, with no state kept between calls. Well-formed text therefore
 * survives a round trip unchanged, while malformed text does not.
 */
#include <text/utf8.h>

namespace derur {

// Each maximal invalid subpart becomes one U+FFFD, as Unicode recommends
// (and Python's "replace" does).
WStr Utf8ToWide(std::string_view s) {
  WStr out;
  // Enough for any input: no byte yields more than one unit, and a four-byte sequence yields two.
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const std::size_t n = s.size();
  std::size_t i = 0;
  while (i < n) {
    unsigned b = p[i];
    if (b < 0x80) { out.push_back(static_cast<char16_t>(b)); ++i; continue; }
    int extra = 0;
    unsigned lo = 0x80, hi = 0xBF;  // range of the second byte
    char32_t cp = 0;
    // C0 and C1 could only begin overlong ASCII, so they fall to the last branch with stray
    // continuation bytes and F5 to FF.
    if (b >= 0xC2 && b <= 0xDF) { extra = 1; cp = b & 0x1F; }
    else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2; cp = b & 0x0F;
      // E0 with a second byte below A0 would be an overlong form of a value under 0x800.
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;  // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3; cp = b & 0x07;
      // F0 90 starts at U+10000, and F4 8F ends at U+10FFFF, the last code point.
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else { out.push_back(u'\uFFFD'); ++i; continue; }
    std::size_t j = i + 1;
    bool ok = true;
    for (int k = 0; k < extra; ++k, ++j) {
      unsigned c = j < n ? p[j] : 0;
      unsigned min = k == 0 ? lo : 0x80, max = k == 0 ? hi : 0xBF;
      if (j >= n || c < min || c > max) { ok = false; break; }
      cp = (cp << 6) | (c & 0x3F);
    }
    // E2 82 41 gives one U+FFFD for E2 82, then "A". As j is at least i + 1, the loop always
    // advances.
    if (!ok) {
      out.push_back(u'\uFFFD');
      i = j;  // resume at the byte that broke the sequence
      continue;
    }
    // U+1F600 leaves 0xF600, which splits into D83D and DE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
    i = j;
  }
  return out;
}

std::string WideToUtf8(WView w) {
  std::string out;
  // Only a first guess: one unit can need three bytes, so the string may still grow.
  out.reserve(w.size());
  const std::size_t n = w.size();
  for (std::size_t i = 0; i < n; ++i) {
    char32_t cp = w[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (w[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
  }
  return out;
}

}  // namespace derur
