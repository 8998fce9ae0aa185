#include <mime/iso2022jp.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include <text/code_page.h>

namespace derur {
namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kShiftOut = 0x0E;
constexpr unsigned char kShiftIn = 0x0F;

bool IsLead(unsigned b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }
bool IsHalfwidthKana(unsigned b) { return b >= 0xA0 && b <= 0xDF; }
bool IsJisByte(unsigned b) { return b >= 0x21 && b <= 0x7E; }
bool IsKanaJisByte(unsigned b) { return b >= 0x21 && b <= 0x5F; }

// JIS X 0201 katakana (0xA0-0xDF) to JIS X 0208; 0xA0 is the ideographic space.
constexpr std::array<std::uint16_t, 64> kKanaToJis = {
    0x2121, 0x2123, 0x2156, 0x2157, 0x2122, 0x2126, 0x2572, 0x2521,  // A0-A7
    0x2523, 0x2525, 0x2527, 0x2529, 0x2563, 0x2565, 0x2567, 0x2543,  // A8-AF
    0x213C, 0x2522, 0x2524, 0x2526, 0x2528, 0x252A, 0x252B, 0x252D,  // B0-B7
    0x252F, 0x2531, 0x2533, 0x2535, 0x2537, 0x2539, 0x253B, 0x253D,  // B8-BF
    0x253F, 0x2541, 0x2544, 0x2546, 0x2548, 0x254A, 0x254B, 0x254C,  // C0-C7
    0x254D, 0x254E, 0x254F, 0x2552, 0x2555, 0x2558, 0x255B, 0x255E,  // C8-CF
    0x255F, 0x2560, 0x2561, 0x2562, 0x2564, 0x2566, 0x2568, 0x2569,  // D0-D7
    0x256A, 0x256B, 0x256C, 0x256D, 0x256F, 0x2573, 0x212B, 0x212C,  // D8-DF
};

// The voiced (ﾞ) and semi-voiced (ﾟ) forms of a kana byte, 0 where none.
unsigned VoicedKana(unsigned b) {
  if (b == 0xB3) return 0x2574;                          // ｳﾞ ヴ
  if (b >= 0xB6 && b <= 0xC1) return 0x252C + 2 * (b - 0xB6);  // ｶﾞ-ﾁﾞ ガ-ヂ
  if (b >= 0xC2 && b <= 0xC4) return 0x2545 + 2 * (b - 0xC2);  // ﾂﾞﾃﾞﾄﾞ ヅデド
  if (b >= 0xCA && b <= 0xCE) return 0x2550 + 3 * (b - 0xCA);  // ﾊﾞ-ﾎﾞ バ-ボ
  return 0;
}
unsigned SemiVoicedKana(unsigned b) {
  return b >= 0xCA && b <= 0xCE ? 0x2551 + 3 * (b - 0xCA) : 0;  // ﾊﾟ-ﾎﾟ パ-ポ
}

// The JIS X 0208 code of the kana at p[i], joined with a following sound
// mark where a composed form exists; consumed tells how many bytes it took.
unsigned HalfwidthKanaToJis(const unsigned char* p, std::size_t i, std::size_t n, std::size_t* consumed) {
  const unsigned b = p[i];
  if (i + 1 < n) {
    unsigned joined = p[i + 1] == 0xDE ? VoicedKana(b) : p[i + 1] == 0xDF ? SemiVoicedKana(b) : 0;
    if (joined) {
      *consumed = 2;
      return joined;
    }
  }
  *consumed = 1;
  return kKanaToJis[b - 0xA0];
}

// CP932 holds the IBM extension twice. The IBM rows (0xFA-0xFC), which the
// system code page prefers, fall outside 7-bit JIS; the same characters in
// NEC row 13, the NEC-selected rows (0xED, 0xEE) or row 2 do not. Indexed
// by ((lead - 0xFA) << 8) | trail; 0 where the code has no such twin.
using NecForms = std::array<std::uint16_t, 3 * 256>;

std::unique_ptr<NecForms> BuildNecForms() {
  auto forms = std::make_unique<NecForms>();
  forms->fill(0);
  // The lowest code below the user-defined rows for each character.
  auto lowest = std::make_unique<std::array<std::uint16_t, 65536>>();
  lowest->fill(0);
  char pair[2];
  for (unsigned lead = 0x81; lead < 0xF0; ++lead) {
    if (!IsLead(lead)) continue;
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      if (!SystemCodePage::IsTrailByte(static_cast<unsigned char>(trail))) continue;
      pair[0] = static_cast<char>(lead);
      pair[1] = static_cast<char>(trail);
      WStr wide = SystemCodePage::ToWide(std::string_view(pair, 2));
      if (wide.size() != 1 || wide[0] == u'\uFFFD') continue;
      std::uint16_t& slot = (*lowest)[wide[0]];
      if (slot == 0) slot = static_cast<std::uint16_t>((lead << 8) | trail);
    }
  }
  for (unsigned lead = 0xFA; lead <= 0xFC; ++lead) {
    for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
      if (!SystemCodePage::IsTrailByte(static_cast<unsigned char>(trail))) continue;
      pair[0] = static_cast<char>(lead);
      pair[1] = static_cast<char>(trail);
      WStr wide = SystemCodePage::ToWide(std::string_view(pair, 2));
      if (wide.size() != 1 || wide[0] == u'\uFFFD') continue;
      (*forms)[((lead - 0xFA) << 8) | trail] = (*lowest)[wide[0]];
    }
  }
  return forms;
}

