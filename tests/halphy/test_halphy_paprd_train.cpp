// PAPRD training set-up on the PHY model's registers: the parameter
// defaults from an empty board, the table-index words, the gain ladder of
// both RF chip families, the training DAC gain by position, band, warm-up
// and board flag, and the SoC-dependent training configuration field.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "core/sim_core.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/chip/kelvra_paprd_train.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"
#include "rfa/interim.h"
#include "tests/support/fw_boot.h"

namespace {

namespace hw = sim::hw;

// The core's rounded division and band of a frequency, as the Part gives them.
int32_t part_rdiv(int32_t n, int32_t d) {
  if (d == 0) return 0;
  return n >= 0 ? (8 * n + 4 * d) / (8 * d) : (8 * n - 4 * d + 1) / (8 * d);
}
uint32_t part_band(uint32_t f) {
  const uint16_t v = (uint16_t)f;
  return (uint16_t)(v - 2412) <= 72 ? 0u : (uint16_t)(v - 4915) <= 975 ? 1u : 2u;
}

uint32_t reg(uint32_t off) { return hw::peek(hw::win(hw::phy::kBlock + off)); }
void set_reg(uint32_t off, uint32_t v) { hw::poke(hw::win(hw::phy::kBlock + off), v); }
uint32_t field(uint32_t w, uint32_t lo, uint32_t width) { return w >> lo & ((1u << width) - 1); }

constexpr uint32_t kTableIdx0 = 0x3460, kTrainCfg1 = 0x341c, kLadderA = 0x343c, kLadderB = 0x3aa0;
constexpr uint32_t kGainEntry = 0x5000, kTxGainTable0 = 0x4504 + 0xa80;
constexpr uint32_t kPhySection = HALPHY_BDF_PHY_SECTION_OFFSET;

// The warm check's answer, as the calibration run would have it.
uint32_t g_warm;
uint32_t warm_double(halphy_phy_handle* phy) {
  halphy_paprd_GetState(phy)->warmFlag = g_warm;
  return g_warm;
}

class PaprdTrain : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    hw::set_hw_version(0x40010000);
    interim_rfa_chip_id = 0x4001;
    halphy_attach();
    phy_ = &halphy_phy_list.phys[0];
    board_.assign(HALPHY_BOARD_DATA_BYTES, 0);
    halphy_bdf_ctx.board_data = board_.data();
    s_ = halphy_paprd_GetState(phy_);
    p_ = halphy_paprd_GetParams(phy_);
    halphy_paprd_device_InitParams(phy_);
    saved_ops_ = halphy_paprd_ops;
    halphy_paprd_ops.CheckWarmTraining = warm_double;
    halphy_paprd_ops.RoundDiv = part_rdiv;
    halphy_paprd_ops.GetBandFromFreq = part_band;
    g_halphy_paprd_ops = &halphy_paprd_ops;
    g_warm = 0;
  }
  void TearDown() override {
    halphy_paprd_ops = saved_ops_;
    halphy_bdf_ctx.board_data = nullptr;
  }
  // Training of (chain, index) on `mhz` prepared by the set-up's gain step.
  uint32_t TrainEntry(uint32_t chain, uint32_t idx, uint16_t mhz) {
    s_->curChain = (uint8_t)chain;
    s_->curIdx = (uint8_t)idx;
    s_->curFreq = mhz;
    halphy_paprd_device_SetTrainingTxGain(phy_, chain, idx);
    return reg(kGainEntry + 0xa0 * chain + 4 * idx);
  }

  std::vector<uint8_t> board_;
  halphy_phy_handle* phy_ = nullptr;
  halphy_paprd_state* s_ = nullptr;
  halphy_paprd_params* p_ = nullptr;
  halphy_paprd_ops_t saved_ops_{};
};

