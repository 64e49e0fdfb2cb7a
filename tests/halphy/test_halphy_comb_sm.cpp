// The combined calibration's handler against the calibration database in
// region 7 (read through the host model's layout) and the PHY model's
// measurement engine: calibrate, keep, restore, refuse, the double run, the
// failure limit and the DPD split type's early return.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "halphy/cal/cal_utility_comb_device.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_cal_sm_int.h"
#include "halphy/cal/halphy_caldb.h"
#include "halphy/halphy_api.h"
#include "host/caldb/caldb_region.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"
#include "tests/support/plat_ops_double.h"

namespace {

namespace hc = host::caldb;
namespace hw = sim::hw;
constexpr uint32_t kPhy = 0x300000;
constexpr uint32_t kCal0 = kPhy + 0x1900, kMeas0 = kPhy + 0x5500, kAux0 = kPhy + 0x4500;

struct fake {
  halphy_caldb_phy_info info;
  uint8_t board[600];
  uint8_t modal;
  uint32_t chip;
};
fake g;
halphy_phy_handle g_handle;

const halphy_caldb_ops kDbOps = {
    [](const halphy_phy_handle*, halphy_caldb_phy_info* out) { *out = g.info; },
    [](uint32_t, uint32_t* tx, uint32_t* rx) { *tx = *rx = 3; },
    [] { return 0u; },
    [](halphy_phy_handle*, uint16_t out[2]) { out[0] = out[1] = 25; },
    [] { return static_cast<const uint8_t*>(nullptr); },
    [] { return g.chip; },
    [](uint32_t id) { return id == 0 ? &g_handle : nullptr; },
};
const halphy_cal_ops kCalOps = [] {
  halphy_cal_ops o{};
  o.board_byte = [](uint32_t off) -> uint8_t { return off < sizeof g.board ? g.board[off] : 0; };
  o.rf_chip_id = [] { return g.chip; };
  o.modal_cfg_mode = [](uint32_t) { return (uint32_t)g.modal; };
  return o;
}();

class CombSm : public ::testing::Test {
 protected:
  void SetUp() override {
    hw::reset();
    sim::diag_clear();
    db_.assign(hc::kFileBytes, 0);
    region_ = {db_.data()};
    g = fake{};
    g.chip = 0x4001;
    g.info.phy_mode = 11;  // 2.4 GHz 20 MHz
    g.info.freq1 = 2412;
    test_plat::registered().host_mem_region = [](uint32_t r, uint32_t* size) -> void* {
      if (r != 7) return nullptr;
      *size = hc::kFileBytes;
      return db_.data();
    };
    halphy_caldb_register_ops(&kDbOps);
    halphy_cal_register_ops(&kCalOps);
    halphy_caldb_ResetState();
    halphy_caldb = halphy_caldb_GetMemory();
    halphy_cal_calling_context = HALPHY_CAL_CTX_HOME;
    req_ = combCalIQ{};
    req_.phy = &g_handle;
    req_.is2g = 1;
    req_.tx_chain_mask = req_.rx_chain_mask = 3;
    req_.cal_type = 5;
  }
  void TearDown() override {
    hw::phy::on_meas_start(nullptr);
    halphy_caldb = nullptr;
    CalDBToHost = nullptr;
    halphy_caldb_register_ops(nullptr);
    halphy_cal_register_ops(nullptr);
    test_plat::registered().host_mem_region = nullptr;
    halphy_cal_calling_context = HALPHY_CAL_CTX_IDLE;
  }
  uint32_t Run(uint32_t type = 5) {
    req_.cal_type = static_cast<uint16_t>(type);
    return combCal_sm_run(&req_, nullptr, type);
  }
  static uint32_t rd(uint32_t off) { return hw::peek(hw::win(off)); }
  static void wr(uint32_t off, uint32_t v) { hw::poke(hw::win(off), v); }
  static size_t Count(const std::string& s) {
    size_t n = 0;
    for (const sim::DiagLine& d : sim::diag_lines()) n += d.text.find(s) != std::string::npos;
    return n;
  }
  static std::vector<uint8_t> db_;
  hc::region region_{};
  combCalIQ req_{};
};
std::vector<uint8_t> CombSm::db_;

// First visit: nothing stored, so the run measures and the three records of
// rfsub 0 become valid; the next visit keeps; context 5 restores the stored
// words without starting the engine.
TEST_F(CombSm, CalibrateThenKeepThenRestoreOnWake) {
  const uint32_t starts = hw::phy::meas_starts();
  EXPECT_EQ(1u, Run());
  const uint32_t measured = hw::phy::meas_starts() - starts;
  // Two chains, one tone each: three TX-LO and one IQ iteration.
  EXPECT_EQ(8u, measured);
  EXPECT_EQ(1, req_.done_flag);
  for (uint32_t c = 0; c < 2; ++c) {
    EXPECT_EQ(1u, region_.status(hc::kTxIq, c, 0)) << c;
    EXPECT_EQ(1u, region_.status(hc::kRxIq, c, 0)) << c;
    EXPECT_EQ(1u, region_.status(hc::kTxLo, c, 0)) << c;
  }
  EXPECT_EQ(1u, rd(kCal0 + 0x878) >> 31) << "TX-IQ correction on";
  EXPECT_EQ(1u, rd(kCal0 + 0x28) & 1) << "RX-IQ correction on";
  EXPECT_EQ(1u, (rd(kMeas0 + 0xd8) >> 30) & 1) << "digital TX-LO correction on";
  // Kept: no measurement.
  EXPECT_EQ(1u, Run());
  EXPECT_EQ(starts + measured, hw::phy::meas_starts());
  // A stored TX-LO word of chain 0, gain 2 (in-phase -5, quadrature 7), is restored on wake.
  const uint32_t word = (0x7fbu << 16) | (7u << 5);
  hc::put_u32(region_.record(hc::kTxLo, 0, 0), 32 + 4 * 2, word);
  wr(kMeas0 + 0x160 + 8, 0);
  halphy_cal_calling_context = HALPHY_CAL_CTX_WAKE;
  EXPECT_EQ(1u, Run());
  EXPECT_EQ(starts + measured, hw::phy::meas_starts()) << "restored, not measured";
  EXPECT_EQ(word, rd(kMeas0 + 0x160 + 8));
  EXPECT_EQ(-5, hc::region::txlo_i(region_.txlo_word(hc::kTxLo, 0, 0, 2, false)));
  EXPECT_EQ(7, hc::region::txlo_q(region_.txlo_word(hc::kTxLo, 0, 0, 2, false)));
}

TEST_F(CombSm, RefusalsLeaveTheCorrectionsOff) {
  const uint32_t starts = hw::phy::meas_starts();
  wr(kCal0 + 0x878, 0xffffffff);
  g.info.hw_mode = 2;
  EXPECT_EQ(1u, Run());
  EXPECT_EQ(1u, Count("cannot do cal and disable"));
  EXPECT_EQ(0u, rd(kCal0 + 0x878) >> 31);
  g.info.hw_mode = 0;
  halphy_cal_calling_context = HALPHY_CAL_CTX_OFF_HOME;
  EXPECT_EQ(1u, Run());
  EXPECT_EQ(2u, Count("cannot do cal and disable"));
  halphy_cal_calling_context = HALPHY_CAL_CTX_COLD_BOOT;
  EXPECT_EQ(1u, Run());
  EXPECT_EQ(1u, Count("in DPD split cal"));
  EXPECT_EQ(starts, hw::phy::meas_starts());
  // Type 12 with a DPD entry to calibrate runs the DPD loopback RX-IQ
  // calibration and returns its result: 0 with transmit gain indexes of 0.
  halphy_cal_calling_context = HALPHY_CAL_CTX_HOME;
  EXPECT_EQ(0u, Run(12));
  EXPECT_EQ(starts, hw::phy::meas_starts()) << "the read-back failed before any measurement";
}

// 160 MHz on phy 0 with both chains and unequal segment frequencies restores
// instead of calibrating (a zero database: zero words, nothing measured).
TEST_F(CombSm, UnequalSegmentsRestore) {
  g.info.phy_mode = 14;
  g.info.freq1 = 5250;
  g.info.freq2 = 5570;
  req_.is2g = 0;
  req_.bw_class = 2;
  const uint32_t starts = hw::phy::meas_starts();
  wr(kMeas0 + 0x160, 0x1234);
  EXPECT_EQ(1u, Run());
  EXPECT_EQ(starts, hw::phy::meas_starts());
  EXPECT_EQ(0u, rd(kMeas0 + 0x160)) << "restored from the (empty) entry";
}

// Board mode byte 3: two runs, the second with chain 0's corrections
// unwritten, around the gain-table swap, which is undone at the end.
TEST_F(CombSm, ModeByteThreeRunsTwiceAroundTheGainTableSwap) {
  g.modal = 3;
  for (uint32_t i = 0; i < 16; ++i) {
    wr(kAux0 + 0x180 + 4 * i, 0x100 + i);
    wr(kAux0 + 0x1c0 + 4 * i, 0x200 + i);
  }
  const uint32_t starts = hw::phy::meas_starts();
  EXPECT_EQ(1u, Run());
  EXPECT_EQ(16u, hw::phy::meas_starts() - starts);
  EXPECT_EQ(2u, Count("CC::: Started Combined Cal (40)"));
  EXPECT_EQ(1, req_.meas_mode);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(0x100 + i, rd(kAux0 + 0x180 + 4 * i)) << i;
}

// 17 failed gain measurements on chain 0: cleared under the limit 16, kept
// under 32 (board byte 495 above the temperature delta).
TEST_F(CombSm, FailureLimitSixteenOrThirtyTwo) {
  // Four tones and three IQ iterations: 15 measurements of two gains on chain 0.
  g.board[519] = 1u << 5;
  g.board[496] = 1u << 0;
  for (uint8_t b495 : {uint8_t{0}, uint8_t{50}}) {
    SCOPED_TRACE(b495);
    sim::diag_clear();
    g.board[495] = b495;
    std::fill(db_.begin(), db_.end(), 0);  // nothing stored: the run measures
    halphy_caldb_ResetState();
    halphy_caldb = halphy_caldb_GetMemory();
    memset(combCal_chain_failures, 0xff, sizeof combCal_chain_failures);
    const uint32_t base = hw::phy::meas_starts();
    // Starts 1-8 fail both gains (code 2), start 9 gain 0: 17 failures.
    hw::phy::on_meas_start([base](uint32_t n) {
      const uint32_t k = n - base;
      hw::poke(hw::win(kCal0 + 0x888), k <= 8 ? 0xa : k == 9 ? 0x2 : 0);
    });
    EXPECT_EQ(1u, Run());
    hw::phy::on_meas_start(nullptr);
    EXPECT_EQ(17u, combCal_chain_failures[0]);
    EXPECT_EQ(0u, combCal_chain_failures[1]);
    EXPECT_EQ(b495 ? 0u : 1u, Count("CC::: chain 0: 17 failed measurements"));
  }
}

}  // namespace

