#include <text/code_page.h>

#include <iconv.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace derur {
namespace {

constexpr char16_t kInvalid = 0xFFFF;   // no CP932 byte decodes to U+FFFF
constexpr std::uint16_t kUnmapped = 0xFFFF;  // 0xFF is never a lead byte

struct Tables {
  std::array<char16_t, 256> single{};
  std::array<bool, 256> lead{};
  std::array<char16_t, 65536> pair{};  // indexed by (lead << 8) | trail
  std::array<std::uint16_t, 65536> encode{};
  // The same codes as they go out: the bytes in the order they are written
  // (the lead byte first), read as one native unit; kUnmapped stays.
  std::array<std::uint16_t, 65536> wire{};
};

// Whether a wire unit holds two bytes: a pair's trail byte is never 0.
bool IsWirePair(std::uint16_t w) {
  return std::endian::native == std::endian::little ? w > 0xFF : (w & 0xFF) != 0;
}

bool IsTrail(unsigned b) { return b >= 0x40 && b <= 0xFC && b != 0x7F; }
bool IsLeadCode(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Decodes one code through iconv; returns kInvalid when iconv refuses it,
// and sets incomplete when the bytes are the start of a longer sequence.
char16_t IconvDecode(iconv_t cd, const char* bytes, std::size_t len, bool* incomplete) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char out[8];
  char* in = const_cast<char*>(bytes);
  char* op = out;
  std::size_t inLeft = len, outLeft = sizeof out;
  std::size_t r = iconv(cd, &in, &inLeft, &op, &outLeft);
  if (incomplete) *incomplete = (r == static_cast<std::size_t>(-1) && errno == EINVAL);
  if (r == static_cast<std::size_t>(-1) || inLeft != 0 || sizeof out - outLeft != 2) return kInvalid;
  return static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                               (static_cast<unsigned char>(out[1]) << 8));
}

// Ranks the forms of a character that CP932 holds twice: the NEC-selected
// IBM rows (0xED, 0xEE) lose to the IBM rows, otherwise the lower code wins
// (row 2 before NEC row 13 before the IBM rows), as Windows encodes.
bool Better(std::uint16_t code, std::uint16_t current) {
  if (current == kUnmapped) return true;
  auto necIbm = [](std::uint16_t c) { unsigned lead = c >> 8; return lead == 0xED || lead == 0xEE; };
  if (necIbm(code) != necIbm(current)) return !necIbm(code);
  return code < current;
}

std::unique_ptr<Tables> BuildTables() {
  auto t = std::make_unique<Tables>();
  t->single.fill(kInvalid);
  t->pair.fill(kInvalid);
  t->encode.fill(kUnmapped);
  iconv_t cd = iconv_open("UTF-16LE", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    std::fputs("derur: the CP932 converter of iconv is not available\n", stderr);
    std::abort();
  }
  for (unsigned b = 0; b < 256; ++b) {
    char byte = static_cast<char>(b);
    bool incomplete = false;
    t->single[b] = IconvDecode(cd, &byte, 1, &incomplete);
    t->lead[b] = incomplete;
  }
  // The single bytes Windows maps but iconv refuses.
  t->single[0x80] = 0x0080;
  t->single[0xA0] = 0xF8F0;
  t->single[0xFD] = 0xF8F1;
  t->single[0xFE] = 0xF8F2;
  t->single[0xFF] = 0xF8F3;
  for (unsigned b : {0x80u, 0xA0u, 0xFDu, 0xFEu, 0xFFu}) t->lead[b] = false;

  for (unsigned lead = 0; lead < 256; ++lead) {
    if (!t->lead[lead]) continue;
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      if (!IsTrail(trail)) continue;
      char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      t->pair[(lead << 8) | trail] = IconvDecode(cd, bytes, 2, nullptr);
    }
  }
  iconv_close(cd);

  for (unsigned b = 0; b < 256; ++b) {
    char16_t u = t->single[b];
    if (u != kInvalid && Better(static_cast<std::uint16_t>(b), t->encode[u])) t->encode[u] = static_cast<std::uint16_t>(b);
  }
  for (unsigned code = 0; code < 65536; ++code) {
    char16_t u = t->pair[code];
    if (u != kInvalid && Better(static_cast<std::uint16_t>(code), t->encode[u])) t->encode[u] = static_cast<std::uint16_t>(code);
  }
  // ASCII always encodes as itself, so the encoding loop needs no test for it.
  for (unsigned u = 0; u < 0x80; ++u) t->encode[u] = static_cast<std::uint16_t>(u);
  for (unsigned u = 0; u < 65536; ++u) {
    const std::uint16_t code = t->encode[u];
    const unsigned char bytes[2] = {static_cast<unsigned char>(code > 0xFF ? code >> 8 : code),
                                    static_cast<unsigned char>(code > 0xFF ? code & 0xFF : 0)};
    std::memcpy(&t->wire[u], bytes, 2);
  }
  // The decoding loop reads its answers straight from the tables: U+FFFD for
  // what is invalid, and for a lead byte that has no trail after it.
  for (unsigned b = 0; b < 256; ++b) {
    if (t->lead[b] != IsLeadCode(b)) {
      std::fputs("derur: the CP932 converter of iconv has unexpected lead bytes\n", stderr);
      std::abort();
    }
    if (t->lead[b] || t->single[b] == kInvalid) t->single[b] = u'\uFFFD';
    if (!t->lead[b]) continue;
    for (unsigned trail = 0; trail < 256; ++trail) {
      char16_t& u = t->pair[(b << 8) | trail];
      if (u == kInvalid) u = u'\uFFFD';
    }
  }
  return t;
}

