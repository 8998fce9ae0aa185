#include <mime/charset_registry.h>

#include <iconv.h>

#include <array>
#include <bit>
#include <cerrno>
#include <cstring>

#include <mime/cp932_forms.h>
#include <mime/iso2022jp.h>
#include <text/code_page.h>
#include <text/text_utils.h>
#include <text/utf8.h>

namespace derur {
namespace {

using Codec = CharsetCodec;

// Pairs the public entry with its extra names. The aliases stay out of CharsetEntry, so only
// find() reads them; slots a record leaves unset are null, which is what ends its alias loop.
struct Record {
  CharsetEntry entry;
  const char16_t* aliases[14];  // up to the first null
};

// The allow-list, in the order the options sheet shows it. Within a family
// the first record is its mail default. Code pages that Windows never
// numbered (ISO-8859-10, -11, -14, -16) follow the 2859x pattern.
//
// Where a name has a superset that mail agents decode it as, the superset
// converts it: GB2312 as CP936 (GBK), EUC-KR as CP949, EUC-JP as EUC-JP-MS.
// Big5 is CP950, not Big5-HKSCS: CP950 output is what every reader of Big5
// decodes, while HKSCS codes (leads 0x87-0xA0) fail in most of them.
const Record kRecords[] = {
    {{50220, 932, u"ISO-2022-JP", u"ISO-2022-JP", Codec::Iso2022Jp, nullptr}, {u"csISO2022JP"}},
    {{932, 932, u"Shift_JIS", u"Shift_JIS", Codec::SystemCodePage, nullptr},
     {u"shift-jis", u"x-sjis", u"sjis", u"Windows-31J", u"CP932", u"MS932", u"x-ms-cp932", u"MS_Kanji",
      u"csShiftJIS", u"csWindows31J"}},
    {{51932, 932, u"EUC-JP", u"EUC-JP", Codec::Iconv, "EUC-JP-MS"},
     {u"x-euc-jp", u"eucjp", u"csEUCPkdFmtJapanese", u"Extended_UNIX_Code_Packed_Format_for_Japanese"}},

    {{65001, 1200, u"UTF-8", u"UTF-8", Codec::Utf8, nullptr},
     {u"utf8", u"unicode-1-1-utf-8", u"unicode-2-0-utf-8", u"x-unicode20utf8"}},
    {{65000, 1200, u"UTF-7", u"UTF-7", Codec::Iconv, "UTF-7"},
     {u"unicode-1-1-utf-7", u"unicode-2-0-utf-7", u"x-unicode20utf7", u"csUnicode11UTF7"}},

    {{28591, 1252, u"ISO-8859-1", u"ISO-8859-1", Codec::Latin1, nullptr},
     {u"latin1", u"l1", u"iso_8859-1", u"iso8859-1", u"ISO_8859-1:1987", u"iso-ir-100", u"IBM819", u"CP819",
      u"csISOLatin1"}},
    {{20127, 1252, u"US-ASCII", u"US-ASCII", Codec::SystemCodePage, nullptr},
     {u"ascii", u"us", u"ANSI_X3.4-1968", u"ANSI_X3.4-1986", u"iso-ir-6", u"ISO646-US", u"iso_646.irv:1991",
      u"IBM367", u"cp367", u"csASCII"}},
    {{28605, 1252, u"ISO-8859-15", u"ISO-8859-15", Codec::Iconv, "ISO-8859-15"},
     {u"latin9", u"latin-9", u"iso_8859-15", u"iso8859-15", u"csISO885915"}},
    {{1252, 1252, u"Windows-1252", u"Windows-1252", Codec::Iconv, "CP1252"}, {u"cp1252", u"x-cp1252"}},
    {{28604, 1252, u"ISO-8859-14", u"ISO-8859-14", Codec::Iconv, "ISO-8859-14"},
     {u"latin8", u"l8", u"iso_8859-14", u"iso8859-14", u"iso-ir-199", u"iso-celtic", u"csISO885914"}},

    {{28592, 1250, u"ISO-8859-2", u"ISO-8859-2", Codec::Iconv, "ISO-8859-2"},
     {u"latin2", u"l2", u"iso_8859-2", u"iso8859-2", u"iso-ir-101", u"csISOLatin2"}},
    {{1250, 1250, u"Windows-1250", u"Windows-1250", Codec::Iconv, "CP1250"}, {u"cp1250", u"x-cp1250"}},
    {{28606, 1250, u"ISO-8859-16", u"ISO-8859-16", Codec::Iconv, "ISO-8859-16"},
     {u"latin10", u"l10", u"iso_8859-16", u"iso8859-16", u"iso-ir-226", u"csISO885916"}},

    {{28603, 1257, u"ISO-8859-13", u"ISO-8859-13", Codec::Iconv, "ISO-8859-13"},
     {u"latin7", u"l7", u"iso_8859-13", u"iso8859-13", u"csISO885913"}},
    {{28594, 1257, u"ISO-8859-4", u"ISO-8859-4", Codec::Iconv, "ISO-8859-4"},
     {u"latin4", u"l4", u"iso_8859-4", u"iso8859-4", u"iso-ir-110", u"csISOLatin4"}},
    {{28600, 1257, u"ISO-8859-10", u"ISO-8859-10", Codec::Iconv, "ISO-8859-10"},
     {u"latin6", u"l6", u"iso_8859-10", u"iso8859-10", u"iso-ir-157", u"csISOLatin6"}},
    {{1257, 1257, u"Windows-1257", u"Windows-1257", Codec::Iconv, "CP1257"}, {u"cp1257", u"x-cp1257"}},

    {{20866, 1251, u"KOI8-R", u"KOI8-R", Codec::Iconv, "KOI8-R"}, {u"koi8", u"koi", u"csKOI8R"}},
    {{21866, 1251, u"KOI8-U", u"KOI8-U", Codec::Iconv, "KOI8-U"}, {u"csKOI8U"}},
    {{28595, 1251, u"ISO-8859-5", u"ISO-8859-5", Codec::Iconv, "ISO-8859-5"},
     {u"cyrillic", u"iso_8859-5", u"iso8859-5", u"iso-ir-144", u"csISOLatinCyrillic"}},
    {{1251, 1251, u"Windows-1251", u"Windows-1251", Codec::Iconv, "CP1251"}, {u"cp1251", u"x-cp1251"}},

    {{28597, 1253, u"ISO-8859-7", u"ISO-8859-7", Codec::Iconv, "ISO-8859-7"},
     {u"greek", u"greek8", u"iso_8859-7", u"iso8859-7", u"iso-ir-126", u"ELOT_928", u"ECMA-118",
      u"csISOLatinGreek"}},
    {{1253, 1253, u"Windows-1253", u"Windows-1253", Codec::Iconv, "CP1253"}, {u"cp1253", u"x-cp1253"}},

    {{28599, 1254, u"ISO-8859-9", u"ISO-8859-9", Codec::Iconv, "ISO-8859-9"},
     {u"latin5", u"l5", u"iso_8859-9", u"iso8859-9", u"iso-ir-148", u"csISOLatin5"}},
    {{1254, 1254, u"Windows-1254", u"Windows-1254", Codec::Iconv, "CP1254"}, {u"cp1254", u"x-cp1254"}},
    {{28593, 1254, u"ISO-8859-3", u"ISO-8859-3", Codec::Iconv, "ISO-8859-3"},
     {u"latin3", u"l3", u"iso_8859-3", u"iso8859-3", u"iso-ir-109", u"csISOLatin3"}},

    // The logical-order label carries the same bytes.
    {{28598, 1255, u"ISO-8859-8", u"ISO-8859-8", Codec::Iconv, "ISO-8859-8"},
     {u"hebrew", u"iso_8859-8", u"iso8859-8", u"iso-ir-138", u"ISO-8859-8-I", u"csISOLatinHebrew"}},
    {{1255, 1255, u"Windows-1255", u"Windows-1255", Codec::Iconv, "CP1255"}, {u"cp1255", u"x-cp1255"}},

    {{1256, 1256, u"Windows-1256", u"Windows-1256", Codec::Iconv, "CP1256"}, {u"cp1256", u"x-cp1256"}},
    {{28596, 1256, u"ISO-8859-6", u"ISO-8859-6", Codec::Iconv, "ISO-8859-6"},
     {u"arabic", u"iso_8859-6", u"iso8859-6", u"iso-ir-127", u"ECMA-114", u"ASMO-708", u"csISOLatinArabic"}},

    {{874, 874, u"Windows-874", u"Windows-874", Codec::Iconv, "CP874"}, {u"cp874", u"x-cp874"}},
    // TIS-620 is the same table without the no-break space.
    {{28601, 874, u"ISO-8859-11", u"ISO-8859-11", Codec::Iconv, "ISO-8859-11"},
     {u"iso_8859-11", u"iso8859-11", u"TIS-620", u"csTIS620"}},

    {{1258, 1258, u"Windows-1258", u"Windows-1258", Codec::Iconv, "CP1258"}, {u"cp1258", u"x-cp1258"}},

    {{51949, 949, u"EUC-KR", u"EUC-KR", Codec::Iconv, "CP949"},
     {u"ks_c_5601-1987", u"ks_c_5601-1989", u"KS_C_5601", u"KSC5601", u"KSC_5601", u"iso-ir-149", u"korean",
      u"csKSC56011987", u"csEUCKR", u"CP949", u"windows-949", u"x-windows-949"}},
    {{50225, 949, u"ISO-2022-KR", u"ISO-2022-KR", Codec::Iconv, "ISO-2022-KR"}, {u"csISO2022KR"}},

    {{936, 936, u"GB2312", u"GB2312", Codec::Iconv, "CP936"},
     {u"GBK", u"CP936", u"MS936", u"windows-936", u"x-gbk", u"EUC-CN", u"x-euc-cn", u"csGB2312", u"GB_2312-80",
      u"iso-ir-58", u"chinese", u"csISO58GB231280"}},
    {{54936, 936, u"GB18030", u"GB18030", Codec::Iconv, "GB18030"}, {u"csGB18030"}},
    // glibc has no HZ converter: ours wraps its GB2312 (EUC-CN) one.
    {{52936, 936, u"HZ-GB-2312", u"HZ-GB-2312", Codec::HzGb2312, "GB2312"}, {u"HZ"}},

    {{950, 950, u"Big5", u"Big5", Codec::Iconv, "CP950"},
     {u"csBig5", u"cn-big5", u"x-x-big5", u"CP950", u"MS950", u"windows-950"}},
};

// The byte order is spelled out because the buffers are read and written directly as char16_t.
// With plain "UTF-16" as the target, iconv would put a byte order mark in front of the text.
constexpr const char* kWideIconvName = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
// iconv returns a count of irreversible conversions on success, so any other value, not just 0,
// means that the whole input was taken.
constexpr std::size_t kIconvFailed = static_cast<std::size_t>(-1);


// Owns one iconv descriptor for the length of a scope. The descriptor carries shift state from
// call to call, so a conversion keeps to one object from its first byte to its flush. Check ok()
// before using get().
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  // A copy would close the same descriptor twice.
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  // iconv_open reports failure as (iconv_t)-1, not as null.
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Output bytes that grow on E2BIG; Str is the result type (wide or narrow).
template <typename Str>
class IconvSink {
 public:
  // The 16 spare units give empty input room for a reset sequence and keep the size above zero,
  // without which the doubling in Grow() would never gain space.
  explicit IconvSink(std::size_t units) : out_(units + 16, typename Str::value_type()) { Rewind(0); }
  char** pos() { return &pos_; }
  std::size_t* left() { return &left_; }
  // The used length is taken before the resize, since resizing may move the buffer and leave pos_
  // pointing into freed memory. Output written so far is kept, and iconv can go on from the new
  // position.
  void Grow() {
    const std::size_t used = Used();
    out_.resize(out_.size() * 2);
    Rewind(used);
  }
  // Writes one unit past iconv, straight into the buffer. One Grow() is enough, as doubling adds
  // at least 16 units.
  void PutReplacement(typename Str::value_type unit) {
    if (left_ < sizeof unit) Grow();
    std::memcpy(pos_, &unit, sizeof unit);
    pos_ += sizeof unit;
    left_ -= sizeof unit;
  }
  // Cuts off the unused tail and hands the buffer over. The sink is finished after this: pos_ and
  // left_ no longer describe out_.
  Str Take() {
    out_.resize(Used() / sizeof(typename Str::value_type));
    return std::move(out_);
  }

