// ISO-2022-JP in: the one-pass decoder agrees with the two-pass one on any
// input. Out: whatever the bytes, the mail form is 7-bit; text without
// escapes of its own ends in ASCII, and the characters JIS X 0208 carries
// come back unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <mime/charset_registry.h>
#include <mime/iso2022jp.h>
#include <text/code_page.h>
#include <text/strings.h>
#include <tests/fuzz/fuzz_checks.h>

namespace {

using namespace derur;

void CheckSevenBit(std::string_view jis) {
  for (char c : jis) Check(static_cast<unsigned char>(c) < 0x80);
}

// Text without escapes of its own: every escape in the mail form is ours.
void CheckEndsInAscii(std::string_view jis) {
  const std::size_t lastEsc = jis.rfind('\x1b');
  if (lastEsc != std::string_view::npos) Check(jis.substr(lastEsc).starts_with("\x1b(B"));
}

bool InPrivateUseArea(char16_t c) { return c >= 0xE000 && c <= 0xF8FF; }

// The characters that travel as themselves: ASCII without the bytes that
// switch the decoder, and the double-byte characters outside the
// user-defined rows. Half-width kana leave as full-width on purpose.
WStr Carried(WView text) {
  WStr out;
  for (char16_t c : text) {
    if (c < 0x80) {
      if (c != 0x0E && c != 0x0F && c != 0x1B) out.push_back(c);
    } else if (SystemCodePage::EncodeUnit(c) > 0xFF && !InPrivateUseArea(c)) {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  const WStr wide = Iso2022JpToWide(bytes);
  const std::string sjis = Iso2022JpToSjis(bytes);
  Check(sjis.size() <= bytes.size());
  Check(SystemCodePage::ToWide(sjis) == wide);
  const OptW registry = CharsetToWide(bytes, u"ISO-2022-JP");
  Check(registry && *registry == wide);

  const std::string jis = SjisToIso2022Jp(bytes);
  CheckSevenBit(jis);
  Check(Iso2022JpToWide(jis) == SystemCodePage::ToWide(Iso2022JpToSjis(jis)));

  const WStr carried = Carried(SystemCodePage::ToWide(bytes));
  const std::string mail = SjisToIso2022Jp(SystemCodePage::ToNarrow(carried));
  CheckSevenBit(mail);
  CheckEndsInAscii(mail);
  Check(Iso2022JpToWide(mail) == carried);
  const OptA viaRegistry = WideToCharset(carried, u"ISO-2022-JP");
  Check(viaRegistry && *viaRegistry == mail);
  return 0;
}
