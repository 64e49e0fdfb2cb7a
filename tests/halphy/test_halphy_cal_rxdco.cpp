// The RX DC-offset calibration on the attached PHY over a shared database
// and the PHY model's DC-offset engine: quantisation, mean and slope, the
// fit against a 64-bit computation of its own, the run's passes and
// repetitions, checks and widening, failures with and without mid-scale
// tables, the noisy environment and the engine time-out; the handler's
// decisions, reuse counts, refresh window and recovery flag.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <vector>

#include "core/sim_core.h"
#include "halphy/cal/cal_utility_rxdco_device.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"
#include "os/cmnos_time.h"
#include "host/caldb/caldb_region.h"
#include "tests/support/fw_boot.h"
#include "tests/support/plat_ops_double.h"
#include "tests/support/rf_chip.h"

namespace {

namespace hw = sim::hw;
namespace phy = sim::hw::phy;

uint8_t g_mode;
std::vector<uint8_t> g_db;
constexpr uint32_t kPhy = 0x300000;
constexpr uint32_t k5g20 = 0, k2g20 = 1;

uint32_t reg(uint32_t off) { return hw::peek(hw::win(off)); }
// The values written to a register, in order.
std::vector<uint32_t> written(uint32_t off) {
  std::vector<uint32_t> v;
  for (const hw::Write& w : hw::writes())
    if (w.addr == hw::win(off)) v.push_back(w.value);
  return v;
}

// Quantisation as the closed form gives it for |v| <= 65536: the value
// saturated to -255..255 on a grid of 257 levels.
int32_t quantized(int64_t v) {
  const int64_t n0 = ((v < -255 ? -255 : v > 255 ? 255 : v) + 255) * 32768 / 510;
  const int64_t n = (n0 + 64) / 128;
  const int64_t x = n * 2040 - 260608;
  return (int32_t)(x >= 0 ? x / 1024 : -((-x + 1023) / 1024));
}

class Rxdco : public ::testing::Test {
 protected:
  // The RF chip: 0x4001 of a revision whose bits 9-15 are not all zero.
  virtual void Chip() { test_rf::set_chip(0x4001, 0x200); }
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    hw::reset();
    ASSERT_TRUE(test_boot::os_boot());
    g_mode = 0;
    test_plat::registered().driver_mode = [] { return g_mode; };
    Chip();
    halphy_attach();
    p_ = &halphy_phy_list.phys[0];
    board_.assign(HALPHY_BOARD_DATA_BYTES, 0);
    halphy_bdf_ctx.board_data = board_.data();
    g_db.assign(host::caldb::kFileBytes, 0);
    test_plat::registered().host_mem_region = [](uint32_t r, uint32_t* size) -> void* {
      if (r != 7) return nullptr;
      *size = host::caldb::kFileBytes;
      return g_db.data();
    };
    halphy_caldb = halphy_caldb_GetMemory();
    ASSERT_NE(nullptr, halphy_caldb);
    halphy_caldb_ResetState();
    for (uint32_t id = 0; id < 2; ++id) {
      halphy_phy_state_t& st = halphy_phy_state[id];
      st.tx_chainmask = st.rx_chainmask = 3;
      st.dev_caps.tx_chainmask_5g = st.dev_caps.rx_chainmask_5g = 3;
      st.dev_caps.tx_chainmask_2g = st.dev_caps.rx_chainmask_2g = 3;
    }
    hw::poke(hw::win(0x80000), 0x40010000);   // not a group-A SoC
    Chan(5180, k5g20);
    halphy_cal_calling_context = HALPHY_CAL_CTX_HOME;
    rxdco_force_recal_flag = 0;
    iSrxdcoDpdCalConducted = 0;
    hw::set_access_log(true);
    hw::clear_log();
  }
  void TearDown() override {
    hw::set_access_log(false);
    halphy_cal_calling_context = HALPHY_CAL_CTX_IDLE;
    halphy_caldb = nullptr;
    test_plat::registered().host_mem_region = nullptr;
    test_plat::registered().driver_mode = nullptr;
  }
  void Chan(uint16_t mhz, uint32_t mode) {
    halphy_channel& c = halphy_phy_state[0].cur_chan;
    c = {};
    c.mhz = c.band_center_freq1 = mhz;
    c.phy_mode = mode;
  }
  // A request of the framework's kind for phy 0's channel.
  rxdco_cal_req Req(uint16_t mode, uint16_t mask = 3) {
    rxdco_cal_req r{};
    r.chain_mask = mask;
    r.phy = p_;
    r.phy_index = 0;
    r.is2g = halphy_phy_state[0].cur_chan.phy_mode == k2g20 ? 1 : 0;
    r.bw_class = 0;
    r.fcs_table = 0;
    r.mode16 = mode;
    r.mode = mode;
    for (rxdco_chain_data& d : r.chain)
      for (uint32_t& x : d.range) x = 1;
    return r;
  }
  // A full run through the dispatcher with the current entries selected.
  uint32_t Run(rxdco_cal_req& r) {
    halphy_caldb_SelectEntries(p_, r.mode16 == 1 ? 18 : 4);
    r.op = RXDCO_OP_FULL;
    return rxdco_cal_dispatch(&r, &out_);
  }
  uint8_t* Entry(uint32_t chain) { return halphy_caldb_CurEntry(0, 0, chain, 4, 0); }
  static uint32_t Word(const uint8_t* p, uint32_t off) {
    uint32_t v;
    memcpy(&v, p + off, 4);
    return v;
  }
  // The RF chip's DC-offset tables of a chain, selector 0, as the model
  // holds them: table 1 bank 0 at 0x2A5040 + 0x800c + 32 row + 4 position
  // (one entry per position: entry 6 position + row), table 2 entry 16m + i
  // at 0x2A5200 + 0x800c + 16i + 4m, each word first code << 9 | second
  // code; the field codes X and Y as nibbles 5v (0x2A401C chain 0,
  // 0x2A4018 chain 1). Loads counted by the writes to table 2's first word.
  struct ChipLut {
    uint32_t x, y;
    uint32_t rf_i[30], rf_q[30], bb_i[64], bb_q[64];
  };
  static ChipLut Lut(uint32_t c) {
    ChipLut l{};
    const uint32_t o = 0x800 * c;
    for (uint32_t p = 0; p < 5; ++p)
      for (uint32_t r = 0; r < 6; ++r) {
        const uint32_t v = reg(0x2A5040 + o + 32 * r + 4 * p);
        l.rf_i[6 * p + r] = v >> 9 & 0x1ff;
        l.rf_q[6 * p + r] = v & 0x1ff;
      }
    for (uint32_t m = 0; m < 4; ++m)
      for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t v = reg(0x2A5200 + o + 16 * i + 4 * m);
        l.bb_i[16 * m + i] = v >> 9 & 0x1ff;
        l.bb_q[16 * m + i] = v & 0x1ff;
      }
    const uint32_t f = reg(c == 0 ? 0x2A401C : 0x2A4018);
    l.y = (f & 0xf) / 5;
    l.x = (f >> 8 & 0xf) / 5;
    return l;
  }
  static uint32_t Loads(uint32_t c) { return (uint32_t)written(0x2A5200 + 0x800 * c).size(); }
  // Every gain of a chain fails its check (a baseband code of 2).
  static void FailChain(uint32_t chain) {
    phy::RxdcoOverride o;
    o.code_set = true;
    o.code = 2;
    for (uint32_t g = 0; g < phy::kRxdcoGains; ++g) phy::rxdco_set_override(chain, g, o);
  }
  halphy_phy_handle* p_ = nullptr;
  std::vector<uint8_t> board_;
  rxdco_cal_out out_{};
};