namespace {

// Against the closed-loop model: the residual the model sees shrinks over
// the IQ iterations, and the stored TX-IQ words carry the imbalance.
TEST_F(CombSm, ClosedLoopIterationsConverge) {
  g.board[496] = 1u << 0;  // three IQ iterations per tone
  const hw::phy::CombImbalance imb{3000, -2000, 1500, 800};
  hw::phy::comb_closed_loop(imb);
  EXPECT_EQ(1u, Run());
  const std::vector<int32_t> r = hw::phy::comb_residuals();
  hw::phy::on_meas_start(nullptr);
  // Per chain: three TX-LO iterations (nothing corrected yet) then three IQ ones.
  ASSERT_EQ(12u, r.size());
  for (uint32_t c = 0; c < 2; ++c) {
    const int32_t* it = r.data() + 6 * c;
    EXPECT_EQ(3000, it[0]) << c;
    EXPECT_EQ(3000, it[3]) << c << ": the first IQ iteration sees the whole imbalance";
    EXPECT_LT(it[4], 100) << c;
    EXPECT_LE(it[5], it[4] + 32) << c;
  }
  // The TX-IQ record of chain 0 (rfsub 0): the centre tap of gain 0 holds
  // the imbalance in coefficient units (1/64), read from region 7.
  const uint32_t w = region_.iq_word(hc::kTxIq, 0, 0, 0, 3);
  EXPECT_NEAR(3000 / 64, hc::region::iq_mag(w), 1);
  EXPECT_NEAR(-2000 / 64, hc::region::iq_phs(w), 1);
  EXPECT_EQ(1u, region_.status(hc::kTxIq, 0, 0));
  // The next visit keeps the words without starting the engine.
  const uint32_t starts = hw::phy::meas_starts();
  EXPECT_EQ(1u, Run());
  EXPECT_EQ(starts, hw::phy::meas_starts());
}

// A loop that turns the switch settings' shifts: the rotation terms c1, s1
// fall in each quadrant in turn, and the TX-LO estimation must pick the
// rotation of that quadrant (and the half turn) for the leakage to be
// corrected; the IQ estimates take the rotation into account too.
class CombRot : public CombSm, public ::testing::WithParamInterface<int32_t> {};
TEST_P(CombRot, TxLoRotationOfEachQuadrantConverges) {
  const int32_t rot = GetParam();
  g.board[496] = 1u << 0;  // three IQ iterations per tone
  hw::phy::CombImbalance imb{3000, -2000, 1500, 800, 200, -120};
  imb.rot_deg = rot;
  hw::phy::comb_closed_loop(imb);
  EXPECT_EQ(1u, Run());
  const std::vector<int32_t> r = hw::phy::comb_residuals();
  hw::phy::on_meas_start(nullptr);
  ASSERT_EQ(12u, r.size());
  for (uint32_t c = 0; c < 2; ++c) {
    const int32_t* it = r.data() + 6 * c;
    EXPECT_EQ(3000, it[0]) << "chain " << c;
    EXPECT_LT(it[5], 150) << "chain " << c << ": IQ and TX-LO corrected";
  }
  const uint32_t lo = region_.txlo_word(hc::kTxLo, 0, 0, 0, false);
  EXPECT_NEAR(200, hc::region::txlo_i(lo), 8);
  EXPECT_NEAR(-120, hc::region::txlo_q(lo), 8);
}
// c1 > 0 with s1 > 0 and s1 <= 0, c1 <= 0 with s1 > 0 and s1 <= 0.
INSTANTIATE_TEST_SUITE_P(Quadrants, CombRot, ::testing::Values(0, 30, 60, -30, -60, 120, 150, -120, -150));

// An imbalance of -20000 accumulates to the clamp -16383, which is stored as
// -16383 / 64 rounded to nearest, -256 (the 9-bit field 0x100).
TEST_F(CombSm, IqAccumulationStopsAtTheClamp) {
  hw::phy::comb_closed_loop({-20000, 0, 0, 0});
  EXPECT_EQ(1u, Run());
  hw::phy::on_meas_start(nullptr);
  const uint32_t w = region_.iq_word(hc::kTxIq, 0, 0, 0, 3);
  EXPECT_EQ(0x100u, w & 0x1ff);
  EXPECT_EQ(-256, hc::region::iq_mag(w));
}

}  // namespace