const Tables& T() {
  static const std::unique_ptr<Tables> tables = BuildTables();
  return *tables;
}


// Walks the wide text, calling emit(code) with a CP932 code (or '?').
template <typename Emit>
void WalkWide(WView wide, const Tables& t, Emit emit) {
  const std::size_t n = wide.size();
  for (std::size_t i = 0; i < n; ++i) {
    char16_t u = wide[i];
    if (u < 0x80) { emit(static_cast<std::uint16_t>(u)); continue; }
    if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(wide[i + 1])) {
      ++i;  // one "?" per code point
      emit('?');
      continue;
    }
    std::uint16_t code = t.encode[u];
    emit(code == kUnmapped ? static_cast<std::uint16_t>('?') : code);
  }
}

// The output buffers are sized for the worst case; converted texts are often
// kept for long (mail bodies), so give back an unused tail of more than a
// quarter of the text.
template <typename Str>
void TrimCapacity(Str& s) {
  std::size_t unused = s.capacity() - s.size();
  if (unused * sizeof(s[0]) > 4096 && unused > s.size() / 4) s.shrink_to_fit();
}

}  // namespace

namespace {

// Decodes into out, which has room for one unit per byte; returns the units
// written. Mail comes in runs (ASCII lines, kana and kanji between them), so
// the loop branches on the kind of byte: within a run every branch is
// foreseen, so no step waits for the one before it, as it would if the step
// were computed.
std::size_t DecodeInto(const Tables& t, const unsigned char* p, std::size_t n, char16_t* out) {
  std::size_t o = 0;
  std::size_t i = 0;
  while (i + 1 < n) {
    const unsigned lead = p[i], trail = p[i + 1];
    if (lead < 0x80) {
      out[o++] = static_cast<char16_t>(lead);
      ++i;
      continue;
    }
    // An unmapped pair is consumed whole, so its trail byte (which may be
    // 0x5C) never reads as a character of its own.
    if (IsLeadCode(lead) && IsTrail(trail)) {
      out[o++] = t.pair[(lead << 8) | trail];
      i += 2;
    } else {
      out[o++] = t.single[lead];
      ++i;
    }
  }
  if (i < n) out[o++] = t.single[p[i]];
  return o;
}

}  // namespace

WStr SystemCodePage::ToWide(std::string_view narrow) {
  const Tables& t = T();
  const std::size_t n = narrow.size();
  const auto* p = reinterpret_cast<const unsigned char*>(narrow.data());
  // Every result is allocated at its exact size: short texts (header values,
  // held by the hundred thousand) are decoded on the stack, long ones into a
  // scratch buffer that is never zero-filled, then copied once.
  if (n <= 4096) {
    char16_t buffer[4096];
    return WStr(buffer, DecodeInto(t, p, n, buffer));
  }
  std::unique_ptr<char16_t[]> scratch(new char16_t[n]);
  return WStr(scratch.get(), DecodeInto(t, p, n, scratch.get()));
}

std::string SystemCodePage::ToNarrow(WView wide) { return ToNarrow(wide, nullptr); }

std::string SystemCodePage::ToNarrow(WView wide, char16_t (*standIn)(char16_t)) {
  const Tables& t = T();
  const std::size_t n = wide.size();
  // Every unit gives at most two bytes; write through a pointer and trim.
  std::string out;
  out.resize(n * 2 + 1);
  char* o = out.data();
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t u = wide[i];
    std::uint16_t w = t.wire[u];
    if (w == kUnmapped) [[unlikely]] {
      if (IsHighSurrogate(u) && i + 1 < n && IsLowSurrogate(wide[i + 1])) {
        ++i;  // one "?" per code point
        w = t.wire[u'?'];
      } else {
        w = standIn ? t.wire[standIn(u)] : kUnmapped;
        if (w == kUnmapped) w = t.wire[u'?'];
      }
    }
    // Mail mixes single bytes and pairs at random: no branch on which. A
    // single byte is written with a slack byte after it.
    std::memcpy(o, &w, 2);
    o += IsWirePair(w) ? 2 : 1;
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  TrimCapacity(out);
  return out;
}

std::size_t SystemCodePage::NarrowLength(WView wide) {
  std::size_t len = 0;
  WalkWide(wide, T(), [&len](std::uint16_t code) { len += code > 0xFF ? 2 : 1; });
  return len;
}

bool SystemCodePage::CanEncode(WView wide) {
  const Tables& t = T();
  for (char16_t u : wide) {
    if (u >= 0x80 && t.encode[u] == kUnmapped) return false;
    if (IsHighSurrogate(u) || IsLowSurrogate(u)) return false;
  }
  return true;
}

bool SystemCodePage::IsLeadByte(unsigned char byte) { return T().lead[byte]; }

bool SystemCodePage::IsTrailByte(unsigned char byte) { return IsTrail(byte); }

unsigned SystemCodePage::EncodeUnit(char16_t unit) {
  if (unit < 0x80) return unit;
  std::uint16_t code = T().encode[unit];
  return code == kUnmapped ? 0 : code;
}

}  // namespace derur