const NecForms& Nec() {
  static const std::unique_ptr<NecForms> forms = BuildNecForms();
  return *forms;
}

// JIS X 0208 row and cell (each 0x21-0x7E) to UTF-16 through CP932, so
// that a code decodes exactly as its Shift_JIS form would.
using JisTable = std::array<char16_t, 94 * 94>;

std::unique_ptr<JisTable> BuildJisTable() {
  auto table = std::make_unique<JisTable>();
  for (unsigned row = 0x21; row <= 0x7E; ++row) {
    for (unsigned cell = 0x21; cell <= 0x7E; ++cell) {
      const unsigned sjis = JisPairToSjis(static_cast<unsigned char>(row), static_cast<unsigned char>(cell));
      const char pair[2] = {static_cast<char>(sjis >> 8), static_cast<char>(sjis & 0xFF)};
      const WStr wide = SystemCodePage::ToWide(std::string_view(pair, 2));
      (*table)[(row - 0x21) * 94 + (cell - 0x21)] = wide.size() == 1 ? wide[0] : u'\uFFFD';
    }
  }
  return table;
}

const JisTable& Jis() {
  static const std::unique_ptr<JisTable> table = BuildJisTable();
  return *table;
}

// Decodes text made only of ASCII, ESC $ B / ESC $ @, ESC ( B / ESC ( J and
// whole JIS X 0208 pairs, into out, which has room for one unit per byte;
// the units written, or nothing at anything else, which the two passes handle.
std::optional<std::size_t> PlainIso2022JpToWide(std::string_view jis, char16_t* const begin) {
  const JisTable& table = Jis();
  const auto* p = reinterpret_cast<const unsigned char*>(jis.data());
  const auto* const end = p + jis.size();
  char16_t* o = begin;
  bool twoByte = false;
  while (p < end) {
    if (twoByte) {
      // A run of pairs; a byte outside 0x21-0x7E wraps to 94 or more.
      while (p + 1 < end) {
        const unsigned row = p[0] - 0x21u, cell = p[1] - 0x21u;
        if (row >= 94 || cell >= 94) break;
        *o++ = table[row * 94 + cell];
        p += 2;
      }
      if (p == end) break;
      if (IsJisByte(*p)) return std::nullopt;  // half a pair
      if (*p == '\r' || *p == '\n') twoByte = false;
    }
    // A run of single bytes.
    while (p < end && *p < 0x80 && *p != kEsc && *p != kShiftOut) {
      *o++ = *p++;
      if (twoByte) break;  // in two-byte mode only one
    }
    if (p == end) break;
    if (*p != kEsc) {
      if (twoByte && *p < 0x80 && *p != kShiftOut) continue;
      return std::nullopt;
    }
    if (end - p < 3) return std::nullopt;
    if (p[1] == '$' && (p[2] == 'B' || p[2] == '@')) {
      twoByte = true;
    } else if (p[1] == '(' && (p[2] == 'B' || p[2] == 'J' || p[2] == 'H')) {
      twoByte = false;
    } else {
      return std::nullopt;
    }
    p += 3;
  }
  return static_cast<std::size_t>(o - begin);
}

