// UTF-7 through the charset registry: any bytes decode, and any UTF-16 text
// comes back from its 7-bit form unchanged, a lone surrogate as "?".
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <mime/charset_registry.h>
#include <text/strings.h>
#include <tests/fuzz/fuzz_checks.h>

namespace {

using namespace derur;

WStr LoneSurrogatesAsQuestion(WView text) {
  WStr out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (IsHighSurrogate(out[i]) && i + 1 < out.size() && IsLowSurrogate(out[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(out[i]) || IsLowSurrogate(out[i])) {
      out[i] = u'?';
    }
  }
  return out;
}

void RoundTrip(WView text) {
  const OptA encoded = WideToCharset(text, u"UTF-7");
  Check(encoded.has_value());
  for (char c : *encoded) Check(static_cast<unsigned char>(c) < 0x80);
  const OptW decoded = CharsetToWide(*encoded, u"UTF-7");
  Check(decoded && *decoded == LoneSurrogatesAsQuestion(text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const OptW decoded = CharsetToWide(bytes, u"unicode-1-1-utf-7");
  Check(decoded.has_value());
  RoundTrip(*decoded);
  RoundTrip(AsUtf16(bytes));
  return 0;
}
