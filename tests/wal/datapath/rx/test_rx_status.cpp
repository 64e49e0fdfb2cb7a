// Receive status words and PPDU decode: the rate, length, bandwidth and
// rate mode of legacy, HT and VHT PPDU starts (signal fields out of range
// decode as rate 0), the VHT air time from L-SIG, the multi-user rate of
// this device's user position, the NDP patterns and the running average.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "os/wlan_bits.h"
#include "wal/datapath/rx/zn_wal_rx.h"

namespace {

// A 576-byte status buffer with the PPDU-start words the decode reads.
struct Status {
  uint8_t b[576] = {};
  Status& w(uint32_t word, uint32_t v) {
    wlan_put_le32(b + 4 * word, v);
    return *this;
  }
};

constexpr uint32_t kLegacy = 4u << 24, kHt = 8u << 24, kHtBf = 9u << 24, kVht = 12u << 24, kVhtBf = 13u << 24;
constexpr uint32_t k2G = 2437, k5G = 5180;

Status legacy(uint32_t rate, bool cck, uint32_t len) {
  Status s;
  s.w(31, kLegacy | rate | (cck ? 1u << 4 : 0) | len << 5);
  return s;
}
Status ht(uint32_t mcs, bool ht40, bool sgi, uint32_t len, uint32_t pre = kHt) {
  Status s;
  s.w(31, pre).w(32, mcs | (ht40 ? 1u << 7 : 0) | len << 8).w(33, sgi ? 1u << 7 : 0);
  return s;
}
// VHT single user: bandwidth code, STBC, NSTS field, MCS, short GI, SIG-B.
Status vht(uint32_t bw, uint32_t nsts, uint32_t mcs, bool sgi, uint32_t sigb, bool stbc = false,
           uint32_t lsig_len = 0) {
  Status s;
  s.w(31, kVht | lsig_len << 5)
      .w(32, bw | (stbc ? 1u << 3 : 0) | nsts << 10)
      .w(33, (sgi ? 1u : 0) | mcs << 4)
      .w(34, sigb);
  return s;
}

struct DecodeCase {
  const char* name;
  Status st;
  uint32_t mhz;
  uint32_t kbps, len, bw, ht_vht, mcs, mode;
};

TEST(RxStatusDecode, RatesLengthsAndModes) {
  const std::vector<DecodeCase> cases = {
      {"OFDM 6 Mb/s 2.4 GHz", legacy(11, false, 100), k2G, 6000, 100, 0, 0, 0, 1},
      {"OFDM 54 Mb/s 5 GHz", legacy(12, false, 1500), k5G, 54000, 1500, 0, 0, 0, 0},
      {"OFDM 9 Mb/s", legacy(15, false, 4095), k2G, 9000, 4095, 0, 0, 0, 1},
      {"OFDM RATE 5 reserved", legacy(5, false, 64), k2G, 0, 64, 0, 0, 0, 1},
      {"CCK 11 Mb/s", legacy(4, true, 200), k2G, 11000, 200, 0, 0, 0, 2},
      {"CCK 1 Mb/s", legacy(1, true, 14), k2G, 1000, 14, 0, 0, 0, 2},
      {"CCK 5.5 Mb/s code 6", legacy(6, true, 14), k2G, 5500, 14, 0, 0, 0, 2},
      {"CCK code 0", legacy(0, true, 14), k2G, 0, 14, 0, 0, 0, 2},
      {"CCK code 9", legacy(9, true, 14), k2G, 0, 14, 0, 0, 0, 2},
      {"HT20 MCS 7", ht(7, false, false, 1500), k2G, 65000, 1500, 0, 1, 7, 5},
      {"HT20 MCS 7 short GI 5 GHz", ht(7, false, true, 1500), k5G, 72200, 1500, 0, 1, 7, 4},
      {"HT40 MCS 15 short GI beamformed", ht(15, true, true, 60000, kHtBf), k5G, 300000, 60000, 1, 1, 7, 6},
      {"HT40 MCS 0 2.4 GHz", ht(0, true, false, 10), k2G, 13500, 10, 1, 1, 0, 7},
      // MCS 77: bits 3-6 would reach the rate code's preamble bits.
      {"HT MCS 77", ht(77, false, false, 100), k2G, 0, 100, 0, 1, 5, 5},
      {"HT MCS 32", ht(32, true, false, 100), k2G, 0, 100, 1, 1, 0, 7},
      {"VHT20 MCS 7", vht(0, 0, 7, false, 1000), k5G, 65000, 1000, 0, 1, 7, 8},
      {"VHT40 MCS 4", vht(1, 0, 4, false, 2000), k5G, 81000, 2000, 1, 1, 4, 9},
      {"VHT80 MCS 9 short GI", vht(2, 0, 9, true, 123456), k5G, 433300, 123456, 2, 1, 9, 10},
      {"VHT20 SIG-B length 17 bits", vht(0, 0, 0, false, 0x3ffff), k5G, 6500, 0x1ffff, 0, 1, 0, 8},
      {"VHT STBC two space-time streams", vht(2, 1, 9, false, 100, true), k5G, 390000, 100, 2, 1, 9, 10},
      // NSTS field 7 without STBC: eight streams would reach bit 6.
      {"VHT eight streams", vht(0, 7, 0, false, 100), k5G, 0, 100, 0, 1, 0, 8},
      {"VHT MCS 12", vht(1, 0, 12, false, 100), k5G, 0, 100, 1, 1, 12, 9},
      {"VHT160 MCS 0", vht(3, 0, 0, false, 100), k5G, 58500, 100, 3, 1, 0, 11},
      {"unknown preamble", Status{}.w(31, 7u << 24), k5G, 0, 0, 0, 0, 0, 0},
  };
  // The receive context keeps its last rate-code lookup between PPDUs: case
  // after case, and each case twice, it must give what a fresh decode gives.
  wal_rx_rate_memo memo = {};
  for (const DecodeCase& c : cases) {
    wal_rx_rate_info r;
    const uint32_t mode = wal_rx_decode_ppdu_start(c.st.b, c.mhz, 0, 0, &r);
    for (int again = 0; again < 2; ++again) {
      wal_rx_rate_info k;
      EXPECT_EQ(mode, wal_rx_decode_ppdu_start(c.st.b, c.mhz, 0, 0, &k, &memo)) << c.name;
      EXPECT_EQ(0, memcmp(&r, &k, sizeof r)) << c.name << " with the kept lookup, pass " << again;
    }
    EXPECT_EQ(c.kbps, r.kbps) << c.name;
    EXPECT_EQ(c.len, r.ppdu_len) << c.name;
    EXPECT_EQ(c.bw, r.bw) << c.name;
    EXPECT_EQ(c.ht_vht, r.ht_vht) << c.name;
    EXPECT_EQ(c.mcs, r.mcs) << c.name;
    EXPECT_EQ(c.mode, mode) << c.name;
    EXPECT_EQ(0u, r.air_time_us) << c.name;
    EXPECT_EQ(0u, r.flags) << c.name;
    if (c.kbps == 0) {
      EXPECT_EQ(0u, r.rix) << c.name;
    }
  }
}

TEST(RxStatusDecode, AirTimeFromLsigAndFlags) {
  struct Case {
    uint32_t lsig_len, air;
  };
  for (const Case c : {Case{3, 28}, Case{4, 32}, Case{0, 24}, Case{6, 32}, Case{4095, 5484}}) {
    Status s = vht(0, 0, 0, false, 500, false, c.lsig_len);
    wal_rx_rate_info r;
    wal_rx_decode_ppdu_start(s.b, k5G, 1, 0, &r);
    EXPECT_EQ(c.air, r.air_time_us) << c.lsig_len;
    EXPECT_EQ(0u, r.ppdu_len) << "the length field is stored as 0 with the L-SIG time";
  }
  // Beamformed, LDPC and short GI flags of VHT-SIG-A2.
  Status s = vht(1, 0, 3, true, 500, false, 10);
  s.w(31, kVhtBf | 10u << 5).w(33, 1u | 1u << 2 | 3u << 4 | 1u << 8);
  wal_rx_rate_info r;
  wal_rx_decode_ppdu_start(s.b, k5G, 1, 0, &r);
  EXPECT_EQ((1u << 7) | (1u << 10) | (1u << 12), r.flags);
  // 160 MHz: the pdev's wide mode and no computed air time.
  s = vht(3, 0, 0, false, 500, false, 100);
  EXPECT_EQ(14u, wal_rx_decode_ppdu_start(s.b, k5G, 1, 14, &r));
  EXPECT_EQ(0u, r.air_time_us);
  // A rate the table has no row for gets no air time either.
  s = vht(0, 7, 0, false, 500, false, 100);
  wal_rx_decode_ppdu_start(s.b, k5G, 1, 0, &r);
  EXPECT_EQ(0u, r.kbps);
  EXPECT_EQ(0u, r.air_time_us);
  // Legacy and HT PPDUs get no computed air time.
  s = legacy(11, false, 100);
  wal_rx_decode_ppdu_start(s.b, k2G, 1, 0, &r);
  EXPECT_EQ(0u, r.air_time_us);
  s = ht(7, false, true, 100);
  wal_rx_decode_ppdu_start(s.b, k2G, 1, 0, &r);
  EXPECT_EQ(0u, r.air_time_us);
  EXPECT_EQ(1u << 12, r.flags);
}

// An LDPC-coded HT PPDU (HT-SIG2 bit 6) is timed by its symbol count: 16
// service bits and 8 per byte over the data bits per symbol, plus the
// extra symbol of the code-word rule, after the 36-us one-stream
// mixed-format preamble; short-GI symbols are 3.6 us, rounded up to 4-us units.
TEST(RxStatusDecode, HtLdpcAirTimeBySymbols) {
  struct Case {
    const char* name;
    uint32_t mcs;
    bool sgi;
    uint32_t len, air;
  } cases[] = {
      // 816 bits over 26 a symbol: 32 symbols, no extra (1664 available bits).
      {"MCS 0, 100 bytes", 0, false, 100, 36 + 32 * 4},
      // 816 bits over 260: 4 symbols of 3.6 us = 14.4, rounded to 16.
      {"MCS 7 short GI, 100 bytes", 7, true, 100, 36 + 16},
      // 16 + 8 bits over 26: one symbol; the 648-bit code word would lose
      // 296 of its bits to puncturing, so the rule adds a second.
      {"MCS 0, 1 byte", 0, false, 1, 36 + 2 * 4},
  };
  for (const Case& c : cases) {
    Status s = ht(c.mcs, false, c.sgi, c.len);
    s.w(33, (c.sgi ? 1u << 7 : 0) | 1u << 6);
    wal_rx_rate_info r;
    wal_rx_decode_ppdu_start(s.b, k2G, 1, 0, &r);
    EXPECT_EQ(c.air, r.air_time_us) << c.name;
    EXPECT_TRUE(r.flags & (1u << 10)) << c.name;
    // With the air-time switch off nothing is computed.
    wal_rx_decode_ppdu_start(s.b, k2G, 0, 0, &r);
    EXPECT_EQ(0u, r.air_time_us) << c.name;
  }
}

TEST(RxStatusDecode, MultiUserRateOfTheUserPosition) {
  uint8_t block[24] = {};
  wal_rx_ctxt rx{};
  rx.stats_block = block;
  wal_rx_msdu m{};
  struct Case {
    uint32_t bw, nsts0, sigb;
    uint32_t kbps, len, mcs;
  };
  // User 0's NSTS field counts streams from 1; SIG-B holds the length and
  // the MCS above it (at 16, 17 or 19 bits by bandwidth).
  const Case cases[] = {
      {1, 1, 4u << 17 | 0x1234, 81000, 0x1234, 4},
      {0, 1, 7u << 16 | 0xffff, 65000, 0xffff, 7},
      {2, 1, 9u << 19 | 0x7ffff, 390000, 0x7ffff, 9},
      {1, 0, 4u << 17 | 0x10, 0, 0x10, 4},   // a user without streams has no rate
      {1, 1, 11u << 17 | 0x10, 0, 0x10, 11}, // MCS 11 has no row
  };
  for (const Case& c : cases) {
    Status s;
    s.w(31, kVht).w(32, c.bw | 5u << 4 | c.nsts0 << 10).w(34, c.sigb);
    m.status_buf = s.b;
    wal_rx_rate_info r;
    wal_rx_decode_ppdu_start(s.b, k5G, 0, 0, &r);
    EXPECT_EQ(0u, r.kbps) << "the group's rate waits for the peer";
    memcpy(block, &r, sizeof r);
    wal_rx_get_ppdu_mu_rate(&rx, &m, nullptr);
    memcpy(&r, block, sizeof r);
    EXPECT_EQ(c.kbps, r.kbps) << c.sigb;
    EXPECT_EQ(c.len, r.ppdu_len) << c.sigb;
    EXPECT_EQ(c.mcs, r.mcs) << c.sigb;
    EXPECT_EQ(c.bw, r.bw) << c.sigb;
  }
}

TEST(RxStatusDecode, NdpPatternsByBandwidth) {
  struct Case {
    uint32_t pre, bw, sigb;
    bool ndp;
  };
  const Case cases[] = {
      {kVht, 0, 0x422e0, true},
      {kVht, 0, 0x422e0 | 1u << 26, true},  // above the 26 bits compared
      {kVht, 0, 0x422e1, false},
      {kVht, 1, 0x1845a5, true},
      {kVhtBf, 2, 0x27f4ca, true},
      {kVht, 2, 0x1845a5, false},  // another bandwidth's pattern
      {kVht, 3, 0x27f4ca, false},
      {kHt, 0, 0x422e0, false},
  };
  for (const Case& c : cases) {
    Status s;
    s.w(31, c.pre).w(32, c.bw).w(34, c.sigb);
    EXPECT_EQ(c.ndp, wal_rx_ppdu_is_ndp(s.b)) << std::hex << c.sigb << " bw " << c.bw;
  }
}

TEST(RxStatusDecode, RunningAverage) {
  EXPECT_EQ(40, wal_rx_avg_byte(0, 40));
  EXPECT_EQ(40 - 10 + 15, wal_rx_avg_byte(40, 60));
  EXPECT_EQ(40 - 10 + 15, wal_rx_avg_byte(40, 63));  // samples count by multiples of 4
  EXPECT_EQ(43 - 10 + 0, wal_rx_avg_byte(43, 3));
}

}  // namespace

