// The charset guess on any bytes, under each 7-bit label and a real one:
// the answer is one of the few it may be, a UTF-8 or EUC-JP answer reads
// the bytes without a replacement, and a CP932 answer (or 7-bit bytes)
// reads exactly as the ISO-2022-JP reader always did.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <mime/charset_guess.h>
#include <mime/charset_registry.h>
#include <mime/header_codec.h>
#include <mime/iso2022jp.h>
#include <text/strings.h>
#include <text/utf8.h>
#include <tests/fuzz/fuzz_checks.h>

namespace {

using namespace derur;

bool HoldsEscape(std::string_view bytes) { return bytes.find('\x1b') != std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  for (const char16_t* label : {u"", u"US-ASCII", u"ISO-2022-JP"}) {
    const WStr guess = GuessCharset(bytes, label, GuessScope::Body);
    const WStr text = DecodeBodyBytes(bytes, label);
    if (guess == u"UTF-8") {
      if (!HoldsEscape(bytes)) Require(WideToUtf8(text) == bytes, "UTF-8 read whole");
    } else if (guess == u"EUC-JP") {
      Require(CharsetToWide(bytes, u"EUC-JP")->find(u'\uFFFD') == WStr::npos, "EUC-JP without a replacement");
    } else {
      Require(guess == label || guess == u"Shift_JIS", "a known answer");
      Require(text == Iso2022JpToWide(bytes), "CP932 as before");
    }
    const WStr header = GuessCharset(bytes, label, GuessScope::Header);
    Require(header != u"EUC-JP", "no EUC-JP in headers");
  }
  // A label that can carry 8-bit bytes is believed.
  Require(GuessCharset(bytes, u"Shift_JIS", GuessScope::Body) == u"Shift_JIS", "label kept");
  Require(DecodeBodyBytes(bytes, u"UTF-8") == Utf8ToWide(bytes), "UTF-8 label read as UTF-8");
  DecodeHeader(bytes);
  return 0;
}