// ---- arithmetic

TEST(RxdcoMath, QuantisationOnTheGridOf257Levels) {
  const int32_t cases[][2] = {{-1, -2}, {0, 0}, {1, 2}, {254, 253}, {255, 255}, {1000, 255}, {-1000, -255}};
  for (const auto& c : cases) EXPECT_EQ(c[1], rxdco_quantize_offset(c[0])) << c[0];
  for (int32_t v = -300; v <= 300; v += 7) EXPECT_EQ(quantized(v), rxdco_quantize_offset(v)) << v;
  // Beyond 65536 the shift is lowered: still saturated, no overflow.
  EXPECT_EQ(255, rxdco_quantize_offset(0x7fffffff));
  EXPECT_EQ(-255, rxdco_quantize_offset(-0x7fffffff));
}

TEST(RxdcoMath, MeanSlopeAndMedian) {
  // Baseband-pass codes spread over 40, RF-pass codes over 10: slope 32.
  int32_t a[8], b[8];
  for (int i = 0; i < 8; ++i) {
    a[i] = 236 + 40 * i / 7;
    b[i] = 250 + 10 * i / 7;
  }
  int32_t start = 0, slope = 0;
  rxdco_mean_and_slope(a, b, 8, 0, 0, &start, &slope);
  EXPECT_EQ(32, slope) << "an RF-pass range of 10 codes";
  int32_t sum = 0;
  for (int i = 0; i < 8; ++i) sum += b[i] - 256;
  int32_t mean = sum / 8 + ((10 * sum) % 8 > 5 ? 1 : 0);
  EXPECT_EQ(mean + 256, start);
  // An RF-pass spread of 20 on 5 GHz: 32 x 40 / 20.
  for (int i = 0; i < 8; ++i) b[i] = 250 + 20 * i / 7;
  rxdco_mean_and_slope(a, b, 8, 0, 0, &start, &slope);
  EXPECT_EQ(32 * 40 / 20, slope);
  rxdco_mean_and_slope(a, b, 8, 1, 0, &start, &slope);
  EXPECT_EQ(32, slope) << "2.4 GHz outside DTIM keeps 32";
  // Median index: ties take the earliest of the largest.
  EXPECT_EQ(1u, rxdco_median3_index(1, 5, 9));
  EXPECT_EQ(0u, rxdco_median3_index(5, 9, 1));
  EXPECT_EQ(1u, rxdco_median3_index(7, 7, 7));
  EXPECT_EQ(2u, rxdco_median3_index(9, 1, 4));
}

