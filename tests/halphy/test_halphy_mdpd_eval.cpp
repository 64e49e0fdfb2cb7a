// Memory DPD: the evaluation of a training (warm-up, quality 0 and 999,
// the DAC-gain retries, the quality limit, the request record in normal
// operation, the NMSE limit in the factory test) and the completion on the
// thread (attempt counting, the valid bit, the per-chain validation and
// the entries marked valid only where a calibration was needed).
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "core/sim_core.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_caldb.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/cal/halphy_mem_paprd.h"
#include "halphy/cal/halphy_paprd_run.h"
#include "halphy/halphy_api.h"
#include "os/cmnos_plat_if.h"
#include "tests/support/plat_ops_double.h"

namespace {

constexpr uint32_t kRecordBytes = 1588, kStatus = 0, kAttempts = 4, kValid = 13;

struct fake {
  uint16_t quality;
  uint32_t tables;       // table computations
  uint32_t gain_writes;  // programmed chains
  uint32_t ctrl_stores, table_stores;
  uint8_t mode;
};
fake g;
halphy_phy_handle g_handle;

const halphy_cal_ops kCalOps = [] {
  halphy_cal_ops o{};
  o.phy_info = [](const halphy_phy_handle*, halphy_cal_phy_info* out) {
    *out = halphy_cal_phy_info{};
    out->phy_mode = 11;   // 2.4 GHz 20 MHz
    out->mhz = out->band_center_freq1 = 2412;
  };
  o.handle = [](uint32_t id) { return id == 0 ? &g_handle : nullptr; };
  o.chain_masks = [](uint32_t, uint32_t* tx, uint32_t* rx) { *tx = *rx = 3; };
  return o;
}();
const halphy_paprd_run_ops kRunOps = [] {
  halphy_paprd_run_ops o{};
  o.memdpd_store_tables = [](uint32_t, uint32_t) { ++g.table_stores; };
  o.memdpd_store_ctrl = [](uint32_t, uint32_t, uint32_t, uint32_t) { ++g.ctrl_stores; };
  return o;
}();

class MdpdEval : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::diag_clear();
    g = fake{};
    g_handle = halphy_phy_handle{};
    test_plat::registered().driver_mode = [] { return g.mode; };
    halphy_cal_register_ops(&kCalOps);
    halphy_paprd_Attach();
    g_halphy_paprd_ops = &halphy_paprd_ops;
    halphy_paprd_ops.ReadCaptureBins = [](halphy_phy_handle*, uint32_t*, uint32_t*, uint32_t*) {};
    halphy_paprd_ops.GetTrainingQuality = [](halphy_phy_handle*, const uint32_t*, const uint32_t*,
                                             const uint32_t*) -> uint16_t { return g.quality; };
    halphy_paprd_ops.ComputeTable = [](halphy_phy_handle*, uint32_t*, uint32_t* gain) -> uint32_t {
      ++g.tables;
      *gain = 40;
      return 1;
    };
    halphy_paprd_ops.GetTxGainIdx = [](halphy_phy_handle*, uint32_t, uint32_t, uint16_t* a, uint16_t* b) {
      *a = 0x0123;
      *b = 0x0045;
    };
    halphy_paprd_ops.WriteMemDpdCoeffs = [](halphy_phy_handle*, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {
      ++g.gain_writes;
    };
    halphy_paprd_run_register_ops(&kRunOps);
    s_ = halphy_paprd_GetStateById(0);
    p_ = halphy_paprd_GetParamsById(0);
    p_->memQualityLimit2g = 90;
    p_->memQualityLimit5g = 80;
    p_->nmseLimit2g = p_->nmseLimit5g = -20;
    p_->memMaxAttempts = 6;
    s_->curFreq = 2412;
    s_->curSlot = 0;
    s_->chainMask = 1;
    s_->curChain = 0;
    s_->curIdx = 1;
    // Not a warm-up: the warm check's index is the trained one, no warm
    // trainings left.
    halphy_paprd_last_warm_idx = 1;
    s_->warmMax = 0;
    halphy_mem_dpd_req[0] = {};
    dpdmemtrain_[0].nmsex10 = 0;
    rec_[0].assign(kRecordBytes, 0);
    rec_[1].assign(kRecordBytes, 0);
  }
  void TearDown() override {
    halphy_paprd_run_register_ops(nullptr);
    halphy_cal_register_ops(nullptr);
    test_plat::registered().driver_mode = nullptr;
    halphy_mem_dpd_req[0] = {};
  }
  uint32_t Eval() { return halphy_paprd_EvalMemDpdTraining(&g_handle); }
  // A request of (chain, index) over the test's two records.
  void Request(uint8_t mask, uint8_t chain, uint8_t idx, uint32_t need0, uint32_t need1) {
    halphy_mem_dpd_request& r = halphy_mem_dpd_req[0];
    r = {};
    r.chainMask = mask;
    r.chain = chain;
    r.tableIdx = idx;
    r.freq = 2412;
    r.memEntry[0] = rec_[0].data();
    r.memEntry[1] = rec_[1].data();
    r.needCal[0] = need0;
    r.needCal[1] = need1;
  }
  static size_t Count(const std::string& needle) {
    size_t n = 0;
    for (const sim::DiagLine& d : sim::diag_lines()) n += d.text.find(needle) != std::string::npos;
    return n;
  }
  halphy_paprd_state* s_ = nullptr;
  halphy_paprd_params* p_ = nullptr;
  std::vector<uint8_t> rec_[2];
};

