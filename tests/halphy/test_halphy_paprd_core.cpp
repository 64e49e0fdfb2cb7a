// The PAPRD core on the attached PHY: band and rounded division, the table
// index range and the untrained index, the next table with its retry
// passes, the warm-up and evaluation of a training through test doubles in
// the chip slots, quality at the limit, loopback records, chain results,
// channel slots, band and mode parameters, enables and the platform's
// memory-DPD suppression.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "core/sim_core.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "hw/sim_hw.h"
#include "tests/support/fw_boot.h"
#include "tests/support/plat_ops_double.h"
#include "tests/support/rf_chip.h"

namespace {

namespace hw = sim::hw;
constexpr uint32_t kPhy = 0x300000;

// What the training doubles return and record.
struct Doubles {
  std::vector<uint16_t> qualities;   // quality of each capture, in order (the last repeats)
  uint32_t captures = 0;
  uint32_t tables = 0;               // table computations
  uint32_t gain = 70;                // the gain word a computation yields
  bool adjust_rx_gain = false;       // a computation changes the loopback RX gain
  uint32_t compute_result = 1;       // 0: the capture has no curve to fit
  struct Write {
    uint32_t chain, gain, a, b, stride;
  };
  std::vector<Write> writes;         // table programming
  std::vector<uint32_t> prepared;    // (chain << 8) | index of each training set-up
};
Doubles g;

void read_bins(halphy_phy_handle*, uint32_t* w1, uint32_t*, uint32_t*) {
  ++g.captures;
  w1[0] = 0x1234;
}
uint16_t quality(halphy_phy_handle*, const uint32_t* w1, const uint32_t*, const uint32_t*) {
  EXPECT_EQ(0x1234u, w1[0]) << "the quality reads the capture just read";
  const size_t i = g.captures - 1;
  return g.qualities.empty() ? 0 : g.qualities[i < g.qualities.size() ? i : g.qualities.size() - 1];
}
uint32_t compute(halphy_phy_handle*, uint32_t* buf, uint32_t* gain) {
  EXPECT_EQ(0x1234u, buf[0]);
  ++g.tables;
  *gain = g.gain;
  if (g.adjust_rx_gain) halphy_paprd_states[0].rxGainAdjusted = 1;
  return g.compute_result;
}
void tx_gain_idx(halphy_phy_handle*, uint32_t chain, uint32_t, uint16_t* a, uint16_t* b) {
  *a = (uint16_t)(10 + chain);
  *b = 3;
}
void write_table(halphy_phy_handle*, uint32_t chain, uint32_t gain, uint32_t a, uint32_t b, uint32_t stride) {
  g.writes.push_back({chain, gain, a, b, stride});
}
void prepare(halphy_phy_handle* phy, uint32_t chain, uint32_t idx) {
  g.prepared.push_back(chain << 8 | idx);
  halphy_paprd_CheckWarmTraining(phy);   // as the chip's training set-up does
}

class PaprdCore : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    hw::reset();
    ASSERT_TRUE(test_boot::os_boot());
    test_plat::registered();
    test_rf::set_chip(0x4001);
    halphy_attach();
    p_ = &halphy_phy_list.phys[0];
    board_.assign(HALPHY_BOARD_DATA_BYTES, 0);
    halphy_bdf_ctx.board_data = board_.data();
    g = Doubles{};
    halphy_paprd_ops.ReadCaptureBins = read_bins;
    halphy_paprd_ops.GetTrainingQuality = quality;
    halphy_paprd_ops.ComputeTable = compute;
    halphy_paprd_ops.GetTxGainIdx = tx_gain_idx;
    halphy_paprd_ops.WriteMemDpdCoeffs = write_table;
    halphy_paprd_ops.SetTrainingTxGain = prepare;
    s_ = &halphy_paprd_states[0];
    prm_ = &halphy_paprd_param_recs[0];
    prm_->qualityLimit = 120;
    prm_->warmTrainings = 1;
    halphy_dev_caps& caps = halphy_phy_state[0].dev_caps;
    caps.tx_chainmask_2g = caps.tx_chainmask_5g = caps.rx_chainmask_2g = caps.rx_chainmask_5g = 3;
    halphy_phy_state[0].tx_chainmask = halphy_phy_state[0].rx_chainmask = 3;
    SetChan(2437);
  }
  void SetChan(uint16_t mhz) {
    halphy_phy_state[0].cur_chan.mhz = mhz;
    halphy_phy_state[0].cur_chan.band_center_freq1 = mhz;
    s_->curFreq = mhz;
  }
  // A run on channel slot 0: reset, then set-up (next table) and
  // evaluation until the slot is complete; the evaluations that trained.
  uint32_t Run(uint32_t max_steps = 100) {
    s_->curSlot = 0;
    halphy_paprd_ResetRun(p_);
    uint32_t evaluated = 0;
    for (uint32_t i = 0; i < max_steps && !halphy_paprd_IsSlotComplete(p_); ++i) {
      halphy_paprd_SelectNextTable(p_);
      if (halphy_paprd_IsSlotComplete(p_) || s_->curIdx == 8) continue;
      const uint8_t before = s_->trainedBits[0][s_->curChain];
      EXPECT_EQ(1u, halphy_paprd_EvalTraining(p_));
      if (s_->trainedBits[0][s_->curChain] != before) ++evaluated;
    }
    return evaluated;
  }
  halphy_phy_handle* p_ = nullptr;
  halphy_paprd_state* s_ = nullptr;
  halphy_paprd_params* prm_ = nullptr;
  std::vector<uint8_t> board_;
};