namespace {

// Type 12 on a 160 MHz channel of phy 0 with both chains: with equal segment
// frequencies each run's loopback tables are saved (slots 0 and 1); with
// unequal ones the saved words are written back without a run.
TEST_F(CombSm, DpdSplitSavesAndRestoresTheLoopbackTables) {
  g.info.phy_mode = 14;
  g.info.freq1 = g.info.freq2 = 5250;
  req_.is2g = 0;
  req_.bw_class = 2;
  for (uint32_t i = 0; i < 4; ++i) {
    wr(0x304504 + 0xa80 + 8 * i, 3u << 3);
    wr(0x304504 + 0xb20 + 8 * i, 3u << 3);
  }
  // Entry 3 of chain 0 measures a large imbalance: the accumulation clamps
  // and the table's slot 0 holds 0x20100.
  const uint32_t res = 0x40500 + 0xa00 + 12 * 3;
  hw::phy::set_meas_result_words(res, 0x01001000u | 0x7ff, 0x8);  // x0 2047, x1 1, x2 -2047
  hw::phy::set_meas_result_words(res + 4, 0xff000000u, 0x1007);    // x6 2047, x7 256
  hw::phy::set_meas_result_words(res + 8, 0x800, 0);                // x8 -2048
  for (uint32_t j = 0; j < 3; ++j) wr(kPhy + res + 0x200 + 4 * j, 0x15151515);
  EXPECT_EQ(1u, Run(12));
  const uint32_t saved0 = rd(kCal0 + 0x40);
  EXPECT_EQ((0x100u << 9) | 0x100u, saved0);
  // The second run measures nothing unusual: its table is zero.
  for (uint32_t j = 0; j < 3; ++j) hw::phy::set_meas_result_words(res + 4 * j, 0, 0);
  EXPECT_EQ(1u, Run(12));
  EXPECT_EQ(0u, rd(kCal0 + 0x40));
  // Unequal segments: chain 0's words come back from slot 0, no measurement.
  g.info.freq2 = 5570;
  const uint32_t starts = hw::phy::meas_starts();
  EXPECT_EQ(1u, Run(12));
  EXPECT_EQ(starts, hw::phy::meas_starts());
  EXPECT_EQ(saved0, rd(kCal0 + 0x40));
}

}  // namespace

