// The combined calibration's correction tables, measurement set-up and state
// machine, and the DPD loopback RX-IQ calibration, on the PHY model's
// registers and the measurement engine's scripted words.
#include <gtest/gtest.h>

#include <string.h>

#include "halphy/cal/cal_utility_comb_device.h"
#include "halphy/cal/cal_utility_rxiq_dpd_cal.h"
#include "halphy/cal/halphy_cal.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"
#include "core/sim_core.h"
#include "os/whal_reg_write.h"
#include "tests/support/fw_boot.h"

namespace {

namespace hw = sim::hw;
constexpr uint32_t kPhy = 0x300000;
constexpr uint32_t kCal0 = kPhy + 0x1900, kCal1 = kPhy + 0x8800, kMeas0 = kPhy + 0x5500;
constexpr uint32_t kRxg0 = kPhy + 0x100;

uint32_t g_chip;
uint8_t g_board[600];
uint8_t board_byte(uint32_t off) { return off < sizeof g_board ? g_board[off] : 0; }
uint32_t rf_chip() { return g_chip; }
const halphy_cal_ops kOps = [] {
  halphy_cal_ops o{};
  o.board_byte = board_byte;
  o.rf_chip_id = rf_chip;
  return o;
}();
int refused() { return 0; }
constexpr whal_reg_pd_ops kRefused = {refused};

uint32_t rd(uint32_t off) { return hw::peek(hw::win(off)); }
void wr(uint32_t off, uint32_t v) { hw::poke(hw::win(off), v); }

class CombCal : public ::testing::Test {
 protected:
  void SetUp() override {
    hw::reset();
    g_chip = 0x4001;
    memset(g_board, 0, sizeof g_board);
    halphy_cal_register_ops(&kOps);
    memset(&combCal_run_cfg, 0, sizeof combCal_run_cfg);
    combCal_caldb_store = 0;
  }
  void TearDown() override {
    halphy_cal_register_ops(nullptr);
    whal_reg_pd_register(nullptr);
    hw::phy::on_meas_start(nullptr);
  }
};

TEST_F(CombCal, IqWordsLandInTheirTableAndBank) {
  // Magnitude -1 and phase 1 form 0x3ff; a 7-tap TX write with fcs_table 1
  // on chain 1 covers chain 1's group + 0x680 for 448 bytes.
  combCal_iq_record r{};
  for (uint32_t i = 0; i < 7 * 16; ++i) {
    r.mag[i] = -1;
    r.phs[i] = 1;
  }
  r.chain = 1;
  r.fcs_table = 1;
  wr(kCal1 + 0x680 + 448, 0x12345678);
  combCal_write_iq_corr(&r);
  EXPECT_EQ(0x3ffu, rd(kCal1 + 0x680));
  EXPECT_EQ(0x3ffu, rd(kCal1 + 0x680 + 444));
  EXPECT_EQ(0x12345678u, rd(kCal1 + 0x680 + 448));
  // Read back: both fields sign-extended.
  combCal_iq_record out{};
  combCal_dump_iq_corr(&r, &out);
  EXPECT_EQ(-1, out.mag[3 * 16 + 5]);
  EXPECT_EQ(1, out.phs[6 * 16 + 15]);
  // An RX write with chan_flag9 1 writes nothing.
  combCal_iq_record rx{};
  rx.direction = 1;
  rx.chan_flag9 = 1;
  rx.mag[0] = 5;
  rx.single_tap = 1;
  wr(kCal0 + 0x40, 0xabc);
  combCal_write_iq_corr(&rx);
  EXPECT_EQ(0xabcu, rd(kCal0 + 0x40));
}

TEST_F(CombCal, TxLoWordsAndCorrectionSwitches) {
  combCal_txlo_record lo{};
  lo.lo_i[0] = -1;
  lo.lo_i[1] = 3;
  lo.lo_q[1] = -2;
  combCal_write_txlo_corr(&lo);
  EXPECT_EQ(0x7ff0000u, rd(kMeas0 + 0x160));
  EXPECT_EQ((3u << 16) | (0x7feu << 5), rd(kMeas0 + 0x164));
  combCal_txlo_record back{};
  combCal_dump_txlo_corr(&lo, &back);
  EXPECT_EQ(-1, back.lo_i[0]);
  EXPECT_EQ(-2, back.lo_q[1]);
  // The bank: chan_flag9 selects word 32 on.
  lo.chan_flag9 = 1;
  combCal_write_txlo_corr(&lo);
  EXPECT_EQ(0x7ff0000u, rd(kMeas0 + 0x160 + 128));
  // Off, then digital on: bit 4 clear, bit 30 set; analog on: bit 30 clear, bit 4 set.
  wr(kMeas0 + 0xd8, 0xffffffff);
  combCal_set_txlo_enable(0, 0, 0);
  EXPECT_EQ(0u, rd(kMeas0 + 0xd8) & 0xc0000010u);
  combCal_set_txlo_enable(0, 0, 1);
  EXPECT_EQ(0x40000000u, rd(kMeas0 + 0xd8) & 0xc0000010u);
  combCal_set_txlo_enable(0, 1, 1);
  EXPECT_EQ(0x10u, rd(kMeas0 + 0xd8) & 0xc0000010u);
  combCal_set_tx_corr_enable(0, 1);
  EXPECT_EQ(1u, rd(kCal0 + 0x878) >> 31);
  combCal_set_rx_corr_enable(0, 0);
  EXPECT_EQ(0u, rd(kCal0 + 0x28) & 1);
}

TEST_F(CombCal, GainMappingOfBothBoundaryLists) {
  const struct {
    uint8_t list[7];
    uint32_t first[6];  // first table index of sets 10..15
  } cases[] = {
      {{0, 5, 10, 13, 16, 18, 63}, {0, 5, 10, 13, 16, 18}},
      {{0, 6, 8, 13, 17, 23, 63}, {0, 6, 8, 13, 17, 23}},
  };
  for (const auto& c : cases) {
    combCal_build_rxiq_mapping(c.list);
    for (uint32_t set = 0; set < 6; ++set) {
      const uint32_t end = set == 5 ? 64 : c.first[set + 1];
      for (uint32_t i = c.first[set]; i < end; ++i) EXPECT_EQ(10 + set, combCal_rxiq_mapping[i]) << i;
    }
  }
}

TEST_F(CombCal, RxGainTableSizeAndRefusedAccess) {
  combCal_tone_cfg_rec tc{};
  tc.gain_step = 2;
  tc.is_2g = 1;
  wr(kRxg0 + 0x44, 63);
  for (uint32_t i = 0; i < 32; ++i) wr(kRxg0 + 0x300 + 4 * i, 0xffffffff);
  combCal_update_rx_gain_table(&tc);
  // 31 registers: entries 0..61 (register 30 holds 60 and 61); entry 62's register stays.
  EXPECT_EQ(0x0fff0fffu | (10u << 12) | (10u << 28), rd(kRxg0 + 0x300));
  EXPECT_EQ(0x0fff0fffu | (15u << 12) | (15u << 28), rd(kRxg0 + 0x300 + 4 * 30));
  EXPECT_EQ(0xffffffffu, rd(kRxg0 + 0x300 + 4 * 31));
  // While access is refused the size reads as 239: nothing is written and nothing asserts.
  wr(kRxg0 + 0x300, 0x11111111);
  whal_reg_pd_register(&kRefused);
  combCal_update_rx_gain_table(&tc);
  whal_reg_pd_register(nullptr);
  EXPECT_EQ(0x11111111u, rd(kRxg0 + 0x300));
}

// A real size above 63 stops the firmware before any register is written.
TEST_F(CombCal, RxGainTableSizeAboveSixtyThreeIsFatal) {
  sim::clock_set_mode(sim::ClockMode::Virtual);
  sim::fatal_set_test_mode(true);
  wr(kRxg0 + 0x44, 64);
  wr(kRxg0 + 0x300, 0x11111111);
  ASSERT_TRUE(test_boot::run_in_thread(
      [] {
        static combCal_tone_cfg_rec tc{};
        combCal_update_rx_gain_table(&tc);
      },
      "cal"));
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_NE(std::string::npos, sim::fatal_records().back().fmt.find("combCal_update_rx_gain_table"));
  EXPECT_EQ(0x11111111u, rd(kRxg0 + 0x300));
}

TEST_F(CombCal, ToneWordAndMaskedGains) {
  wr(kPhy + 0x46300, 3);  // a = 3: clock min(60 << 3, 480) = 480
  wr(kPhy + 0x46314, 0);
  combCal_run_cfg.tone_value = static_cast<uint16_t>(-24);
  combCal_set_tone_freq();
  EXPECT_EQ(0x3fcu, (rd(kCal0 + 0x878) >> 12) & 0x3ff);  // -4 in 10 bits
  // Gain 1 masked out: patterns and valid; gain 0 measured.
  combCal_run_cfg.meas_cfg[1] = 2;
  combCal_run_cfg.gain_mask = 1;
  wr(kCal0 + 0x888, 0);
  const uint32_t starts = hw::phy::meas_starts();
  EXPECT_EQ(1u, combCal_run_hw_meas());
  EXPECT_EQ(starts + 1, hw::phy::meas_starts());
  EXPECT_EQ(1, combCal_gain_results[0].valid);
  EXPECT_EQ(1, combCal_gain_results[1].valid);
  EXPECT_EQ(static_cast<int32_t>(0xadadadad), combCal_gain_results[1].meas_params[0]);
  EXPECT_EQ(static_cast<int32_t>(0xefefefef), combCal_gain_results[1].meas_params_exp[11]);
}

TEST_F(CombCal, DpdEstimateWithZeroDivisors) {
  // x1 = x7 = 0 count as 1: a = x0 * 2^15, c = x6 * 2^15.
  int32_t m[12] = {1, 0, 2, 0, 0, 0, 3, 0, 4, 0, 0, 0}, e[12];
  for (int i = 0; i < 12; ++i) e[i] = 12;
  int32_t mag = 0, phs = 0;
  dpdRxiq_estimate_entry(m, e, &mag, &phs);
  EXPECT_EQ((32768 + 3 * 32768) / 2, mag);
  EXPECT_EQ((2 * 32768 + 4 * 32768) / 2, phs);
  // Known ratios: I2-Q2 = 1024, I2+Q2 = 4096 -> 8192 in both groups.
  int32_t m2[12] = {1024, 4096, 512, 0, 0, 0, 1024, 4096, 512, 0, 0, 0};
  dpdRxiq_estimate_entry(m2, e, &mag, &phs);
  EXPECT_EQ(8192, mag);
  EXPECT_EQ(4096, phs);
}

// Four equal transmit indexes: one entry is measured; its correction lands in
// slot 0 of the final table; the run reports success.
TEST_F(CombCal, DpdRunWithFourEqualTransmitIndexes) {
  g_chip = 0x4002;  // chain 0 only; chain 1 gets zero corrections
  for (uint32_t i = 0; i < 4; ++i) wr(0x304504 + 0xa80 + 8 * i, 3u << 3);
  wr(kCal0 + 0xa14 + 4 * 3, 30);  // receive gain above 24 -> 24
  // Entry 3: group 0 (I2-Q2, I2+Q2, IQ) = (1024, 4096, 512), group 2 the same.
  // Words: A bits 0-11 m0, 12-23 m1, 24-31 m2 low; B bits 0-3 m2 high, 4-15 m3.
  const uint32_t res = 0x40500 + 0xa00 + 12 * 3;
  hw::phy::set_meas_result_words(res, 1024 | (4096u & 0xfff) << 12, 0);
  for (uint32_t j = 0; j < 3; ++j) wr(kPhy + res + 0x200 + 4 * j, 0x15151515);  // exponents 33 - 21 = 12
  // I2+Q2 of 4096 does not fit 12 bits: use 2048 (x1 = 2048) with I2-Q2 = 512, IQ = 256.
  hw::phy::set_meas_result_words(res, 512 | (2048u << 12) | (256u & 0xff) << 24, (256u >> 8) & 0xf);
  hw::phy::set_meas_result_words(res + 4, 0, (512u << 4));           // m4..m7: m7 = 512? keep m6 = 0
  hw::phy::set_meas_result_words(res + 8, 0, 0);
  combCalIQ req{};
  req.phy = reinterpret_cast<halphy_phy_handle*>(&req);
  req.bw_class = 0;
  req.tx_chain_mask = req.rx_chain_mask = 1;
  EXPECT_EQ(1u, dpdRxiq_run_cal(&req));
  EXPECT_EQ(1, req.done_flag);
  EXPECT_EQ(1, dpdRxiq_cal_done);
  EXPECT_EQ(1u << 3, dpdRxiq_run_cfg.isRunCalTx);
  EXPECT_EQ(15, dpdRxiq_rx_gain_slot[24]);
  // a = 512 * 2^15 / 2048 = 8192, b = 256 * 2^15 / 2048 = 4096, c = d = 0 (x7 = 512, x6 = x8 = 0):
  // mag = 4096, phs = 2048; scaled by 1/64: 64 and 32.
  EXPECT_EQ((32u << 9) | 64u, rd(kCal0 + 0x40));
  EXPECT_EQ(0u, rd(kCal0 + 0x44));
  EXPECT_EQ(0u, rd(kCal1 + 0x40));
}

// The 12 mantissas of one entry as the engine's words A and B of the three
// passes (A bits 0-11, 12-23, 24-31 with B bits 0-3 above them, B bits 4-15).
void script_entry(uint32_t chain, uint32_t k, const int32_t m[12]) {
  const uint32_t res = (chain ? 0x47400 : 0x40500) + 0xa00 + 12 * k;
  for (uint32_t j = 0; j < 3; ++j) {
    const uint32_t* u = reinterpret_cast<const uint32_t*>(m + 4 * j);
    const uint32_t a = (u[0] & 0xfff) | (u[1] & 0xfff) << 12 | (u[2] & 0xff) << 24;
    const uint32_t b = ((u[2] >> 8) & 0xf) | (u[3] & 0xfff) << 4;
    hw::phy::set_meas_result_words(res + 4 * j, a, b);
    wr(kPhy + res + 0x200 + 4 * j, 0x15151515);  // every exponent 33 - 21 = 12
  }
}

// Transmit indexes 2 and 7 share receive gain 4: the lower one's estimate
// sets the correction, listed once for each; its accumulation stops at
// +-16383, which scales to +-256 and is written as the low 9 bits (0x100).
TEST_F(CombCal, DpdSharedReceiveGainAndTheAccumulationClamp) {
  g_chip = 0x4002;
  const uint32_t idx[4] = {2, 5, 7, 7};
  for (uint32_t i = 0; i < 4; ++i) wr(0x304504 + 0xa80 + 8 * i, idx[i] << 3);
  wr(kCal0 + 0xa14 + 4 * 2, 4);
  wr(kCal0 + 0xa14 + 4 * 7, 4);
  // Entry 2: x0/x1 = 2047 and x2/x1 = -2048 in both groups: a = c = 2047 * 2^15, b = d = -2^26.
  const int32_t huge[12] = {2047, 1, -2048, 0, 0, 0, 2047, 1, -2048, 0, 0, 0};
  const int32_t small[12] = {512, 2048, 0, 0, 0, 0, 0, 2048, 0, 0, 0, 0};
  script_entry(0, 2, huge);
  script_entry(0, 7, small);
  combCalIQ req{};
  req.phy = reinterpret_cast<halphy_phy_handle*>(&req);
  ASSERT_EQ(1u, dpdRxiq_run_cal(&req));
  EXPECT_EQ((1u << 2) | (1u << 5) | (1u << 7), dpdRxiq_run_cfg.isRunCalTx);
  // Slots by the first occurrence of each receive gain: 4 -> 15, 0 -> 14.
  EXPECT_EQ(15, dpdRxiq_rx_gain_slot[4]);
  EXPECT_EQ(14, dpdRxiq_rx_gain_slot[0]);
  const uint32_t clamped = (0x100u << 9) | 0x100u;
  EXPECT_EQ(clamped, rd(kCal0 + 0x40 + 4 * 0)) << "index 2";
  EXPECT_EQ(0u, rd(kCal0 + 0x40 + 4 * 1)) << "index 5: zero statistics, zero divisor taken as 1";
  EXPECT_EQ(clamped, rd(kCal0 + 0x40 + 4 * 2)) << "index 7 lists receive gain 4's correction";
}

TEST_F(CombCal, DpdRunRefusesATransmitIndexOutsideTheTable) {
  for (uint32_t i = 0; i < 4; ++i) wr(0x304504 + 0xa80 + 8 * i, (i == 2 ? 0u : 5u) << 3);
  combCalIQ req{};
  req.phy = reinterpret_cast<halphy_phy_handle*>(&req);
  dpdRxiq_cal_done = 1;
  EXPECT_EQ(0u, dpdRxiq_run_cal(&req));
  EXPECT_EQ(1, dpdRxiq_cal_done) << "kept when the read-back fails";
  // A measurement that never finishes fails the chain.
  wr(0x304504 + 0xa80 + 16, 5u << 3);
  hw::phy::hold_meas_busy(true);
  EXPECT_EQ(0u, dpdRxiq_run_cal(&req));
  hw::phy::hold_meas_busy(false);
  EXPECT_EQ(0, dpdRxiq_cal_done);
}

}  // namespace