TEST_F(PaprdCore, BandFromFrequencyAndRoundedDivision) {
  const struct {
    uint32_t mhz, band;
  } bands[] = {{2411, 2}, {2412, 0}, {2484, 0}, {2485, 2}, {4914, 2}, {4915, 1},
               {5890, 1}, {5891, 2}, {6000, 2}, {0, 2},    {0x10000 + 2437, 0}};
  for (const auto& b : bands) EXPECT_EQ(b.band, halphy_paprd_GetBandFromFreq(b.mhz)) << b.mhz;
  EXPECT_EQ(2u, halphy_paprd_ops.GetBandFromFreq(5891));

  const struct {
    int32_t num, den, q;
  } divs[] = {{3, 2, 2}, {-3, 2, -1}, {-5, 2, -2}, {7, 0, 0}, {5, 2, 3}, {-1, 2, 0}, {7, 3, 2}, {0, 5, 0}};
  for (const auto& d : divs) EXPECT_EQ(d.q, halphy_paprd_RoundDiv(d.num, d.den)) << d.num << "/" << d.den;
  // A divisor whose eight-fold wraps to 0 in 32 bits gives 0, not a trap.
  EXPECT_EQ(0, halphy_paprd_RoundDiv(100, 0x20000000));
  EXPECT_EQ(0, halphy_paprd_RoundDiv(INT32_MIN, -1));
}

TEST_F(PaprdCore, AttachInstallsTheTableAndInitialState) {
  EXPECT_EQ(&halphy_paprd_ops, g_halphy_paprd_ops);
  for (const halphy_paprd_state& s : halphy_paprd_states) {
    EXPECT_EQ(0xFFu, s.curSlot);
    EXPECT_EQ(5u, s.smState);
    EXPECT_EQ(100000u, s.lastQuality);
    EXPECT_EQ(1u, s.warmFlag);
  }
  EXPECT_EQ(0u, halphy_paprd_ops.ReturnZero27());
}

