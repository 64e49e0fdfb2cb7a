// SHA-384 on the SHA-512 compression, HMAC-SHA384 and the IEEE 802.11 KDF
// with HMAC-SHA384.
#include "wlan/suppl/crypto/sha384.h"

#include <string.h>

#include "wlan/suppl/crypto/crypto_util.h"
#include "wlan/suppl/crypto/md_common.h"

using namespace wlan_crypto;

namespace {
// One constant per round, 80 in all. The upper halves of the first 64 equal the SHA-256 constants,
// but the tables are not interchangeable: this compression adds 64-bit words. The unnamed
// namespace keeps this kK and ctx_init apart from those of the same name in sha256.cpp.
constexpr uint64_t kK[80] = {
    0x428a2f98d728ae22ULL, 0x7137449123ef65cdULL, 0xb5c0fbcfec4d3b2fULL, 0xe9b5dba58189dbbcULL,
    0x3956c25bf348b538ULL, 0x59f111f1b605d019ULL, 0x923f82a4af194f9bULL, 0xab1c5ed5da6d8118ULL,
    0xd807aa98a3030242ULL, 0x12835b0145706fbeULL, 0x243185be4ee4b28cULL, 0x550c7dc3d5ffb4e2ULL,
    0x72be5d74f27b896fULL, 0x80deb1fe3b1696b1ULL, 0x9bdc06a725c71235ULL, 0xc19bf174cf692694ULL,
    0xe49b69c19ef14ad2ULL, 0xefbe4786384f25e3ULL, 0x0fc19dc68b8cd5b5ULL, 0x240ca1cc77ac9c65ULL,
    0x2de92c6f592b0275ULL, 0x4a7484aa6ea6e483ULL, 0x5cb0a9dcbd41fbd4ULL, 0x76f988da831153b5ULL,
    0x983e5152ee66dfabULL, 0xa831c66d2db43210ULL, 0xb00327c898fb213fULL, 0xbf597fc7beef0ee4ULL,
    0xc6e00bf33da88fc2ULL, 0xd5a79147930aa725ULL, 0x06ca6351e003826fULL, 0x142929670a0e6e70ULL,
    0x27b70a8546d22ffcULL, 0x2e1b21385c26c926ULL, 0x4d2c6dfc5ac42aedULL, 0x53380d139d95b3dfULL,
    0x650a73548baf63deULL, 0x766a0abb3c77b2a8ULL, 0x81c2c92e47edaee6ULL, 0x92722c851482353bULL,
    0xa2bfe8a14cf10364ULL, 0xa81a664bbc423001ULL, 0xc24b8b70d0f89791ULL, 0xc76c51a30654be30ULL,
    0xd192e819d6ef5218ULL, 0xd69906245565a910ULL, 0xf40e35855771202aULL, 0x106aa07032bbd1b8ULL,
    0x19a4c116b8d2d0c8ULL, 0x1e376c085141ab53ULL, 0x2748774cdf8eeb99ULL, 0x34b0bcb5e19b48a8ULL,
    0x391c0cb3c5c95a63ULL, 0x4ed8aa4ae3418acbULL, 0x5b9cca4f7763e373ULL, 0x682e6ff3d6b2b8a3ULL,
    0x748f82ee5defb2fcULL, 0x78a5636f43172f60ULL, 0x84c87814a1f0ab72ULL, 0x8cc702081a6439ecULL,
    0x90befffa23631e28ULL, 0xa4506cebde82bde9ULL, 0xbef9a3f7b2c67915ULL, 0xc67178f2e372532bULL,
    0xca273eceea26619cULL, 0xd186b8c721c0c207ULL, 0xeada7dd6cde0eb1eULL, 0xf57d4f7fee6ed178ULL,
    0x06f067aa72176fbaULL, 0x0a637dc5a2c898a6ULL, 0x113f9804bef90daeULL, 0x1b710b35131c471bULL,
    0x28db77f523047d84ULL, 0x32caab7b40c72493ULL, 0x3c9ebe0a15c9bebcULL, 0x431d67c49c100d4cULL,
    0x4cc5d4becb3e42b6ULL, 0x597f299cfc657e2aULL, 0x5fcb6fab3ad6faecULL, 0x6c44198c4a475817ULL};

// The chaining state keeps all eight 64-bit words, although the digest gives out only six, because
// every compression needs the full state.
struct sha384_ctx {
  uint64_t state[8];
  md_stream<SHA384_BLOCK_LEN> in;
};

void ctx_init(sha384_ctx* c) {
  // These starting values and the shortened output are what set SHA-384 apart from SHA-512; the
  // compression is the same.
  static const uint64_t kInit[8] = {0xcbbb9d5dc1059ed8ULL, 0x629a292a367cd507ULL, 0x9159015a3070dd17ULL,
                                    0x152fecd8f70e5939ULL, 0x67332667ffc00b31ULL, 0x8eb44a8768581511ULL,
                                    0xdb0c2e0d64f98fa7ULL, 0x47b5481dbefa4fa4ULL};
  memcpy(c->state, kInit, sizeof kInit);
  // The length and fill level start at zero, so the first md_update compresses directly from the
  // caller's data when at least 128 bytes arrive.
  c->in.length = 0;
  c->in.used = 0;
}
}  // namespace

