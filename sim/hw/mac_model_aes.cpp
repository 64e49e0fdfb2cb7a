// MAC model, the crypto block's AES engine (see sim_mac_aes.h).
#include <cstring>

#include "hw/hw_internal.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_aes.h"

namespace sim::hw::mac {
namespace {

// ---- AES (FIPS-197), byte-oriented ------------------------------------------
constexpr uint8_t kSbox[256] = {
    0x63, 0x7c, 0x77, 0x7b, 0xf2, 0x6b, 0x6f, 0xc5, 0x30, 0x01, 0x67, 0x2b, 0xfe, 0xd7, 0xab, 0x76, 0xca, 0x82, 0xc9,
    0x7d, 0xfa, 0x59, 0x47, 0xf0, 0xad, 0xd4, 0xa2, 0xaf, 0x9c, 0xa4, 0x72, 0xc0, 0xb7, 0xfd, 0x93, 0x26, 0x36, 0x3f,
    0xf7, 0xcc, 0x34, 0xa5, 0xe5, 0xf1, 0x71, 0xd8, 0x31, 0x15, 0x04, 0xc7, 0x23, 0xc3, 0x18, 0x96, 0x05, 0x9a, 0x07,
    0x12, 0x80, 0xe2, 0xeb, 0x27, 0xb2, 0x75, 0x09, 0x83, 0x2c, 0x1a, 0x1b, 0x6e, 0x5a, 0xa0, 0x52, 0x3b, 0xd6, 0xb3,
    0x29, 0xe3, 0x2f, 0x84, 0x53, 0xd1, 0x00, 0xed, 0x20, 0xfc, 0xb1, 0x5b, 0x6a, 0xcb, 0xbe, 0x39, 0x4a, 0x4c, 0x58,
    0xcf, 0xd0, 0xef, 0xaa, 0xfb, 0x43, 0x4d, 0x33, 0x85, 0x45, 0xf9, 0x02, 0x7f, 0x50, 0x3c, 0x9f, 0xa8, 0x51, 0xa3,
    0x40, 0x8f, 0x92, 0x9d, 0x38, 0xf5, 0xbc, 0xb6, 0xda, 0x21, 0x10, 0xff, 0xf3, 0xd2, 0xcd, 0x0c, 0x13, 0xec, 0x5f,
    0x97, 0x44, 0x17, 0xc4, 0xa7, 0x7e, 0x3d, 0x64, 0x5d, 0x19, 0x73, 0x60, 0x81, 0x4f, 0xdc, 0x22, 0x2a, 0x90, 0x88,
    0x46, 0xee, 0xb8, 0x14, 0xde, 0x5e, 0x0b, 0xdb, 0xe0, 0x32, 0x3a, 0x0a, 0x49, 0x06, 0x24, 0x5c, 0xc2, 0xd3, 0xac,
    0x62, 0x91, 0x95, 0xe4, 0x79, 0xe7, 0xc8, 0x37, 0x6d, 0x8d, 0xd5, 0x4e, 0xa9, 0x6c, 0x56, 0xf4, 0xea, 0x65, 0x7a,
    0xae, 0x08, 0xba, 0x78, 0x25, 0x2e, 0x1c, 0xa6, 0xb4, 0xc6, 0xe8, 0xdd, 0x74, 0x1f, 0x4b, 0xbd, 0x8b, 0x8a, 0x70,
    0x3e, 0xb5, 0x66, 0x48, 0x03, 0xf6, 0x0e, 0x61, 0x35, 0x57, 0xb9, 0x86, 0xc1, 0x1d, 0x9e, 0xe1, 0xf8, 0x98, 0x11,
    0x69, 0xd9, 0x8e, 0x94, 0x9b, 0x1e, 0x87, 0xe9, 0xce, 0x55, 0x28, 0xdf, 0x8c, 0xa1, 0x89, 0x0d, 0xbf, 0xe6, 0x42,
    0x68, 0x41, 0x99, 0x2d, 0x0f, 0xb0, 0x54, 0xbb, 0x16};

// Doubles x in the AES field GF(2^8); a bit shifted out of the top is folded back as 0x1b, so 0x80
// gives 0x1b.
uint8_t xtime(uint8_t x) { return (uint8_t)((x << 1) ^ ((x & 0x80) ? 0x1b : 0)); }
// Shift-and-xor multiply in the same field: the set bits of b pick which doublings of a are
// summed. gmul(0x57, 3) is 0x57 ^ 0xae = 0xf9.
uint8_t gmul(uint8_t a, uint8_t b) {
  uint8_t r = 0;
  for (; b; b >>= 1, a = xtime(a))
    if (b & 1) r ^= a;
  return r;
}

// Sized for a 256-bit key, whose 14 rounds need 15 round keys; a 128-bit key uses the first 11.
struct Schedule {
  uint8_t rk[15][16];
  uint32_t rounds;
};

// Builds each new word from the one nk back, xored with its predecessor, which is transformed at
// some positions. key_len must be 16, 24 or 32: 16 gives nk 4, 10 rounds and 44 words, 32 gives nk
// 8, 14 rounds and all 60 words of w.
Schedule expand(const uint8_t* key, uint32_t key_len) {
  Schedule s{};
  const uint32_t nk = key_len / 4;
  s.rounds = nk + 6;
  uint8_t w[60][4];
  std::memcpy(w, key, key_len);
  uint8_t rcon = 1;
  for (uint32_t i = nk; i < 4 * (s.rounds + 1); ++i) {
    uint8_t t[4];
    std::memcpy(t, w[i - 1], 4);
    if (i % nk == 0) {
      // t[0] is overwritten first but still needed for the last byte of the rotation.
      const uint8_t t0 = t[0];
      t[0] = (uint8_t)(kSbox[t[1]] ^ rcon);
      t[1] = kSbox[t[2]];
      t[2] = kSbox[t[3]];
      t[3] = kSbox[t0];
      rcon = xtime(rcon);
    } else if (nk > 6 && i % nk == 4) {
      // 256-bit keys alone get this extra substitution, halfway through a group of eight words (i
      // = 12, 20 and so on).
      for (uint8_t& b : t) b = kSbox[b];
    }
    for (uint32_t j = 0; j < 4; ++j) w[i][j] = (uint8_t)(w[i - nk][j] ^ t[j]);
  }
  for (uint32_t r = 0; r <= s.rounds; ++r) std::memcpy(s.rk[r], w[4 * r], 16);
  return s;
}

void add_key(uint8_t st[16], const uint8_t rk[16]) {
  for (int i = 0; i < 16; ++i) st[i] ^= rk[i];
}
// State byte i is row i % 4, column i / 4.
void shift_rows(uint8_t st[16], bool inverse) {
  uint8_t t[16];
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) {
      // Row 1 of column 3 comes from column 0 going forward and from column 2 in the inverse; the
      // + 4 keeps the remainder from going negative.
      const int from = inverse ? (c - r + 4) % 4 : (c + r) % 4;
      t[4 * c + r] = st[4 * from + r];
    }
  std::memcpy(st, t, 16);
}
// The matrix is circulant, so one row of coefficients is enough: forward, row 0 uses 2 3 1 1 and
// row 1 uses 1 2 3 1.
void mix_columns(uint8_t st[16], bool inverse) {
  static constexpr uint8_t kFwd[4] = {2, 3, 1, 1}, kInv[4] = {14, 11, 13, 9};
  const uint8_t* m = inverse ? kInv : kFwd;
  for (int c = 0; c < 4; ++c) {
    uint8_t a[4];
    std::memcpy(a, st + 4 * c, 4);
    for (int r = 0; r < 4; ++r)
      st[4 * c + r] = (uint8_t)(gmul(a[0], m[(4 - r) % 4]) ^ gmul(a[1], m[(5 - r) % 4]) ^ gmul(a[2], m[(6 - r) % 4]) ^
                                gmul(a[3], m[(7 - r) % 4]));
  }
}

// busy_reads and busy_start hold the setting from aes_busy(); busy_left counts down for the latest
// start.
struct Model {
  uint32_t busy_reads[2] = {};
  uint32_t busy_start[2] = {};
  uint32_t busy_left[2] = {};
  uint64_t starts[2] = {};
};
Model& model() {
  static auto* m = new Model();
  return *m;
}

// Registers hold the bytes little-endian: 0x03020100 unpacks to 00 01 02 03.
void bytes_of(uint32_t mac, uint32_t off, uint32_t words, uint8_t* out) {
  for (uint32_t i = 0; i < words; ++i) {
    const uint32_t v = detail::window_peek(kBlock[mac] + off + 4 * i);
    for (uint32_t b = 0; b < 4; ++b) out[4 * i + b] = (uint8_t)(v >> (8 * b));
  }
}

// Does the whole block at once, so the result is in the output words even while the control word
// still reads busy. Control bit 1 picks a 256-bit key, bit 2 decryption.
void run(uint32_t mac, uint32_t ctrl) {
  const uint32_t key_len = (ctrl & 2) ? 32 : 16;
  uint8_t key[32], in[16], out[16];
  bytes_of(mac, kAesKey, key_len / 4, key);
  bytes_of(mac, kAesIn, 4, in);
  if (ctrl & 4)
    aes_decrypt_block(key, key_len, in, out);
  else
    aes_encrypt_block(key, key_len, in, out);
  for (uint32_t i = 0; i < 4; ++i) {
    uint32_t v = 0;
    for (uint32_t b = 0; b < 4; ++b) v |= (uint32_t)out[4 * i + b] << (8 * b);
    detail::window_poke(kBlock[mac] + kAesOut + 4 * i, v);
  }
}
}  // namespace