// The fit against the same formulas computed here in 64 bits from the
// coefficient tables (product data), for the 5 GHz 11-gain case and the
// 2.4 GHz DTIM case with its slope.
TEST_F(Rxdco, FitMatchesAnIndependentComputation) {
  struct fcase {
    uint32_t band, dtim, n;
    int32_t offset, slope;
  };
  for (const fcase& k : {fcase{0, 0, 11, 262, 32}, fcase{1, 1, 17, 250, 48}, fcase{1, 0, 8, 256, 32}}) {
    int32_t m[25];
    for (uint32_t i = 0; i < k.n; ++i) m[i] = 256 + (int32_t)(i * 37 % 61) - 30;
    uint32_t bb[64], rf[60];
    memset(rf, 0, sizeof rf);
    rxdco_fit_record f{m, k.offset, k.slope, bb, rf, k.n, k.band, k.dtim, 0};
    rxdco_fit_lut(&f);
    const rxdco_fit_tables t = rxdco_fit_tables_for(k.band, k.dtim, 0);
    ASSERT_EQ(k.n, t.rows);
    int64_t c[14] = {};
    for (uint32_t j = 0; j < t.j; ++j)
      for (uint32_t i = 0; i < k.n; ++i) c[j] += (int64_t)t.m0[i * t.m0_stride + j] * (m[i] - 256);
    for (uint32_t i = 0; i < 64; ++i) {
      int64_t hi = 0, lo = 0;
      for (uint32_t q = 0; q < 4; ++q) {
        hi += t.m1[q * 64 + i] * (c[q] >> 8);
        lo += t.m1[q * 64 + i] * (c[q] & 255);
      }
      EXPECT_EQ((uint32_t)(quantized((hi + (lo >> 8) + 4096) >> 13) + 256), bb[i]) << i;
    }
    for (uint32_t j = 0; j < 60; ++j) {
      if (j >= t.c) {
        EXPECT_EQ(256u, rf[j]) << "entries past the case's table get 256 added";
        continue;
      }
      int64_t r;
      if (k.band == 1 && k.dtim == 1) {
        int64_t hi = 0, lo = 0;
        for (uint32_t q = 4; q < t.j2; ++q) {
          hi += t.m2[(q - 4) * t.m2_stride + j] * (c[q] >> 10);
          lo += t.m2[(q - 4) * t.m2_stride + j] * (c[q] & 0x3ff);
        }
        r = (k.offset - 256) + ((k.slope * hi + ((k.slope * lo) >> 10) + 1024) >> 16);
      } else {
        int64_t s = 0;
        for (uint32_t q = 4; q < t.j2; ++q) s += t.m2[(q - 4) * t.m2_stride + j] * c[q];
        r = (k.offset - 256) + ((128 + (s >> 13)) >> 8);
      }
      EXPECT_EQ((uint32_t)(quantized(r) + 256), rf[j]) << j;
    }
  }
}

