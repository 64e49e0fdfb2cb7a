// The AES engine of the cipher self-test on the MAC model: the published
// known answers of AES-128 and AES-256 in both directions, the control bits
// each step keeps, the ten-read busy limit and the refused asserts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac_aes.h"
#include "os/cmnos_assert.h"
#include "os/os_test_util.h"
#include "whal/whal_fips.h"
#include "whal/whal_main.h"
#include "whal_fixture.h"
#ifdef WLAN_TEST_OPENSSL
#include <openssl/evp.h>
#endif

namespace {

using sim::hw::peek;
using sim::hw::poke;
using sim::hw::win;
using whal_test::g_blocked;

std::vector<uint8_t> hex(const std::string& s) {
  std::vector<uint8_t> v;
  for (size_t i = 0; i + 1 < s.size(); i += 2) v.push_back((uint8_t)std::stoul(s.substr(i, 2), nullptr, 16));
  return v;
}

class WhalFips : public whal_test::WhalTest {
 protected:
  void SetUp() override {
    WhalTest::SetUp();
    if (HasFatalFailure()) return;
    sim::hw::reset();
    whal_reg_nowait = 1;
    mac = &g_whal_mac_ctx[1];
  }
  uint32_t ctrl() const { return peek(win(mac->mac_regs + WHAL_FIPS_CTRL)); }
  // One block through the engine as the lower MAC runs it.
  std::vector<uint8_t> run(uint32_t select, const std::vector<uint8_t>& key, const std::vector<uint8_t>& in,
                           int* result = nullptr) {
    uint32_t k[8] = {}, d[4], o[4];
    std::memcpy(k, key.data(), key.size());
    std::memcpy(d, in.data(), 16);
    whal_fips_select_aes_engine(mac, select);
    whal_fips_set_key_len(mac, (uint32_t)key.size());
    whal_fips_write_key(mac, k);
    whal_fips_write_data(mac, d);
    const int r = whal_fips_start(mac);
    if (result) *result = r;
    whal_fips_read_result(mac, o);
    std::vector<uint8_t> out(16);
    std::memcpy(out.data(), o, 16);
    return out;
  }
  whal_mac_ctx* mac = nullptr;
};

// FIPS-197 appendix C (C.1 and C.3) and SP 800-38A F.1.1 / F.1.5 (ECB).
TEST_F(WhalFips, PublishedKnownAnswersBothDirections) {
  struct Case {
    const char *key, *plain, *cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "00112233445566778899aabbccddeeff",
       "8ea2b7ca516745bfeafc49904b496089"},
      {"2b7e151628aed2a6abf7158809cf4f3c", "6bc1bee22e409f96e93d7e117393172a", "3ad77bb40d7a3660a89ecaf32466ef97"},
      {"603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4", "6bc1bee22e409f96e93d7e117393172a",
       "f3eed1bdb5d2a03c064b5a7e3db181f8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    int r = 1;
    EXPECT_EQ(hex(c.cipher), run(WHAL_FIPS_ENGINE_ENCRYPT, hex(c.key), hex(c.plain), &r));
    EXPECT_EQ(0, r);
    EXPECT_EQ(hex(c.plain), run(WHAL_FIPS_ENGINE_DECRYPT, hex(c.key), hex(c.cipher), &r));
    EXPECT_EQ(0, r);
  }
}

#ifdef WLAN_TEST_OPENSSL
// Random keys and blocks against OpenSSL's ECB cipher.
TEST_F(WhalFips, AgreesWithOpenSslOnRandomBlocks) {
  uint32_t seed = 12345;
  auto next = [&seed] { return (uint8_t)((seed = seed * 1103515245u + 12345u) >> 16); };
  for (int i = 0; i < 32; ++i) {
    const size_t klen = i % 2 ? 32 : 16;
    std::vector<uint8_t> key(klen), in(16), want(32);
    for (auto& b : key) b = next();
    for (auto& b : in) b = next();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ASSERT_EQ(1, EVP_EncryptInit_ex(ctx, klen == 32 ? EVP_aes_256_ecb() : EVP_aes_128_ecb(), nullptr, key.data(),
                                    nullptr));
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    int n = 0;
    ASSERT_EQ(1, EVP_EncryptUpdate(ctx, want.data(), &n, in.data(), 16));
    EVP_CIPHER_CTX_free(ctx);
    want.resize(16);
    EXPECT_EQ(want, run(WHAL_FIPS_ENGINE_ENCRYPT, key, in)) << i;
    EXPECT_EQ(in, run(WHAL_FIPS_ENGINE_DECRYPT, key, want)) << i;
  }
}
#endif

TEST_F(WhalFips, EachStepKeepsTheOtherControlBits) {
  whal_fips_set_key_len(mac, 32);
  whal_fips_select_aes_engine(mac, 0);
  EXPECT_EQ(WHAL_FIPS_CTRL_KEY256, ctrl()) << "the select keeps bits 0 and 1";
  whal_fips_select_aes_engine(mac, 1);
  whal_fips_set_key_len(mac, 16);
  EXPECT_EQ(WHAL_FIPS_CTRL_DECRYPT, ctrl()) << "the length keeps bits 0 and 2";
  // The key write takes its word count from bit 1.
  const uint32_t key[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  whal_fips_write_key(mac, key);
  EXPECT_EQ(4u, peek(win(mac->mac_regs + WHAL_FIPS_KEY + 12)));
  EXPECT_EQ(0u, peek(win(mac->mac_regs + WHAL_FIPS_KEY + 16)));
  whal_fips_set_key_len(mac, 32);
  whal_fips_write_key(mac, key);
  EXPECT_EQ(8u, peek(win(mac->mac_regs + WHAL_FIPS_KEY + 28)));
  EXPECT_EQ(0, whal_fips_start(mac));
  EXPECT_EQ(WHAL_FIPS_CTRL_KEY256 | WHAL_FIPS_CTRL_DECRYPT, ctrl()) << "the start keeps bits 1 and 2";
}

// Busy for nine reads is done at the tenth; busy for ten is a failure, even
// though the result is valid later.
TEST_F(WhalFips, StartGivesUpAfterTenBusyReads) {
  const auto key = hex("000102030405060708090a0b0c0d0e0f"), in = hex("00112233445566778899aabbccddeeff");
  int r = 1;
  sim::hw::mac::aes_busy(1, 9);
  run(0, key, in, &r);
  EXPECT_EQ(0, r);
  sim::hw::mac::aes_busy(1, 10);
  EXPECT_EQ(hex("69c4e0d86a7b0430d8cdb78070b4c55a"), run(0, key, in, &r)) << "the result is there all the same";
  EXPECT_EQ(-1, r);
  // Refused access: the start fails, the result reads the filler.
  sim::hw::mac::aes_busy(1, 0);
  g_blocked = 1;
  EXPECT_EQ(-1, whal_fips_start(mac));
  uint32_t out[4];
  whal_fips_read_result(mac, out);
  for (uint32_t w : out) EXPECT_EQ(0xdeadbeefu, w);
}

TEST_F(WhalFips, BadSelectAndKeyLengthAssert) {
  struct Case {
    bool select;
    uint32_t value, line;
  } cases[] = {{true, 2, 31}, {false, 24, 52}, {false, 0, 52}};
  for (const Case& c : cases) {
    const int before = sim::fatal_count();
    os_test::run_in_thread([&] {
      if (c.select)
        whal_fips_select_aes_engine(mac, c.value);
      else
        whal_fips_set_key_len(mac, c.value);
    });
    EXPECT_EQ(before + 1, sim::fatal_count()) << c.value;
    EXPECT_EQ(c.line, cmnos_assert_line());
  }
  EXPECT_EQ(0u, ctrl());
}

}  // namespace