TEST_F(PaprdCore, IndexRangeAndFirstUntrained) {
  uint8_t f = 9, l = 9;
  halphy_paprd_GetTableIdxRange(p_, &f, &l);
  EXPECT_EQ(0, f);
  EXPECT_EQ(3, l);
  halphy_phy_state[0].fcs_table = 1;
  halphy_paprd_GetTableIdxRange(p_, &f, &l);
  EXPECT_EQ(4, f);
  EXPECT_EQ(7, l);
  s_->singleTable = 1;
  halphy_paprd_GetTableIdxRange(p_, &f, &l);
  EXPECT_EQ(0, f);
  EXPECT_EQ(0, l);

  s_->curSlot = 1;
  s_->trainedBits[1][1] = 0x5F;
  EXPECT_EQ(5, halphy_paprd_FindUntrainedIdx(p_, 1, 4, 7));
  EXPECT_EQ(7, halphy_paprd_FindUntrainedIdx(p_, 1, 6, 7));
  EXPECT_EQ(8, halphy_paprd_FindUntrainedIdx(p_, 1, 0, 3)) << "all bits of the range set";
  EXPECT_EQ(8, halphy_paprd_FindUntrainedIdx(p_, 1, 3, 2)) << "last below first";
  EXPECT_EQ(8, halphy_paprd_FindUntrainedIdx(p_, 2, 0, 3)) << "no chain 2";
}

// With one warm-up training per index each index is captured twice: the
// first capture only yields a table, the second is evaluated, programmed
// and marked trained. Both chains, indices 0 to 3, in order.
TEST_F(PaprdCore, TwoTrainingsPerIndexWithOneWarmUp) {
  g.qualities = {50};
  EXPECT_EQ(8u, Run());
  EXPECT_EQ(16u, g.captures);
  EXPECT_EQ(16u, g.tables) << "a table on the warm-up and on the evaluation";
  EXPECT_EQ((std::vector<uint32_t>{0x000, 0x000, 0x001, 0x001, 0x002, 0x002, 0x003, 0x003, 0x100, 0x100, 0x101,
                                   0x101, 0x102, 0x102, 0x103, 0x103}),
            g.prepared);
  ASSERT_EQ(8u, g.writes.size());
  EXPECT_EQ(1u, g.writes[4].chain);
  EXPECT_EQ(70u, g.writes[4].gain);
  EXPECT_EQ(11u, g.writes[4].a);
  EXPECT_EQ(3u, g.writes[4].b);
  EXPECT_EQ(32u, g.writes[4].stride);
  EXPECT_EQ(0x0F, s_->trainedBits[0][0]);
  EXPECT_EQ(0x0F, s_->trainedBits[0][1]);
  EXPECT_EQ(1u, s_->slotComplete[0]);
  EXPECT_EQ(0, s_->curIdx) << "a finished slot points back at the first index";
  EXPECT_EQ(50u, s_->lastQuality);
  EXPECT_EQ(70u, s_->tableGain[0][1][3]);
  EXPECT_EQ(50u, s_->quality[7]);
  for (int8_t gn : s_->lbRxGain) EXPECT_EQ(99, gn);
  // Results stay 0: no operation sets them; packing gives 2 x 0 + 1.
  EXPECT_EQ(0, halphy_paprd_PackTrainResult(p_, 1));
  EXPECT_EQ(1, s_->packedResult[0][1]);
  // Result table 1 with a single table: index 0 of each chain. The warm
  // check's index byte is shared: chain 1's index 0 follows chain 0's, so
  // it is not warmed up again.
  halphy_phy_state[0].fcs_table = 1;
  s_->singleTable = 1;
  s_->trainedBits[0][0] = s_->trainedBits[0][1] = 0;
  g = Doubles{};
  g.qualities = {50};
  EXPECT_EQ(2u, Run());
  EXPECT_EQ(3u, g.captures);
  EXPECT_EQ(1, s_->trainedBits[0][0]);
  EXPECT_EQ(1, s_->trainedBits[0][1]);
}

