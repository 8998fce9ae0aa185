#include <mime/dependent_char.h>

#include <mime/charset_registry.h>
#include <text/code_page.h>

namespace derur {
namespace {

bool IsIso2022Jp(WView name) {
  const CharsetEntry* entry = CharsetRegistry::Instance().find(name);
  return entry && entry->Codec == CharsetCodec::Iso2022Jp;
}

// The vendor rows of CP932: NEC row 13, the NEC-selected and the IBM
// extensions, and the user-defined rows 0xF0-0xF9, whose characters exist
// on no other machine and go out as "?".
bool IsVendorCode(unsigned code) {
  const unsigned lead = code >> 8, trail = code & 0xFF;
  switch (lead) {
    case 0x87: return trail >= 0x40 && trail <= 0x9C;
    case 0xED: return trail >= 0x40;
    case 0xEE: return trail <= 0xFC;
    case 0xFA: return trail >= 0x40;
    case 0xFB: return true;
    case 0xFC: return trail <= 0x4B;
    default: return lead >= 0xF0 && lead <= 0xF9;
  }
}

}  // namespace

int FindDependentChar(WView text, WView headCharset, WView bodyCharset) {
  if (!IsIso2022Jp(headCharset) && !IsIso2022Jp(bodyCharset)) return -1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned code = SystemCodePage::EncodeUnit(text[i]);
    if (code > 0xFF && IsVendorCode(code)) return static_cast<int>(i);
  }
  return -1;
}

}  // namespace derur