void aes_encrypt_block(const uint8_t* key, uint32_t key_len, const uint8_t in[16], uint8_t out[16]) {
  const Schedule s = expand(key, key_len);
  uint8_t st[16];
  std::memcpy(st, in, 16);
  add_key(st, s.rk[0]);
  for (uint32_t r = 1; r <= s.rounds; ++r) {
    for (uint8_t& b : st) b = kSbox[b];
    shift_rows(st, false);
    if (r != s.rounds) mix_columns(st, false);
    add_key(st, s.rk[r]);
  }
  std::memcpy(out, st, 16);
}

// Undoes encryption with the same round keys, taken from last to first. Each key goes in before
// the inverse column mix, because the schedule isn't transformed for the opposite order.
void aes_decrypt_block(const uint8_t* key, uint32_t key_len, const uint8_t in[16], uint8_t out[16]) {
  uint8_t inv[256];
  for (int i = 0; i < 256; ++i) inv[kSbox[i]] = (uint8_t)i;
  const Schedule s = expand(key, key_len);
  uint8_t st[16];
  std::memcpy(st, in, 16);
  add_key(st, s.rk[s.rounds]);
  for (uint32_t r = s.rounds; r-- > 0;) {
    shift_rows(st, true);
    for (uint8_t& b : st) b = inv[b];
    add_key(st, s.rk[r]);
    if (r != 0) mix_columns(st, true);
  }
  std::memcpy(out, st, 16);
}