// ---- the run

// Driver mode 0 on 5 GHz, both chains: one repetition per pass, an RF pass,
// a baseband pass and a final pass per chain; both chains' tables reach the
// chip and their database entries, the output goes on.
TEST_F(Rxdco, BothChainsCalibrated) {
  for (uint32_t g = 0; g < 11; ++g) phy::rxdco_set_offset(0, g, 20 + (int32_t)g, -10);
  rxdco_cal_req r = Req(0);
  EXPECT_EQ(1u, Run(r));
  EXPECT_EQ(6u, phy::rxdco_starts()) << "three passes per chain, one repetition each";
  EXPECT_EQ(1u, out_.success[0]);
  EXPECT_EQ(1u, out_.success[1]);
  // The chip gets a zero-correction record before each measurement and the
  // chain's tables at the end: 3 + 1 per chain.
  ASSERT_EQ(4u, Loads(0));
  ASSERT_EQ(4u, Loads(1));
  // 5180 MHz at 20 MHz is rfsub 6 (the host reads region 7 by its layout).
  const host::caldb::region db{g_db.data()};
  for (uint32_t c = 0; c < 2; ++c) {
    const ChipLut lut = Lut(c);
    ASSERT_EQ(Entry(c), db.record(host::caldb::kRxDco, c, 6));
    const host::caldb::region::rxdco_data d = db.rxdco(host::caldb::kRxDco, c, 6);
    EXPECT_EQ(lut.x, d.range[0]);
    EXPECT_EQ(lut.y, d.range[2]);
    for (uint32_t i = 0; i < 30; ++i) {
      EXPECT_EQ(lut.rf_i[i], d.rf_i[i]) << i;
      EXPECT_EQ(lut.rf_q[i], d.rf_q[i]) << i;
    }
    for (uint32_t i = 0; i < 64; ++i) {
      EXPECT_EQ(lut.bb_i[i], d.bb_i[i]) << i;
      EXPECT_EQ(lut.bb_q[i], d.bb_q[i]) << i;
      EXPECT_GE(d.bb_i[i], 1u);
      EXPECT_LE(d.bb_i[i], 511u) << "a DAC code";
    }
  }
  // 5 GHz, 11 gains: the first gain word (1-5-3-5-1, target 26) at entry
  // 127 of the table at PHY +0x7200, from the final pass (RF_first 0).
  const uint32_t w0 = 0u | 14u << 4 | 4u << 8 | 0u << 16 | 26u << 19 | 1u << 26 | 1u << 30;
  EXPECT_EQ(w0, reg(kPhy + 0x7200 + 4 * 127));
  EXPECT_EQ(11u, reg(kPhy + 0x254) >> 14 & 0x1f);
  // The correction output is switched on: engine idle, +0x1FC bit 17.
  EXPECT_EQ(0x20000u, reg(kPhy + 0x1fc) & 0x20000);
}

class RxdcoEarlyRev : public Rxdco {
  void Chip() override { test_rf::set_chip(0x4001, 0x1ff); }
};
class Rxdco4007 : public Rxdco {
  void Chip() override { test_rf::set_chip(0x4007, 0x200); }
};