// A quality of exactly the limit is not programmed: the index is retried
// in later passes while fewer than five retries are counted, then left
// trained but unprogrammed.
TEST_F(PaprdCore, QualityAtTheLimitRetriesUntilFiveAreCounted) {
  s_->singleTable = 1;
  halphy_phy_state[0].tx_chainmask = 1;
  g.qualities = {120};
  EXPECT_EQ(6u, Run()) << "the first training and five retries";
  EXPECT_TRUE(g.writes.empty());
  EXPECT_EQ(5u, s_->lbRetryCount);
  EXPECT_EQ(0u, s_->lbFailPending);
  EXPECT_EQ(0u, s_->lbFailBits[0][0]);
  EXPECT_EQ(1u, s_->trainedBits[0][0]);
  EXPECT_EQ(1u, s_->slotComplete[0]);
  // Just below the limit it is programmed at once.
  s_->trainedBits[0][0] = 0;
  g = Doubles{};
  g.qualities = {119};
  EXPECT_EQ(1u, Run());
  EXPECT_EQ(1u, g.writes.size());
  EXPECT_EQ(0u, s_->lbRetryCount);
}

// A retry after a failed loopback, then a good one: only the failed index
// is trained again, and the retry pass is counted once.
TEST_F(PaprdCore, RetryPassTrainsOnlyTheFailedIndex) {
  halphy_phy_state[0].tx_chainmask = 1;
  // Warm-up and evaluation per index; index 2's evaluation fails the limit.
  g.qualities = {50, 50, 50, 50, 50, 200, 50, 50, 50, 50};
  EXPECT_EQ(5u, Run());
  EXPECT_EQ(4u, g.writes.size()) << "indices 0, 1, 3 and then 2";
  EXPECT_EQ(1u, s_->lbRetryCount);
  EXPECT_EQ(0x0F, s_->trainedBits[0][0]);
}

// A capture of quality 0 fails the attempt; a 999 capture is evaluated and
// fails the limit; a changed RX gain repeats the attempt.
TEST_F(PaprdCore, FailedCaptureAndRxGainChange) {
  s_->curSlot = 0;
  halphy_paprd_ResetRun(p_);
  s_->curChain = 0;
  s_->curIdx = 1;
  halphy_paprd_last_warm_idx = 1;   // the index's warm-up is done
  s_->warmCount = 1;
  g.qualities = {0};
  EXPECT_EQ(0u, halphy_paprd_EvalTraining(p_));
  EXPECT_EQ(1u, s_->trainFailed);
  EXPECT_EQ(0u, g.tables);
  EXPECT_EQ(0, s_->trainedBits[0][0]);

  s_->trainFailed = 0;
  g = Doubles{};
  g.qualities = {999};
  EXPECT_EQ(1u, halphy_paprd_EvalTraining(p_));
  EXPECT_TRUE(g.writes.empty());
  EXPECT_EQ(2, s_->lbFailBits[0][0]);
  EXPECT_EQ(999u, s_->quality[1]);

  // A capture without a curve to fit fails like quality 0.
  s_->trainFailed = 0;
  g = Doubles{};
  g.qualities = {40};
  g.compute_result = 0;
  s_->curIdx = 3;
  halphy_paprd_last_warm_idx = 3;
  EXPECT_EQ(0u, halphy_paprd_EvalTraining(p_));
  EXPECT_EQ(1u, s_->trainFailed);
  EXPECT_EQ(0, s_->trainedBits[0][0] & 8);
  EXPECT_EQ(0, s_->quality[3]);

  g = Doubles{};
  g.qualities = {40};
  g.adjust_rx_gain = true;
  s_->curIdx = 2;
  halphy_paprd_last_warm_idx = 2;
  EXPECT_EQ(0u, halphy_paprd_EvalTraining(p_));
  EXPECT_EQ(1u, s_->trainFailed);
  EXPECT_EQ(0, s_->trainedBits[0][0] & 4);
  // The next table drops the RX gain change made for another index.
  s_->rxGainAdjIdx = 2;
  s_->rxGainAdjCount = 1;
  s_->trainedBits[0][0] = 0x07;
  halphy_paprd_SelectNextTable(p_);
  EXPECT_EQ(3, s_->curIdx);
  EXPECT_EQ(0u, s_->rxGainAdjusted);
  EXPECT_EQ(0, s_->rxGainAdjCount);
}

uint32_t g_cfg_mode;

