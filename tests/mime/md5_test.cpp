// MD5 and HMAC-MD5: the published vectors, the login examples, and OpenSSL
// on generated inputs fed in random pieces.
#include <mime/md5.h>

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace derur {
namespace {

// Brings raw OpenSSL bytes into the same text form as our own digests, so a mismatch prints as two
// readable strings. The copy has no bound of its own: n must not exceed the size of Md5Digest.
// Both callers pass 16.
std::string Hex(const unsigned char* bytes, std::size_t n) {
  Md5Digest digest{};
  std::copy(bytes, bytes + n, digest.begin());
  return DigestToHex(digest);
}

std::string OpenSslMd5(const std::string& data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // EVP_Digest returns 1 on success. The checks here are EXPECT because gtest's ASSERT macros
  // return without a value and so can't stand in a function that returns a string.
  EXPECT_EQ(EVP_Digest(data.data(), data.size(), out, &length, EVP_md5(), nullptr), 1);
  EXPECT_EQ(length, 16u);
  return Hex(out, 16);
}

std::string OpenSslHmacMd5(const std::string& message, const std::string& key) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // HMAC takes the key before the message, the reverse of HmacMd5, and returns null on failure.
  EXPECT_NE(HMAC(EVP_md5(), key.data(), static_cast<int>(key.size()),
                 reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, &length),
            nullptr);
  EXPECT_EQ(length, 16u);
  return Hex(out, 16);
}

// The digest of data fed through Md5Update in the given piece sizes.
std::string PiecewiseMd5(const std::string& data, const std::vector<std::size_t>& pieces) {
  Md5Context ctx;
  Md5Init(ctx);
  std::size_t at = 0;
  for (std::size_t piece : pieces) {
    Md5Update(ctx, data.data() + at, piece);
    at += piece;
  }
  // Whatever the pieces left over goes in last, so an incomplete list still hashes all of data.
  // The pieces must not add up to more than data.size(), or the subtraction wraps. When they cover
  // it exactly, as "abc" in {1, 1, 1} does, this is an update of zero bytes, which must change
  // nothing.
  Md5Update(ctx, data.data() + at, data.size() - at);
  Md5Digest digest;
  Md5Final(digest, ctx);
  return DigestToHex(digest);
}

TEST(Md5, Rfc1321Suite) {
  // The last two inputs need a second 64-byte block: 62 characters leave no room for the padding
  // byte and the 8-byte length, and 80 characters fill one block and leave 16.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [input, hex] : cases) {
    EXPECT_EQ(DigestToHex(Md5(input)), hex) << input;
    // One byte at a time crosses every buffering path.
    EXPECT_EQ(PiecewiseMd5(input, std::vector<std::size_t>(input.size(), 1)), hex) << input;
  }
}

TEST(Md5, LoginExamples) {
  // APOP (RFC 1939): timestamp, then the password.
  EXPECT_EQ(DigestToHex(Md5("<1896.697170952@dbc.mtview.ca.us>tanstaaf")), "c4c9334bac560ecc979e58001b3e22fb");
  // CRAM-MD5 (RFC 2195): the challenge keyed with the password.
  EXPECT_EQ(DigestToHex(HmacMd5("<1896.697170952@postoffice.reston.mci.net>", "tanstaaftanstaaf")),
            "b913a602c7eda7a495b4e6e7334d3890");
}

