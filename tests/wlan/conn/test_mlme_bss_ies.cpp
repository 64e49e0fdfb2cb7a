// A candidate's beacon body read into an MLME session: the fixed fields,
// every element the walk takes, the vendor elements behind the capability
// word's bits, and the statuses of bodies that are short, overrun or lack
// their SSID or rates.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "wlan/conn/wlan_mlme_bss_ies.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A beacon body: timestamp 0, interval 100 TU, capability ESS, then elements.
class Beacon {
 public:
  Beacon() : b_(12, 0) {
    b_[8] = 100;
    b_[10] = 0x01;
  }
  Beacon& ie(uint8_t id, const Bytes& body) {
    b_.push_back(id);
    b_.push_back((uint8_t)body.size());
    b_.insert(b_.end(), body.begin(), body.end());
    return *this;
  }
  Beacon& vendor(const Bytes& body) { return ie(221, body); }
  Beacon& ds(uint8_t chan) { return ie(3, {chan}); }
  // HT Capabilities receiving `nss` streams.
  Beacon& ht(uint32_t nss) {
    Bytes b(26, 0);
    for (uint32_t i = 0; i < nss && i < 4; ++i) b[3 + i] = 0xff;
    return ie(45, b);
  }
  // VHT Capabilities receiving and sending `nss` streams.
  Beacon& vht(uint32_t nss) {
    Bytes b(12, 0);
    uint32_t map = 0xffff;
    for (uint32_t i = 0; i < nss && i < 8; ++i) map &= ~(3u << (2 * i));
    b[4] = b[8] = (uint8_t)map;
    b[5] = b[9] = (uint8_t)(map >> 8);
    return ie(191, b);
  }
  const Bytes& body() const { return b_; }

 private:
  Bytes b_;
};

const Bytes kRates = {0x82, 0x84, 0x0b, 0x16};
const Bytes kRsn = {1, 0, 0x00, 0x0f, 0xac, 4, 1, 0, 0x00, 0x0f, 0xac, 4, 1, 0, 0x00, 0x0f, 0xac, 2, 0, 0};
const Bytes kWpa = {0x00, 0x50, 0xf2, 1, 1, 0, 0x00, 0x50, 0xf2, 4, 1, 0, 0x00, 0x50, 0xf2, 4,
                    1, 0, 0x00, 0x50, 0xf2, 2};
// WMM parameter element: OUI, type 2, subtype 1, version 1, QoS info, reserved, then records.
Bytes wmm_param(size_t records) {
  Bytes b = {0x00, 0x50, 0xf2, 2, 1, 1, 0x80, 0};
  // ACI 0..3 in reverse so the slot must come from each record's ACI.
  const uint8_t rec[4][4] = {{0x63, 0xa4, 0x2f, 0x00}, {0x42, 0x43, 0x5e, 0x00}, {0x27, 0xa4, 0, 0}, {0x13, 0xa5, 1, 0}};
  for (size_t i = 0; i < records; ++i) b.insert(b.end(), rec[i], rec[i] + 4);
  return b;
}
Bytes body_of(const Beacon& b) { return b.body(); }
Beacon base() { return Beacon().ie(0, {'a', 'p'}).ie(1, kRates); }

class BssIes : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx = std::make_unique<wlan_mlme_ctx>();
    std::memset(ctx.get(), 0, sizeof *ctx);
    Fresh();
  }
  void Fresh() {
    s = std::make_unique<wlan_mlme_session>();
    std::memset(s.get(), 0, sizeof *s);
    s->ctx = ctx.get();
  }
  uint32_t Parse(const Bytes& body, uint32_t qos = 1) {
    Fresh();
    return wlan_frmparse_bss_ies(body.data(), (uint32_t)body.size(), qos, s.get());
  }
  uint32_t Caps() const { return wlan_mlme_session_caps(s.get()); }
  std::unique_ptr<wlan_mlme_ctx> ctx;
  std::unique_ptr<wlan_mlme_session> s;
};

