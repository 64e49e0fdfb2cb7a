// The host's PMK-cache (WMI 0x402e) and blob (WMI 0x402f) commands as the
// pdev dispatcher hands them over (the TLV checker's entries): adds that
// tell roaming, deletes that forget the SAE PMK, the flush, record counts
// bounded by the array, and the blob's length limits.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "core/sim_core.h"
#include "hostif/wmi/wmi_tlv.h"
#include "hostif/wmi/wmi_wire.h"
#include "tests/support/fw_boot.h"
#include "wlan/conn/conn_api.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/suppl/suppl_auth.h"
#include "wlan/suppl/suppl_pmk_cache.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = (uint8_t)(v >> (8 * i));
}
// A 148-byte host record: BSSID at 92-97, PMK (32), flags word at 144.
Bytes record(uint8_t last, uint8_t pmk_seed, uint32_t flags) {
  Bytes r(148, 0);
  put32(&r[4], 32);
  for (int i = 0; i < 32; ++i) r[8 + i] = (uint8_t)(pmk_seed + i);
  const uint8_t b[6] = {0x02, 0xcc, 0, 0, 0, last};
  std::memcpy(&r[92], b, 4);
  std::memcpy(&r[96], b + 4, 2);
  put32(&r[140], 1);
  put32(&r[144], flags);
  return r;
}

std::vector<std::vector<uint32_t>> g_told;
void rec_pmk_updated(uint32_t vdev, uint32_t lo, uint32_t hi) { g_told.push_back({vdev, lo, hi}); }
const wlan_conn_roam_ops kRoamOps = [] {
  wlan_conn_roam_ops o;
  o.pmk_cache_updated = rec_pmk_updated;
  return o;
}();

class HostCmds : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    dev_ = std::make_unique<wlan_dev>();
    std::memset(dev_.get(), 0, sizeof(wlan_dev));
    ctx_ = static_cast<suppl_ctx*>(wlan_suppl_module_init(dev_.get()));
    ASSERT_NE(nullptr, ctx_);
    mlme_ = std::make_unique<wlan_mlme_ctx>();
    std::memset(mlme_.get(), 0, sizeof(wlan_mlme_ctx));
    std::memset(&vdev_, 0, sizeof vdev_);
    vdev_.mlme = mlme_.get();
    dev_->vdevs[0] = &vdev_;
    dev_->vdev_count = 1;
    saved_ = g_wlan_dev;
    g_wlan_dev = dev_.get();
    wlan_conn_roam_register(&kRoamOps);
    g_told.clear();
  }
  void TearDown() override {
    g_wlan_dev = saved_;
    wlan_conn_roam_register(nullptr);
  }
  // The entries the TLV checker gives the handler: the fixed words (header first) and the byte array.
  void Pmk(uint32_t op, uint32_t vdev, uint32_t count, Bytes recs) {
    uint8_t fixed[16];
    put32(fixed, wmitlv_hdr(1, 12));
    put32(fixed + 4, op);
    put32(fixed + 8, vdev);
    put32(fixed + 12, count);
    wmitlv_array_entry t[WMITLV_MAX_TLVS] = {};
    t[0] = {fixed, 1, 0};
    t[1] = {recs.empty() ? nullptr : recs.data(), (uint32_t)recs.size(), 0};
    wlan_mlme_update_pmk_cache_cmd(t, 0);
  }
  void Blob(uint32_t vdev, uint32_t len, uint32_t value, Bytes bytes) {
    uint8_t fixed[20];
    put32(fixed, wmitlv_hdr(1, 16));
    put32(fixed + 4, 0);
    put32(fixed + 8, vdev);
    put32(fixed + 12, len);
    put32(fixed + 16, value);
    wmitlv_array_entry t[WMITLV_MAX_TLVS] = {};
    t[0] = {fixed, 1, 0};
    t[1] = {bytes.empty() ? nullptr : bytes.data(), (uint32_t)bytes.size(), 0};
    wlan_mlme_set_ie_blob_cmd(t, 0);
  }
  bool Cached(uint8_t last) {
    const uint8_t b[6] = {0x02, 0xcc, 0, 0, 0, last};
    suppl_pmk_cache_req q = {};
    suppl_pmk_rec_put(&q, SUPPL_PMK_REC_LOOKUP, SUPPL_PMK_LOOKUP_BSSID);
    suppl_pmk_rec_set_bssid(&q, b);
    return suppl_pmk_cache_lookup_ctx(&q) == 1;
  }

  std::unique_ptr<wlan_dev> dev_;
  std::unique_ptr<wlan_mlme_ctx> mlme_;
  wlan_vdev vdev_;
  suppl_ctx* ctx_ = nullptr;
  wlan_dev* saved_ = nullptr;
};