TEST(HmacMd5, PublishedVectors) {
  // The key comes first here but second in HmacMd5, so the loop below swaps them.
  struct Vector {
    std::string key;
    std::string message;
    std::string hex;
  };
  const std::vector<Vector> vectors = {
      // RFC 2104
      {std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
      {"Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
      {std::string(16, '\xaa'), std::string(50, '\xdd'), "56be34521d144c88dbb8c733f0e8b3f6"},
      // RFC 2202: keys longer than a block are hashed first.
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
       "6f630fad67cda0ee1fb1f562db3aa53e"},
  };
  for (const Vector& v : vectors) EXPECT_EQ(DigestToHex(HmacMd5(v.message, v.key)), v.hex) << v.message;
}

TEST(Md5Context, InitFinalAndBitCount) {
  Md5Context ctx;
  Md5Init(ctx);
  EXPECT_EQ(ctx.state[0], 0x67452301u);
  EXPECT_EQ(ctx.state[1], 0xefcdab89u);
  EXPECT_EQ(ctx.state[2], 0x98badcfeu);
  EXPECT_EQ(ctx.state[3], 0x10325476u);
  EXPECT_EQ(ctx.count[0], 0u);
  EXPECT_EQ(ctx.count[1], 0u);

  Md5Update(ctx, "abc", 3);
  // The count is in bits: 3 bytes make 24.
  EXPECT_EQ(ctx.count[0], 24u);
  // The low word carries into the high one.
  ctx.count[0] = 0xFFFFFFF8u;
  // One byte adds 8 bits: 0xFFFFFFF8 + 8 is 2^32, so the low word becomes 0 and the high word 1.
  Md5Update(ctx, "d", 1);
  EXPECT_EQ(ctx.count[0], 0u);
  EXPECT_EQ(ctx.count[1], 1u);

  Md5Digest digest;
  // The digest itself is not compared, since the count was set by hand and no longer fits the
  // data. The call is here for what it leaves in ctx.
  Md5Final(digest, ctx);
  // Viewed as bytes, the whole context is covered, buffered input included, and every byte must be
  // zero.
  const auto* raw = reinterpret_cast<const unsigned char*>(&ctx);
  EXPECT_EQ(std::count(raw, raw + sizeof ctx, 0), static_cast<std::ptrdiff_t>(sizeof ctx)) << "context not wiped";
}

TEST(Md5Oracle, MatchesOpenSslInRandomPieces) {
  // A fixed seed makes a failing round come back on the next run.
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    // Every length around the block and padding edges first, then longer ones.
    const std::size_t length = i < 300 ? static_cast<std::size_t>(i) : rng() % 5000;
    std::string data(length, '\0');
    // The cast keeps the low 8 bits, so zero bytes and bytes above 0x7F occur too.
    for (char& c : data) c = static_cast<char>(rng());
    std::vector<std::size_t> pieces;
    for (std::size_t left = length; left > 0;) {
      // Pieces are 0 to 7 or 0 to 199 bytes, capped at what is left. A zero draw only adds an
      // empty update and another turn of the loop.
      const std::size_t piece = std::min<std::size_t>(left, rng() % (rng() % 2 ? 8 : 200));
      pieces.push_back(piece);
      left -= piece;
    }
    const std::string expected = OpenSslMd5(data);
    ASSERT_EQ(DigestToHex(Md5(data)), expected) << "length " << length;
    ASSERT_EQ(PiecewiseMd5(data, pieces), expected) << "length " << length;
  }
  // 3 MiB in a single call, far above the 4999 bytes the loop can reach.
  const std::string large(3 << 20, 'q');
  EXPECT_EQ(DigestToHex(Md5(large)), OpenSslMd5(large));
}

TEST(HmacMd5Oracle, MatchesOpenSsl) {
  std::mt19937 rng(8);
  for (int i = 0; i < 3000; ++i) {
    // Keys of every length up to two blocks, so both sides of 64 are met.
    std::string key(i % 140, '\0');
    // Messages run from empty to 299 bytes, independent of the key length, which repeats every 140
    // rounds.
    std::string message(rng() % 300, '\0');
    for (char& c : key) c = static_cast<char>(rng());
    for (char& c : message) c = static_cast<char>(rng());
    ASSERT_EQ(DigestToHex(HmacMd5(message, key)), OpenSslHmacMd5(message, key))
        << "key " << key.size() << " message " << message.size();
  }
}

}  // namespace
}  // namespace derur