TEST_F(RxdcoEarlyRev, ChipsThatAreNotMeasured) {
  rxdco_cal_req r = Req(0);
  EXPECT_EQ(1u, Run(r));
  EXPECT_EQ(0u, phy::rxdco_starts());
  EXPECT_TRUE(written(kPhy + 0x55c4).empty()) << "nothing written";
}

// Chain mask 2 runs chain 1 only; 0x4007 with mask 3 runs chain 0 only.
TEST_F(Rxdco, ChainMaskTwoRunsChainOneOnly) {
  rxdco_cal_req r2 = Req(0, 2);
  EXPECT_EQ(1u, Run(r2));
  EXPECT_EQ(0u, Loads(0));
  EXPECT_EQ(4u, Loads(1));
}
TEST_F(Rxdco4007, ChainMaskThreeRunsChainZeroOnly) {
  rxdco_cal_req r3 = Req(0, 3);
  Run(r3);
  EXPECT_EQ(4u, Loads(0));
  EXPECT_EQ(0u, Loads(1));
}

// Chain 0 fails: without board byte 39 bit 0 nothing is written for it and
// chain 1 is not calibrated, the output goes off; with it chain 0 gets
// mid-scale tables and chain 1 is calibrated. The run reports 0 either way.
TEST_F(Rxdco, FailedChainWithAndWithoutMidScaleTables) {
  FailChain(0);
  rxdco_cal_req r = Req(0);
  EXPECT_EQ(0u, Run(r));
  // Chain 0: three RF passes and three final passes, each with its
  // zero-correction record, and no tables after them.
  EXPECT_EQ(6u, Loads(0));
  EXPECT_EQ(0u, Lut(0).y) << "the last record is a measurement's (baseband range 0)";
  EXPECT_EQ(0u, Loads(1));
  EXPECT_EQ(0u, out_.success[0]);
  EXPECT_EQ(0u, reg(kPhy + 0x55c4) & 0x800) << "output off leaves the engine idle";
  board_[39] = 1;
  hw::clear_log();
  rxdco_cal_req r2 = Req(0);
  EXPECT_EQ(0u, Run(r2));
  ASSERT_EQ(7u, Loads(0));
  const ChipLut lut = Lut(0);
  EXPECT_EQ(1u, lut.x) << "ranges 1";
  EXPECT_EQ(1u, lut.y) << "ranges 1";
  for (uint32_t i = 0; i < 30; ++i) EXPECT_EQ(256u, lut.rf_i[i]) << i;
  for (uint32_t i = 0; i < 30; ++i) EXPECT_EQ(256u, lut.rf_q[i]) << i;
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(256u, lut.bb_i[i]) << i;
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(256u, lut.bb_q[i]) << i;
  EXPECT_EQ(4u, Loads(1)) << "chain 1 calibrated normally";
  EXPECT_EQ(0u, out_.success[0]);
  EXPECT_EQ(1u, out_.success[1]);
}

// Driver mode 5: three repetitions per pass. Only one passing, or two whose
// last-gain codes differ by 31, fail the pass and a further pass runs with
// the next measurement length; two within 30 combine.
TEST_F(Rxdco, RepetitionsAndPasses) {
  g_mode = 5;
  Chan(2412, k2g20);
  struct rcase {
    std::vector<phy::RxdcoStartScript> script;
    uint32_t starts;
    const char* what;
  };
  const rcase cases[] = {
      {{{false, 0}, {false, 0}, {false, 0}}, 9, "three pass"},
      {{{true, 0}, {false, 0}, {false, 30}}, 9, "two within 30"},
      {{{true, 0}, {false, 0}, {false, 31}}, 12, "two 31 apart"},
      {{{true, 0}, {true, 0}, {false, 0}}, 12, "one passes"},
  };
  for (const rcase& k : cases) {
    phy::rxdco_set_script(k.script.data(), (uint32_t)k.script.size());
    const uint32_t before = phy::rxdco_starts();
    hw::clear_log();
    rxdco_cal_req r = Req(0, 1);
    EXPECT_EQ(1u, Run(r)) << k.what;
    EXPECT_EQ(k.starts, phy::rxdco_starts() - before) << k.what;
    std::vector<uint32_t> lengths;
    for (uint32_t v : written(kPhy + 0x1f8)) lengths.push_back(v & 0xfffff);
    const bool second = std::find(lengths.begin(), lengths.end(), 16000u) != lengths.end();
    EXPECT_EQ(k.starts == 12, second) << k.what << ": the second pass measures 16000";
  }
}

