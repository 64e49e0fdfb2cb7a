// Digests, HMACs, the IEEE 802.11 PRF and KDF: OpenSSL's digests and HMACs
// are the oracle; the PRF and KDF blocks are built in the test from the
// standard's formulas over OpenSSL's HMAC.
#include <gtest/gtest.h>

#include <cstring>

#include "core/sim_core.h"
#include "os/cmnos_assert.h"
#include "tests/support/fw_boot.h"
#include "tests/wlan/crypto/ossl_oracle.h"
#include "wlan/suppl/crypto/md5.h"
#include "wlan/suppl/crypto/sha1.h"
#include "wlan/suppl/crypto/sha256.h"
#include "wlan/suppl/crypto/sha384.h"

namespace {

using oracle::Bytes;
using oracle::hex;
using oracle::pattern;

// The message cut into parts at the given offsets (the vector form).
struct Parts {
  std::vector<const uint8_t*> addr;
  std::vector<uint32_t> len;
  Parts(const Bytes& msg, std::vector<size_t> cuts) {
    size_t at = 0;
    cuts.push_back(msg.size());
    for (size_t c : cuts) {
      addr.push_back(msg.data() + at);
      len.push_back((uint32_t)(c - at));
      at = c;
    }
  }
  uint32_t n() const { return (uint32_t)addr.size(); }
};

// Lengths around the padding boundaries of 64- and 128-byte blocks.
const size_t kLengths[] = {0, 1, 3, 55, 56, 63, 64, 65, 111, 112, 119, 120, 127, 128, 129, 200, 1000};

TEST(CryptoHash, DigestsMatchTheirStandardsAtEveryPaddingBoundaryAndSplit) {
  // FIPS 180-4's "abc" examples anchor the oracle.
  const Bytes abc = {'a', 'b', 'c'};
  uint8_t d[48];
  Parts p(abc, {});
  sha1_vector(p.n(), p.addr.data(), p.len.data(), d);
  EXPECT_EQ(hex("a9993e364706816aba3e25717850c26c9cd0d89d"), Bytes(d, d + 20));
  ASSERT_EQ(0, sha256_vector(p.n(), p.addr.data(), p.len.data(), d));
  EXPECT_EQ(hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"), Bytes(d, d + 32));
  ASSERT_EQ(0, sha384_vector(p.n(), p.addr.data(), p.len.data(), d));
  EXPECT_EQ(hex("cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"),
            Bytes(d, d + 48));
  for (size_t n : kLengths) {
    const Bytes msg = pattern(n, (uint32_t)n);
    for (const auto& cuts : std::vector<std::vector<size_t>>{{}, {n / 3, n / 2}, {0, n}}) {
      Parts v(msg, cuts);
      SCOPED_TRACE("length " + std::to_string(n) + ", parts " + std::to_string(v.n()));
      sha1_vector(v.n(), v.addr.data(), v.len.data(), d);
      EXPECT_EQ(oracle::digest("SHA1", msg), Bytes(d, d + 20));
      ASSERT_EQ(0, sha256_vector(v.n(), v.addr.data(), v.len.data(), d));
      EXPECT_EQ(oracle::digest("SHA256", msg), Bytes(d, d + 32));
      ASSERT_EQ(0, sha384_vector(v.n(), v.addr.data(), v.len.data(), d));
      EXPECT_EQ(oracle::digest("SHA384", msg), Bytes(d, d + 48));
    }
    md5_ctx c;
    md5_init(&c);
    md5_update(&c, msg.data(), (uint32_t)(n / 2));
    md5_update(&c, msg.data() + n / 2, (uint32_t)(n - n / 2));
    md5_final(d, &c);
    EXPECT_EQ(oracle::digest("MD5", msg), Bytes(d, d + 16)) << n;
  }
}

TEST(CryptoHash, HmacsHashLongKeysFirstAndTakeTheirPartLimits) {
  // Key lengths around each hash's block (64; 128 for SHA-384).
  for (size_t key_len : {0, 16, 20, 32, 64, 65, 128, 129, 200}) {
    const Bytes key = pattern(key_len, 100 + (uint32_t)key_len);
    const Bytes msg = pattern(77, (uint32_t)key_len);
    Parts five(msg, {1, 10, 40, 70});
    SCOPED_TRACE("key length " + std::to_string(key_len));
    uint8_t m[48];
    hmac_sha1_vector(key.data(), (uint32_t)key_len, five.n(), five.addr.data(), five.len.data(), m);
    EXPECT_EQ(oracle::hmac("SHA1", key, msg), Bytes(m, m + 20));
    hmac_sha256_vector(key.data(), (uint32_t)key_len, five.n(), five.addr.data(), five.len.data(), m);
    EXPECT_EQ(oracle::hmac("SHA256", key, msg), Bytes(m, m + 32));
    Parts eight(msg, {1, 2, 10, 20, 40, 50, 70});
    ASSERT_EQ(8u, eight.n());
    ASSERT_EQ(0, hmac_sha384_vector(key.data(), (uint32_t)key_len, eight.n(), eight.addr.data(), eight.len.data(), m));
    EXPECT_EQ(oracle::hmac("SHA384", key, msg), Bytes(m, m + 48));
  }
  // A 65-byte HMAC-SHA256 key is its 32-byte digest.
  const Bytes k65 = pattern(65, 7), msg = pattern(40, 8);
  uint8_t kd[32], a[32], b[32];
  const uint8_t* kp = k65.data();
  uint32_t kl = 65;
  ASSERT_EQ(0, sha256_vector(1, &kp, &kl, kd));
  hmac_sha256(k65.data(), 65, msg.data(), 40, a);
  hmac_sha256(kd, 32, msg.data(), 40, b);
  EXPECT_EQ(0, memcmp(a, b, 32));
  // The 16-byte-key forms.
  const Bytes k16 = pattern(16, 9);
  uint8_t m1[20], m5[16];
  hmac_sha1(k16.data(), msg.data(), 40, m1);
  EXPECT_EQ(oracle::hmac("SHA1", k16, msg), Bytes(m1, m1 + 20));
  hmac_md5_vector(msg.data(), 40, k16.data(), m5);
  EXPECT_EQ(oracle::hmac("MD5", k16, msg), Bytes(m5, m5 + 16));
  // HMAC-SHA384 refuses a ninth part and leaves the output alone.
  Parts nine(msg, {1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_EQ(9u, nine.n());
  uint8_t out[48];
  memset(out, 0xee, sizeof out);
  EXPECT_EQ(-1, hmac_sha384_vector(k16.data(), 16, nine.n(), nine.addr.data(), nine.len.data(), out));
  EXPECT_EQ(Bytes(48, 0xee), Bytes(out, out + 48));
}

TEST(CryptoHash, HmacSha1WithASixthPartIsFatal) {
  sim::fatal_set_test_mode(true);
  ASSERT_TRUE(test_boot::run_in_thread(
      [] {
        static const uint8_t k[16] = {}, d[6] = {};
        const uint8_t* a[6] = {d, d + 1, d + 2, d + 3, d + 4, d + 5};
        uint32_t l[6] = {1, 1, 1, 1, 1, 1};
        uint8_t m[20];
        hmac_sha1_vector(k, 16, 6, a, l, m);
      },
      "crypto"));
  EXPECT_EQ(1, sim::fatal_count());
  EXPECT_STREQ("hmac_sha1_vector", cmnos_assert_func());
  EXPECT_EQ(0, strncmp(cmnos_assert_reason(), "Asserted in sha1:hmac_sha1_vector:", 34)) << cmnos_assert_reason();
}

using oracle::kdf_reference;
using oracle::prf_reference;

TEST(CryptoHash, PrfAndKdfFollowTheStandardsFormulas) {
  const Bytes key = pattern(32, 1), data = pattern(76, 2);  // a PMK and the two addresses and nonces
  for (uint32_t len : {16u, 20u, 21u, 48u, 64u}) {
    uint8_t out[64];
    sha1_prf(key.data(), 32, "Pairwise key expansion", data.data(), 76, out, len);
    EXPECT_EQ(prf_reference(key, "Pairwise key expansion", data, len), Bytes(out, out + len)) << len;
    // Without a label: data || i, no separator byte.
    sha1_prf(key.data(), 32, nullptr, data.data(), 76, out, len);
    EXPECT_EQ(prf_reference(key, nullptr, data, len), Bytes(out, out + len)) << len;
  }
  struct Case {
    uint32_t bits;
    size_t bytes;
  };
  for (Case c : {Case{256, 32}, Case{260, 33}, Case{384, 48}, Case{512, 64}, Case{704, 88}}) {
    SCOPED_TRACE("bits " + std::to_string(c.bits));
    uint8_t out[96];
    memset(out, 0xaa, sizeof out);
    sha256_prf_bits(key.data(), 32, "FT-PTK", data.data(), 76, out, c.bits);
    EXPECT_EQ(kdf_reference("SHA256", key, "FT-PTK", data, c.bits), Bytes(out, out + c.bytes));
    EXPECT_EQ(0xaa, out[c.bytes]);  // nothing written past ceil(L/8)
    ASSERT_EQ(0, sha384_prf_bits(key.data(), 32, "FILS PTK Derivation", data.data(), 76, out, c.bits));
    EXPECT_EQ(kdf_reference("SHA384", key, "FILS PTK Derivation", data, c.bits), Bytes(out, out + c.bytes));
  }
  // 260 bits: the last byte keeps its four high bits only; the byte form is
  // the bit form of 8 x length.
  uint8_t a[33], b[33];
  sha256_prf_bits(key.data(), 32, "FT-R0", data.data(), 76, a, 260);
  EXPECT_EQ(0, a[32] & 0x0f);
  sha256_prf(key.data(), 32, "PMK Name", data.data(), 76, a, 33);
  sha256_prf_bits(key.data(), 32, "PMK Name", data.data(), 76, b, 264);
  EXPECT_EQ(0, memcmp(a, b, 33));
  ASSERT_EQ(0, sha384_prf(key.data(), 32, "PMK Name", data.data(), 76, a, 33));
  EXPECT_EQ(kdf_reference("SHA384", key, "PMK Name", data, 264), Bytes(a, a + 33));
}

}  // namespace