// An empty board gives the documented defaults, the memory-DPD attempt
// limit 6 and both band enables 0.
TEST_F(PaprdTrain, EmptyBoardGivesTheDefaults) {
  EXPECT_EQ(500u, s_->trainPollDelayUs);
  EXPECT_EQ(40u, p_->trainLevelCfg);
  for (uint32_t v : p_->cfgRegVal) EXPECT_EQ(0x3fffffffu, v);
  EXPECT_EQ(120u, p_->qualityLimit);
  EXPECT_EQ(20u, p_->qualityLimitAux);
  EXPECT_EQ(-12, p_->trainLevel2g);
  EXPECT_EQ(-14, p_->trainLevel5g);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(-40, p_->warmDacGain2g[i]);
    EXPECT_EQ(-40, p_->warmDacGain5g[i]);
  }
  EXPECT_EQ(63u, p_->trainParam2g[0]);
  EXPECT_EQ(0u, p_->trainParam2g[1]);
  EXPECT_EQ(63u, p_->trainParam5g[0]);
  EXPECT_EQ(0u, p_->trainParam5g[1]);
  EXPECT_EQ(25u, p_->ampCutPct2g);
  EXPECT_EQ(15u, p_->phaseCutPct2g);
  EXPECT_EQ(15u, p_->ampCutPct5g);
  EXPECT_EQ(15u, p_->phaseCutPct5g);
  EXPECT_EQ(3u, p_->maxCalAttempts);
  EXPECT_EQ(1u, p_->warmTrainings);
  EXPECT_EQ(-20, p_->nmseLimit2g);
  EXPECT_EQ(-20, p_->nmseLimit5g);
  EXPECT_EQ(6u, p_->memMaxAttempts);
  EXPECT_EQ(0x5ffffffu, p_->memKernelMask2g[1]);
  EXPECT_EQ(3u, p_->memRxIqMask5g[0]);
  EXPECT_EQ(1, p_->memTapSpacing5g[2]);
  EXPECT_EQ(0u, s_->enable2g);
  EXPECT_EQ(0u, s_->enable5g);
  EXPECT_EQ(1u, s_->useFixedBins);
  EXPECT_EQ(1u, s_->hwSearchSqTiming);
  // RF chip 0x4019 has its own configuration words and levels.
  interim_rfa_chip_id = 0x4019;
  halphy_paprd_device_InitParams(phy_);
  EXPECT_EQ(0x7fffffffu, p_->cfgRegVal[3]);
  EXPECT_EQ(-13, p_->trainLevel2g);
  EXPECT_EQ(-15, p_->trainLevel5g);
}

// The four table-index words carry the table index in every nibble: 0 for
// index 0, 0x33333333 for index 3.
TEST_F(PaprdTrain, TableIndexWordsFollowTheIndex) {
  s_->curFreq = 2412;
  for (uint32_t idx : {3u, 0u}) {
    SCOPED_TRACE(idx);
    s_->curIdx = (uint8_t)idx;
    halphy_paprd_device_ConfigTraining(phy_);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(idx == 3 ? 0x33333333u : 0u, reg(kTableIdx0 + 4 * i));
  }
  // A bandwidth code of 3 stops the configuration with its message.
  set_reg(0x46300, 3);
  sim::diag_clear();
  halphy_paprd_device_ConfigTraining(phy_);
  EXPECT_TRUE(sim::diag_contains("Invalid bandWidth 3"));
}

// Ladder entries are packed two per register: on RF chip 0x4019 entry 24
// is (3 | 0) + ((3 + 5 x 2) << 4) = 0xD3; on other chips with set 2 on
// 2 GHz it is (12 | 1 << 8) + ((2 + 4) << 4) = 0x16C, and entries 0 and 1
// are 0x100 and 0x101.
TEST_F(PaprdTrain, GainLadderEntries) {
  s_->curFreq = 2412;
  interim_rfa_chip_id = 0x4019;
  halphy_paprd_device_LoadTrainingGainTable(phy_);
  EXPECT_EQ(0xd3u, field(reg(kLadderB + 12), 0, 12));
  EXPECT_EQ(0u, field(reg(kLadderA), 0, 12));  // entries 0 and 1 of set 1, step 0
  EXPECT_EQ(1u, field(reg(kLadderA), 12, 12));
  EXPECT_EQ(0x18u, field(reg(0x3420), 26, 6));
  interim_rfa_chip_id = 0x4007;
  halphy_paprd_device_LoadTrainingGainTable(phy_);
  EXPECT_EQ(0x16cu, field(reg(kLadderB + 12), 0, 12));
  EXPECT_EQ(0x100u, field(reg(kLadderA), 0, 12));
  EXPECT_EQ(0x101u, field(reg(kLadderA), 12, 12));
  EXPECT_EQ(0u, reg(kLadderA) >> 24) << "bits 24-31 are cleared";
}

