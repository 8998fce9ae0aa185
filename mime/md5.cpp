/*
 * Computes MD5 digests, HMAC-MD5 over them, and their hex text. A running hash lives in an
 * Md5Context: four state words, a bit count and a 64-byte buffer for input that does not yet fill
 * a block. Md5Init must come first, Md5Update may then follow any number of times, and Md5Final
 * pads, writes the digest and wipes the context, so another hash needs a new Md5Init. Md5 and
 * HmacMd5 run that sequence themselves.
 */
#include <mime/md5.h>

#include <bit>
#include <cstring>

namespace derur {
namespace {

using std::uint32_t;

// Wipes that the compiler may not drop as dead stores.
void WipeBytes(void* p, std::size_t n) {
  auto* v = static_cast<volatile unsigned char*>(p);
  while (n-- > 0) *v++ = 0;
}

// The copy through memcpy lets p have any alignment, which matters because Md5Update passes
// pointers straight into the caller's data.
uint32_t LoadLittle(const unsigned char* p) {
  if constexpr (std::endian::native == std::endian::little) {
    uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
  } else {
    return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
  }
}

void StoreLittle(unsigned char* p, uint32_t w) {
  p[0] = static_cast<unsigned char>(w);
  p[1] = static_cast<unsigned char>(w >> 8);
  p[2] = static_cast<unsigned char>(w >> 16);
  p[3] = static_cast<unsigned char>(w >> 24);
}

// A bitwise choice without a branch: where a bit of x is 1 the result takes y's bit, where it is 0
// it takes z's.
inline uint32_t F(uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); }
// The same choice with z as the selector: 1 takes x's bit, 0 takes y's.
inline uint32_t G(uint32_t x, uint32_t y, uint32_t z) { return y ^ (z & (x ^ y)); }
inline uint32_t H(uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; }
inline uint32_t I(uint32_t x, uint32_t y, uint32_t z) { return y ^ (x | ~z); }

// Only a changes. The calls rotate the order of the four variables instead of moving values
// between them, so the argument order in each line of Transform is part of the algorithm.
template <uint32_t (*Fn)(uint32_t, uint32_t, uint32_t)>
inline void Step(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, int s, uint32_t t) {
  a = b + std::rotl(a + Fn(b, c, d) + x + t, s);
}

// The RFC 1321 transform over `blocks` consecutive 64-byte blocks.
void Transform(uint32_t state[4], const unsigned char* data, std::size_t blocks) {
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (; blocks > 0; --blocks, data += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; ++i) x[i] = LoadLittle(data + 4 * i);
    // Kept because the block's result is added to the state it started from, after the 64 steps.
    const uint32_t aa = a, bb = b, cc = c, dd = d;

    Step<F>(a, b, c, d, x[0], 7, 0xd76aa478);
    Step<F>(d, a, b, c, x[1], 12, 0xe8c7b756);
    Step<F>(c, d, a, b, x[2], 17, 0x242070db);
    Step<F>(b, c, d, a, x[3], 22, 0xc1bdceee);
    Step<F>(a, b, c, d, x[4], 7, 0xf57c0faf);
    Step<F>(d, a, b, c, x[5], 12, 0x4787c62a);
    Step<F>(c, d, a, b, x[6], 17, 0xa8304613);
    Step<F>(b, c, d, a, x[7], 22, 0xfd469501);
    Step<F>(a, b, c, d, x[8], 7, 0x698098d8);
    Step<F>(d, a, b, c, x[9], 12, 0x8b44f7af);
    Step<F>(c, d, a, b, x[10], 17, 0xffff5bb1);
    Step<F>(b, c, d, a, x[11], 22, 0x895cd7be);
    Step<F>(a, b, c, d, x[12], 7, 0x6b901122);
    Step<F>(d, a, b, c, x[13], 12, 0xfd987193);
    Step<F>(c, d, a, b, x[14], 17, 0xa679438e);
    Step<F>(b, c, d, a, x[15], 22, 0x49b40821);

    // Each round reads the sixteen words in its own order: here the index advances by 5 modulo 16
    // (1, 6, 11, 0), in the third round by 3 from 5, and in the fourth by 7 from 0.
    Step<G>(a, b, c, d, x[1], 5, 0xf61e2562);
    Step<G>(d, a, b, c, x[6], 9, 0xc040b340);
    Step<G>(c, d, a, b, x[11], 14, 0x265e5a51);
    Step<G>(b, c, d, a, x[0], 20, 0xe9b6c7aa);
    Step<G>(a, b, c, d, x[5], 5, 0xd62f105d);
    Step<G>(d, a, b, c, x[10], 9, 0x02441453);
    Step<G>(c, d, a, b, x[15], 14, 0xd8a1e681);
    Step<G>(b, c, d, a, x[4], 20, 0xe7d3fbc8);
    Step<G>(a, b, c, d, x[9], 5, 0x21e1cde6);
    Step<G>(d, a, b, c, x[14], 9, 0xc33707d6);
    Step<G>(c, d, a, b, x[3], 14, 0xf4d50d87);
    Step<G>(b, c, d, a, x[8], 20, 0x455a14ed);
    Step<G>(a, b, c, d, x[13], 5, 0xa9e3e905);
    Step<G>(d, a, b, c, x[2], 9, 0xfcefa3f8);
    Step<G>(c, d, a, b, x[7], 14, 0x676f02d9);
    Step<G>(b, c, d, a, x[12], 20, 0x8d2a4c8a);

    Step<H>(a, b, c, d, x[5], 4, 0xfffa3942);
    Step<H>(d, a, b, c, x[8], 11, 0x8771f681);
    Step<H>(c, d, a, b, x[11], 16, 0x6d9d6122);
    Step<H>(b, c, d, a, x[14], 23, 0xfde5380c);
    Step<H>(a, b, c, d, x[1], 4, 0xa4beea44);
    Step<H>(d, a, b, c, x[4], 11, 0x4bdecfa9);
    Step<H>(c, d, a, b, x[7], 16, 0xf6bb4b60);
    Step<H>(b, c, d, a, x[10], 23, 0xbebfbc70);
    Step<H>(a, b, c, d, x[13], 4, 0x289b7ec6);
    Step<H>(d, a, b, c, x[0], 11, 0xeaa127fa);
    Step<H>(c, d, a, b, x[3], 16, 0xd4ef3085);
    Step<H>(b, c, d, a, x[6], 23, 0x04881d05);
    Step<H>(a, b, c, d, x[9], 4, 0xd9d4d039);
    Step<H>(d, a, b, c, x[12], 11, 0xe6db99e5);
    Step<H>(c, d, a, b, x[15], 16, 0x1fa27cf8);
    Step<H>(b, c, d, a, x[2], 23, 0xc4ac5665);

    Step<I>(a, b, c, d, x[0], 6, 0xf4292244);
    Step<I>(d, a, b, c, x[7], 10, 0x432aff97);
    Step<I>(c, d, a, b, x[14], 15, 0xab9423a7);
    Step<I>(b, c, d, a, x[5], 21, 0xfc93a039);
    Step<I>(a, b, c, d, x[12], 6, 0x655b59c3);
    Step<I>(d, a, b, c, x[3], 10, 0x8f0ccc92);
    Step<I>(c, d, a, b, x[10], 15, 0xffeff47d);
    Step<I>(b, c, d, a, x[1], 21, 0x85845dd1);
    Step<I>(a, b, c, d, x[8], 6, 0x6fa87e4f);
    Step<I>(d, a, b, c, x[15], 10, 0xfe2ce6e0);
    Step<I>(c, d, a, b, x[6], 15, 0xa3014314);
    Step<I>(b, c, d, a, x[13], 21, 0x4e0811a1);
    Step<I>(a, b, c, d, x[4], 6, 0xf7537e82);
    Step<I>(d, a, b, c, x[11], 10, 0xbd3af235);
    Step<I>(c, d, a, b, x[2], 15, 0x2ad7d2bb);
    Step<I>(b, c, d, a, x[9], 21, 0xeb86d391);

    a += aa;
    b += bb;
    c += cc;
    d += dd;
  }
  state[0] = a;
  state[1] = b;
  state[2] = c;
  state[3] = d;
}

}  // namespace

