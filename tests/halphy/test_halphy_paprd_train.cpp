// PAPRD training set-up on the PHY model's registers: the parameter
// defaults from an empty board, the table-index words, the gain ladder of
// both RF chip families, the training DAC gain by position, band, warm-up
// and board flag, the SoC-dependent training configuration field, the chain
// set-up with its channel exclusion, the fixed register sequences and the
// current gain index.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "core/sim_core.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/cal/halphy_paprd_run.h"
#include "halphy/chip/kelvra_paprd_train.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "halphy/halphy_rfa.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"
#include "os/cmnos_assert.h"
#include "os/whal_reg_write.h"
#include "rfa/rfa_api.h"
#include "tests/support/fw_boot.h"
#include "tests/support/plat_ops_double.h"
#include "tests/support/rf_chip.h"

namespace {

namespace hw = sim::hw;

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
  // The RF chip the model presents (the firmware reads its identity once).
  virtual void Chip() { test_rf::set_chip(0x4001); }
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    hw::set_hw_version(0x40010000);
    Chip();
    halphy_attach();
    phy_ = &halphy_phy_list.phys[0];
    board_.assign(HALPHY_BOARD_DATA_BYTES, 0);
    halphy_bdf_ctx.board_data = board_.data();
    s_ = halphy_paprd_GetState(phy_);
    p_ = halphy_paprd_GetParams(phy_);
    halphy_lock_phy(0);
    halphy_paprd_device_InitParams(phy_);
    halphy_unlock_phy(0);
    saved_ops_ = halphy_paprd_ops;
    halphy_paprd_ops.CheckWarmTraining = warm_double;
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
}

class PaprdTrain4019 : public PaprdTrain {
  void Chip() override { test_rf::set_chip(0x4019); }
};
class PaprdTrain4007 : public PaprdTrain {
  void Chip() override { test_rf::set_chip(0x4007); }
};

// RF chip 0x4019 has its own configuration words and levels.
TEST_F(PaprdTrain4019, EmptyBoardGivesTheDefaults) {
  halphy_lock_phy(0);
  halphy_paprd_device_InitParams(phy_);
  halphy_unlock_phy(0);
  EXPECT_EQ(0x7fffffffu, p_->cfgRegVal[3]);
  EXPECT_EQ(-13, p_->trainLevel2g);
  EXPECT_EQ(-15, p_->trainLevel5g);
}