// Output that grows as needed, written through a pointer: each step first
// makes room for the most it can write.
class Writer {
 public:
  explicit Writer(std::size_t expected)
      : out_(expected + 16, '\0'), pos_(out_.data()), end_(pos_ + out_.size()) {}
  void Room(std::size_t bytes) {
    if (static_cast<std::size_t>(end_ - pos_) >= bytes) return;
    const std::size_t used = static_cast<std::size_t>(pos_ - out_.data());
    out_.resize(out_.size() * 2 + bytes);
    pos_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }
  void Put(unsigned char b) { *pos_++ = static_cast<char>(b); }
  void Put3(const char* s) {
    pos_[0] = s[0];
    pos_[1] = s[1];
    pos_[2] = s[2];
    pos_ += 3;
  }
  std::string Take() {
    out_.resize(static_cast<std::size_t>(pos_ - out_.data()));
    return std::move(out_);
  }

 private:
  std::string out_;
  char* pos_;
  char* end_;
};

}  // namespace

unsigned SjisPairToJis(unsigned char lead, unsigned char trail) {
  int high = lead < 0xA0 ? 2 * lead - 225 : 2 * lead - 353;
  int low;
  if (trail > 0x9E) {
    ++high;
    low = trail - 126;
  } else {
    low = trail <= 0x7E ? trail - 31 : trail - 32;
  }
  return (static_cast<unsigned>(high & 0xFF) << 8) | static_cast<unsigned>(low & 0xFF);
}

unsigned JisPairToSjis(unsigned char row, unsigned char cell) {
  unsigned c = cell;
  if (row & 1) {
    c += cell < 0x60 ? 31 : 32;
  } else {
    c += 126;
  }
  unsigned r = row <= 94 ? (row + 225u) / 2 : (row + 353u) / 2;
  return ((r & 0xFF) << 8) | (c & 0xFF);
}

// Whatever the input, the output is 7-bit: a code that JIS X 0208 cannot
// carry (the user-defined rows, a broken pair, the single bytes 0x80 and
// 0xFD-0xFF) goes out as "?", one per code.
std::string SjisToIso2022Jp(std::string_view sjis) {
  const NecForms& nec = Nec();
  const auto* p = reinterpret_cast<const unsigned char*>(sjis.data());
  const std::size_t n = sjis.size();
  Writer w(n + n / 8);
  bool twoByte = false;
  auto writeJis = [&](unsigned code) {
    if (!twoByte) {
      w.Put3("\x1B$B");
      twoByte = true;
    }
    w.Put(static_cast<unsigned char>(code >> 8));
    w.Put(static_cast<unsigned char>(code & 0xFF));
  };
  auto writeSingle = [&](unsigned char b) {
    if (twoByte) {
      w.Put3("\x1B(B");
      twoByte = false;
    }
    w.Put(b);
  };
  for (std::size_t i = 0; i < n; ++i) {
    w.Room(8);
    const unsigned b = p[i];
    if (b < 0x80) {
      writeSingle(static_cast<unsigned char>(b));
    } else if (IsLead(b)) {
      if (i + 1 < n && SystemCodePage::IsTrailByte(p[i + 1])) {
        unsigned lead = b, trail = p[++i];
        if (lead >= 0xFA) {
          if (unsigned twin = nec[((lead - 0xFA) << 8) | trail]) {
            lead = twin >> 8;
            trail = twin & 0xFF;
          }
        }
        const unsigned jis = SjisPairToJis(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail));
        if (IsJisByte(jis >> 8) && IsJisByte(jis & 0xFF)) {
          writeJis(jis);
        } else {
          writeSingle('?');
        }
      } else {
        // A lead byte at the end or before a byte that cannot trail; that
        // byte is read again on its own.
        writeSingle('?');
      }
    } else if (IsHalfwidthKana(b)) {
      std::size_t consumed;
      writeJis(HalfwidthKanaToJis(p, i, n, &consumed));
      i += consumed - 1;
    } else {
      writeSingle('?');
    }
  }
  if (twoByte) {
    w.Room(3);
    w.Put3("\x1B(B");
  }
  return w.Take();
}