TEST_F(HostCmds, AddTellsRoamingDeleteAndFlush) {
  Bytes recs = record(1, 0x10, 1);
  const Bytes both = record(2, 0x20, 3);  // add and delete: only added
  recs.insert(recs.end(), both.begin(), both.end());
  Pmk(0, 0, 2, recs);
  EXPECT_TRUE(Cached(1));
  EXPECT_TRUE(Cached(2));
  ASSERT_EQ(2u, g_told.size());
  EXPECT_EQ((std::vector<uint32_t>{0, 0x0000cc02, 0x0100}), g_told[0]) << "vdev id and the BSSID as two words";
  Pmk(0, 0, 1, record(1, 0x10, 2));
  EXPECT_FALSE(Cached(1));
  EXPECT_TRUE(Cached(2));
  Pmk(1, 0, 0, {});
  EXPECT_FALSE(Cached(2));
}

TEST_F(HostCmds, RecordCountBoundedByTheArray) {
  Bytes recs = record(1, 0x10, 1);
  recs.resize(147);
  Pmk(0, 0, 1, recs);
  EXPECT_FALSE(Cached(1));
  Pmk(0, 0, 2, record(1, 0x10, 1));
  EXPECT_FALSE(Cached(1)) << "two records claimed, one sent";
  EXPECT_TRUE(g_told.empty());
}

TEST_F(HostCmds, DeletingTheSaePmkEntryForgetsTheSaePmk) {
  wlan_mlme_cfg& c = mlme_->cfg;
  Pmk(0, 0, 1, record(1, 0x10, 1));
  Pmk(0, 0, 1, record(2, 0x20, 1));
  for (int i = 0; i < 32; ++i) c.spmk[i] = (uint8_t)(0x10 + i);
  c.flags |= WLAN_MLME_CFG_SPMK;
  Pmk(0, 0, 1, record(2, 0x20, 2));
  EXPECT_TRUE(c.flags & WLAN_MLME_CFG_SPMK) << "another entry";
  Pmk(0, 0, 1, record(1, 0x10, 2));
  EXPECT_FALSE(c.flags & WLAN_MLME_CFG_SPMK);
  EXPECT_EQ(Bytes(32, 0), Bytes(c.spmk, c.spmk + 32));
}

TEST_F(HostCmds, BlobLengths) {
  wlan_mlme_cfg& c = mlme_->cfg;
  Bytes b(512);
  for (size_t i = 0; i < b.size(); ++i) b[i] = (uint8_t)i;
  Blob(0, 12, 7, b);
  EXPECT_EQ(7u, c.blob_value);
  EXPECT_EQ(8u, c.blob_len);
  EXPECT_EQ(Bytes({0, 1, 2, 3}), Bytes(c.blob_head, c.blob_head + 4));
  ASSERT_NE(nullptr, c.blob_buf);
  EXPECT_EQ(Bytes({4, 5, 6, 7, 8, 9, 10, 11}), Bytes(c.blob_buf, c.blob_buf + 8));
  // 512 is taken; 513 changes only the value; 4 stores the head alone.
  Blob(0, 512, 8, b);
  EXPECT_EQ(508u, c.blob_len);
  Blob(0, 513, 9, b);
  EXPECT_EQ(9u, c.blob_value);
  EXPECT_EQ(508u, c.blob_len);
  Blob(0, 4, 10, Bytes{9, 9, 9, 9});
  EXPECT_EQ(0u, c.blob_len);
  EXPECT_EQ(Bytes({9, 9, 9, 9}), Bytes(c.blob_head, c.blob_head + 4));
  // Under 4 bytes, or more than the array holds: refused.
  Blob(0, 3, 11, b);
  EXPECT_EQ(11u, c.blob_value);
  EXPECT_EQ(0u, c.blob_len);
  Blob(0, 100, 12, Bytes(50, 1));
  EXPECT_EQ(0u, c.blob_len);
  // No such vdev: nothing changes.
  Blob(5, 12, 13, b);
  EXPECT_EQ(12u, c.blob_value);
}