 private:
  // Counts in bytes for both string types, because iconv moves pos_ by bytes; Take() divides by
  // the unit size to get back to a length in units.
  std::size_t Used() const { return static_cast<std::size_t>(pos_ - reinterpret_cast<const char*>(out_.data())); }
  void Rewind(std::size_t used) {
    pos_ = reinterpret_cast<char*>(out_.data()) + used;
    left_ = out_.size() * sizeof(typename Str::value_type) - used;
  }
  Str out_;
  char* pos_ = nullptr;
  std::size_t left_ = 0;
};

// Writes the reset sequence of a stateful charset (the closing "-" of
// UTF-7, SI of ISO-2022-KR).
template <typename Str>
bool FlushShiftState(iconv_t cd, IconvSink<Str>& sink) {
  // With null input, iconv writes only what returns the descriptor to its initial state. If that
  // doesn't fit, the buffer grows and the same request is repeated; any other error fails the
  // conversion.
  while (iconv(cd, nullptr, nullptr, sink.pos(), sink.left()) == kIconvFailed) {
    if (errno != E2BIG) return false;
    sink.Grow();
  }
  return true;
}

// glibc joins a letter of these and the combining mark after it into one
// precomposed character (for Hebrew a presentation form); Windows and mail
// readers keep the marks as sent, so these decode byte by byte from a table.
bool DecodesByteByByte(const char* iconvName) {
  return std::strcmp(iconvName, "CP1255") == 0 || std::strcmp(iconvName, "CP1258") == 0;
}

using ByteTable = std::array<char16_t, 256>;

// Decodes each of the 256 byte values on its own, so no letter can join with a mark after it.
// Entries start as U+FFFD and keep it where the byte is undefined, or throughout if the converter
// can't be opened.
ByteTable BuildByteTable(const char* from) {
  ByteTable table;
  table.fill(u'\uFFFD');
  Iconv cd(kWideIconvName, from);
  if (!cd.ok()) return table;
  for (unsigned b = 0; b < 256; ++b) {
    // Drops whatever the previous byte left waiting in the converter; otherwise it could combine
    // with this byte or come out in its entry.
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    char byte = static_cast<char>(b);
    char16_t unit[2];
    char* in = &byte;
    char* out = reinterpret_cast<char*>(unit);
    std::size_t inLeft = 1, outLeft = sizeof unit;
    if (iconv(cd.get(), &in, &inLeft, &out, &outLeft) == kIconvFailed) continue;
    // A letter that could take a mark waits in the converter until the reset.
    if (outLeft == sizeof unit) iconv(cd.get(), nullptr, nullptr, &out, &outLeft);
    // The buffer holds two units, 4 bytes, so 2 bytes left means exactly one unit was written. Any
    // other outcome leaves U+FFFD in place.
    if (outLeft == sizeof unit - sizeof(char16_t)) table[b] = unit[0];
  }
  return table;
}

// Gives one unit per input byte. Both tables are built on the first call and kept. Any name but
// CP1255 gets the CP1258 table, so call this only for names that DecodesByteByByte accepts.
WStr ByteTableToWide(std::string_view bytes, const char* from) {
  static const ByteTable cp1255 = BuildByteTable("CP1255");
  static const ByteTable cp1258 = BuildByteTable("CP1258");
  const ByteTable& table = std::strcmp(from, "CP1255") == 0 ? cp1255 : cp1258;
  WStr out(bytes.size(), u'\0');
  // The cast matters: where char is signed, bytes from 0x80 up would index before the start of the
  // table.
  for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = table[static_cast<unsigned char>(bytes[i])];
  return out;
}

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// After a broken base64 run of UTF-7 the converter is still shifted, so
// whatever follows would decode as base64. The rest of the run and its "-"
// belong to the broken sequence; decoding goes on, unshifted, after them.
std::size_t Utf7Resume(std::string_view bytes, std::size_t at) {
  while (at < bytes.size() && IsBase64Char(bytes[at])) ++at;
  if (at < bytes.size() && bytes[at] == '-') ++at;
  return at;
}

// An invalid or cut-off sequence becomes U+FFFD and one byte is skipped;
// in UTF-7 the whole broken run is skipped and the shift state reset.
OptW IconvToWide(std::string_view bytes, const char* from) {
  if (DecodesByteByByte(from)) return ByteTableToWide(bytes, from);
  Iconv cd(kWideIconvName, from);
  if (!cd.ok()) return std::nullopt;
  const bool utf7 = std::strcmp(from, "UTF-7") == 0;
  IconvSink<WStr> sink(bytes.size());
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  const char* resumed = nullptr;  // a failed byte whose U+FFFD is out
  while (inLeft > 0) {
    if (iconv(cd.get(), &in, &inLeft, sink.pos(), sink.left()) != kIconvFailed) break;
    if (errno == E2BIG) {
      sink.Grow();
    } else if (errno == EILSEQ || errno == EINVAL) {
      if (utf7 && in != resumed) {
        sink.PutReplacement(u'\uFFFD');
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
        const std::size_t at = static_cast<std::size_t>(in - bytes.data());
        const std::size_t next = Utf7Resume(bytes, at);
        in += next - at;
        inLeft -= next - at;
        // Nothing skipped: the byte here is the one that failed, unshifted.
        resumed = next == at ? in : nullptr;
        continue;
      }
      // A byte that is invalid even unshifted: its U+FFFD is already out.
      if (!utf7) sink.PutReplacement(u'\uFFFD');
      ++in;
      --inLeft;
    } else {
      return std::nullopt;
    }
  }
  if (!FlushShiftState(cd.get(), sink)) return std::nullopt;
  return sink.Take();
}

// A code point the charset cannot hold becomes "?", converted through the
// charset itself so that a stateful one stays in step.
OptA WideToIconv(WView text, const char* to) {
  Iconv cd(to, kWideIconvName);
  if (!cd.ok()) return std::nullopt;
  IconvSink<std::string> sink(text.size() * 2);
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
  // iconv counts bytes, so the length is doubled here and the skips below are 2 or 4 rather than 1
  // or 2.
  std::size_t inLeft = text.size() * sizeof(char16_t);
  static const char16_t kQuestion = u'?';
  while (inLeft > 0) {
    if (iconv(cd.get(), &in, &inLeft, sink.pos(), sink.left()) != kIconvFailed) break;
    if (errno == E2BIG) {
      sink.Grow();
    } else if (errno == EILSEQ || errno == EINVAL) {
      const auto* unit = reinterpret_cast<const char16_t*>(in);
      // Skips a whole code point so that it costs one "?". U+1F600 is the pair D83D DE00, so 4
      // bytes go; a lone surrogate, or a high one at the end of the text, takes 2.
      const std::size_t skip = inLeft >= 4 && IsHighSurrogate(unit[0]) && IsLowSurrogate(unit[1]) ? 4 : 2;
      in += skip;
      inLeft -= skip;
      char* q = reinterpret_cast<char*>(const_cast<char16_t*>(&kQuestion));
      std::size_t qLeft = sizeof kQuestion;
      // Only the "?" is fed here, through its own pointer and count, so in and inLeft keep their
      // place in the text while the buffer grows.
      while (iconv(cd.get(), &q, &qLeft, sink.pos(), sink.left()) == kIconvFailed) {
        if (errno != E2BIG) return std::nullopt;
        sink.Grow();
      }
    } else {
      return std::nullopt;
    }
  }
  if (!FlushShiftState(cd.get(), sink)) return std::nullopt;
  return sink.Take();
}

WStr Latin1ToWide(std::string_view bytes) {
  WStr out(bytes.size(), u'\0');
  // Latin-1 bytes equal the first 256 code points. Without the cast, a signed char 0xE9 would
  // widen to U+FFE9 instead of U+00E9.
  for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<unsigned char>(bytes[i]);
  return out;
}

// Units up to U+00FF are copied as bytes and the rest become "?". This is strict ISO-8859-1, not
// Windows-1252: the euro sign U+20AC turns into "?", not 0x80.
std::string WideToLatin1(WView text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u <= 0xFF) {
      out.push_back(static_cast<char>(u));
      continue;
    }
    if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) ++i;  // one "?" per code point
    out.push_back('?');
  }
  return out;
}