// The board's modal configuration mode 2 trains chain 0 only, 3 chain 1 only.
TEST_F(PaprdCore, ModalConfigurationPicksOneChain) {
  static halphy_bdf_ops_t bdf;
  bdf = halphy_bdf_ops;
  bdf.GetModalCfgMode = [](uint32_t is2g) {
    EXPECT_EQ(1u, is2g);
    return g_cfg_mode;
  };
  g_halphy_bdf_ops = &bdf;
  for (const auto& k : {std::pair<uint32_t, uint16_t>{2, 1}, {3, 2}, {0, 3}}) {
    g_cfg_mode = k.first;
    s_->curSlot = 0;
    halphy_paprd_SelectNextTable(p_);
    EXPECT_EQ(k.second, s_->chainMask) << "mode " << k.first;
    EXPECT_EQ(k.second == 2 ? 1 : 0, s_->curChain);
  }
  g_halphy_bdf_ops = &halphy_bdf_ops;
}

TEST_F(PaprdCore, LoopbackRecordsAndReset) {
  s_->curSlot = 0;
  s_->curChain = 1;
  s_->curIdx = 6;
  s_->lbRxGain[6] = 12;
  s_->maxIdx = 44;
  s_->sqIdx = 7;
  s_->quality[6] = 33;
  s_->dcI = -5;
  s_->dcQ = 9;
  s_->agc2Pwr = -20;
  halphyDpdUpdateLoopBackInfo(0, 1);
  const halphy_paprd_loopback_info& r = halphy_paprd_loopback[6];
  EXPECT_EQ(0u, r.failed);
  EXPECT_EQ(12, r.rxGain);
  EXPECT_EQ(44, r.maxIdx);
  EXPECT_EQ(0, r.rxGainStepDb) << "20 log10(45 / 44) rounds to 0";
  EXPECT_EQ(7, r.sqIdx);
  EXPECT_EQ(33, r.quality);
  EXPECT_EQ(0xFFFB, r.dcI);
  EXPECT_EQ(9, r.dcQ);
  EXPECT_EQ(0xFFEC, r.agc2Pwr);
  halphyDpdMarkLoopBackFailure(0);
  EXPECT_EQ(1u, r.failed);
  halphyDpdUpdateLoopBackInfo(0, 2);   // logged and ignored
  s_->curChain = 2;
  halphyDpdMarkLoopBackFailure(0);

  prm_->warmTrainings = 2;
  s_->lbFailBits[0][1] = 3;
  s_->retryCount = 4;
  s_->slotComplete[0] = 1;
  s_->chainResult[1] = 1;
  s_->warmFlag = 0;
  EXPECT_EQ(1u, halphy_paprd_ResetRun(p_));
  EXPECT_EQ(0u, r.failed);
  EXPECT_EQ(0, s_->quality[6]);
  EXPECT_EQ(0, s_->lbFailBits[0][1]);
  EXPECT_EQ(0, s_->retryCount);
  EXPECT_EQ(0u, s_->slotComplete[0]);
  EXPECT_EQ(0, s_->chainResult[1]);
  EXPECT_EQ(2, s_->warmMax);
  EXPECT_EQ(1u, s_->warmFlag);
  EXPECT_EQ(99, s_->lbRxGain[0]);
}

// With a one-chain mask the chain results return 0 but still fill the
// passing chain's byte from the chip's state check.
TEST_F(PaprdCore, ChainResultsWithOneChain) {
  prm_->dpdEnable2g = 1;
  s_->enable2g = 1;
  s_->chainMask = 1;
  hw::poke(hw::win(kPhy + 0x2510), 1);          // B0 enable
  hw::poke(hw::win(kPhy + 0x2538), 0xF << 16);  // tables 0-3 valid
  s_->quality[0] = 119;
  s_->quality[1] = 120;
  uint8_t res[2] = {7, 7};
  EXPECT_EQ(0u, halphy_paprd_GetChainResults(p_, res));
  EXPECT_EQ(1, res[0]);
  EXPECT_EQ(7, res[1]) << "a chain outside the mask is left as the caller set it";
  // Both chains passing and valid: non-zero.
  s_->chainMask = 3;
  halphy_phy_state[0].tx_chainmask = 3;
  hw::poke(hw::win(kPhy + 0x9410), 1);
  hw::poke(hw::win(kPhy + 0x9438), 0x1 << 16);
  EXPECT_NE(0u, halphy_paprd_GetChainResults(p_, res));
  EXPECT_EQ(1, res[1]);
  // A quality above the limit fails the chain: its byte stays.
  s_->quality[5] = 121;
  res[1] = 7;
  EXPECT_EQ(0u, halphy_paprd_GetChainResults(p_, res));
  EXPECT_EQ(7, res[1]);
}