// What connection management finds through the supplicant's record: a
// host entry by the access point's address, and a FILS PMK cached by SSID
// under the realm hash of the configuration.
TEST_F(HostCmds, ConnectionLookupsAndFilsCachingBySsid) {
  Bytes r = record(1, 0x10, 1);
  put32(&r[72], 16);
  for (int i = 0; i < 16; ++i) r[76 + i] = (uint8_t)(0xa0 + i);
  Pmk(0, 0, 1, r);
  const uint8_t ap1[6] = {0x02, 0xcc, 0, 0, 0, 1}, ap9[6] = {0x02, 0xcc, 0, 0, 0, 9};
  uint8_t pmkid[16], pmk[48];
  uint32_t pmk_len = 0;
  ASSERT_EQ(0, wlan_conn_pmk_find_by_aa(&vdev_, ap1, pmkid, pmk, &pmk_len));
  EXPECT_EQ(32u, pmk_len);
  EXPECT_EQ(Bytes(r.begin() + 8, r.begin() + 40), Bytes(pmk, pmk + 32)) << "the PMK in the clear";
  EXPECT_EQ(Bytes(r.begin() + 76, r.begin() + 92), Bytes(pmkid, pmkid + 16));
  EXPECT_EQ(-1, wlan_conn_pmk_find_by_aa(&vdev_, ap9, pmkid, pmk, &pmk_len));

  // The FILS session of the access point: its PMK and PMKID by SSID.
  mlme_->cfg.fils_cache_id[0] = 0xab;
  mlme_->cfg.fils_cache_id[1] = 0xcd;
  suppl_session* s = suppl_session_alloc(ctx_);
  ASSERT_NE(nullptr, s);
  std::memcpy(s->peer_addr, ap9, 6);
  for (int i = 0; i < 48; ++i) s->pmk[i] = (uint8_t)(0x50 + i);
  s->pmk_len = 48;
  for (int i = 0; i < 16; ++i) s->mode.fils.pmkid[i] = (uint8_t)(0xe0 + i);
  const uint8_t ssid[] = {'f', 'i', 'l', 's', '-', 'n', 'e', 't'};
  const uint8_t long_ssid[33] = {};
  const uint32_t before = ctx_->cache.count;
  wlan_conn_update_ssid_pmk_cache(&vdev_, ap9, long_ssid, 33);
  EXPECT_EQ(before, ctx_->cache.count) << "an SSID above 32 bytes is refused";
  wlan_conn_update_ssid_pmk_cache(&vdev_, ap1, ssid, sizeof ssid);
  EXPECT_EQ(before, ctx_->cache.count) << "no supplicant session for that peer";
  wlan_conn_update_ssid_pmk_cache(&vdev_, ap9, ssid, sizeof ssid);
  EXPECT_EQ(before + 1, ctx_->cache.count);
  ASSERT_EQ(0, wlan_conn_pmk_find_by_ssid(&vdev_, ssid, sizeof ssid, pmkid));
  EXPECT_EQ(Bytes(s->mode.fils.pmkid, s->mode.fils.pmkid + 16), Bytes(pmkid, pmkid + 16));
  // Stored under cache identifier 0xabcd (the hash's bytes big-endian), PMK whole.
  suppl_pmk_cache_req q = {};
  suppl_pmk_rec_put(&q, SUPPL_PMK_REC_LOOKUP, SUPPL_PMK_LOOKUP_SSID);
  suppl_pmk_rec_put(&q, SUPPL_PMK_REC_SSID_LEN, sizeof ssid);
  std::memcpy(q.b + SUPPL_PMK_REC_SSID, ssid, sizeof ssid);
  suppl_pmk_rec_put(&q, SUPPL_PMK_REC_CACHE_ID, 0xabcd);
  ASSERT_EQ(1u, suppl_pmk_cache_lookup_ctx(&q));
  EXPECT_EQ(48u, suppl_pmk_rec_get(&q, SUPPL_PMK_REC_PMK_LEN));
  EXPECT_EQ(Bytes(s->pmk, s->pmk + 48), Bytes(q.b + SUPPL_PMK_REC_PMK, q.b + SUPPL_PMK_REC_PMK + 48));
  mlme_->cfg.fils_cache_id[0] = 0xcd;
  mlme_->cfg.fils_cache_id[1] = 0xab;
  EXPECT_EQ(-1, wlan_conn_pmk_find_by_ssid(&vdev_, ssid, sizeof ssid, pmkid)) << "another realm";
  suppl_session_free(s);
}

}  // namespace