// HZ (RFC 1843): "~{" enters GB2312 pairs written with 7-bit bytes, "~}"
// leaves, "~~" is a tilde, "~" before a line end joins the lines.
OptW HzToWide(std::string_view bytes, const char* gbName) {
  std::string gb;
  gb.reserve(bytes.size());
  bool pairs = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    // A tilde that starts none of the escapes below falls through; outside the pairs it is kept as
    // a plain character, also at the end of the input.
    if (b == '~' && i + 1 < bytes.size()) {
      const char next = bytes[i + 1];
      // Inside the pairs 0x7E can be the first half of a pair, so there only "~}" counts as an
      // escape. The second half is consumed together with the first and never reaches this test.
      if (next == '~' && !pairs) { gb.push_back('~'); ++i; continue; }
      if (next == '{' && !pairs) { pairs = true; ++i; continue; }
      if (next == '}' && pairs) { pairs = false; ++i; continue; }
      if (next == '\n' && !pairs) { ++i; continue; }
      if (next == '\r' && !pairs && i + 2 < bytes.size() && bytes[i + 2] == '\n') { i += 2; continue; }
    }
    if (pairs && (b == '\r' || b == '\n')) pairs = false;  // a line end leaves the pairs, as for ISO-2022-JP
    if (pairs && b >= 0x21 && b <= 0x7E && i + 1 < bytes.size()) {
      const unsigned char c = static_cast<unsigned char>(bytes[i + 1]);
      // If the second byte is out of range, only the first is replaced; the second is looked at
      // afresh in the next round, so a line end there still closes the pairs.
      if (c >= 0x21 && c <= 0x7E) {
        gb.push_back(static_cast<char>(b | 0x80));
        gb.push_back(static_cast<char>(c | 0x80));
        ++i;
        continue;
      }
    }
    // A byte that cannot stand where it stands turns into U+FFFD below.
    gb.push_back(pairs || b >= 0x80 ? '\xFF' : static_cast<char>(b));
  }
  return IconvToWide(gb, gbName);
}