TEST_F(PaprdCore, ChannelSlots) {
  // Each new run of the calibration state machine logs its start.
  sim::diag_watch("PAPRD cal SM: new run");
  EXPECT_EQ(0u, halphy_paprd_StartChannelSlot(p_, 5180)) << "no slot configured";
  s_->slotFreq[0] = 2437;
  s_->slotFreq[1] = 5180;
  EXPECT_EQ(0u, halphy_paprd_StartChannelSlot(p_, 5200));
  s_->tableDone[1] = 1;
  s_->slotAux[1] = 3;
  EXPECT_EQ(1u, halphy_paprd_StartChannelSlot(p_, 5180));
  EXPECT_EQ(1u, sim::diag_watch_count());
  EXPECT_EQ(1, s_->curSlot);
  EXPECT_EQ(5180, s_->curFreq);
  EXPECT_EQ(1, s_->slotRestart[1]);
  EXPECT_EQ(0, s_->slotAux[1]);
  EXPECT_EQ(0u, s_->tableDone[1]);
  EXPECT_EQ(100000u, s_->lastQuality);
  // Complete: nothing runs; busy: nothing runs but the answer is 1.
  s_->trainFrames = 99;
  s_->slotComplete[1] = 1;
  EXPECT_EQ(1u, halphy_paprd_StartChannelSlot(p_, 5180));
  s_->smState = 3;
  EXPECT_EQ(1u, halphy_paprd_StartChannelSlot(p_, 2437));
  EXPECT_EQ(1u, sim::diag_watch_count());
  // A restart refuses while busy, then clears the slot's progress and runs.
  EXPECT_EQ(0u, halphy_paprd_RestartChannelSlot(p_, 5180));
  s_->smState = 5;
  s_->trainedBits[1][0] = s_->trainedBits[1][1] = 0xF;
  s_->lbFailBits[1][1] = 2;
  EXPECT_EQ(0u, halphy_paprd_RestartChannelSlot(p_, 5201));
  EXPECT_EQ(1u, halphy_paprd_RestartChannelSlot(p_, 5180));
  EXPECT_EQ(2u, sim::diag_watch_count());
  EXPECT_EQ(0u, s_->slotComplete[1]);
  EXPECT_EQ(0, s_->trainedBits[1][0] | s_->trainedBits[1][1] | s_->lbFailBits[1][1]);
  s_->slotFreq[0] = s_->slotFreq[1] = 0;
  EXPECT_EQ(0u, halphy_paprd_RestartChannelSlot(p_, 5180));
}

std::vector<uint32_t> g_setup;
std::vector<const uint8_t*> g_groups;

