// UTF-8 both ways: any bytes decode, valid text comes back byte for byte,
// and any UTF-16 text comes back from UTF-8 with lone surrogates replaced.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <mime/charset_registry.h>
#include <text/strings.h>
#include <text/utf8.h>
#include <tests/fuzz/fuzz_checks.h>

namespace {

using namespace derur;

// A high surrogate followed by a low one is skipped as a pair, so D83D DE00 passes while DE00 D83D
// is caught at its first unit.
bool HoldsLoneSurrogate(WView text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i])) {
      return true;
    }
  }
  return false;
}

// Each lone half is replaced in place by one unit, so the length stays the same.
WStr LoneSurrogatesReplaced(WView text) {
  WStr out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (IsHighSurrogate(out[i]) && i + 1 < out.size() && IsLowSurrogate(out[i + 1])) {
      ++i;
    } else if (IsHighSurrogate(out[i]) || IsLowSurrogate(out[i])) {
      out[i] = u'\uFFFD';
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const WStr wide = Utf8ToWide(bytes);
  // No sequence yields more units than bytes: four bytes make at most a surrogate pair.
  Check(wide.size() <= bytes.size());
  Check(!HoldsLoneSurrogate(wide));
  const OptW registry = CharsetToWide(bytes, u"utf8");
  Check(registry && *registry == wide);
  const std::string back = WideToUtf8(wide);
  // Malformed bytes decode to U+FFFD and can't be recovered, so the byte comparison runs only when
  // none is present.
  if (wide.find(u'\uFFFD') == WStr::npos) Check(back == bytes);
  Check(Utf8ToWide(back) == wide);

  // Reading the same bytes as raw units brings in lone surrogates, which the decoded text above
  // can't contain.
  const WStr units = AsUtf16(bytes);
  const std::string encoded = WideToUtf8(units);
  Check(Utf8ToWide(encoded) == LoneSurrogatesReplaced(units));
  const OptA viaRegistry = WideToCharset(units, u"UTF-8");
  Check(viaRegistry && *viaRegistry == encoded);
  return 0;
}
