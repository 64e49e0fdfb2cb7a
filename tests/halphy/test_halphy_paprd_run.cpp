// The PAPRD calibration run against the calibration database in region 7
// (read through the host model's layout), the PAPRD register block as
// plain memory and test doubles in the training operations: the reuse and
// valid-channel restores without a training frame, the retries of a failed
// burst, capture or evaluation and the abort after the limit, a completed
// run's store.
#include <gtest/gtest.h>

#include <vector>

#include "core/sim_core.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_caldb.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/cal/halphy_paprd_run.h"
#include "halphy/chip/kelvra_paprd.h"
#include "halphy/chip/kelvra_paprd_store.h"
#include "halphy/halphy_api.h"
#include "host/caldb/caldb_region.h"
#include "hw/sim_hw.h"
#include "os/cmnos_plat_if.h"
#include "tests/support/plat_ops_double.h"

namespace {

namespace hc = host::caldb;
namespace hw = sim::hw;
constexpr uint32_t kPhy = 0x300000;
constexpr uint32_t kCtrl0 = 0x2510, kCtrl1 = 0x2514, kCtrl2 = 0x2518, kCtrl3 = 0x2538, kTable0 = 0x2810;

struct fake {
  halphy_cal_phy_info cal;
  halphy_caldb_phy_info db;
  uint8_t mode;
  uint32_t setups, captures, waits, evals, stops;
  uint32_t wait_result, eval_result, eval_fails_training, capture_error, complete;
  uint8_t table_idx;
  uint32_t resets;
};
fake g;
halphy_phy_handle g_handle;

const halphy_caldb_ops kDbOps = {
    [](const halphy_phy_handle*, halphy_caldb_phy_info* out) { *out = g.db; },
    [](uint32_t, uint32_t* tx, uint32_t* rx) { *tx = *rx = 1; },
    [] { return 0u; },
    [](halphy_phy_handle*, uint16_t out[2]) { out[0] = out[1] = 25; },
    [] { return static_cast<const uint8_t*>(nullptr); },
    [] { return 0x4001u; },
    [](uint32_t id) { return id == 0 ? &g_handle : nullptr; },
};
const halphy_cal_ops kCalOps = [] {
  halphy_cal_ops o{};
  o.phy_info = [](const halphy_phy_handle*, halphy_cal_phy_info* out) { *out = g.cal; };
  o.handle = [](uint32_t id) { return id == 0 ? &g_handle : nullptr; };
  o.chain_masks = [](uint32_t, uint32_t* tx, uint32_t* rx) { *tx = *rx = 1; };
  return o;
}();
const halphy_paprd_chip_ops kChip = [] {
  halphy_paprd_chip_ops o{};
  o.GetTableIdx = [](halphy_phy_handle*, uint32_t) { return g.table_idx; };
  o.ResetPaprdCtrl = [](halphy_phy_handle*) { ++g.resets; };
  return o;
}();

class PaprdRun : public ::testing::Test {
 protected:
  void SetUp() override {
    hw::reset();
    sim::diag_clear();
    db_.assign(hc::kFileBytes, 0);
    region_ = {db_.data()};
    g = fake{};
    g.cal.phy_mode = g.db.phy_mode = 11;   // 2.4 GHz 20 MHz
    g.cal.mhz = g.cal.band_center_freq1 = 2412;
    g.db.freq1 = 2412;
    g_handle = halphy_phy_handle{};
    g_handle.phy_regs = kPhy;
    halphy_phy_state[0].fcs_table = 0;
    halphy_phy_state[0].cur_chan.mhz = halphy_phy_state[0].cur_chan.band_center_freq1 = 2412;
    test_plat::registered().host_mem_region = [](uint32_t r, uint32_t* size) -> void* {
      if (r != 7) return nullptr;
      *size = hc::kFileBytes;
      return db_.data();
    };
    test_plat::registered().driver_mode = [] { return g.mode; };
    halphy_caldb_register_ops(&kDbOps);
    halphy_cal_register_ops(&kCalOps);
    halphy_caldb_ResetState();
    halphy_caldb = halphy_caldb_GetMemory();
    halphy_cal_calling_context = HALPHY_CAL_CTX_HOME;
    halphy_paprd_Attach();
    halphy_paprd_register_chip_ops(&kChip);
    halphy_paprd_device_BindStoreOps(&halphy_paprd_ops, nullptr);
    s_ = halphy_paprd_GetStateById(0);
    halphy_paprd_GetParamsById(0)->maxCalAttempts = 3;
    s_->enable2g = 1;
    // The training operations' doubles.
    halphy_paprd_ops_t& t = *g_halphy_paprd_ops;
    t.SetupTraining = [](halphy_phy_handle*, uint32_t) { ++g.setups; };
    t.CaptureTraining = [](halphy_phy_handle*) {
      ++g.captures;
      halphy_paprd_SetTrainError(g.capture_error);
    };
    t.WaitTrainingDone = [](halphy_phy_handle*, uint32_t) {
      ++g.waits;
      return g.wait_result;
    };
    t.EvalTraining = [](halphy_phy_handle* phy) {
      ++g.evals;
      if (g.eval_fails_training) halphy_paprd_GetState(phy)->trainFailed = 1;
      return g.eval_result;
    };
    t.StopTraining = [](halphy_phy_handle*) { ++g.stops; };
    t.IsSlotComplete = [](halphy_phy_handle*) { return g.complete; };
    t.SelectNextTable = nullptr;
  }
  void TearDown() override {
    halphy_paprd_register_chip_ops(nullptr);
    halphy_paprd_run_register_ops(nullptr);
    halphy_caldb = nullptr;
    halphy_caldb_register_ops(nullptr);
    halphy_cal_register_ops(nullptr);
    test_plat::registered().host_mem_region = nullptr;
    test_plat::registered().driver_mode = nullptr;
    halphy_cal_calling_context = HALPHY_CAL_CTX_IDLE;
  }
  static uint32_t rd(uint32_t off) { return hw::peek(hw::win(kPhy + off)); }
  static void wr(uint32_t off, uint32_t v) { hw::poke(hw::win(kPhy + off), v); }
  // Chain 0's DPD record, in every rfsub: valid tables 0-3 with the control
  // words and tables the restore is to write.
  void PutRecords(uint32_t status) {
    for (uint32_t r = 0; r < hc::kRfsubs; ++r) {
      region_.set_status(hc::kDpd, 0, r, status);
      region_.set_dpd_valid(0, r, 15);
      for (uint32_t w = 0; w < 4; ++w) region_.set_dpd_ctrl(0, r, w, kWords[w]);
      for (uint32_t p = 0; p < 4; ++p) region_.set_dpd_table(0, r, p, 7, 0xC000 + p);
    }
  }
  void Run(uint32_t enable = 1) {
    halphy_caldb_SelectEntries(&g_handle, 13);
    halphy_paprd_RunCal(&g_handle, enable, 13);
  }
  static constexpr uint32_t kWords[4] = {0x0842108D, 0x000000FF, 0x01000249, 0x000F0000};
  static std::vector<uint8_t> db_;
  hc::region region_{};
  halphy_paprd_state* s_ = nullptr;
};
std::vector<uint8_t> PaprdRun::db_;

// The wake context reuses the stored record: its control words and tables
// go into the registers without a training frame.
TEST_F(PaprdRun, WakeReusesTheStoredTables) {
  PutRecords(1);
  halphy_cal_calling_context = HALPHY_CAL_CTX_WAKE;
  Run();
  EXPECT_EQ(0u, g.captures);
  EXPECT_EQ(0u, g.setups);
  for (uint32_t w = 0; w < 4; ++w) EXPECT_EQ(kWords[w], rd(kCtrl0 + (w == 3 ? 0x28 : 4 * w))) << w;
  for (uint32_t t = 0; t < 4; ++t) EXPECT_EQ(0xC000u + t, rd(kTable0 + 256 * t + 28));
  EXPECT_EQ((uint32_t)PAPRD_CAL_SM_IDLE, s_->smState);
  EXPECT_TRUE(sim::diag_contains("2. finalCase 3"));
}

// A valid channel (stored, latched and selected again): the restore of the
// control registers, tables and gains from the record, no training.
TEST_F(PaprdRun, ValidChannelRestoresItsControlWords) {
  PutRecords(1);
  halphy_caldb_SelectEntries(&g_handle, 13);
  halphy_caldb_LatchCurEntries(0, 1, 13);
  s_->chainMask = 1;
  Run();
  EXPECT_TRUE(sim::diag_contains("2. finalCase 0"));
  EXPECT_EQ(0u, g.captures);
  EXPECT_EQ(kWords[0], rd(kCtrl0));
  EXPECT_EQ(kWords[1], rd(kCtrl1));
  EXPECT_EQ(kWords[2], rd(kCtrl2));
  EXPECT_EQ(kWords[3], rd(kCtrl3));
  EXPECT_EQ(0xC002u, rd(kTable0 + 256 * 2 + 28));
}

// Enable 0 only resets: control registers cleared, no training, idle.
TEST_F(PaprdRun, EnableZeroResetsAndStaysIdle) {
  Run(0);
  EXPECT_EQ(1u, g.resets);
  EXPECT_EQ(0u, g.captures);
  EXPECT_EQ((uint32_t)PAPRD_CAL_SM_IDLE, s_->smState);
  EXPECT_EQ(100000u, s_->lastQuality);
}

// Only phy 0 trains; a memory-DPD run while the memory-DPD thread holds a
// request returns before anything (no log of the run, no training).
TEST_F(PaprdRun, PhyOneAndABusyMemoryDpdThreadDoNotTrain) {
  g.wait_result = g.eval_result = g.complete = 1;
  g.cal.phy_id = 1;
  g_handle.phy_id = 1;
  halphy_paprd_GetStateById(1)->enable2g = 1;
  Run();
  EXPECT_TRUE(sim::diag_contains("2. finalCase 1"));
  EXPECT_EQ(0u, g.captures);
  g.cal.phy_id = 0;
  g_handle.phy_id = 0;
  sim::diag_clear();
  static const halphy_mem_dpd_svc kBusy = {[] { return 1u; }, nullptr};
  halphy_mem_dpd_register(&kBusy);
  halphy_caldb_SelectEntries(&g_handle, 14);
  halphy_paprd_RunCal(&g_handle, 1, 14);
  halphy_mem_dpd_register(nullptr);
  EXPECT_FALSE(sim::diag_contains("halphyPaprdConfig"));
  EXPECT_EQ(0u, g.captures);
}

// With the board's PAPRD flag clear the limit is 5: a burst whose
// completion reports an error, a capture that never finishes and an
// evaluation that fails are each retried five times; the sixth failure
// tears the run down (the unfinished capture through the abort, which
// marks the loopback record failed).
TEST_F(PaprdRun, RetriesThenTeardown) {
  struct {
    uint32_t capture_error, wait_result, eval_fails;
    uint32_t setups, captures, waits, evals;
    uint32_t lb_failed;
  } cases[] = {
      {1, 1, 0, 6, 6, 0, 0, 0},   // training error: back to set-up each time
      {0, 0, 0, 1, 6, 6, 0, 1},   // never done: the burst again
      {0, 1, 1, 6, 6, 6, 6, 1},   // evaluation failed: back to set-up
  };
  for (const auto& k : cases) {
    g.setups = g.captures = g.waits = g.evals = 0;
    g.capture_error = k.capture_error;
    g.wait_result = k.wait_result;
    g.eval_fails_training = k.eval_fails;
    g.eval_result = 0;
    halphy_paprd_loopback[0].failed = 0;
    s_->retryCount = 0;
    halphy_caldb_ResetState();
    Run();
    EXPECT_EQ(k.setups, g.setups) << k.capture_error << k.wait_result << k.eval_fails;
    EXPECT_EQ(k.captures, g.captures);
    EXPECT_EQ(k.waits, g.waits);
    EXPECT_EQ(k.evals, g.evals);
    EXPECT_EQ(k.lb_failed, halphy_paprd_loopback[0].failed);
    EXPECT_EQ((uint32_t)PAPRD_CAL_SM_IDLE, s_->smState);
    EXPECT_EQ(0u, s_->retryCount) << "cleared at teardown";
  }
}

// A completed run: the done state stores the control block, the tables and
// the valid byte the chip reports; a later wake restores them without a
// training frame.
TEST_F(PaprdRun, CompletedRunStoresAndAWakeRestores) {
  wr(kCtrl0, 0x0842108D);
  wr(kCtrl1, 0xFF);
  wr(kCtrl2, 0x01000249);
  wr(kCtrl3, 0x000F0000);
  for (uint32_t t = 0; t < 4; ++t) wr(kTable0 + 256 * t + 40, 0xD000 + t);
  g.wait_result = g.eval_result = g.complete = 1;
  g.table_idx = 15;
  Run();
  EXPECT_EQ(1u, g.captures);
  EXPECT_EQ(1u, g.evals);
  uint32_t stored = hc::kRfsubs;
  for (uint32_t r = 0; r < hc::kRfsubs; ++r)
    if (region_.dpd_valid(0, r) == 15) stored = r;
  ASSERT_LT(stored, hc::kRfsubs);
  EXPECT_EQ(0x0842108Du, region_.dpd_ctrl(0, stored, 0));
  EXPECT_EQ(0x000F0000u, region_.dpd_ctrl(0, stored, 3));
  EXPECT_EQ(0xD003u, region_.dpd_table(0, stored, 3, 10));
  EXPECT_EQ(2412u, region_.dpd_result(0, stored, 9));

  for (uint32_t off : {kCtrl0, kCtrl1, kCtrl2, kCtrl3}) wr(off, 0);
  for (uint32_t t = 0; t < 4; ++t) wr(kTable0 + 256 * t + 40, 0);
  halphy_cal_calling_context = HALPHY_CAL_CTX_WAKE;
  g.captures = 0;
  Run();
  EXPECT_EQ(0u, g.captures);
  EXPECT_EQ(0x0842108Du, rd(kCtrl0));
  EXPECT_EQ(0xD001u, rd(kTable0 + 256 + 40));
}

}  // namespace
