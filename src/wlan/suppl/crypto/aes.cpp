// Table-driven AES, its key contexts, key unwrap, CMAC, CTR and GHASH.
#include "wlan/suppl/crypto/aes.h"

#include <string.h>

#include "os/wlan_data.h"
#include "wlan/suppl/crypto/aes_siv.h"
#include "wlan/suppl/crypto/crypto_util.h"

using namespace wlan_crypto;

namespace {

// ---- tables ----------------------------------------------------------------
// The S-box from the multiplicative inverse in GF(2^8) and the affine map,
// and the one combined S-box and MixColumns table of the table-driven form;
// the other three column tables are its entries rotated by 8, 16 and 24
// bits.

constexpr uint8_t xtime(uint8_t b) { return (uint8_t)((b << 1) ^ ((b & 0x80) ? 0x1b : 0)); }
// Shift-and-add multiplication: a is doubled once per bit of b, and p collects the doublings whose
// bit is set. gmul(0x63, 3) is 0x63 ^ 0xc6 = 0xa5.
constexpr uint8_t gmul(uint8_t a, uint8_t b) {
  uint8_t p = 0;
  for (int i = 0; i < 8; ++i) {
    if (b & 1) p ^= a;
    a = xtime(a);
    b >>= 1;
  }
  return p;
}
constexpr uint8_t rotl8(uint8_t v, int n) { return (uint8_t)(v << n | v >> (8 - n)); }

struct Tables {
  uint8_t sbox[256];
  uint8_t inv_sbox[256];
  uint32_t te0[256];  // (2s, s, s, 3s)
  uint32_t td0[256];  // (14s', 9s', 13s', 11s') of the inverse S-box s'
};

constexpr Tables make_tables() {
  Tables t{};
  uint8_t exp[256] = {}, log[256] = {};
  uint8_t x = 1;
  for (int i = 0; i < 255; ++i) {  // powers of the generator 3
    exp[i] = x;
    log[x] = (uint8_t)i;
    x = (uint8_t)(x ^ xtime(x));
  }
  for (int v = 0; v < 256; ++v) {
    // Inverses come from logs: g^k times g^(255-k) is 1. Zero has no inverse and maps to 0, which
    // gives the S-box entry 0x63. The % 255 matters for v = 1, whose log is 0: index 255 of exp is
    // never filled, while index 0 holds the right answer, 1.
    uint8_t inv = v == 0 ? 0 : exp[(255 - log[v]) % 255];
    uint8_t s = (uint8_t)(inv ^ rotl8(inv, 1) ^ rotl8(inv, 2) ^ rotl8(inv, 3) ^ rotl8(inv, 4) ^ 0x63);
    t.sbox[v] = s;
    t.inv_sbox[s] = (uint8_t)v;
  }
  for (int v = 0; v < 256; ++v) {
    uint8_t s = t.sbox[v];
    // The top byte is row 0 of the column. For v = 0, s is 0x63 and the entry is 0xc66363a5.
    t.te0[v] = (uint32_t)gmul(s, 2) << 24 | (uint32_t)s << 16 | (uint32_t)s << 8 | gmul(s, 3);
    uint8_t si = t.inv_sbox[v];
    t.td0[v] = (uint32_t)gmul(si, 14) << 24 | (uint32_t)gmul(si, 9) << 16 | (uint32_t)gmul(si, 13) << 8 |
               gmul(si, 11);
  }
  return t;
}

constexpr Tables kT = make_tables();
static_assert(kT.sbox[0x00] == 0x63 && kT.sbox[0x53] == 0xed && kT.inv_sbox[0x63] == 0x00, "FIPS-197 S-box");

// The mask lets callers pass a shifted state word with higher bytes still in it. Column 0 reads
// the table directly, so ror32 is not asked for a rotation by 0.
inline uint32_t te(int col, uint32_t b) { return col ? ror32(kT.te0[b & 0xff], 8 * col) : kT.te0[b & 0xff]; }
inline uint32_t td(int col, uint32_t b) { return col ? ror32(kT.td0[b & 0xff], 8 * col) : kT.td0[b & 0xff]; }
inline uint32_t sub_word(uint32_t w) {
  return (uint32_t)kT.sbox[w >> 24] << 24 | (uint32_t)kT.sbox[(w >> 16) & 0xff] << 16 |
         (uint32_t)kT.sbox[(w >> 8) & 0xff] << 8 | kT.sbox[w & 0xff];
}

// ---- key contexts ------------------------------------------------------------
WLAN_BSS aes_key_ctx g_ctx[AES_KEY_CTX_BLOCKS];
WLAN_BSS uint32_t g_ctx_used;  // one bit per context

// Claims the lowest clear bit without a lock. With contexts 0 and 1 in use the free bits are
// 0b1100, so bit 0b0100 is taken and g_ctx[2] returned. A failed exchange reloads `used`, so the
// next turn picks again from the current state; with no clear bit left the result is null.
aes_key_ctx* ctx_take() {
  uint32_t used = __atomic_load_n(&g_ctx_used, __ATOMIC_ACQUIRE);
  for (;;) {
    uint32_t free_bits = ~used & ((1u << AES_KEY_CTX_BLOCKS) - 1);
    if (!free_bits) return nullptr;
    uint32_t bit = free_bits & (0u - free_bits);
    if (__atomic_compare_exchange_n(&g_ctx_used, &used, used | bit, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
      return &g_ctx[__builtin_ctz(bit)];
  }
}

void ctx_give(aes_key_ctx* ctx) {
  if (!ctx) return;
  // The wipe must come before the bit is cleared. Once the bit is clear another thread may take
  // the context, and a late wipe would destroy its new schedule. The release order pairs with the
  // acquire in ctx_take.
  wipe(ctx, sizeof *ctx);
  // The index comes from pointer arithmetic, so ctx must point into g_ctx.
  uint32_t bit = 1u << (uint32_t)(ctx - g_ctx);
  __atomic_fetch_and(&g_ctx_used, ~bit, __ATOMIC_RELEASE);
}

}  // namespace

// ---- block cipher --------------------------------------------------------------

int aes_key_setup_enc(uint32_t rk[AES_MAX_ROUND_KEY_WORDS], const uint8_t* key, uint32_t key_bits) {
  uint32_t nk;
  switch (key_bits) {
    case 128: nk = 4; break;
    case 192: nk = 6; break;
    case 256: nk = 8; break;
    default: return -1;
  }
  // 10, 12 or 14 rounds, so the schedule fills 44, 52 or 60 words; the largest is exactly
  // AES_MAX_ROUND_KEY_WORDS.
  const uint32_t rounds = nk + 6;
  for (uint32_t i = 0; i < nk; ++i) rk[i] = get_be32(key + 4 * i);
  uint8_t rcon = 1;
  for (uint32_t i = nk; i < 4 * (rounds + 1); ++i) {
    uint32_t t = rk[i - 1];
    if (i % nk == 0) {
      // Rotate, substitute, then XOR the round constant into the top byte. The constant doubles in
      // GF(2^8) after each use, so a 128-bit key, which uses ten, goes from 0x80 to 0x1b and then
      // 0x36.
      t = sub_word(rol32(t, 8)) ^ (uint32_t)rcon << 24;
      rcon = xtime(rcon);
    } else if (nk == 8 && i % nk == 4) {
      // 256-bit keys get one more substitution halfway through each group of eight words, at i =
      // 12, 20 and so on, without rotation or round constant.
      t = sub_word(t);
    }
    rk[i] = rk[i - nk] ^ t;
  }
  return (int)rounds;
}

int aes_key_setup_dec(uint32_t rk[AES_MAX_ROUND_KEY_WORDS], const uint8_t* key, uint32_t key_bits) {
  int rounds = aes_key_setup_enc(rk, key, key_bits);
  if (rounds < 0) return -1;
  // The round keys in reverse order, InvMixColumns on all but the first and
  // the last.
  for (int i = 0, j = 4 * rounds; i < j; i += 4, j -= 4)
    for (int k = 0; k < 4; ++k) {
      // With 10 rounds the groups at words 0 and 40 change places, then 4 and 36, up to 16 and 24;
      // the middle group at 20 stays where it is.
      uint32_t t = rk[i + k];
      rk[i + k] = rk[j + k];
      rk[j + k] = t;
    }
  for (int i = 4; i < 4 * rounds; ++i) {
    uint32_t w = rk[i];
    // The td table applies the inverse S-box before its column multiplication. Feeding it S-box
    // output cancels that substitution and leaves InvMixColumns alone. aes_decrypt_block needs the
    // keys in this form because it XORs them in after its combined table step.
    rk[i] = td(0, kT.sbox[w >> 24]) ^ td(1, kT.sbox[(w >> 16) & 0xff]) ^ td(2, kT.sbox[(w >> 8) & 0xff]) ^
            td(3, kT.sbox[w & 0xff]);
  }
  return rounds;
}

// The whole input is loaded into s0..s3 before anything is written, so in and out may be the same
// buffer; aes_unwrap and the CMAC code depend on this. rk must hold 4 * (rounds + 1) words.
void aes_encrypt_block(const uint32_t* rk, uint32_t rounds, const uint8_t in[AES_BLOCK_SIZE],
                       uint8_t out[AES_BLOCK_SIZE]) {
  uint32_t s0 = get_be32(in) ^ rk[0], s1 = get_be32(in + 4) ^ rk[1];
  uint32_t s2 = get_be32(in + 8) ^ rk[2], s3 = get_be32(in + 12) ^ rk[3];
  for (uint32_t r = 1; r < rounds; ++r) {
    rk += 4;
    // ShiftRows is done by the choice of words: row 0 comes from the column itself and rows 1 to 3
    // from the next three columns, wrapping around. The results go to t0..t3 first because each of
    // them needs the old state words.
    uint32_t t0 = te(0, s0 >> 24) ^ te(1, s1 >> 16) ^ te(2, s2 >> 8) ^ te(3, s3) ^ rk[0];
    uint32_t t1 = te(0, s1 >> 24) ^ te(1, s2 >> 16) ^ te(2, s3 >> 8) ^ te(3, s0) ^ rk[1];
    uint32_t t2 = te(0, s2 >> 24) ^ te(1, s3 >> 16) ^ te(2, s0 >> 8) ^ te(3, s1) ^ rk[2];
    uint32_t t3 = te(0, s3 >> 24) ^ te(1, s0 >> 16) ^ te(2, s1 >> 8) ^ te(3, s2) ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  // The last round: the S-box bytes, no MixColumns.
  auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return (uint32_t)kT.sbox[a >> 24] << 24 | (uint32_t)kT.sbox[(b >> 16) & 0xff] << 16 |
           (uint32_t)kT.sbox[(c >> 8) & 0xff] << 8 | kT.sbox[d & 0xff];
  };
  put_be32(out, last(s0, s1, s2, s3) ^ rk[0]);
  put_be32(out + 4, last(s1, s2, s3, s0) ^ rk[1]);
  put_be32(out + 8, last(s2, s3, s0, s1) ^ rk[2]);
  put_be32(out + 12, last(s3, s0, s1, s2) ^ rk[3]);
}

// Same structure as encryption, but the rows are taken from the preceding columns (s0, s3, s2,
// s1), which undoes ShiftRows. rk must come from aes_key_setup_dec; an encryption schedule gives
// wrong output.
void aes_decrypt_block(const uint32_t* rk, uint32_t rounds, const uint8_t in[AES_BLOCK_SIZE],
                       uint8_t out[AES_BLOCK_SIZE]) {
  uint32_t s0 = get_be32(in) ^ rk[0], s1 = get_be32(in + 4) ^ rk[1];
  uint32_t s2 = get_be32(in + 8) ^ rk[2], s3 = get_be32(in + 12) ^ rk[3];
  for (uint32_t r = 1; r < rounds; ++r) {
    rk += 4;
    uint32_t t0 = td(0, s0 >> 24) ^ td(1, s3 >> 16) ^ td(2, s2 >> 8) ^ td(3, s1) ^ rk[0];
    uint32_t t1 = td(0, s1 >> 24) ^ td(1, s0 >> 16) ^ td(2, s3 >> 8) ^ td(3, s2) ^ rk[1];
    uint32_t t2 = td(0, s2 >> 24) ^ td(1, s1 >> 16) ^ td(2, s0 >> 8) ^ td(3, s3) ^ rk[2];
    uint32_t t3 = td(0, s3 >> 24) ^ td(1, s2 >> 16) ^ td(2, s1 >> 8) ^ td(3, s0) ^ rk[3];
    s0 = t0;
    s1 = t1;
    s2 = t2;
    s3 = t3;
  }
  rk += 4;
  auto last = [](uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    return (uint32_t)kT.inv_sbox[a >> 24] << 24 | (uint32_t)kT.inv_sbox[(b >> 16) & 0xff] << 16 |
           (uint32_t)kT.inv_sbox[(c >> 8) & 0xff] << 8 | kT.inv_sbox[d & 0xff];
  };
  put_be32(out, last(s0, s3, s2, s1) ^ rk[0]);
  put_be32(out + 4, last(s1, s0, s3, s2) ^ rk[1]);
  put_be32(out + 8, last(s2, s1, s0, s3) ^ rk[2]);
  put_be32(out + 12, last(s3, s2, s1, s0) ^ rk[3]);
}

namespace {
// A context from the fixed set with the schedule `setup` makes, or null.
aes_key_ctx* ctx_init(const uint8_t* key, uint32_t key_len,
                      int (*setup)(uint32_t*, const uint8_t*, uint32_t)) {
  aes_key_ctx* ctx = ctx_take();
  if (!ctx) return nullptr;
  const int rounds = setup(ctx->rk, key, key_len * 8);
  // An unsupported key length is found only after a context was claimed, so it must be given back
  // here or its bit would stay set for good.
  if (rounds < 0) {
    ctx_give(ctx);
    return nullptr;
  }
  ctx->rounds = (uint32_t)rounds;
  return ctx;
}
}  // namespace

aes_key_ctx* aes_encrypt_init(const uint8_t* key, uint32_t key_len) {
  return ctx_init(key, key_len, aes_key_setup_enc);
}

void aes_encrypt(aes_key_ctx* ctx, const uint8_t in[AES_BLOCK_SIZE], uint8_t out[AES_BLOCK_SIZE]) {
  aes_encrypt_block(ctx->rk, ctx->rounds, in, out);
}

void aes_encrypt_deinit(aes_key_ctx* ctx) { ctx_give(ctx); }

aes_key_ctx* aes_decrypt_init(const uint8_t* key, uint32_t key_len) {
  return ctx_init(key, key_len, aes_key_setup_dec);
}

void aes_decrypt(aes_key_ctx* ctx, const uint8_t in[AES_BLOCK_SIZE], uint8_t out[AES_BLOCK_SIZE]) {
  aes_decrypt_block(ctx->rk, ctx->rounds, in, out);
}

void aes_decrypt_deinit(aes_key_ctx* ctx) { ctx_give(ctx); }

// A snapshot: other threads may take or return contexts before the caller uses the number.
uint32_t aes_key_ctx_free_count(void) {
  return AES_KEY_CTX_BLOCKS - (uint32_t)__builtin_popcount(__atomic_load_n(&g_ctx_used, __ATOMIC_ACQUIRE));
}

// ---- key unwrap --------------------------------------------------------------

int aes_unwrap(const uint8_t* kek, uint32_t kek_len, uint32_t n, const uint8_t* cipher, uint8_t* plain) {
  aes_key_ctx* ctx = aes_decrypt_init(kek, kek_len);
  if (!ctx) return -1;
  uint8_t a[8], b[AES_BLOCK_SIZE];
  // The first cipher block is the starting integrity register. It is saved before the move, so
  // plain may overlap cipher, even start at the same address.
  memcpy(a, cipher, 8);
  if (n) memmove(plain, cipher + 8, 8 * (size_t)n);
  // Six passes over the blocks, last to first, t = n * j + i.
  for (int j = 5; j >= 0; --j) {
    for (uint32_t i = n; i >= 1; --i) {
      // The step counter runs down from 6n to 1. For n = 2 the first step has j = 5, i = 2 and t =
      // 12, the last j = 0, i = 1 and t = 1.
      uint64_t t = (uint64_t)n * (uint32_t)j + i;
      memcpy(b, a, 8);
      // XORs t into the register as a big-endian 64-bit number, its lowest byte landing in b[7].
      for (int k = 0; k < 8; ++k) b[7 - k] ^= (uint8_t)(t >> (8 * k));
      uint8_t* r = plain + 8 * (size_t)(i - 1);
      memcpy(b + 8, r, 8);
      aes_decrypt(ctx, b, b);
      memcpy(a, b, 8);
      memcpy(r, b + 8, 8);
    }
  }
  aes_decrypt_deinit(ctx);
  wipe(b, sizeof b);
  // The check comes after plain has been filled, so the caller must treat its contents as invalid
  // when -1 is returned.
  for (int k = 0; k < 8; ++k)
    if (a[k] != 0xa6) return -1;
  return 0;
}

// ---- CMAC ----------------------------------------------------------------------

int omac1_aes_vector(const uint8_t* key, uint32_t key_len, uint32_t num_elem, const uint8_t* const addr[],
                     const uint32_t* len, uint8_t* mac) {
  aes_key_ctx* ctx = aes_encrypt_init(key, key_len);
  if (!ctx) return -1;
  uint8_t cbc[AES_BLOCK_SIZE] = {};
  uint64_t total = 0;
  // Summed in 64 bits so that several 32-bit lengths cannot wrap.
  for (uint32_t e = 0; e < num_elem; ++e) total += len[e];
  // Stream the parts: every full block but the last one is chained at once.
  uint32_t e = 0;
  const uint8_t* p = num_elem ? addr[0] : nullptr;
  const uint8_t* end = num_elem ? addr[0] + len[0] : nullptr;
  uint64_t left = total;
  // Strictly greater, so a full final block stays behind for the subkey step: 16 bytes chain
  // nothing here, 17 or 32 bytes chain one block.
  while (left > AES_BLOCK_SIZE) {
    for (uint32_t i = 0; i < AES_BLOCK_SIZE; ++i) {
      // A loop rather than a single test, so that empty parts are skipped. Blocks may span parts.
      // It stops within the array because `left` counts only bytes that really remain.
      while (p == end) {
        ++e;
        p = addr[e];
        end = addr[e] + len[e];
      }
      cbc[i] ^= *p++;
    }
    aes_encrypt(ctx, cbc, cbc);
    left -= AES_BLOCK_SIZE;
  }
  uint8_t pad[AES_BLOCK_SIZE] = {};
  aes_encrypt(ctx, pad, pad);  // L = AES(K, 0)
  aes_siv_dbl(pad);            // K1
  // A full final block uses K1. A short or empty one gets the 0x80 marker right after its data and
  // uses K2: with 20 bytes in total, left is 4 and the marker goes into cbc[4]. The data XORed in
  // below touches only the bytes before it.
  if (left < AES_BLOCK_SIZE) {
    cbc[left] ^= 0x80;
    aes_siv_dbl(pad);  // K2
  }
  for (uint64_t i = 0; i < left; ++i) {
    while (p == end) {
      ++e;
      p = addr[e];
      end = addr[e] + len[e];
    }
    cbc[i] ^= *p++;
  }
  for (uint32_t i = 0; i < AES_BLOCK_SIZE; ++i) pad[i] ^= cbc[i];
  aes_encrypt(ctx, pad, mac);
  aes_encrypt_deinit(ctx);
  wipe(pad, sizeof pad);
  wipe(cbc, sizeof cbc);
  return 0;
}

int omac1_aes_128(const uint8_t* key, const uint8_t* data, uint32_t data_len, uint8_t* mac) {
  // The addresses of the two parameters serve as one-element arrays of parts and lengths.
  return omac1_aes_vector(key, 16, 1, &data, &data_len, mac);
}

// ---- CTR -----------------------------------------------------------------------

int aes_ctr_encrypt(const uint8_t* key, uint32_t key_len, const uint8_t* nonce, uint8_t* data, uint32_t data_len) {
  aes_key_ctx* ctx = aes_encrypt_init(key, key_len);
  if (!ctx) return -1;
  uint8_t counter[AES_BLOCK_SIZE], stream[AES_BLOCK_SIZE];
  // The counter runs in a local copy, so the caller's nonce stays unchanged.
  memcpy(counter, nonce, AES_BLOCK_SIZE);
  for (uint32_t pos = 0; pos < data_len;) {
    aes_encrypt(ctx, counter, stream);
    // A short final block uses just the first bytes of the key stream. XOR is its own inverse, so
    // the same call also decrypts.
    uint32_t take = data_len - pos < AES_BLOCK_SIZE ? data_len - pos : AES_BLOCK_SIZE;
    for (uint32_t i = 0; i < take; ++i) data[pos + i] ^= stream[i];
    pos += take;
    // One 128-bit big-endian number: the carry runs into the next byte.
    for (int i = AES_BLOCK_SIZE - 1; i >= 0; --i)
      if (++counter[i] != 0) break;
  }
  aes_encrypt_deinit(ctx);
  wipe(stream, sizeof stream);
  return 0;
}

// ---- GHASH ---------------------------------------------------------------------

void gf_mult(const uint8_t* x, const uint8_t* y, uint8_t* z) {
  // The product is built in r and copied out last, so z may be the same buffer as x or y.
  uint8_t v[AES_BLOCK_SIZE], r[AES_BLOCK_SIZE] = {};
  memcpy(v, y, AES_BLOCK_SIZE);
  for (uint32_t i = 0; i < AES_BLOCK_SIZE; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      if (x[i] & (1u << bit))
        for (uint32_t k = 0; k < AES_BLOCK_SIZE; ++k) r[k] ^= v[k];
      // v = v * x: a right shift in GCM's bit order, 0xE1 into the top byte
      // when the low bit fell out.
      bool lsb = v[AES_BLOCK_SIZE - 1] & 1;
      // Runs from the last byte down so that v[k - 1] still has its old value when its low bit
      // moves into v[k].
      for (int k = AES_BLOCK_SIZE - 1; k > 0; --k) v[k] = (uint8_t)(v[k] >> 1 | v[k - 1] << 7);
      v[0] >>= 1;
      if (lsb) v[0] ^= 0xe1;
    }
  }
  memcpy(z, r, AES_BLOCK_SIZE);
}

// y is both the running state and the result. The caller sets its starting value, and a further
// call continues the hash; a short block is padded at once, so only the final call may have a
// length that is not a multiple of 16.
void ghash(const uint8_t* h, const uint8_t* x, uint32_t xlen, uint8_t* y) {
  uint8_t tmp[AES_BLOCK_SIZE];
  for (uint32_t pos = 0; pos < xlen; pos += AES_BLOCK_SIZE) {
    uint32_t take = xlen - pos < AES_BLOCK_SIZE ? xlen - pos : AES_BLOCK_SIZE;
    for (uint32_t i = 0; i < take; ++i) y[i] ^= x[pos + i];
    gf_mult(y, h, tmp);
    memcpy(y, tmp, AES_BLOCK_SIZE);
  }
}
