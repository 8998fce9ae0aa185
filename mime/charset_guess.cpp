#include <mime/charset_guess.h>

#include <algorithm>

#include <mime/charset_registry.h>
#include <mime/iso2022jp.h>
#include <text/code_page.h>
#include <text/utf8.h>

namespace derur {
namespace {

constexpr char16_t kUtf8[] = u"UTF-8";
constexpr char16_t kEucJp[] = u"EUC-JP";
constexpr char16_t kCp932[] = u"Shift_JIS";

bool IsHigh(unsigned char b) { return b >= 0x80; }

bool HoldsEightBit(std::string_view bytes) {
  return std::any_of(bytes.begin(), bytes.end(), [](char c) { return IsHigh(static_cast<unsigned char>(c)); });
}

bool InRange(unsigned char b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; }

// RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  while (p < end) {
    const unsigned char b = *p;
    if (b < 0x80) {
      ++p;
      continue;
    }
    std::size_t tail = 0;
    unsigned lo = 0x80, hi = 0xBF;  // the range of the second byte
    if (InRange(b, 0xC2, 0xDF)) {
      tail = 1;
    } else if (InRange(b, 0xE0, 0xEF)) {
      tail = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (InRange(b, 0xF0, 0xF4)) {
      tail = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (static_cast<std::size_t>(end - p) <= tail || !InRange(p[1], lo, hi)) return false;
    for (std::size_t k = 2; k <= tail; ++k) {
      if (!InRange(p[k], 0x80, 0xBF)) return false;
    }
    p += tail + 1;
  }
  return true;
}

// Every 8-bit byte belongs to an EUC-JP character (a JIS X 0208 pair, SS2
// and a half-width katakana, SS3 and a JIS X 0212 pair), and a kana pair is
// among them: Japanese text always has some, and a run of half-width
// katakana that happens to pair up (ｵﾈｶﾞｲｼﾏｽ) has almost never.
bool FormsEucJpPairs(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const auto* const end = p + bytes.size();
  bool kana = false;
  while (p < end) {
    const unsigned char b = *p;
    const std::size_t left = static_cast<std::size_t>(end - p);
    if (b < 0x80) {
      ++p;
    } else if (InRange(b, 0xA1, 0xFE)) {
      if (left < 2 || !InRange(p[1], 0xA1, 0xFE)) return false;
      kana = kana || b == 0xA4 || b == 0xA5;  // rows 4 and 5: hiragana and katakana
      p += 2;
    } else if (b == 0x8E) {
      if (left < 2 || !InRange(p[1], 0xA1, 0xDF)) return false;
      p += 2;
    } else if (b == 0x8F) {
      if (left < 3 || !InRange(p[1], 0xA1, 0xFE) || !InRange(p[2], 0xA1, 0xFE)) return false;
      p += 3;
    } else {
      return false;
    }
  }
  return kana;
}

// EUC-JP read as CP932 falls apart into half-width katakana (0xA1-0xDF are
// single bytes there); real CP932 Japanese is mostly double-byte.
bool Cp932GivesMostlyHalfWidth(std::string_view bytes) {
  std::size_t halfWidth = 0, other = 0;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    if (b < 0x80) continue;
    if (InRange(b, 0xA1, 0xDF)) {
      ++halfWidth;
    } else {
      ++other;
      if (SystemCodePage::IsLeadByte(b) && i + 1 < bytes.size()) ++i;
    }
  }
  return halfWidth > other;
}

bool DecodesAsEucJp(std::string_view bytes) {
  const OptW wide = CharsetToWide(bytes, kEucJp);
  return wide && wide->find(u'\uFFFD') == WStr::npos;
}

WStr GuessEightBit(std::string_view bytes, GuessScope scope) {
  if (IsUtf8(bytes)) return kUtf8;
  if (scope == GuessScope::Body && FormsEucJpPairs(bytes) && Cp932GivesMostlyHalfWidth(bytes) &&
      DecodesAsEucJp(bytes))
    return kEucJp;
  return kCp932;
}

// The designations that leave a run in a mode other than ASCII.
bool IsDesignation(std::string_view escape) { return escape == "\x1b$B" || escape == "\x1b$@" || escape == "\x1b(I"; }

}  // namespace

bool IsSevenBitLabel(WView label) {
  if (label.empty()) return true;
  const CharsetEntry* entry = CharsetRegistry::Instance().find(label);
  return entry && (entry->CodePage == 20127 || entry->Codec == CharsetCodec::Iso2022Jp);
}

WStr GuessCharset(std::string_view bytes, WView label, GuessScope scope) {
  if (!IsSevenBitLabel(label) || !HoldsEightBit(bytes)) return WStr(label);
  return GuessEightBit(bytes, scope);
}

WStr DecodeSevenBitLabelled(std::string_view bytes, WView eightBit) {
  const CharsetEntry* entry = CharsetRegistry::Instance().find(eightBit);
  if (!entry || entry->Codec == CharsetCodec::SystemCodePage || entry->Codec == CharsetCodec::Iso2022Jp)
    return Iso2022JpToWide(bytes);
  // UTF-8 and EUC-JP hold ASCII as it is, so the whole text is read in one
  // go, and only its ASCII runs (where any escape is) go to the JIS reader.
  OptW wide = CharsetToWide(bytes, eightBit);
  if (!wide) return Iso2022JpToWide(bytes);
  if (bytes.find('\x1b') == std::string_view::npos) return std::move(*wide);
  const WView text = *wide;
  WStr out;
  out.reserve(text.size());
  // The designation in force where an 8-bit run cut the 7-bit text, so the
  // next 7-bit run goes on in the same mode.
  std::string designation;
  std::string run;
  std::size_t i = 0;
  while (i < text.size()) {
    const bool ascii = text[i] < 0x80;
    std::size_t end = i;
    while (end < text.size() && (text[end] < 0x80) == ascii) ++end;
    if (!ascii) {
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    run.assign(designation);
    for (std::size_t k = i; k < end; ++k) run.push_back(static_cast<char>(text[k]));
    out += Iso2022JpToWide(run);
    const std::size_t esc = run.rfind('\x1b');
    const std::size_t lineEnd = run.find_last_of("\r\n");
    if (esc != std::string::npos && (lineEnd == std::string::npos || lineEnd < esc)) {
      designation = run.substr(esc, 3);
      if (!IsDesignation(designation)) designation.clear();
    } else if (lineEnd != std::string::npos) {
      designation.clear();  // a line end returns to ASCII
    }
    i = end;
  }
  return out;
}

WStr DecodeBodyBytes(std::string_view bytes, WView label) {
  if (IsSevenBitLabel(label)) return DecodeSevenBitLabelled(bytes, GuessCharset(bytes, label, GuessScope::Body));
  OptW wide = CharsetToWide(bytes, label);
  return wide ? std::move(*wide) : Iso2022JpToWide(bytes);
}

}  // namespace derur