// A warm-up training computes its table on the last warm attempt and
// never schedules the thread.
TEST_F(MdpdEval, WarmUpNeverSchedules) {
  halphy_paprd_last_warm_idx = 0xFF;   // a new index: warm
  p_->warmTrainings = 1;
  g.quality = 50;
  s_->threadScheduled = 1;
  EXPECT_EQ(1u, Eval());
  EXPECT_EQ(0, s_->threadScheduled);
  EXPECT_EQ(1u, g.tables) << "the table on the last warm attempt";
  EXPECT_EQ(1, s_->warmCount);
  EXPECT_EQ(90, p_->qualityLimit) << "the 2 GHz memory-DPD limit";
}

// Quality 0 and 999 fail the attempt before any table is computed.
TEST_F(MdpdEval, QualityZeroAndOverdrivenFail) {
  for (uint16_t q : {0, 999}) {
    sim::diag_clear();
    g.quality = q;
    s_->trainFailed = 0;
    EXPECT_EQ(0u, Eval()) << q;
    EXPECT_EQ(1u, s_->trainFailed);
    EXPECT_EQ(0u, g.tables);
    EXPECT_EQ(1u, Count(" 0 1 Training quality is " + std::to_string(q)));
    EXPECT_EQ(0, s_->threadScheduled);
  }
}

// A moved DAC gain repeats the index twice; the third time the evaluation
// goes on with the log.
TEST_F(MdpdEval, DacGainRetriesTwiceThenContinues) {
  g.quality = 50;
  s_->reCalLower = 1;
  EXPECT_EQ(0u, Eval());
  EXPECT_EQ(1u, s_->dacRetryPending);
  EXPECT_EQ(1, s_->dacRetryCount);
  EXPECT_EQ(0u, Eval());
  EXPECT_EQ(2, s_->dacRetryCount);
  EXPECT_EQ(1u, Eval());
  EXPECT_EQ(0u, s_->dacRetryPending);
  EXPECT_EQ(1u, Count("AdaptiveDacGain Reaches RetryMaxLimitation: 2!!"));
  EXPECT_EQ(1, s_->threadScheduled);
}

// Normal operation: a quality at or above the limit fails the index; below
// it the request record is filled for the thread.
TEST_F(MdpdEval, NormalOperationFillsTheRequest) {
  g.quality = 90;
  EXPECT_EQ(0u, Eval());
  EXPECT_EQ(1u, s_->trainFailed);
  EXPECT_EQ(0x2, s_->lbFailBits[0][0]);
  EXPECT_EQ(0, s_->threadScheduled);

  s_->trainFailed = 0;
  s_->lbFailBits[0][0] = 0;
  s_->chainMask = 3;
  s_->curChain = 1;
  s_->curIdx = 6;
  halphy_paprd_last_warm_idx = 6;
  g.quality = 89;
  EXPECT_EQ(1u, Eval());
  EXPECT_EQ(1, s_->threadScheduled);
  const halphy_mem_dpd_request& r = halphy_mem_dpd_req[0];
  EXPECT_EQ(1, r.chain);
  EXPECT_EQ(3, r.chainMask);
  EXPECT_EQ(6, r.tableIdx);
  EXPECT_EQ(89u, r.quality);
  EXPECT_EQ(0x0123, r.gainA);
  EXPECT_EQ(0x0045, r.gainB);
  EXPECT_EQ(2412, r.freq);
  EXPECT_EQ(0, r.band);
  EXPECT_EQ(0, r.bwClass);
  EXPECT_EQ(0u, r.wideBw);
  EXPECT_EQ(0x200u, r.idxField) << "(6 x 256) AND 0x300";
  EXPECT_EQ(89, s_->quality[1 * 4 + 2]);
  EXPECT_EQ(1u, Count(" Schedule a thread 0"));
}