// The board parameters, the calibration entry and the state machine's run
// stop the firmware when the caller does not hold the phy lock; the latter
// two see the lock through the chip record the PHY attach registered.
TEST_F(PaprdTrain, OperationsOutsideThePhyLockAreFatal) {
  static halphy_phy_handle* phy;
  phy = phy_;
  const struct {
    const char* name;
    void (*call)();
  } kCases[] = {
      {"halphy_paprd_device_InitParams", [] { halphy_paprd_device_InitParams(phy); }},
      {"halphy_paprd_RunCal", [] { halphy_paprd_RunCal(phy, 1, 13); }},
      {"halphy_paprd_StartMemDpdCal", [] { halphy_paprd_StartMemDpdCal(phy); }},
  };
  int fatals = sim::fatal_count();
  for (const auto& c : kCases) {
    ASSERT_FALSE(halphy_phy_lock_held(0));
    ASSERT_TRUE(test_boot::run_in_thread(c.call, "cal")) << c.name;
    ASSERT_EQ(++fatals, sim::fatal_count()) << c.name;
    EXPECT_STREQ(c.name, cmnos_assert_func());
  }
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
TEST_F(PaprdTrain4019, GainLadderEntries) {
  s_->curFreq = 2412;
  halphy_paprd_device_LoadTrainingGainTable(phy_);
  EXPECT_EQ(0xd3u, field(reg(kLadderB + 12), 0, 12));
  EXPECT_EQ(0u, field(reg(kLadderA), 0, 12));  // entries 0 and 1 of set 1, step 0
  EXPECT_EQ(1u, field(reg(kLadderA), 12, 12));
  EXPECT_EQ(0x18u, field(reg(0x3420), 26, 6));
}

TEST_F(PaprdTrain4007, GainLadderEntries) {
  s_->curFreq = 2412;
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
}

TEST_F(PaprdTrain4019, SocSelectsTheConfigurationField) {
  s_->curFreq = 2412;
  halphy_paprd_device_ConfigTraining(phy_);
  EXPECT_EQ(10u, field(reg(kTrainCfg1), 12, 5));
}

// The chain set-up writes the four configuration words and arms only the
// chains of the mask that have trained tables and are not excluded on the
// channel: CTRL1 ends with bits 0-7 set, CTRL0 enabled, CTRL2 bits 27-31
// clear. In factory-test mode a board list naming the channel excludes it.
TEST_F(PaprdTrain, ChainSetupArmsTrainedChainsUnlessExcluded) {
  static const rf_chip_config_ops kChannel36 = [] {
    rf_chip_config_ops o{};
    o.ieee_channel = [](const halphy_channel* chan, uint32_t*, uint32_t* chan1, uint32_t*) -> uintptr_t {
      *chan1 = 36;
      return reinterpret_cast<uintptr_t>(chan);
    };
    return o;
  }();
  const rf_chip_config_ops* saved = halphy_rfa_config.ops;
  halphy_rfa_config.ops = &kChannel36;
  static uint8_t mode;
  mode = 0;
  test_plat::registered().driver_mode = [] { return mode; };
  board_[4272 + 32] = 52;  // chain 1's list: 52, 36, end
  board_[4272 + 33] = 36;
  struct Row {
    uint8_t drv;
    uint16_t mask;
    uint8_t trained0, trained1;
    bool armed0, armed1;
  } rows[] = {{0, 3, 1, 0, true, false}, {0, 1, 0, 2, false, false}, {0, 3, 0, 8, false, true},
              {1, 3, 4, 4, true, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.drv * 1000 + r.mask * 100 + r.trained0 * 10 + r.trained1);
    mode = r.drv;
    for (uint32_t c = 0; c < 2; ++c) {
      set_reg(0x2514 + 0x6f00 * c, 0xffffffffu);
      set_reg(0x2510 + 0x6f00 * c, 0xffffffffu);
      set_reg(0x2518 + 0x6f00 * c, 0xffffffffu);
    }
    s_->chainMask = r.mask;
    s_->trainedBits[0][0] = r.trained0;
    s_->trainedBits[1][1] = r.trained1;
    halphy_paprd_device_SetupChains(phy_, 63, 0);
    const bool armed[2] = {r.armed0, r.armed1};
    for (uint32_t c = 0; c < 2; ++c) {
      SCOPED_TRACE(c);
      EXPECT_EQ(armed[c] ? 0xffu : 0xffffffffu, reg(0x2514 + 0x6f00 * c));
      EXPECT_EQ(armed[c] ? 0xfffffffdu : 0xffffffffu, reg(0x2510 + 0x6f00 * c));
      EXPECT_EQ(armed[c] ? 0x07ffffffu : 0xffffffffu, reg(0x2518 + 0x6f00 * c));
    }
    for (uint32_t off : {0x2504u, 0x2508u, 0x250cu, 0x251cu}) EXPECT_EQ(0x3fffffffu, reg(off));
  }
  EXPECT_TRUE(sim::diag_contains("channel 36 excluded on chain 1"));
  test_plat::registered().driver_mode = nullptr;
  halphy_rfa_config.ops = saved;
}

// The fixed register sequences: the training register initialisation (the
// last chain-0 word takes 0x3FFFF, chain 1's 113010), the path enable with
// the board's path word, the loopback fields (value 1 only), the training
// levels from the band's level, and the forced transmit gain of a chain.
TEST_F(PaprdTrain, TrainingRegisterSequences) {
  s_->chainMask = 3;
  halphy_paprd_device_InitTrainingRegs(phy_);
  EXPECT_EQ(113010u, reg(0x27b8));
  EXPECT_EQ(0x3ffffu, reg(0x27c0));
  EXPECT_EQ(113010u, reg(0x27d4));
  EXPECT_EQ(0x3ffffu, reg(0x27d8));
  EXPECT_EQ(0x3ffffu, reg(0x96bc));
  EXPECT_EQ(113010u, reg(0x96d8));
  EXPECT_EQ(1u, reg(0x2544));

  halphy_paprd_GetParams2(phy_)->trainPathCfg = 5;
  halphy_paprd_device_SetTrainingPathEnable(phy_, 1);
  EXPECT_EQ(0xbu, reg(0x2610));
  halphy_paprd_device_SetTrainingPathEnable(phy_, 0);
  EXPECT_EQ(0xau, reg(0x2610));

  set_reg(0x276c, 0xffff0000u);
  halphy_paprd_device_ConfigLoopbackFields(phy_, 2);
  EXPECT_EQ(0xffff0000u, reg(0x276c)) << "only value 1 writes";
  halphy_paprd_device_ConfigLoopbackFields(phy_, 1);
  EXPECT_EQ(0xa95u, reg(0x276c));  // 1, 1, 1, 2, 2, 2 in two-bit fields
  EXPECT_EQ(0xa95u, reg(0x966c));

  s_->curFreq = 2412;  // level -12
  halphy_paprd_device_ConfigTrainingLevels(phy_);
  EXPECT_EQ(52u | 52u << 6 | 52u << 12, reg(0x3474));
  EXPECT_EQ(0x0af3f3f5u, reg(0x3470));
  EXPECT_EQ(40u, field(reg(0x3414), 1, 7));
  EXPECT_EQ(0x1eu, field(reg(0x4633c), 8, 8));

  halphy_paprd_device_ForceTxGain(phy_, 0x9c, 17, 6, 1);
  EXPECT_EQ(0x9cu, field(reg(0xb410), 15, 8));
  EXPECT_EQ(17u, field(reg(0xb410), 10, 5));
  EXPECT_EQ(1u << 28 | 1u << 11 | 1u << 9 | 1u << 7 | 1u << 6, reg(0x4508) & 0x10000ec0u);
  sim::diag_clear();
  set_reg(0x4510, 0);
  halphy_paprd_device_ForceTxGain(phy_, 0x9c, 17, 6, 2);
  EXPECT_EQ(0u, reg(0x4510));
  EXPECT_TRUE(sim::diag_contains("invalid chain 2"));
}

// The current gain index: the transmit gain table entry of the result table
// slot, chain and position; while register access is refused the fields of
// 0xBEEF; with a single table the fixed gain index.
TEST_F(PaprdTrain, GainIndexByTableSlotAccessAndSingleTable) {
  s_->curChain = 1;
  s_->curIdx = 6;  // position 2
  halphy_phy_state[0].fcs_table = 1;
  set_reg(0x4504 + 0xb60 + 16, 21u << 3 | 5);
  uint16_t g = 0, pa = 0;
  halphy_paprd_device_GetTxGainIdx(phy_, 3, 0, &g, &pa);
  EXPECT_EQ(21u, g);
  EXPECT_EQ(5u, pa);
  static const whal_reg_pd_ops kRefused = {[] { return 0; }};
  whal_reg_pd_register(&kRefused);
  halphy_paprd_device_GetTxGainIdx(phy_, 3, 0, &g, &pa);
  whal_reg_pd_register(nullptr);
  EXPECT_EQ(0xbeefu >> 3 & 0x1f, g);
  EXPECT_EQ(7u, pa);
  s_->singleTable = 1;
  s_->fixedGainIdx = 9;
  halphy_paprd_device_GetTxGainIdx(phy_, 3, 0, &g, &pa);
  EXPECT_EQ(9u, g);
  EXPECT_EQ(0u, pa);
}

}  // namespace