// A failed check widens the searched ranges: the baseband ranges in a pass
// with RF_first 0, the RF ranges with RF_first 1; at 3 they stay.
TEST_F(Rxdco, RangeWideningAfterFailedChecks) {
  FailChain(0);
  rxdco_cal_req r = Req(0, 1);
  EXPECT_EQ(0u, Run(r));
  // +0x250: baseband I range bits 0-1, RF I range bits 2-3, per repetition.
  std::vector<std::pair<uint32_t, uint32_t>> seen;
  for (uint32_t v : written(kPhy + 0x250)) seen.push_back({v >> 2 & 3, v & 3});
  const std::vector<std::pair<uint32_t, uint32_t>> want = {{1, 1}, {2, 1}, {3, 1}, {3, 1}, {3, 2}, {3, 3}};
  EXPECT_EQ(want, seen);
  EXPECT_TRUE(sim::diag_contains("RF_dcoc_range out of max range"));
  EXPECT_TRUE(sim::diag_contains("BB_dcoc_range out of max range"));
  // A substituted later gain: gain 10 of 11 (not mandatory in mode 0) at
  // 509 takes gain 9's codes.
  phy::RxdcoOverride none;
  for (uint32_t g = 0; g < phy::kRxdcoGains; ++g) phy::rxdco_set_override(0, g, none);
  phy::RxdcoOverride bad;
  bad.code_set = true;
  bad.code = 509;
  phy::rxdco_set_override(0, 10, bad);
  rxdco_cal_req r2 = Req(0, 1);
  EXPECT_EQ(1u, Run(r2));
  EXPECT_EQ(1u, rxdco_flags.substituted);
}

// RF I of +201: in driver mode 5 the environment is noisy and the run
// stops; in driver mode 0 it is ignored.
TEST_F(Rxdco, NoisyEnvironmentOnlyInColdBootMode) {
  for (uint32_t g = 0; g < 11; ++g) phy::rxdco_set_rf_codes(0, g, 201, 0);
  g_mode = 5;
  rxdco_cal_req r = Req(0, 1);
  EXPECT_EQ(0u, Run(r));
  EXPECT_EQ(1u, phy::rxdco_starts()) << "the first repetition ends the run";
  EXPECT_TRUE(sim::diag_contains("aborting RXDCO cal due to running in noisy env!"));
  EXPECT_EQ(1u, Loads(0)) << "only the measurement's zero-correction record";
  g_mode = 0;
  rxdco_cal_req r2 = Req(0, 1);
  EXPECT_EQ(1u, Run(r2));
}

// An engine that never finishes: 400 polls, the stop, the restart pulse;
// the repetition fails without widening the ranges.
TEST_F(Rxdco, EngineTimeOut) {
  phy::rxdco_set_polls(0, true);
  const uint64_t t0 = cmnos_get_time_us();
  rxdco_cal_req r = Req(0, 1);
  EXPECT_EQ(0u, Run(r));
  EXPECT_EQ(6u, phy::rxdco_starts()) << "three RF passes, then three final passes";
  EXPECT_GE(cmnos_get_time_us() - t0, 6u * 400 * 20);
  for (uint32_t v : written(kPhy + 0x250)) EXPECT_EQ(1u | 1u << 2, v & 0xf) << "ranges never raised";
  // After each time-out +0x1FC gets bit 18, then loses it.
  const std::vector<uint32_t> w = written(kPhy + 0x1fc);
  uint32_t pulses = 0;
  for (size_t i = 0; i + 1 < w.size(); ++i)
    if ((w[i] & 0x40000) && !(w[i + 1] & 0x40000)) ++pulses;
  EXPECT_EQ(6u, pulses);
}

// ---- the handler