// The GB2312 converter gives "?" for what GB2312 lacks, so every byte of
// 0x80 and above is one half of a pair.
OptA WideToHz(WView text, const char* gbName) {
  OptA gb = WideToIconv(text, gbName);
  if (!gb) return std::nullopt;
  std::string out;
  out.reserve(gb->size() + 16);
  bool pairs = false;
  for (std::size_t i = 0; i < gb->size(); ++i) {
    const unsigned char b = static_cast<unsigned char>((*gb)[i]);
    if (b >= 0x80 && i + 1 < gb->size()) {
      if (!pairs) out += "~{";
      pairs = true;
      out.push_back(static_cast<char>(b & 0x7F));
      out.push_back(static_cast<char>((*gb)[++i] & 0x7F));
      continue;
    }
    // Any single byte closes the run first, line ends included, so no run extends over a line end.
    if (pairs) out += "~}";
    pairs = false;
    // A literal tilde is doubled, since a single one would be read back as the start of an escape.
    if (b == '~') out.push_back('~');
    out.push_back(static_cast<char>(b));
  }
  // Text that ends in a pair still has to return to ASCII, or whatever follows it would be read as
  // pairs.
  if (pairs) out += "~}";
  return out;
}

// Both conversion functions turn this entry away with null, so the codec in its record is never
// used. find() and the charset list still know the name.
bool IsUsAscii(const CharsetEntry& entry) { return entry.CodePage == 20127; }

}  // namespace