// Works like sha256_transform on 64-bit words, with 80 rounds, 128-byte blocks and its own
// rotation counts. The state is updated in place, so blocks have to be passed in message order.
void sha512_transform(uint64_t state[8], const uint8_t block[SHA384_BLOCK_LEN]) {
  uint64_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = get_be64(block + 8 * i);
  // Fills words 16 to 79 from the block's 16 words. The schedule takes 640 bytes of stack, which
  // matters on small thread stacks.
  for (int i = 16; i < 80; ++i) {
    uint64_t s0 = ror64(w[i - 15], 1) ^ ror64(w[i - 15], 8) ^ (w[i - 15] >> 7);
    uint64_t s1 = ror64(w[i - 2], 19) ^ ror64(w[i - 2], 61) ^ (w[i - 2] >> 6);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint64_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint64_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 80; ++i) {
    uint64_t t1 = h + (ror64(e, 14) ^ ror64(e, 18) ^ ror64(e, 41)) + ((e & f) ^ (~e & g)) + kK[i] + w[i];
    uint64_t t2 = (ror64(a, 28) ^ ror64(a, 34) ^ ror64(a, 39)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    // Uses the old d, so this has to stay above d = c; a comes last because b takes its old value
    // first.
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
  // The first 16 schedule words are the message block itself, which under HMAC can be the padded
  // key.
  wipe(w, sizeof w);
}

// Hashes the parts as one message, so where they are split does not change the digest. With no
// parts it gives the digest of the empty message.
int sha384_vector(uint32_t num_elem, const uint8_t* const addr[], const uint32_t* len, uint8_t* mac) {
  sha384_ctx c;
  ctx_init(&c);
  auto compress = [&c](const uint8_t* b) { sha512_transform(c.state, b); };
  for (uint32_t i = 0; i < num_elem; ++i) {
    if (md_update(&c.in, addr[i], len[i], compress) != 0) {
      // Leaves without touching mac, so the caller has no digest to use after -1.
      wipe(&c, sizeof c);
      return -1;
    }
  }
  // The SHA-512 padding: a 128-bit bit count, its high half zero.
  md_final<SHA384_BLOCK_LEN, 16, true>(&c.in, compress);
  // Six of the eight words make the 48 bytes; the last two are dropped. Writing starts after the
  // final compression, which lets HMAC use mac as both input and output of the outer hash.
  for (int i = 0; i < 6; ++i) put_be64(mac + 8 * i, c.state[i]);
  wipe(&c, sizeof c);
  return 0;
}

int hmac_sha384_vector(const uint8_t* key, uint32_t key_len, uint32_t num_elem, const uint8_t* const addr[],
                       const uint32_t* len, uint8_t* mac) {
  // Checked before hmac_vector fills its arrays of nine entries, eight parts and the padded key.
  // Unlike the SHA-1 and SHA-256 versions, an excess count comes back as an error.
  if (num_elem > HMAC_SHA384_MAX_PARTS) return -1;
  // sha384_vector is passed directly, so its -1 comes through. A key over 128 bytes is first
  // replaced by its 48-byte digest.
  return hmac_vector<SHA384_BLOCK_LEN, SHA384_MAC_LEN, HMAC_SHA384_MAX_PARTS>(key, key_len, num_elem, addr, len, mac,
                                                                              sha384_vector);
}

int sha384_prf(const uint8_t* key, uint32_t key_len, const char* label, const uint8_t* data, uint32_t data_len,
               uint8_t* buf, uint32_t buf_len) {
  // 88 bytes become 704 bits, served by one full 48-byte block and 40 bytes of the next.
  return sha384_prf_bits(key, key_len, label, data, data_len, buf, buf_len * 8);
}

int sha384_prf_bits(const uint8_t* key, uint32_t key_len, const char* label, const uint8_t* data,
                    uint32_t data_len, uint8_t* buf, uint32_t buf_len_bits) {
  // hmac_sha384_vector already has the signature and status kdf_bits expects. If a later block
  // fails, buf still holds the earlier ones, so the result must be checked before buf is used. For
  // 390 bits, 49 bytes are written and the last is masked with 0xfc.
  return kdf_bits<SHA384_MAC_LEN>(key, key_len, label, data, data_len, buf, buf_len_bits, hmac_sha384_vector);
}