// Mode 0 in the cold-boot context: nothing without the DPD flag; with it a
// needed calibration becomes output off (the flag stays), valid data is
// restored and the flag cleared.
TEST_F(Rxdco, ColdBootContextAndTheRecoveryFlag) {
  halphy_cal_calling_context = HALPHY_CAL_CTX_COLD_BOOT;
  rxdco_cal_req r = Req(0);
  EXPECT_EQ(1u, rxdco_sm_run(&r, &out_, 4));
  EXPECT_EQ(0u, phy::rxdco_starts());
  iSrxdcoDpdCalConducted = 1;
  EXPECT_EQ(1u, rxdco_sm_run(&r, &out_, 4));
  EXPECT_EQ(0u, phy::rxdco_starts());
  EXPECT_EQ(1u, iSrxdcoDpdCalConducted);
  // Calibrate once in context 1, then come back in context 3.
  halphy_cal_calling_context = HALPHY_CAL_CTX_HOME;
  g_mode = 5;
  rxdco_cal_req r2 = Req(0);
  EXPECT_EQ(1u, rxdco_sm_run(&r2, &out_, 4));
  const uint32_t starts = phy::rxdco_starts();
  EXPECT_LT(0u, starts);
  halphy_cal_calling_context = HALPHY_CAL_CTX_COLD_BOOT;
  rxdco_cal_req r3 = Req(0);
  EXPECT_EQ(1u, rxdco_sm_run(&r3, &out_, 4));
  EXPECT_EQ(starts, phy::rxdco_starts()) << "restored, not measured";
  EXPECT_EQ(0u, iSrxdcoDpdCalConducted);
  EXPECT_TRUE(sim::diag_contains("Recovery complete"));
}

// Reuse counts: a cold-boot calibration keeps 65535 on every visit; a count
// of 60 goes down by one per restore.
TEST_F(Rxdco, ReuseCountsOnRestore) {
  g_mode = 5;
  rxdco_cal_req r = Req(0);
  EXPECT_EQ(1u, rxdco_sm_run(&r, &out_, 4));
  ASSERT_NE(nullptr, Entry(0));
  EXPECT_EQ(65535u, Word(Entry(0), 8));
  EXPECT_EQ(1u, Word(Entry(0), 0)) << "done status valid";
  g_mode = 0;
  const uint32_t starts = phy::rxdco_starts();
  for (int i = 0; i < 2; ++i) {
    rxdco_cal_req v = Req(0);
    EXPECT_EQ(1u, rxdco_sm_run(&v, &out_, 4));
  }
  EXPECT_EQ(starts, phy::rxdco_starts());
  EXPECT_EQ(65535u, Word(Entry(0), 8));
  uint32_t sixty = 60;
  memcpy(Entry(0) + 8, &sixty, 4);
  memcpy(Entry(1) + 8, &sixty, 4);
  for (uint32_t want : {59u, 58u}) {
    rxdco_cal_req v = Req(0);
    rxdco_sm_run(&v, &out_, 4);
    EXPECT_EQ(want, Word(Entry(0), 8));
    EXPECT_EQ(want, Word(Entry(1), 8));
  }
  // In the wake context (5) the count stays.
  halphy_cal_calling_context = HALPHY_CAL_CTX_WAKE;
  rxdco_cal_req v = Req(0);
  rxdco_sm_run(&v, &out_, 4);
  EXPECT_EQ(58u, Word(Entry(0), 8));
}

// The chain lines of a restore keep each its own text at the low level:
// the database's values, then the hardware's.
TEST_F(Rxdco, RestoreLinesKeepTheirOwnTexts) {
  g_mode = 5;
  rxdco_cal_req r = Req(0);
  EXPECT_EQ(1u, rxdco_sm_run(&r, &out_, 4));
  g_mode = 0;
  const uint32_t level = sim::diag_level();
  sim::diag_set_level(MSG_LEGACY_LOW);
  sim::diag_clear();
  rxdco_cal_req v = Req(0);
  EXPECT_EQ(1u, rxdco_sm_run(&v, &out_, 4));
  sim::diag_set_level(level);
  for (const char* line : {"RxDCO Data Frm CaldB of Chain:0", "RxDCO Data Frm HWREG of Chain:0",
                           "RxDCO Data Frm CaldB of Chain:1", "RxDCO Data Frm HWREG of Chain:1"})
    EXPECT_TRUE(sim::diag_contains(line)) << line;
}