// The object has no data of its own; what it serves lives in kRecords and in the static list of
// entries().
const CharsetRegistry& CharsetRegistry::Instance() {
  static const CharsetRegistry registry;
  return registry;
}

// Copies the entries on first use, in table order, so list[i] always belongs to kRecords[i]. The
// vector isn't changed afterwards, which keeps the pointers returned by find() valid.
const std::vector<CharsetEntry>& CharsetRegistry::entries() const {
  static const std::vector<CharsetEntry> list = [] {
    std::vector<CharsetEntry> v;
    for (const Record& r : kRecords) v.push_back(r.entry);
    return v;
  }();
  return list;
}

// The first match in table order wins, and the names of a record are tried before its aliases. The
// aliases are read from kRecords and the result from the list at the same index, so the two must
// stay parallel.
const CharsetEntry* CharsetRegistry::find(WView name) const {
  const std::vector<CharsetEntry>& list = entries();
  for (std::size_t i = 0; i < list.size(); ++i) {
    const Record& r = kRecords[i];
    if (StrEqualNoCase(name, r.entry.BodyName) || StrEqualNoCase(name, r.entry.HeaderName)) return &list[i];
    for (const char16_t* alias : r.aliases) {
      if (!alias) break;
      if (StrEqualNoCase(name, alias)) return &list[i];
    }
  }
  return nullptr;
}