namespace {

// With a low limit of 5, five rates in a row below the low threshold give
// one 0x2000 event, five more none (the state is already low); five above
// the high threshold give 0x4000; a rate between resets the run; short
// PPDUs and unset thresholds do not count.
TEST(RxStatusDecode, RateChangeEvents) {
  wal_rx_rate_evt_class c{};
  c.low_thresh = 100;
  c.high_thresh = 500;
  c.min_len = 200;
  c.low_limit = c.high_limit = 5;
  std::vector<uint32_t> ev;
  auto feed = [&](uint32_t rate, uint32_t n, uint32_t len = 1000) {
    for (uint32_t i = 0; i < n; ++i)
      if (uint32_t e = wal_rx_rate_evt_sample(&c, rate, len)) ev.push_back(e);
  };
  feed(50, 4);
  EXPECT_TRUE(ev.empty());
  feed(50, 1);
  EXPECT_EQ(std::vector<uint32_t>{0x2000}, ev);
  feed(50, 5);
  EXPECT_EQ(1u, ev.size()) << "already low";
  feed(600, 4);
  feed(300, 1);  // between: the run starts again
  feed(600, 4);
  EXPECT_EQ(1u, ev.size());
  feed(600, 1);
  EXPECT_EQ((std::vector<uint32_t>{0x2000, 0x4000}), ev);
  feed(50, 10, 200);  // not longer than the minimum
  EXPECT_EQ(2u, ev.size());
  c.low_thresh = 0;
  feed(1, 10);
  EXPECT_EQ(2u, ev.size());
}

}  // namespace