TEST_F(BssIes, EveryElementOfAFullBeaconReachesTheSession) {
  ctx->cfg.flags = WLAN_MLME_CFG_SPMK;
  Beacon b = base();
  b.ds(6)
      .ie(50, {0x0c, 0x12})
      .ht(2)
      .ie(61, {6, 0x05, 0, 0, 0, 0, 0xff, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})
      .vht(2)
      .ie(192, {1, 42, 0, 0xfc, 0xff})
      .ie(48, kRsn)
      .ie(54, {0x34, 0x12, 0x01})
      .ie(127, {0x04, 0x00, 0x08})
      .ie(46, {0x0f})
      .ie(42, {0x04})
      .vendor(wmm_param(4))
      .vendor({0x50, 0x6f, 0x9a, 0x16, 1, 1, 0x40, 101, 1, 0x08})
      .vendor({0x00, 0x40, 0x96, 3, 5});
  Bytes body = body_of(b);
  for (int i = 0; i < 8; ++i) body[i] = (uint8_t)(0x11 * (i + 1));
  EXPECT_EQ(0u, Parse(body));
  EXPECT_EQ(0x44332211u, s->tsf_lo);
  EXPECT_EQ(0x88776655u, s->tsf_hi);
  EXPECT_EQ(100u, s->beacon_interval);
  EXPECT_EQ(0x0001u, s->bss_cap);
  ASSERT_EQ(2u, s->ssid.len);
  EXPECT_EQ(0, std::memcmp(s->ssid.ssid, "ap", 2));
  EXPECT_EQ(4u, s->rates.count);
  EXPECT_EQ(2u, s->rates.ext_count);
  EXPECT_EQ(0x02u, s->lowest_rate);
  EXPECT_EQ(6u, s->chan_num);
  EXPECT_EQ(1u, s->ht_cap.present);
  EXPECT_EQ(1u, s->ht_op.present);
  EXPECT_EQ(6u, s->ht_op.primary_chan);
  EXPECT_EQ(1u, s->vht_cap.present);
  EXPECT_EQ(1u, s->vht_op.present);
  EXPECT_EQ(42u, s->vht_op.seg0);
  EXPECT_EQ((uint32_t)WLAN_RSN_KIND_RSN, s->rsn_cur.kind);
  EXPECT_EQ(1u, s->mde.present);
  EXPECT_EQ(0x1234u, s->mde.mdid);
  EXPECT_EQ(1u, s->ext_cap.present);
  EXPECT_EQ(1u, s->erp.present);
  EXPECT_EQ(0x04u, s->erp.value);
  // QoS response, WMM, MBO AP, OCE with bit 3, SPMK.
  EXPECT_EQ((1u << 0) | (1u << 1) | (1u << 11) | (1u << 12) | (1u << 13) | (1u << 16), Caps());
  EXPECT_EQ(1u, s->cckm_v3_seen);
  // The WMM records by ACI: record 0x63 is ACI 3, ACM 0, AIFSN 3.
  struct {
    uint8_t acm, aifsn, ecw_min, ecw_max;
    uint16_t txop;
  } want[4] = {{1, 3, 5, 0xa, 1}, {0, 7, 4, 0xa, 0}, {0, 2, 3, 4, 0x5e}, {0, 3, 4, 0xa, 0x2f}};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(want[i].acm, s->wmm_ac[i].acm);
    EXPECT_EQ(want[i].aifsn, s->wmm_ac[i].aifsn);
    EXPECT_EQ(want[i].ecw_min, s->wmm_ac[i].ecw_min);
    EXPECT_EQ(want[i].ecw_max, s->wmm_ac[i].ecw_max);
    EXPECT_EQ(want[i].txop, s->wmm_ac[i].txop_limit);
  }
}

TEST_F(BssIes, StatusOfEachBody) {
  const Bytes full = body_of(base());
  Bytes one_extra = full;
  one_extra.push_back(0xdd);
  Bytes overrun = full;
  overrun.insert(overrun.end(), {3, 5, 1, 2});
  Bytes rsn_bad = kRsn;
  rsn_bad[0] = 2;  // version 2
  struct {
    const char* name;
    Bytes body;
    uint32_t status;
  } cases[] = {
      {"SsidAndRates", full, 0},
      {"NoSsid", body_of(Beacon().ie(1, kRates).ds(6).ht(1)), 0x80000003},
      {"NoRates", body_of(Beacon().ie(0, {'a'}).ds(6)), 0x80000003},
      {"RatesNoneKnown", body_of(Beacon().ie(0, {'a'}).ie(1, {0x7f})), 0x80000003},
      {"ElevenBytes", Bytes(11, 0), 0x80000002},
      {"FixedFieldsAlone", Bytes(12, 0), 0x80000008},
      {"ThirteenBytes", Bytes(13, 0), 0x80000008},
      {"OneByteAfterTheLastElement", one_extra, 0x200},
      {"ElementRunsPastTheEnd", overrun, 0x800},
      {"WmmWithTwoRecords", body_of(base().vendor(wmm_param(2))), 0x8000},
      {"VendorElementOfFourBytes", body_of(base().vendor({0x00, 0x50, 0xf2, 2})), 0x8000},
      {"RsnVersion2EndsTheWalk", body_of(base().ie(48, rsn_bad).ie(3, {1})), 0x80000009},
  };
  for (const auto& c : cases) EXPECT_EQ(c.status, Parse(c.body)) << c.name;
  // The walk stopped at the bad RSN element: the DS element after it is not read.
  EXPECT_EQ(0u, s->chan_num);
  EXPECT_EQ(0x80000005u, wlan_frmparse_bss_ies(nullptr, 20, 1, s.get()));
  EXPECT_EQ(0x80000005u, wlan_frmparse_bss_ies(full.data(), (uint32_t)full.size(), 1, nullptr));
}