namespace {

// The TX consistency check (board byte 39 bit 5): gain 0's centre tap of 99
// against gain 1's 0 is kept, a step of 100 clears the TX record.
TEST_F(CombSm, TxConsistencyStepsOf99And100) {
  g.board[39] = 1u << 5;
  const struct {
    int32_t imbalance, coeff;
    size_t cleared;
  } cases[] = {{99 * 64, 99, 0}, {100 * 64, 0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.imbalance);
    sim::diag_clear();
    std::fill(db_.begin(), db_.end(), 0);  // nothing stored: the run measures
    halphy_caldb_ResetState();
    halphy_caldb = halphy_caldb_GetMemory();
    for (uint32_t ch = 0; ch < 2; ++ch)
      for (uint32_t k = 0; k < 16; ++k)  // the TX tables as the previous case left them
        for (uint32_t n = 0; n < 7; ++n) wr(kPhy + (ch ? 0x8800 : 0x1900) + 0x4c0 + 4 * (7 * k + n), 0);
    hw::phy::comb_closed_loop({c.imbalance, 0, 0, 0});
    EXPECT_EQ(1u, Run());
    hw::phy::on_meas_start(nullptr);
    EXPECT_EQ(c.coeff, hc::region::iq_mag(region_.iq_word(hc::kTxIq, 0, 0, 0, 3)));
    EXPECT_EQ(0, hc::region::iq_mag(region_.iq_word(hc::kTxIq, 0, 0, 1, 3)));
    EXPECT_EQ(c.cleared, Count("CH0: Disabling TX IQ correction due to data differences"));
  }
}

}  // namespace

