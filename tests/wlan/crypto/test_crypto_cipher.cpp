// AES, key unwrap, CMAC, CTR, GHASH, S2V and AES-SIV, RC4: the published
// vectors (FIPS-197, RFC 3394, RFC 4493, RFC 5297) and OpenSSL as the
// oracle for the rest.
#include <gtest/gtest.h>

#include <cstring>

#include "core/sim_core.h"
#include "os/cmnos_assert.h"
#include "tests/support/fw_boot.h"
#include "tests/wlan/crypto/ossl_oracle.h"
#include "wlan/suppl/crypto/aes.h"
#include "wlan/suppl/crypto/aes_siv.h"
#include "wlan/suppl/crypto/rc4.h"

namespace {

using oracle::Bytes;
using oracle::hex;
using oracle::pattern;

class CryptoCipher : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(4u, aes_key_ctx_free_count()) << "a key context was not given back"; }
};

TEST_F(CryptoCipher, AesBlocksOfEveryKeyLengthBothWays) {
  // FIPS-197 appendix C.
  struct Case {
    const char* key;
    const char* ct;
  };
  const Bytes pt = hex("00112233445566778899aabbccddeeff");
  for (Case c : {Case{"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
                 Case{"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
                 Case{"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
                      "8ea2b7ca516745bfeafc49904b496089"}}) {
    const Bytes key = hex(c.key);
    uint32_t rk[AES_MAX_ROUND_KEY_WORDS];
    uint8_t out[16], back[16];
    int rounds = aes_key_setup_enc(rk, key.data(), (uint32_t)key.size() * 8);
    EXPECT_EQ((int)key.size() / 4 + 6, rounds);
    aes_encrypt_block(rk, (uint32_t)rounds, pt.data(), out);
    EXPECT_EQ(hex(c.ct), Bytes(out, out + 16)) << key.size();
    ASSERT_EQ(rounds, aes_key_setup_dec(rk, key.data(), (uint32_t)key.size() * 8));
    aes_decrypt_block(rk, (uint32_t)rounds, out, back);
    EXPECT_EQ(pt, Bytes(back, back + 16));
    // Random keys and blocks against OpenSSL, through the contexts.
    for (uint32_t s = 0; s < 8; ++s) {
      const Bytes k = pattern(key.size(), s), in = pattern(16, 50 + s);
      aes_key_ctx* e = aes_encrypt_init(k.data(), (uint32_t)k.size());
      ASSERT_NE(nullptr, e);
      aes_encrypt(e, in.data(), out);
      aes_encrypt_deinit(e);
      EXPECT_EQ(oracle::cipher(oracle::aes_ecb(k.size()), true, k, {}, in), Bytes(out, out + 16));
      aes_key_ctx* d = aes_decrypt_init(k.data(), (uint32_t)k.size());
      aes_decrypt(d, out, back);
      aes_decrypt_deinit(d);
      EXPECT_EQ(in, Bytes(back, back + 16));
    }
  }
  uint32_t rk[AES_MAX_ROUND_KEY_WORDS];
  uint8_t key[32] = {};
  for (uint32_t bits : {0u, 64u, 127u, 160u, 129u, 512u}) EXPECT_EQ(-1, aes_key_setup_enc(rk, key, bits)) << bits;
  EXPECT_EQ(nullptr, aes_encrypt_init(key, 20));
  EXPECT_EQ(nullptr, aes_decrypt_init(key, 0));
}

TEST_F(CryptoCipher, KeyContextsComeFromAFixedSetAndRunOutCleanly) {
  const Bytes key = pattern(16, 1);
  aes_key_ctx* held[4];
  for (auto& h : held) ASSERT_NE(nullptr, h = aes_encrypt_init(key.data(), 16));
  EXPECT_EQ(0u, aes_key_ctx_free_count());
  EXPECT_EQ(nullptr, aes_encrypt_init(key.data(), 16));
  // Every operation that needs a schedule reports the failure.
  uint8_t buf[40] = {}, mac[16];
  const uint8_t* p = buf;
  uint32_t l = 16;
  EXPECT_EQ(-1, aes_unwrap(key.data(), 16, 2, buf, buf + 24));
  EXPECT_EQ(-1, omac1_aes_vector(key.data(), 16, 1, &p, &l, mac));
  EXPECT_EQ(-1, aes_ctr_encrypt(key.data(), 16, buf, buf + 16, 16));
  EXPECT_EQ(-1, aes_s2v(key.data(), 16, 1, &p, &l, mac));
  for (auto h : held) aes_encrypt_deinit(h);
  aes_encrypt_deinit(nullptr);
}

TEST_F(CryptoCipher, KeyUnwrapChecksTheIntegrityValue) {
  // RFC 3394 4.1: 128 bits of key data with a 128-bit KEK.
  const Bytes kek = hex("000102030405060708090a0b0c0d0e0f");
  const Bytes wrapped = hex("1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5");
  uint8_t out[32];
  ASSERT_EQ(0, aes_unwrap(kek.data(), 16, 2, wrapped.data(), out));
  EXPECT_EQ(hex("00112233445566778899aabbccddeeff"), Bytes(out, out + 16));
  // A wrong KEK: 24 bytes (n = 2) give -1.
  Bytes bad = kek;
  bad[15] ^= 1;
  EXPECT_EQ(-1, aes_unwrap(bad.data(), 16, 2, wrapped.data(), out));
  Bytes flipped = wrapped;
  flipped[20] ^= 0x80;
  EXPECT_EQ(-1, aes_unwrap(kek.data(), 16, 2, flipped.data(), out));
  // Other KEK and data lengths against OpenSSL's wrap.
  for (size_t kl : {16, 24, 32})
    for (uint32_t n : {2u, 3u, 4u, 5u}) {
      const Bytes k = pattern(kl, (uint32_t)kl), data = pattern(8 * n, n);
      const Bytes w = oracle::cipher(oracle::aes_wrap(kl), true, k, {}, data, true);
      ASSERT_EQ(8 * (n + 1), w.size());
      std::vector<uint8_t> plain(8 * n);
      EXPECT_EQ(0, aes_unwrap(k.data(), (uint32_t)kl, n, w.data(), plain.data()));
      EXPECT_EQ(data, plain) << kl << " " << n;
    }
}

TEST_F(CryptoCipher, CmacOfWholeAndPartialBlocksInAnySplit) {
  // RFC 4493 examples 1-4.
  const Bytes key = hex("2b7e151628aed2a6abf7158809cf4f3c");
  const Bytes msg = hex(
      "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
  struct Case {
    size_t len;
    const char* mac;
  };
  for (Case c : {Case{0, "bb1d6929e95937287fa37d129b756746"}, Case{16, "070a16b46b4d4144f79bdd9dd04a287c"},
                 Case{40, "dfa66747de9ae63030ca32611497c827"}, Case{64, "51f0bebf7e3b9d92fc49741779363cfe"}}) {
    uint8_t mac[16];
    ASSERT_EQ(0, omac1_aes_128(key.data(), msg.data(), (uint32_t)c.len, mac));
    EXPECT_EQ(hex(c.mac), Bytes(mac, mac + 16)) << c.len;
  }
  // Splits with empty parts, across block edges, all key lengths.
  for (size_t kl : {16, 24, 32})
    for (size_t n : {1, 15, 16, 17, 31, 32, 33, 100}) {
      const Bytes k = pattern(kl, 3), m = pattern(n, (uint32_t)n);
      const uint8_t* a[4] = {m.data(), m.data(), m.data() + n / 2, m.data() + n};
      uint32_t l[4] = {0, (uint32_t)(n / 2), (uint32_t)(n - n / 2), 0};
      uint8_t mac[16];
      ASSERT_EQ(0, omac1_aes_vector(k.data(), (uint32_t)kl, 4, a, l, mac));
      EXPECT_EQ(oracle::cmac(k, m), Bytes(mac, mac + 16)) << kl << " " << n;
    }
}

TEST_F(CryptoCipher, CtrCarriesAcrossCounterBytesAndEndsOnAPartialBlock) {
  const Bytes key = pattern(16, 4);
  // Counter ...00FF becomes ...0100: the second keystream block is AES of
  // the carried counter.
  const Bytes ctr = hex("f0f1f2f3f4f5f6f7f8f9fafbfcfd00ff");
  uint8_t data[32] = {};
  ASSERT_EQ(0, aes_ctr_encrypt(key.data(), 16, ctr.data(), data, 32));
  EXPECT_EQ(oracle::cipher(EVP_aes_128_ecb(), true, key, {}, hex("f0f1f2f3f4f5f6f7f8f9fafbfcfd0100")),
            Bytes(data + 16, data + 32));
  // All-ones wraps to zero.
  const Bytes ones(16, 0xff);
  uint8_t w[32] = {};
  ASSERT_EQ(0, aes_ctr_encrypt(key.data(), 16, ones.data(), w, 32));
  EXPECT_EQ(oracle::cipher(EVP_aes_128_ecb(), true, key, {}, Bytes(16, 0)), Bytes(w + 16, w + 32));
  for (size_t kl : {16, 24, 32})
    for (size_t n : {0, 1, 15, 16, 17, 47}) {
      const Bytes k = pattern(kl, 5), iv = pattern(16, 6), in = pattern(n, 7);
      Bytes buf = in;
      ASSERT_EQ(0, aes_ctr_encrypt(k.data(), (uint32_t)kl, iv.data(), buf.data(), (uint32_t)n));
      EXPECT_EQ(oracle::cipher(oracle::aes_ctr(kl), true, k, iv, in), buf) << kl << " " << n;
    }
}

TEST_F(CryptoCipher, GhashGivesTheGmacTag) {
  // GMAC with a 96-bit IV: tag = E(K, IV || 1) ^ GHASH(H, A || lengths), H =
  // E(K, 0), A zero-padded.
  const Bytes key = pattern(16, 8), iv = pattern(12, 9);
  for (size_t n : {1, 15, 16, 17, 40}) {
    const Bytes aad = pattern(n, (uint32_t)n);
    uint8_t h[16] = {}, y[16] = {}, j0[16], ek[16];
    aes_key_ctx* c = aes_encrypt_init(key.data(), 16);
    aes_encrypt(c, h, h);
    memcpy(j0, iv.data(), 12);
    j0[12] = j0[13] = j0[14] = 0;
    j0[15] = 1;
    aes_encrypt(c, j0, ek);
    aes_encrypt_deinit(c);
    ghash(h, aad.data(), (uint32_t)n, y);
    uint8_t lens[16] = {};
    const uint64_t bits = (uint64_t)n * 8;
    for (int i = 0; i < 8; ++i) lens[7 - i] = (uint8_t)(bits >> (8 * i));
    ghash(h, lens, 16, y);
    for (int i = 0; i < 16; ++i) y[i] ^= ek[i];
    EXPECT_EQ(oracle::gmac(key, iv, aad), Bytes(y, y + 16)) << n;
  }
}

TEST_F(CryptoCipher, SivMatchesRfc5297AndOpenSslForEveryPartShape) {
  // RFC 5297 A.1, deterministic authenticated encryption.
  const Bytes key = hex("fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
  const Bytes ad = hex("101112131415161718191a1b1c1d1e1f2021222324252627");
  const Bytes pt = hex("112233445566778899aabbccddee");
  uint8_t out[64];
  const uint8_t* a[1] = {ad.data()};
  uint32_t l[1] = {(uint32_t)ad.size()};
  ASSERT_EQ(0, aes_siv_encrypt(key.data(), 32, pt.data(), (uint32_t)pt.size(), 1, a, l, out));
  EXPECT_EQ(hex("85632d07c6e8f37f950acd320a2ecc9340c02b9690c4dc04daef7f6afe5c"), Bytes(out, out + 30));
  uint8_t back[64];
  ASSERT_EQ(0, aes_siv_decrypt(key.data(), 32, out, 30, 1, a, l, back));
  EXPECT_EQ(pt, Bytes(back, back + pt.size()));
  // Associated-data counts 0-5, plaintexts around the 16-byte S2V edge (15
  // pads with 0x80, 16 takes the work buffer) and up to the buffer's 512
  // bytes (the last S2V part is the plaintext), all key lengths.
  for (size_t kl : {32, 48, 64})
    for (uint32_t nad : {0u, 1u, 3u, 5u})
      for (size_t n : {0, 1, 15, 16, 17, 100, 511, 512}) {
        SCOPED_TRACE(std::to_string(kl) + " " + std::to_string(nad) + " " + std::to_string(n));
        const Bytes k = pattern(kl, 11);
        std::vector<Bytes> ads;
        std::vector<const uint8_t*> aa;
        std::vector<uint32_t> al;
        for (uint32_t i = 0; i < nad; ++i) ads.push_back(pattern(3 + 7 * i, 20 + i));
        for (const auto& x : ads) {
          aa.push_back(x.data());
          al.push_back((uint32_t)x.size());
        }
        const Bytes p = pattern(n, 30);
        std::vector<uint8_t> c(n + 16), d(n + 1);
        ASSERT_EQ(0, aes_siv_encrypt(k.data(), (uint32_t)kl, p.data(), (uint32_t)n, nad, aa.data(), al.data(), c.data()));
        // OpenSSL's EVP layer takes no empty plaintext component; the RFC's
        // S2V always ends with the plaintext, empty or not.
        if (n) {
          EXPECT_EQ(oracle::siv_encrypt(k, ads, p), c);
        }
        ASSERT_EQ(0, aes_siv_decrypt(k.data(), (uint32_t)kl, c.data(), (uint32_t)c.size(), nad, aa.data(), al.data(), d.data()));
        EXPECT_EQ(p, Bytes(d.begin(), d.begin() + (long)n));
      }
}

TEST_F(CryptoCipher, SivRefusalsReleaseNoPlaintext) {
  const Bytes key = pattern(32, 12), pt = pattern(40, 13), ad = pattern(10, 14);
  const uint8_t* a[6] = {ad.data(), ad.data(), ad.data(), ad.data(), ad.data(), ad.data()};
  uint32_t l[6] = {10, 10, 10, 10, 10, 10};
  uint8_t ct[56], out[56];
  ASSERT_EQ(0, aes_siv_encrypt(key.data(), 32, pt.data(), 40, 1, a, l, ct));
  // A tampered ciphertext or synthetic IV, or other associated data.
  for (size_t at : {0, 8, 15, 16, 55}) {
    uint8_t bad[56];
    memcpy(bad, ct, 56);
    bad[at] ^= 1;
    memset(out, 0x5a, sizeof out);
    EXPECT_EQ(-1, aes_siv_decrypt(key.data(), 32, bad, 56, 1, a, l, out)) << at;
    EXPECT_EQ(Bytes(40, 0), Bytes(out, out + 40)) << at;
  }
  uint32_t other[1] = {9};
  EXPECT_EQ(-1, aes_siv_decrypt(key.data(), 32, ct, 56, 1, a, other, out));
  // Shorter than the IV, other key lengths, a sixth associated-data part.
  EXPECT_EQ(-1, aes_siv_decrypt(key.data(), 32, ct, 15, 1, a, l, out));
  EXPECT_EQ(-1, aes_siv_decrypt(key.data(), 40, ct, 56, 1, a, l, out));
  EXPECT_EQ(-1, aes_siv_encrypt(key.data(), 16, pt.data(), 40, 1, a, l, ct));
  EXPECT_EQ(-1, aes_siv_encrypt(key.data(), 32, pt.data(), 40, 6, a, l, ct));
  EXPECT_EQ(-1, aes_siv_decrypt(key.data(), 32, ct, 56, 6, a, l, out));
  // A last S2V part longer than the 512-byte work buffer (a peer's frame on
  // a decryption) is refused, not fatal.
  sim::fatal_set_test_mode(true);
  const Bytes big = pattern(513, 15);
  std::vector<uint8_t> bc(529), bo(513);
  EXPECT_EQ(-1, aes_siv_encrypt(key.data(), 32, big.data(), 513, 0, a, l, bc.data()));
  EXPECT_EQ(-1, aes_siv_decrypt(key.data(), 32, bc.data(), 529, 0, a, l, bo.data()));
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(CryptoCipher, S2vOfNoPartsIsTheCmacOfOne) {
  const Bytes key = pattern(16, 16);
  Bytes one(16, 0);
  one[15] = 1;
  uint8_t mac[16];
  ASSERT_EQ(0, aes_s2v(key.data(), 16, 0, nullptr, nullptr, mac));
  EXPECT_EQ(oracle::cmac(key, one), Bytes(mac, mac + 16));
  // The helpers: doubling shifts left with 0x87 folded in on a carry.
  uint8_t d[16] = {0x80};
  aes_siv_dbl(d);
  Bytes want(16, 0);
  want[15] = 0x87;
  EXPECT_EQ(want, Bytes(d, d + 16));
  uint8_t x[16] = {1, 2, 3}, y[16] = {3, 2, 1};
  aes_siv_xor16(x, y);
  EXPECT_EQ(Bytes({2, 0, 2}), Bytes(x, x + 3));
}

TEST_F(CryptoCipher, Rc4SkipsTheFirst256KeystreamBytes) {
  for (size_t kl : {1, 5, 16, 32})
    for (size_t n : {1, 16, 300}) {
      const Bytes key = pattern(kl, 17), data = pattern(n, 18);
      Bytes padded(256, 0);
      padded.insert(padded.end(), data.begin(), data.end());
      const Bytes ref = oracle::rc4(key, padded);
      Bytes buf = data;
      EXPECT_EQ(0, rc4_skip(key.data(), (uint32_t)kl, buf.data(), (uint32_t)n));
      EXPECT_EQ(Bytes(ref.begin() + 256, ref.end()), buf) << kl << " " << n;
    }
  sim::fatal_set_test_mode(true);
  ASSERT_TRUE(test_boot::run_in_thread(
      [] {
        uint8_t k[1] = {1}, d[4] = {};
        rc4_skip(k, 0, d, 4);
      },
      "crypto"));
  EXPECT_EQ(1, sim::fatal_count());
  EXPECT_EQ(0, strncmp(cmnos_assert_reason(), "Asserted in m1_m4_frame:rc4_skip:", 33)) << cmnos_assert_reason();
}

}  // namespace
