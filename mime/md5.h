// MD5 (RFC 1321) and HMAC-MD5 (RFC 2104), for APOP, CRAM-MD5 and message identities.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace derur {

struct Md5Context {
  std::uint32_t state[4];
  std::uint32_t count[2];  // bit count, low word first
  unsigned char buffer[64];
};

using Md5Digest = std::array<unsigned char, 16>;

void Md5Init(Md5Context& ctx);
void Md5Update(Md5Context& ctx, const void* data, std::size_t length);
// Writes the digest and wipes the whole context.
void Md5Final(Md5Digest& out, Md5Context& ctx);

Md5Digest Md5(std::string_view bytes);
Md5Digest HmacMd5(std::string_view message, std::string_view key);
// 32 lowercase hexadecimal digits.
std::string DigestToHex(const Md5Digest& digest);

}  // namespace derur