TEST_F(PaprdCore, BandAndModeParameters) {
  g_setup.clear();
  halphy_paprd_ops.SetupChains = [](halphy_phy_handle*, uint32_t a, uint32_t b) {
    g_setup.push_back(a);
    g_setup.push_back(b);
  };
  prm_->trainParam2g[0] = 63;
  prm_->trainParam5g[0] = 40;
  prm_->trainParam5g[1] = 2;
  halphy_paprd_ApplyBandTrainParams(p_, 0);
  SetChan(5500);
  halphy_paprd_ApplyBandTrainParams(p_, 0);
  SetChan(5900);
  halphy_paprd_ApplyBandTrainParams(p_, 0);
  EXPECT_EQ((std::vector<uint32_t>{63, 0, 40, 2}), g_setup);

  halphy_paprd_ops.ReceiveModeParams = [](halphy_phy_handle*, const uint8_t* a, const uint8_t* b) {
    g_groups.push_back(a);
    g_groups.push_back(b);
  };
  const halphy_paprd_params2& p2 = halphy_paprd_param2_recs[0];
  const struct {
    uint16_t mhz;
    uint32_t mode;
    int pair;   // -1: null pointers
  } cases[] = {{2437, 0, 0}, {2437, 1, 1}, {2437, 2, -1}, {5500, 0, 2}, {5500, 2, 4}, {5500, 3, -1}};
  for (const auto& k : cases) {
    g_groups.clear();
    SetChan(k.mhz);
    hw::poke(hw::win(kPhy + 0x46300), k.mode);
    halphy_paprd_ApplyModeParams(p_);
    ASSERT_EQ(2u, g_groups.size());
    EXPECT_EQ(k.pair < 0 ? nullptr : p2.modeGroup[k.pair][0], g_groups[0]) << k.mhz << " mode " << k.mode;
    EXPECT_EQ(k.pair < 0 ? nullptr : p2.modeGroup[k.pair][1], g_groups[1]);
  }
  g_groups.clear();
  SetChan(6000);
  halphy_paprd_ApplyModeParams(p_);
  EXPECT_TRUE(g_groups.empty()) << "an invalid band only logs";
}

TEST_F(PaprdCore, EnablesRetriesAndSuppression) {
  halphy_paprd_SetBandParam(0, 6000, 4);
  EXPECT_EQ(4u, s_->enable5g);
  halphy_paprd_SetBandParam(0, 2412, 6);
  EXPECT_EQ(6u, s_->enable2g);
  halphy_paprd_SetBandParam(2, 2412, 9);   // no phy 2: refused
  EXPECT_EQ(6u, s_->enable2g);

  prm_->dpdEnable2g = 1;
  prm_->memDpdEnable2g = 2;
  prm_->dpdEnable5g = 3;
  prm_->memDpdEnable5g = 4;
  EXPECT_EQ(1u, halphy_paprd_IsEnabledForBand(0, 13));
  EXPECT_EQ(2u, halphy_paprd_IsEnabledForBand(0, 14));
  EXPECT_EQ(0u, halphy_paprd_IsEnabledForBand(0, 12));
  SetChan(5180);
  EXPECT_EQ(3u, halphy_paprd_IsEnabledForBand(0, 13));
  EXPECT_EQ(4u, halphy_paprd_IsEnabledForBand(0, 14));
  SetChan(5900);
  EXPECT_EQ(0u, halphy_paprd_IsEnabledForBand(0, 13));
  SetChan(5180);
  // Any of the four SoC variants suppresses memory DPD only.
  for (int v = 0; v < 4; ++v) {
    cmnos_plat_ops& o = test_plat::registered();
    o.soc_is_variant_a = o.soc_is_variant_b = o.soc_is_variant_c = o.soc_is_variant_d = nullptr;
    uint32_t (*yes)(void) = [] { return 1u; };
    (v == 0 ? o.soc_is_variant_a : v == 1 ? o.soc_is_variant_b : v == 2 ? o.soc_is_variant_c : o.soc_is_variant_d) = yes;
    EXPECT_EQ(1u, halphy_paprd_IsMemDpdSuppressed()) << v;
    EXPECT_EQ(0u, halphy_paprd_IsEnabledForBand(0, 14));
    EXPECT_EQ(3u, halphy_paprd_IsEnabledForBand(0, 13));
  }

  EXPECT_EQ(5u, halphy_paprd_GetMaxRetries());
  board_[38] = 1u << 3;   // the PAPRD board flag
  EXPECT_EQ(13u, halphy_paprd_GetMaxRetries());

  s_->memDpdAbort = 1;
  prm_->memMaxAttempts = 6;
  EXPECT_EQ(1u, halphy_paprd_GetMemDpdAbort(p_));
  EXPECT_EQ(6u, halphy_paprd_GetMemMaxAttempts(p_));
}

}  // namespace
