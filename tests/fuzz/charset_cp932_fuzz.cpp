// CP932 both ways: any bytes decode, the decoded text encodes back to what
// decodes the same, and any UTF-16 text encodes with the length measured.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include <mime/charset_registry.h>
#include <text/code_page.h>
#include <text/strings.h>
#include <tests/fuzz/fuzz_checks.h>

namespace {

using namespace derur;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const WStr wide = SystemCodePage::ToWide(bytes);
  Check(wide.size() <= bytes.size());
  const OptW registry = CharsetToWide(bytes, u"Shift_JIS");
  Check(registry && *registry == wide);
  // Only what failed to decode has no CP932 form; it comes back as "?".
  const std::string narrow = SystemCodePage::ToNarrow(wide);
  Check(SystemCodePage::NarrowLength(wide) == narrow.size());
  WStr expected = wide;
  for (char16_t& c : expected) {
    if (c == u'\uFFFD') c = u'?';
  }
  Check(SystemCodePage::ToWide(narrow) == expected);

  const WStr units = AsUtf16(bytes);
  const std::string encoded = SystemCodePage::ToNarrow(units);
  Check(SystemCodePage::NarrowLength(units) == encoded.size());
  if (SystemCodePage::CanEncode(units)) Check(SystemCodePage::ToWide(encoded) == units);
  (void)WideToCharset(units, u"Shift_JIS");
  return 0;
}