void install_aes_layer() {
  model() = Model();
  for (uint32_t m = 0; m < 2; ++m)
    bus_hook(
        win(kBlock[m] + kAesCtrl), 4,
        [m](uint64_t, uint32_t stored) {
          Model& md = model();
          if (!(stored & 1)) return stored;
          // Bit 0 is both start and busy. With busy_left 2, two reads still show it set; the third
          // clears it, in the window too.
          if (md.busy_left[m]) {
            --md.busy_left[m];
            return stored;
          }
          detail::window_poke(kBlock[m] + kAesCtrl, stored & ~1u);
          return stored & ~1u;
        },
        [m](uint64_t, uint32_t, uint32_t v) {
          if (v & 1) {
            Model& md = model();
            ++md.starts[m];
            run(m, v);
            // starts was just incremented, so busy_start 1 means the first start since install; 0
            // applies the busy reads to each start.
            md.busy_left[m] =
                (!md.busy_start[m] || md.busy_start[m] == md.starts[m]) ? md.busy_reads[m] : 0;
          }
          return v;
        });
}

// Takes effect at the next start; a countdown already running is left alone.
void aes_busy(uint32_t mac, uint32_t reads, uint32_t start) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  model().busy_reads[mac & 1] = reads;
  model().busy_start[mac & 1] = start;
}
uint64_t aes_starts(uint32_t mac) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return model().starts[mac & 1];
}

}  // namespace sim::hw::mac
