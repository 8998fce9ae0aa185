// Address lists and mailto links. Input: CP932 text, or UTF-16LE units after
// the bytes FF FE (so lone surrogates and NUL reach the scanners too).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <message/address_list.h>
#include <message/mailto.h>
#include <store/mail_item.h>
#include <text/code_page.h>
#include <tests/fuzz/fuzz_checks.h>

namespace {

// Without the FF FE mark the bytes decode as CP932. With it, units are built low byte first, so 42
// 30 gives U+3042, and an odd last byte is dropped.
derur::WStr Text(const std::uint8_t* data, std::size_t size) {
  if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    derur::WStr wide;
    for (std::size_t i = 2; i + 1 < size; i += 2) wide += static_cast<char16_t>(data[i] | data[i + 1] << 8);
    return wide;
  }
  return derur::SystemCodePage::ToWide(std::string_view(reinterpret_cast<const char*>(data), size));
}

bool Holds(derur::WView s, derur::WView chars) { return s.find_first_of(chars) != derur::WView::npos; }

// The explicit length 3 keeps the NUL in the view; built from the pointer alone, it would end
// after CR LF.
constexpr derur::WView kLineBreaksAndNul(u"\r\n\0", 3);

// A header field must stay one line with no NUL.
void RequireOneLine(const derur::OptW& field, const char* what) {
  // A field that was never set passes.
  if (field) Require(!Holds(*field, kLineBreaksAndNul), what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace derur;
  const WStr list = Text(data, size);

  for (bool quotedAsAddress : {false, true}) {
    WStr address;
    std::size_t steps = 0;
    for (std::size_t pos = 0; pos < list.size(); ++steps) {
      Require(steps <= list.size(), "every entry moves on");
      const std::size_t next = ExtractAddress(list, pos, address, quotedAsAddress);
      Require(next > pos && next <= list.size(), "position after an entry");
      Require(!Holds(address, kLineBreaksAndNul), "an address is one line without NUL");
      pos = next;
    }
  }
  WStr entry;
  for (std::size_t pos = 0; pos < list.size(); ++pos) {
    const std::size_t next = NextListElement(list, pos, entry);
    Require(next >= pos && next <= list.size(), "position of the comma");
    Require(!Holds(entry, u"\t\r\n"), "an entry without TAB and line breaks");
    pos = next;
  }
  ListElements(list);
  const WStr shown = FormatAddressList(u"To", list);
  Require(shown.empty() == ListAddresses(list).empty(), "a listing of the addresses");
  FormatAttachList(list);

  for (MailtoOrigin origin : {MailtoOrigin::CommandLine, MailtoOrigin::ReceivedMessage}) {
    MailItem item;
    ParseMailto(list, item, origin);
    for (const CompactOptW* field : {&item.To, &item.Cc, &item.Bcc, &item.ReplyTo, &item.Subject, &item.MailBoxName,
                              &item.Attach})
      RequireOneLine(*field, "a mailto field is one line without NUL");
    if (origin == MailtoOrigin::ReceivedMessage) Require(!item.Attach, "no attachment from a received link");
    if (item.Body) Require(item.Body->find('\0') == std::string::npos, "a mailto body holds no NUL");
  }
  return 0;
}