// The training DAC gain: without per-position gains 5 GHz forces 0 at
// position 0 and 8 at the others; with them each position takes its
// board value; a warm-up always takes the warm gain of its band and
// position (default -40). The gain index and PA configuration come from the
// transmit gain table entry of the position.
TEST_F(PaprdTrain, DacGainPerPositionBandAndWarmUp) {
  for (uint32_t pos = 0; pos < 4; ++pos) set_reg(kTxGainTable0 + 8 * pos, (5u + pos) << 3 | 2);
  struct Row {
    uint16_t mhz;
    bool per_pos, warm;
    uint32_t idx;
    int8_t want;
  } rows[] = {
      {5180, false, false, 0, 0},  {5180, false, false, 1, 8}, {5180, false, false, 3, 8},
      {2412, false, false, 0, 8},  {2412, true, false, 2, -3}, {5180, true, false, 1, 21},
      {5180, false, true, 0, -40}, {2412, true, true, 3, -17},
  };
  p_->dacGain2g[2] = -3;
  p_->dacGain5g[1] = 21;
  p_->warmDacGain2g[3] = -17;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.mhz * 100 + r.idx * 10 + r.per_pos + 2 * r.warm);
    board_[kPhySection + 10] = r.per_pos ? 1u << 3 : 0;
    g_warm = r.warm;
    const uint32_t e = TrainEntry(0, r.idx, r.mhz);
    EXPECT_EQ((uint8_t)r.want, field(e, 8, 8));
    EXPECT_EQ(5u + r.idx, field(e, 3, 5));
    EXPECT_EQ(2u, field(e, 0, 3));
    EXPECT_EQ(r.want, s_->curDacGain);
    EXPECT_EQ(r.want, forced_dac_gain);
  }
  // Chain 1's entries follow chain 0's by 0xA0; the engine's index field.
  set_reg(kTxGainTable0 + 0xa0 + 8, 7u << 3);  // table of chain 1
  board_[kPhySection + 10] = 0;
  g_warm = 0;
  const uint32_t e = TrainEntry(1, 1, 5180);
  EXPECT_EQ(8u, field(e, 8, 8));
  EXPECT_EQ(7u, field(e, 3, 5));
  EXPECT_EQ(1u, field(reg(0x4548), 3, 3));
  EXPECT_EQ(1u, field(reg(0x4548), 27, 1));
}

// Field bits 12-16 of the first training configuration register by SoC:
// 15 for 0x4001xxxx; otherwise by k = (version - 0x40030000) >> 16: 18 for
// k = 0, 3, 4, 6, 8 to 11, 15 for k = 2, 31 for the rest. RF chip 0x4019
// writes 10.
TEST_F(PaprdTrain, SocSelectsTheConfigurationField) {
  s_->curFreq = 2412;
  struct Row {
    uint32_t version, want;
  } rows[] = {{0x40010000, 15}, {0x40030000, 18}, {0x40040000, 31}, {0x40050000, 15}, {0x40060000, 18},
              {0x40070000, 18}, {0x40080000, 31}, {0x40090000, 18}, {0x400b0000, 18}, {0x400e0000, 18},
              {0x400f0000, 31}, {0x40020000, 31}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.version);
    hw::set_hw_version(r.version);
    halphy_paprd_device_ConfigTraining(phy_);
    EXPECT_EQ(r.want, field(reg(kTrainCfg1), 12, 5));
    EXPECT_EQ(0xf40u, field(reg(kTrainCfg1), 0, 12));
    EXPECT_EQ(1u, field(reg(kTrainCfg1), 29, 1));
  }
  interim_rfa_chip_id = 0x4019;
  halphy_paprd_device_ConfigTraining(phy_);
  EXPECT_EQ(10u, field(reg(kTrainCfg1), 12, 5));
}

}  // namespace
