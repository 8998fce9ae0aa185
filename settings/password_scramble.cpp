#include <settings/password_scramble.h>

#include <mime/md5.h>
#include <mime/transfer_encoding.h>
#include <text/code_page.h>

namespace derur {
namespace {

void XorWithDigest(std::string& bytes, const OptW& key) {
  const Md5Digest k = Md5(SystemCodePage::ToNarrow(key ? WView(*key) : WView()));
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(bytes[i] ^ k[i % k.size()]);
}

}  // namespace

WStr ScramblePassword(const OptW& key, WView value, ScrambleDirection direction) {
  if (value.empty()) return WStr();
  if (direction == ScrambleDirection::Store) {
    std::string bytes = SystemCodePage::ToNarrow(value);
    XorWithDigest(bytes, key);
    // Every byte counts: one that XORs to zero must not end the value.
    std::string stored = "=" + Base64Encode(bytes);
    return WStr(stored.begin(), stored.end());
  }
  std::string text = SystemCodePage::ToNarrow(value);
  std::string bytes;
  if (text.front() == '=') {
    bytes = Base64Decode(std::string_view(text).substr(1));
    XorWithDigest(bytes, key);
  } else {
    bytes = Base64Decode(text);
    for (char& c : bytes) c = static_cast<char>(~c);
  }
  // A stored terminator ends the password in either form.
  bytes.resize(std::min(bytes.size(), bytes.find('\0')));
  return SystemCodePage::ToWide(bytes);
}

}  // namespace derur
