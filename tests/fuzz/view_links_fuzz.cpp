// The links of a shown text. Input: UTF-16 units in host order, so every
// character a decoded body can hold (NUL, lone surrogates) reaches the scan.
#include <cstdint>
#include <string_view>

#include <tests/fuzz/fuzz_checks.h>
#include <windows/text_positions.h>
#include <windows/view_links.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace derur;
  const WStr text = AsUtf16(std::string_view(reinterpret_cast<const char*>(data), size));
  std::size_t after = 0;
  for (const Link& link : FindLinks(text)) {
    Require(link.kind != LinkKind::None && !link.text.empty(), "a found link is a link");
    Require(link.start >= after && link.start + link.text.size() <= text.size(), "links lie in order inside the text");
    Require(WView(text).substr(link.start, link.text.size()) == link.text, "a link is the text at its place");
    Require(link.text.find_first_of(u"()\"<> \t\r\n") == WStr::npos, "a link holds no bracket, quote or blank");
    after = link.start + link.text.size();
  }
  // Any selection gives a link inside the text, or none.
  if (!text.empty()) {
    const std::size_t start = data[0] % text.size();
    const Link link = LinkAt(text, start, start + 1);
    if (link.kind != LinkKind::None) Require(link.start + link.text.size() <= text.size(), "inside the text");
  }
  // Core and control positions map back.
  WStr control;
  TextPositions map(text, control);
  for (std::size_t q = 0; q <= control.size(); ++q) Require(map.ToControl(map.ToCore(q)) == q, "positions map back");
  return 0;
}
