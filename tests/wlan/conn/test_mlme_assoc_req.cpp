// The request's security elements: the RSN and WPA elements of a
// selection (suites, capabilities of both sides, PMKIDs, the group
// management suite), the PMKID computed from the configured PMK, and the
// TSPEC and RIC elements.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "wlan/conn/wlan_mlme_assoc_req.h"
#include "wlan/device/obj/wlan_vdev.h"

#if __has_include(<openssl/hmac.h>) && defined(WLAN_TEST_OPENSSL)
#include <openssl/evp.h>
#include <openssl/hmac.h>
#define HAVE_OPENSSL_ORACLE 1
#endif

namespace {

using Bytes = std::vector<uint8_t>;
const uint8_t kAp[6] = {0x02, 0xaa, 0, 0, 0, 1}, kOwn[6] = {0x02, 0, 0, 0, 0, 1};

class AssocReq : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = std::make_unique<wlan_mlme_ctx>();
    s = std::make_unique<wlan_mlme_session>();
    v = std::make_unique<wlan_vdev>();
    std::memset(ctx.get(), 0, sizeof *ctx);
    std::memset(s.get(), 0, sizeof *s);
    std::memset(v.get(), 0, sizeof *v);
    s->ctx = ctx.get();
    s->vdev = v.get();
    s->in_use = 1;
    std::memcpy(s->peer_addr, kAp, 6);
    std::memcpy(s->own_addr, kOwn, 6);
    s->sel_kind = WLAN_RSN_KIND_RSN;
    s->sel_group = s->sel_pairwise = WLAN_MLME_CIPHER_CCMP;
    s->sel_akm = WLAN_MLME_AKM_PSK;
  }
  Bytes Rsn() {
    uint8_t buf[128] = {};
    uint8_t* end = wlan_frmgen_rsn_ie(s.get(), buf);
    return Bytes(buf, end);
  }
  std::unique_ptr<wlan_mlme_ctx> ctx;
  std::unique_ptr<wlan_mlme_session> s;
  std::unique_ptr<wlan_vdev> v;
};