OptA WideToCharset(WView text, WView charset) {
  const CharsetEntry* entry = CharsetRegistry::Instance().find(charset);
  if (!entry || IsUsAscii(*entry)) return std::nullopt;
  switch (entry->Codec) {
    case Codec::SystemCodePage: return ToNarrowCp932Forms(text);
    case Codec::Iso2022Jp: return SjisToIso2022Jp(ToNarrowCp932Forms(text));
    case Codec::Utf8: return WideToUtf8(text);
    case Codec::Latin1: return WideToLatin1(text);
    case Codec::Iconv: return WideToIconv(text, entry->IconvName);
    case Codec::HzGb2312: return WideToHz(text, entry->IconvName);
  }
  return std::nullopt;
}

// The reverse of WideToCharset, with the same lookup and the same null for unknown names and
// US-ASCII. A codec added to the enum needs a case in both switches.
OptW CharsetToWide(std::string_view bytes, WView charset) {
  const CharsetEntry* entry = CharsetRegistry::Instance().find(charset);
  if (!entry || IsUsAscii(*entry)) return std::nullopt;
  switch (entry->Codec) {
    case Codec::SystemCodePage: return SystemCodePage::ToWide(bytes);
    case Codec::Iso2022Jp: return Iso2022JpToWide(bytes);
    case Codec::Utf8: return Utf8ToWide(bytes);
    case Codec::Latin1: return Latin1ToWide(bytes);
    case Codec::Iconv: return IconvToWide(bytes, entry->IconvName);
    case Codec::HzGb2312: return HzToWide(bytes, entry->IconvName);
  }
  return std::nullopt;
}