// Factory test: the processing runs at once; a failed NMSE check (here no
// capture: the NMSE stays 0 dB against a -20 dB limit) fails the attempt,
// and nothing is handed to a thread.
TEST_F(MdpdEval, FactoryTestNmseLimitDecides) {
  g.mode = PLAT_DRIVER_MODE_FTM;
  g.quality = 50;
  EXPECT_EQ(0u, Eval());
  EXPECT_EQ(1u, s_->trainFailed);
  EXPECT_EQ(0, s_->threadScheduled);
  EXPECT_EQ(1u, Count("MEM DPD : Processing TrainingData, thread (0)"));
  EXPECT_EQ(1u, Count("(0 1) NMSE failed 0"));
  EXPECT_EQ(0u, g.gain_writes);
  // With the RX gain adjusted the failure is not logged.
  sim::diag_clear();
  s_->rxGainAdjusted = 1;
  EXPECT_EQ(0u, Eval());
  EXPECT_EQ(0u, Count("NMSE failed"));
}

// Six failed NMSE checks complete the chain by the attempt limit without a
// valid table; its entry is marked valid only when it needed a calibration.
TEST_F(MdpdEval, SixFailedChecksCompleteWithoutValidTables) {
  for (uint32_t need : {1u, 0u}) {
    rec_[0].assign(kRecordBytes, 0);
    Request(1, 0, 2, need, 0);
    dpdmemtrain_[0].nmsex10 = -200;   // not below 10 x -20
    g.ctrl_stores = g.table_stores = 0;
    for (uint32_t i = 1; i <= 6; ++i) {
      sim::diag_clear();
      EXPECT_EQ(i == 6 ? 1u : 0u, halphy_paprd_MemDpdPostProcessDone(&g_handle, 0)) << i;
      EXPECT_EQ(i, rec_[0][kAttempts]);
    }
    EXPECT_EQ(0, rec_[0][kValid]);
    EXPECT_EQ(6u, g.ctrl_stores) << "the control data of every attempt";
    EXPECT_EQ(0u, g.table_stores);
    EXPECT_EQ(1u, Count(" CALIBRATION COMPLETE  chain 0, result 1"));
    uint32_t status = 0;
    memcpy(&status, rec_[0].data() + kStatus, 4);
    EXPECT_EQ(need, status) << "valid only where a calibration was needed";
    EXPECT_EQ(1u, s_->chainMask);
  }
}

// A passed check sets the index's valid bit and stores the tables; a chain
// with all four tables valid is complete whatever its attempts; a two-chain
// request completes when both chains are.
TEST_F(MdpdEval, ValidTablesCompleteTheChains) {
  Request(3, 1, 3, 1, 1);
  rec_[1][kValid] = 0x7;
  rec_[0][kValid] = 0xF;
  dpdmemtrain_[0].nmsex10 = -201;   // below -200
  EXPECT_EQ(1u, halphy_paprd_MemDpdPostProcessDone(&g_handle, 0));
  EXPECT_EQ(0xF, rec_[1][kValid]);
  EXPECT_EQ(1, rec_[1][kAttempts]);
  EXPECT_EQ(0, rec_[0][kAttempts]) << "only the trained chain counts";
  EXPECT_EQ(1u, g.table_stores);
  EXPECT_EQ(1u, g.ctrl_stores);
  EXPECT_EQ(3u, s_->chainMask);
  uint32_t s0 = 0, s1 = 0;
  memcpy(&s0, rec_[0].data(), 4);
  memcpy(&s1, rec_[1].data(), 4);
  EXPECT_EQ(1u, s0);
  EXPECT_EQ(1u, s1);
  // Chain 0 incomplete: the request is not complete, chain 1's entry is.
  rec_[0].assign(kRecordBytes, 0);
  rec_[1].assign(kRecordBytes, 0);
  Request(3, 1, 0, 1, 1);
  rec_[1][kValid] = 0xE;
  EXPECT_EQ(0u, halphy_paprd_MemDpdPostProcessDone(&g_handle, 0));
  memcpy(&s0, rec_[0].data(), 4);
  memcpy(&s1, rec_[1].data(), 4);
  EXPECT_EQ(0u, s0);
  EXPECT_EQ(1u, s1);
  // A thread index other than 0 has no request.
  EXPECT_EQ(0u, halphy_paprd_MemDpdPostProcessDone(&g_handle, 1));
}

}  // namespace
