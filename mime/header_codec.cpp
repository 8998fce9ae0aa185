#include <mime/header_codec.h>

#include <text/code_page.h>

namespace derur {

bool IsNonAscii(char16_t unit) {
  const unsigned code = SystemCodePage::EncodeUnit(unit);
  return code == 0 ? unit != 0 : (code > 0xFF || code >= 0x80);
}

}  // namespace derur