TEST_F(AssocReq, RsnElementOfTheSelection) {
  // Version 1, CCMP group and pairwise, PSK, capabilities 0 (the AP's are 0, no PMKID).
  EXPECT_EQ((Bytes{48, 20, 1, 0, 0x00, 0x0f, 0xac, 4, 1, 0, 0x00, 0x0f, 0xac, 4, 1, 0, 0x00, 0x0f, 0xac, 2, 0, 0}),
            Rsn());
  struct {
    const char* name;
    uint16_t local, ap;
    uint16_t want;
    bool mgmt_suite;
  } cases[] = {
      {"MfprLocallyOnly", 0x00c0 | 0x000c, 0x0080 | 0x000c, 0x008c, true},
      {"BothMfpr", 0x00c0, 0x00c0, 0x00c0, true},
      {"NoMfpOnTheAp", 0x0080 | 0x0100, 0x0001, 0x0100, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    s->sel_rsn_caps = c.local;
    s->rsn_cur.caps = c.ap;
    s->sel_group_mgmt = WLAN_MLME_CIPHER_BIP_CMAC256;
    const Bytes e = Rsn();
    ASSERT_GE(e.size(), 22u);
    EXPECT_EQ(c.want, (uint16_t)(e[20] | e[21] << 8));
    if (c.mgmt_suite) {
      // A zero PMKID count, then 00-0F-AC 13.
      ASSERT_EQ(28u, e.size());
      EXPECT_EQ(26u, e[1]);
      EXPECT_EQ((Bytes{0, 0, 0x00, 0x0f, 0xac, 13}), Bytes(e.begin() + 22, e.end()));
      EXPECT_EQ((uint32_t)WLAN_MLME_CIPHER_BIP_CMAC256, s->group_mgmt_cipher);
    } else {
      EXPECT_EQ(22u, e.size());
    }
  }
}

TEST_F(AssocReq, TwoPmkidsAndTheOtherKinds) {
  s->sel_pmkid_count = 2;
  std::memset(s->sel_pmkid[0], 0x11, 16);
  std::memset(s->sel_pmkid[1], 0x22, 16);
  Bytes e = Rsn();
  EXPECT_EQ(54u, e[1]) << "20 + 2 + 32 without a management suite";
  EXPECT_EQ(2u, e[22]);
  EXPECT_EQ(0x11u, e[24]);
  EXPECT_EQ(0x22u, e[24 + 16]);
  // WPA: 221, length 22, 00 50 F2 01, version, TKIP group and pairwise, PSK.
  s->sel_kind = WLAN_RSN_KIND_WPA;
  s->sel_group = s->sel_pairwise = WLAN_MLME_CIPHER_TKIP;
  EXPECT_EQ((Bytes{221, 22, 0x00, 0x50, 0xf2, 1, 1, 0, 0x00, 0x50, 0xf2, 2, 1, 0, 0x00, 0x50, 0xf2, 2, 1, 0, 0x00,
                   0x50, 0xf2, 2}),
            Rsn());
  // CCKM is the vendor suite 00-40-96 00.
  s->sel_akm = WLAN_MLME_AKM_CCKM;
  e = Rsn();
  EXPECT_EQ((Bytes{0x00, 0x40, 0x96, 0}), Bytes(e.end() - 4, e.end()));
  // No kind: nothing, and the session says so.
  s->sel_kind = 0;
  EXPECT_TRUE(Rsn().empty());
  EXPECT_EQ(1u, s->no_rsn_ie);
}

TEST_F(AssocReq, SuiteTypes) {
  const struct {
    uint32_t bit, type;
  } ciphers[] = {{0x2, 1}, {0x4, 5}, {0x8, 2}, {0x10, 4}, {0x20, 6}, {0x40, 8}, {0x100, 9}, {0x800, 11}, {0x1000, 12},
                 {0x2000, 13}},
    akms[] = {{0x1, 1},     {0x2, 2},      {0x20, 3},      {0x40, 4},      {0x80, 5},       {0x100, 6},
              {0x400, 8},   {0x800, 9},    {0x10000, 11},  {0x20000, 12},  {0x40000, 14},   {0x80000, 15},
              {0x100000, 16}, {0x200000, 17}, {0x1000000, 13}, {0x2000000, 18}};
  for (const auto& c : ciphers) EXPECT_EQ(c.type, wlan_mlme_cipher_suite_type(c.bit)) << c.bit;
  for (const auto& a : akms) EXPECT_EQ(a.type, wlan_mlme_akm_suite_type(a.bit)) << a.bit;
}

#ifdef HAVE_OPENSSL_ORACLE
TEST_F(AssocReq, PmkidFromTheConfiguredPmk) {
  for (int i = 0; i < 32; ++i) ctx->cfg.pmk[i] = (uint8_t)(0x30 + i);
  ctx->cfg.pmk_len = 32;
  struct {
    uint32_t akm;
    const EVP_MD* md;
  } cases[] = {{WLAN_MLME_AKM_8021X, EVP_sha1()}, {WLAN_MLME_AKM_8021X_SHA256, EVP_sha256()}};
  for (const auto& c : cases) {
    s->sel_akm = c.akm;
    s->sel_pmkid_count = 0;
    wlan_frmgen_pmkid_select(s.get());
    ASSERT_EQ(1u, s->sel_pmkid_count);
    uint8_t msg[20];
    std::memcpy(msg, "PMK Name", 8);
    std::memcpy(msg + 8, kAp, 6);
    std::memcpy(msg + 14, kOwn, 6);
    uint8_t mac[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    HMAC(c.md, ctx->cfg.pmk, 32, msg, sizeof msg, mac, &n);
    EXPECT_EQ(0, std::memcmp(mac, s->sel_pmkid[0], 16)) << c.akm;
  }
  // None for an AKM without PMKIDs, a WPA element, or an initial mobility-domain association.
  s->sel_pmkid_count = 0;
  s->sel_akm = WLAN_MLME_AKM_PSK;
  wlan_frmgen_pmkid_select(s.get());
  EXPECT_EQ(0u, s->sel_pmkid_count);
}
#endif

TEST_F(AssocReq, TspecAndRicElements) {
  wlan_frmparse_tspec t = {};
  t.valid = 1;
  t.ts_info[0] = 0xe1;
  t.nominal_msdu_size = 0x1234;
  t.min_service_interval = 0x01020304;
  t.medium_time = 0xbeef;
  uint8_t buf[256] = {};
  uint8_t* end = wlan_frmgen_tspec_ie(&t, buf, 0);
  ASSERT_EQ(57, end - buf);
  EXPECT_EQ(13u, buf[0]);
  EXPECT_EQ(55u, buf[1]);
  EXPECT_EQ(0xe1u, buf[2]);
  EXPECT_EQ(0x34u, buf[5]);
  EXPECT_EQ(0x04u, buf[9]);
  EXPECT_EQ(0xefu, buf[55]);
  EXPECT_EQ(0xbeu, buf[56]);
  end = wlan_frmgen_tspec_ie(&t, buf, 1);
  ASSERT_EQ(63, end - buf);
  EXPECT_EQ((Bytes{221, 61, 0x00, 0x50, 0xf2, 2, 2, 1, 0xe1}), Bytes(buf, buf + 9));
  t.valid = 0;
  EXPECT_EQ(buf, wlan_frmgen_tspec_ie(&t, buf, 1));
  // RIC: a RIC data element before the TSPEC of a slot with the RDE flag.
  s->ts_slot[0] = {1, 1, 7, 1, 0, {}};
  s->ts_slot[0].ts.valid = 1;
  s->ts_slot[1] = {1, 0, 0, 0, 0, {}};
  s->ts_slot[1].ts.valid = 1;
  wlan_frmgen_ric_ie(s.get());
  ASSERT_EQ(6u + 57u + 57u, s->ric_len);
  EXPECT_EQ((Bytes{57, 4, 7, 1, 0, 0, 13, 55}), Bytes(s->ric, s->ric + 8));
  EXPECT_EQ(13u, s->ric[6 + 57]);
}

}  // namespace