namespace {

// A TX-LO leakage against the closed loop: the first TX-LO iteration sees it
// whole, the next ones only what the rounding leaves, and the chain's TX-LO
// record in region 7 holds the leakage.
TEST_F(CombSm, TxLoIterationsConvergeOnTheLeakage) {
  hw::phy::CombImbalance imb{0, 0, 0, 0};
  imb.lo_i = 300;
  imb.lo_q = -200;
  hw::phy::comb_closed_loop(imb);
  EXPECT_EQ(1u, Run());
  const std::vector<int32_t> r = hw::phy::comb_residuals();
  hw::phy::on_meas_start(nullptr);
  ASSERT_EQ(8u, r.size());
  EXPECT_EQ(300, r[0]);
  EXPECT_LT(r[1], 8);
  EXPECT_LT(r[2], 8);
  const uint32_t w = region_.txlo_word(hc::kTxLo, 0, 0, 0, false);
  EXPECT_NEAR(300, hc::region::txlo_i(w), 8);
  EXPECT_NEAR(-200, hc::region::txlo_q(w), 8);
  EXPECT_EQ(1u, region_.status(hc::kTxLo, 0, 0));
}

}  // namespace

namespace {

halphy_phy_handle* g_hook_phy;
uint32_t hook_seven(halphy_phy_handle* phy) {
  g_hook_phy = phy;
  return 7;
}

// Type 3's run entry in the first method table calls type 3's module hook
// word with the handle and answers its result, 0 while the word is empty;
// the combined module function answers 1.
TEST(CombSmEntries, TypeThreeHookAndModuleFunction) {
  halphy_cal_InitMethodTables();
  const halphy_cal_run_fn run3 = halphy_cal_methods[0][3];
  ASSERT_NE(nullptr, run3);
  halphy_cal_module_hook[3] = nullptr;
  EXPECT_EQ(0u, run3(&g_handle, nullptr, 3));
  halphy_cal_module_hook[3] = hook_seven;
  g_hook_phy = nullptr;
  EXPECT_EQ(7u, run3(&g_handle, nullptr, 3));
  EXPECT_EQ(&g_handle, g_hook_phy);
  halphy_cal_module_hook[3] = nullptr;
  // The module function answers ready (the framework's module records reach
  // it through the PHY layer's device operations, tested with the framework).
  EXPECT_EQ(1u, combCal_module_ready());
}

}  // namespace