std::vector<WStr> FillCharsetList() {
  std::vector<WStr> names;
  for (const CharsetEntry& entry : CharsetRegistry::Instance().entries()) {
    if (entry.BodyName[0] == u'_') continue;
    // Removing the earlier copy before appending is what moves a repeated name to its last
    // position. The break is required, as erase invalidates the iterator, and it suffices, as the
    // list never holds a name twice.
    for (auto it = names.begin(); it != names.end(); ++it) {
      if (StrEqualNoCase(*it, entry.BodyName)) {
        names.erase(it);
        break;
      }
    }
    names.emplace_back(entry.BodyName);
  }
  return names;
}

// A slot that already has a value is left alone, and a code page that matches no record changes
// nothing.
void DefaultCharsetsForCodePage(int codePage, WStr& header, WStr& body) {
  for (const CharsetEntry& entry : CharsetRegistry::Instance().entries()) {
    if (entry.BodyName[0] == u'_') continue;
    // The first match decides, so the table order sets the defaults. For 932 that is ISO-2022-JP,
    // which stands before Shift_JIS and matches by its family; for 1252 it is ISO-8859-1. Moving a
    // record within its family can change the default.
    if (entry.CodePage != codePage && entry.FamilyCodePage != codePage) continue;
    if (header.empty()) header = entry.HeaderName;
    if (body.empty()) body = entry.BodyName;
    return;
  }
}

}  // namespace derur
