// Received messages for the tests: fixture files read as a POP3 server sends
// them (dot-stuffed, CR LF line ends) and built into items.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

#include <mime/transmission_form.h>
#include <store/received_item.h>

namespace derur::test {

inline std::string FixturePath(const std::string& name) { return std::string(DERUR_TEST_DATA) + "/" + name; }

inline std::string ReadFixture(const std::string& name) {
  std::ifstream in(FixturePath(name), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The message as it arrives from the server.
inline std::string AsReceived(const std::string& raw) { return ToTransmissionForm(raw); }

inline MailItem ReceivedItem(const std::string& text, const ReceiveContext& ctx = {}) {
  MailItem item;
  BuildItemFromHeader(item, text, static_cast<std::int64_t>(text.size()), false, ctx);
  return item;
}

}  // namespace derur::test