std::string Iso2022JpToSjis(std::string_view jis) {
  const auto* p = reinterpret_cast<const unsigned char*>(jis.data());
  const std::size_t n = jis.size();
  // Never longer than the input: escapes vanish, pairs stay pairs.
  std::string out(n, '\0');
  char* o = out.data();
  auto put = [&o](unsigned b) { *o++ = static_cast<char>(b); };
  enum class G0 { Ascii, Jis0208, Kana } g0 = G0::Ascii;
  bool g2Kana = false;  // ESC * I: JIS X 0201 katakana reached by ESC N
  std::size_t i = 0;
  while (i < n) {
    const unsigned b = p[i];
    if (b == kEsc) {
      // An escape sequence cut off by the end ends the text.
      if (i + 1 >= n) break;
      const unsigned c = p[i + 1];
      if (c == '$' || c == '(' || c == '*') {
        if (i + 2 >= n) break;
        const unsigned d = p[i + 2];
        if (c == '$') {
          if (d == '@' || d == 'B') {
            g0 = G0::Jis0208;
          } else {
            put(b), put(c), put(d);
          }
        } else if (c == '(') {
          if (d == 'I') {
            g0 = G0::Kana;
          } else {
            g0 = G0::Ascii;
            if (d != 'B' && d != 'J' && d != 'H') put(b), put(c), put(d);
          }
        } else if (d == 'B') {
          g2Kana = false;
        } else if (d == 'I') {
          g2Kana = true;
        }
        i += 3;
        continue;
      }
      if (c == 'N' && g2Kana) {
        if (i + 2 >= n) break;
        // Only a katakana byte is shifted; anything else is read on its own.
        if (IsKanaJisByte(p[i + 2])) {
          put(p[i + 2] + 0x80);
          i += 3;
        } else {
          i += 2;
        }
        continue;
      }
      if (c == 'K') {
        g0 = G0::Jis0208;
      } else if (c == 'H') {
        g0 = G0::Ascii;
      } else {
        put(b), put(c);
      }
      i += 2;
      continue;
    }
    if (g0 != G0::Ascii && (b == '\r' || b == '\n')) {
      // Lines end in ASCII, also when the sender forgot to say so.
      g0 = G0::Ascii;
      put(b);
      ++i;
      continue;
    }
    if (g0 == G0::Jis0208 && IsJisByte(b)) {
      if (i + 1 >= n) break;
      if (IsJisByte(p[i + 1])) {
        const unsigned code = JisPairToSjis(static_cast<unsigned char>(b), p[i + 1]);
        put(code >> 8), put(code & 0xFF);
        i += 2;
      } else {
        // The odd byte is kept; what follows it (a line end, an escape) is
        // read on its own.
        put(b);
        ++i;
      }
      continue;
    }
    if (g0 == G0::Kana && IsKanaJisByte(b)) {
      put(b + 0x80);
      ++i;
      continue;
    }
    if (b == kShiftOut) {
      for (++i; i < n; ++i) {
        const unsigned k = p[i];
        if (k == 0 || k == kShiftIn || k == '\r' || k == '\n' || k == kEsc) break;
        put(IsKanaJisByte(k) ? k + 0x80 : k);
      }
      if (i < n && p[i] == kShiftIn) ++i;
      continue;
    }
    put(b);
    ++i;
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

WStr Iso2022JpToWide(std::string_view jis) {
  // Allocated at the exact size, as the system code page does: a short text
  // on the stack, a long one through a scratch buffer that is never zero-filled.
  const std::size_t n = jis.size();
  std::optional<std::size_t> units;
  if (n <= 4096) {
    char16_t buffer[4096];
    if ((units = PlainIso2022JpToWide(jis, buffer))) return WStr(buffer, *units);
  } else {
    std::unique_ptr<char16_t[]> scratch(new char16_t[n]);
    if ((units = PlainIso2022JpToWide(jis, scratch.get()))) return WStr(scratch.get(), *units);
  }
  return SystemCodePage::ToWide(Iso2022JpToSjis(jis));
}

}  // namespace derur