TEST_F(BssIes, ASecondRatesElementReplacesTheRatesButTheLowestStays) {
  EXPECT_EQ(0u, Parse(body_of(base().ie(1, {0x8c, 0x98}))));
  EXPECT_EQ(2u, s->rates.count);
  EXPECT_EQ(0x8c, s->rates.rates[0]);
  EXPECT_EQ(0x02u, s->lowest_rate);
  // Extended rates below the supported ones lower it.
  EXPECT_EQ(0u, Parse(body_of(Beacon().ie(0, {'a'}).ie(1, {0x0c, 0x12}).ie(50, {0x96, 0x0b}))));
  EXPECT_EQ(0x0bu, s->lowest_rate);
}

TEST_F(BssIes, CapabilityBitsNeedTheirElementsAndSettings) {
  struct {
    const char* name;
    Beacon b;
    uint32_t qos;
    uint16_t cfg_flags;
    uint32_t caps;
  } cases[] = {
      {"QosCapabilityWithoutTheCallersFlag", base().ie(46, {0x0f}), 0, 0, 0},
      {"QosCapabilityZero", base().ie(46, {0x00}), 1, 0, 0},
      {"WmmInformationElement", base().vendor({0x00, 0x50, 0xf2, 2, 0, 1, 0x00}), 1, 0, 1u << 1},
      {"EdcaParameterSet", base().ie(12, Bytes(18, 0x21)), 1, 0, 1u << 2},
      {"SpmkWithoutTheProfile", base().vendor({0x00, 0x40, 0x96, 3, 5}), 1, 0, 0},
      {"OceEmptyAttribute", base().vendor({0x50, 0x6f, 0x9a, 0x16, 101, 0}), 1, 0, 1u << 12},
      {"OceWithoutBit3", base().vendor({0x50, 0x6f, 0x9a, 0x16, 101, 1, 0x04}), 1, 0, 1u << 12},
      {"MboOnly", base().vendor({0x50, 0x6f, 0x9a, 0x16, 1, 1, 0x40}), 1, 0, 1u << 11},
  };
  for (const auto& c : cases) {
    ctx->cfg.flags = c.cfg_flags;
    EXPECT_EQ(0u, Parse(body_of(c.b), c.qos)) << c.name;
    EXPECT_EQ(c.caps, Caps()) << c.name;
  }
  // A WPA element goes to the alternate set.
  EXPECT_EQ(0u, Parse(body_of(base().vendor(kWpa))));
  EXPECT_EQ((uint32_t)WLAN_RSN_KIND_WPA, s->rsn_alt.kind);
  EXPECT_EQ((uint32_t)WLAN_RSN_KIND_NONE, s->rsn_cur.kind);
}

// The vendor element 00-90-4C type 4: OUI, type, subtype, then a VHT
// Capabilities element at body offset 5 and a VHT Operation at 19.
Bytes vendor_vht(uint8_t type, uint16_t rx_map) {
  Bytes b = {0x00, 0x90, 0x4c, type, 0x08, 191, 12, 0x32, 0, 0, 0};
  b.push_back((uint8_t)rx_map), b.push_back((uint8_t)(rx_map >> 8));
  b.insert(b.end(), {0, 0, 0xfa, 0xff, 0, 0});
  b.insert(b.end(), {192, 5, 1, 155, 0, 0xfc, 0xff});
  return b;
}

TEST_F(BssIes, VendorVhtFillsOnlyWhatTheStandardElementsLeft) {
  // Alone: both VHT elements come from it.
  EXPECT_EQ(0u, Parse(body_of(base().vendor(vendor_vht(4, 0xfffa)))));
  EXPECT_EQ(1u, s->vendor_vht.present);
  EXPECT_EQ(0x08u, s->vendor_vht.subtype);
  EXPECT_EQ(1u, s->vht_cap.present);
  EXPECT_EQ(0x32u, s->vht_cap.cap_info);
  EXPECT_EQ(155u, s->vht_op.seg0);
  // After a standard VHT Capabilities element: its capabilities stay.
  EXPECT_EQ(0u, Parse(body_of(base().vht(2).vendor(vendor_vht(4, 0xfffa)))));
  EXPECT_EQ(0u, s->vht_cap.cap_info);
  EXPECT_EQ(155u, s->vht_op.seg0) << "the operation element was still missing";
  // Wrong type, and a body of 25 bytes.
  EXPECT_EQ(0x100000u, Parse(body_of(base().vendor(vendor_vht(5, 0xfffa)))));
  EXPECT_EQ(0u, s->vendor_vht.present);
  Bytes shortv = vendor_vht(4, 0xfffa);
  shortv.resize(25);
  EXPECT_EQ(0x200u, Parse(body_of(base().vendor(shortv))));
  EXPECT_EQ(0u, s->vht_cap.present);
}

}  // namespace