// The buffer needs no clearing: a zero count marks it as empty, and bytes are written there before
// they are read.
void Md5Init(Md5Context& ctx) {
  ctx.state[0] = 0x67452301;
  ctx.state[1] = 0xefcdab89;
  ctx.state[2] = 0x98badcfe;
  ctx.state[3] = 0x10325476;
  ctx.count[0] = 0;
  ctx.count[1] = 0;
}

void Md5Update(Md5Context& ctx, const void* data, std::size_t length) {
  // Also keeps a null pointer, as an empty string_view may carry, away from memcpy.
  if (length == 0) return;
  auto* input = static_cast<const unsigned char*>(data);
  // Bytes waiting in the buffer, taken from the count before this call adds to it. After 70 bytes
  // the count is 560 bits; 560 >> 3 is 70, and the low six bits give 6.
  const std::size_t buffered = (ctx.count[0] >> 3) & 0x3F;
  // The bit count is kept modulo 2^64, as the padding encodes it.
  const std::uint64_t bits = ((std::uint64_t{ctx.count[1]} << 32) | ctx.count[0]) + (std::uint64_t{length} << 3);
  ctx.count[0] = static_cast<uint32_t>(bits);
  ctx.count[1] = static_cast<uint32_t>(bits >> 32);

  if (buffered > 0) {
    const std::size_t room = 64 - buffered;
    // Strictly less: input that exactly fills the buffer is digested at once, so at most 63 bytes
    // ever wait between calls.
    if (length < room) {
      std::memcpy(ctx.buffer + buffered, input, length);
      return;
    }
    std::memcpy(ctx.buffer + buffered, input, room);
    Transform(ctx.state, ctx.buffer, 1);
    input += room;
    length -= room;
  }
  // Whole blocks are digested where they lie, without a copy.
  if (length >= 64) {
    Transform(ctx.state, input, length / 64);
    // Skips the digested blocks: of 130 bytes, 128 are passed over and 2 remain.
    input += length & ~std::size_t{63};
    length &= 63;
  }
  // The tail goes to the start of the buffer, which by now was either empty or has just been
  // digested.
  if (length > 0) std::memcpy(ctx.buffer, input, length);
}