// The refresh window of context 1 in driver mode 0: a stamped entry
// calibrated 299999 us ago is taken over, at 300000 us it is calibrated.
TEST_F(Rxdco, RefreshWindow) {
  for (uint32_t gap : {299999u, 300000u}) {
    halphy_caldb_SelectEntries(p_, 4);
    for (uint32_t c = 0; c < 2; ++c) {
      uint8_t* e = Entry(c);
      ASSERT_NE(nullptr, e);
      memset(e, 0, 32);
      e[4] = 1;
      const uint32_t now = (uint32_t)cmnos_get_time_us();
      memcpy(e + 12, &now, 4);
    }
    sim::clock_advance_us(gap);
    const uint32_t before = phy::rxdco_starts();
    rxdco_cal_req r = Req(0);
    rxdco_sm_run(&r, &out_, 4);
    if (gap == 299999u) EXPECT_EQ(before, phy::rxdco_starts()) << "inside the window: no measurement";
    else EXPECT_LT(before, phy::rxdco_starts()) << "at 300000 us it calibrates";
  }
}

}  // namespace

namespace {
// A successful normal calibration in driver mode 0 keeps its data by how
// long it took: about 12 ms on one chain gives a reuse count of 60; the
// same time for both chains on 5 GHz 65535; under 5 ms 65535.
TEST_F(Rxdco, ReuseCountByTimeAndChains) {
  struct tcase {
    uint16_t mask;
    uint32_t polls;
    uint32_t lo_us, hi_us, count;
  };
  for (const tcase& k : {tcase{1, 200, 10000, 20000, 60}, tcase{3, 100, 10000, 20000, 65535},
                         tcase{1, 2, 0, 5000, 65535}}) {
    halphy_caldb_ResetState();
    memset(g_db.data(), 0, g_db.size());
    phy::rxdco_set_polls(k.polls, false);
    rxdco_cal_req r = Req(0, k.mask);
    EXPECT_EQ(1u, rxdco_sm_run(&r, &out_, 4)) << k.mask;
    EXPECT_LE(k.lo_us, out_.elapsed_us) << k.mask << " " << k.polls;
    EXPECT_GT(k.hi_us, out_.elapsed_us) << k.mask << " " << k.polls;
    ASSERT_NE(nullptr, Entry(0));
    EXPECT_EQ(k.count, Word(Entry(0), 8)) << k.mask << " " << k.polls;
  }
}
}  // namespace

namespace {
// In factory-test mode a full calibration reads the chip's tables back into
// the read-back record; the result record (8 bytes) only gets the result.
TEST_F(Rxdco, FactoryTestReadBackKeepsToItsRecord) {
  g_mode = 1;
  struct {
    rxdco_cal_out out;
    uint8_t canary[64];
  } guarded;
  memset(&guarded, 0xA5, sizeof guarded);
  rxdco_cal_req r = Req(0);
  halphy_caldb_SelectEntries(p_, 4);
  r.op = RXDCO_OP_FULL;
  EXPECT_EQ(1u, rxdco_cal_dispatch(&r, &guarded.out));
  EXPECT_EQ(1u, guarded.out.success[0]);
  EXPECT_EQ(1u, guarded.out.success[1]);
  for (uint8_t b : guarded.canary) ASSERT_EQ(0xA5, b) << "nothing written past the result record";
  const ChipLut lut = Lut(1);
  EXPECT_EQ(lut.x, rxdco_readback.chain[1].range[0]) << "the chip's tables read back";
  EXPECT_EQ(lut.y, rxdco_readback.chain[1].range[2]);
  for (uint32_t i = 0; i < 30; ++i) EXPECT_EQ(lut.rf_i[i], rxdco_readback.chain[1].rf_i[i]) << i;
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(lut.bb_q[i], rxdco_readback.chain[1].bb_q[i]) << i;
}
}  // namespace