void Md5Final(Md5Digest& out, Md5Context& ctx) {
  unsigned char lengthBytes[8];
  // The length must be saved before padding, since Md5Update counts the padding bytes too.
  StoreLittle(lengthBytes, ctx.count[0]);
  StoreLittle(lengthBytes + 4, ctx.count[1]);
  const std::size_t buffered = (ctx.count[0] >> 3) & 0x3F;
  static const unsigned char kPadding[64] = {0x80};
  // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes. At least one byte, the 0x80,
  // is always added: 55 buffered bytes take 1, 56 take 64 and spill into a second block.
  Md5Update(ctx, kPadding, buffered < 56 ? 56 - buffered : 120 - buffered);
  Md5Update(ctx, lengthBytes, 8);
  for (int i = 0; i < 4; ++i) StoreLittle(out.data() + 4 * i, ctx.state[i]);
  WipeBytes(&ctx, sizeof ctx);
}

Md5Digest Md5(std::string_view bytes) {
  Md5Context ctx;
  Md5Init(ctx);
  Md5Update(ctx, bytes.data(), bytes.size());
  Md5Digest digest;
  Md5Final(digest, ctx);
  return digest;
}

// The hash of the outer pad followed by the hash of the inner pad and message. Both pads are the
// 64-byte key block XORed with a constant.
Md5Digest HmacMd5(std::string_view message, std::string_view key) {
  constexpr std::size_t kBlock = 64;
  // The zero fill extends a key shorter than 64 bytes to a whole block.
  unsigned char pad[kBlock] = {};
  // A key over 64 bytes is replaced by its 16-byte digest; one of exactly 64 is used as it stands.
  if (key.size() > kBlock) {
    const Md5Digest hashed = Md5(key);
    std::memcpy(pad, hashed.data(), hashed.size());
  } else if (!key.empty()) {
    std::memcpy(pad, key.data(), key.size());
  }

  for (unsigned char& b : pad) b ^= 0x36;
  Md5Context ctx;
  Md5Init(ctx);
  Md5Update(ctx, pad, kBlock);
  Md5Update(ctx, message.data(), message.size());
  Md5Digest inner;
  Md5Final(inner, ctx);

  // Turns the inner pad into the outer pad in place.
  for (unsigned char& b : pad) b ^= 0x36 ^ 0x5C;
  // Md5Final wiped the context, so it must be set up again before the outer hash.
  Md5Init(ctx);
  Md5Update(ctx, pad, kBlock);
  Md5Update(ctx, inner.data(), inner.size());
  Md5Digest digest;
  Md5Final(digest, ctx);

  // XOR with a known constant is reversible, so the pad would still reveal the key block.
  WipeBytes(pad, sizeof pad);
  WipeBytes(inner.data(), inner.size());
  return digest;
}

std::string DigestToHex(const Md5Digest& digest) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(32);
  // High nibble first, leading zero kept: 0x0A gives "0a", so the text is 32 characters for a
  // 16-byte digest.
  for (unsigned char b : digest) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0x0F]);
  }
  return hex;
}

}  // namespace derur
