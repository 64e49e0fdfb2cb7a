// The memory-DPD calibration state machine (type 14) against the
// calibration database in region 7 (read through the host model's layout),
// with the memory-DPD thread's busy byte and the chip variant as doubles:
// the variant and platform gates, the cold-boot mode, the board's
// configuration mode, the give-up, the memoryless restore while the thread
// is busy, phy 1 and the pass with the master data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sim_core.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_caldb.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/cal/halphy_mem_paprd.h"
#include "halphy/cal/halphy_paprd_run.h"
#include "halphy/halphy_api.h"
#include "host/caldb/caldb_region.h"
#include "os/cmnos_plat_if.h"
#include "tests/support/plat_ops_double.h"

uint32_t halphy_cal_sm_mem_dpd_Run(void* phy, void* out, uint32_t type);

namespace {

namespace hc = host::caldb;
constexpr char kRunLine[] = "halphyPaprdConfig";

struct fake {
  halphy_cal_phy_info cal;
  halphy_caldb_phy_info db;
  uint32_t modal;
  uint32_t variant;
  uint32_t busy;
  uint32_t resets;
  uint8_t mode;
};
fake g;
halphy_phy_handle g_handle[2];

const halphy_caldb_ops kDbOps = {
    [](const halphy_phy_handle* phy, halphy_caldb_phy_info* out) {
      *out = g.db;
      out->phy_id = phy == &g_handle[1] ? 1 : 0;
    },
    [](uint32_t, uint32_t* tx, uint32_t* rx) { *tx = *rx = 3; },
    [] { return 0u; },
    [](halphy_phy_handle*, uint16_t out[2]) { out[0] = out[1] = 25; },
    [] { return static_cast<const uint8_t*>(nullptr); },
    [] { return 0x4001u; },
    [](uint32_t id) { return id < 2 ? &g_handle[id] : nullptr; },
};
const halphy_cal_dev_ops kDev = [] {
  halphy_cal_dev_ops o{};
  o.chip_variant = [] { return g.variant; };
  return o;
}();
const halphy_cal_ops kCalOps = [] {
  halphy_cal_ops o{};
  o.phy_info = [](const halphy_phy_handle* phy, halphy_cal_phy_info* out) {
    *out = g.cal;
    out->phy_id = phy == &g_handle[1] ? 1 : 0;
  };
  o.handle = [](uint32_t id) { return id < 2 ? &g_handle[id] : nullptr; };
  o.chain_masks = [](uint32_t, uint32_t* tx, uint32_t* rx) { *tx = *rx = 3; };
  o.modal_cfg_mode = [](uint32_t) { return g.modal; };
  o.dev = &kDev;
  return o;
}();
const halphy_paprd_chip_ops kChip = [] {
  halphy_paprd_chip_ops o{};
  o.ResetPaprdCtrl = [](halphy_phy_handle*) { ++g.resets; };
  return o;
}();
const halphy_paprd_run_ops kRunOps = [] {
  halphy_paprd_run_ops o{};
  o.mem_dpd_busy = [] { return g.busy; };
  return o;
}();

class MdpdSm : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::diag_clear();
    db_.assign(hc::kFileBytes, 0);
    region_ = {db_.data()};
    g = fake{};
    g.variant = 10;
    SetChannel(5180, 3);   // 5 GHz 20 MHz
    g_handle[0] = halphy_phy_handle{};
    g_handle[1] = halphy_phy_handle{};
    g_handle[1].phy_id = 1;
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
    g_halphy_paprd_ops = &halphy_paprd_ops;
    for (uint32_t id = 0; id < 2; ++id) {
      halphy_paprd_GetStateById(id)->smState = PAPRD_CAL_SM_IDLE;
      halphy_paprd_params* p = halphy_paprd_GetParamsById(id);
      p->memDpdEnable2g = p->memDpdEnable5g = 1;
      p->dpdEnable2g = p->dpdEnable5g = 1;
      p->memMaxAttempts = 6;
    }
    halphy_paprd_register_chip_ops(&kChip);
    halphy_paprd_run_register_ops(&kRunOps);
    memDpdDone = 0;
    forceUseMaster = 0;
    sim::diag_watch(kRunLine);
  }
  void TearDown() override {
    sim::diag_watch(nullptr);
    halphy_paprd_run_register_ops(nullptr);
    halphy_paprd_register_chip_ops(nullptr);
    halphy_caldb = nullptr;
    halphy_caldb_register_ops(nullptr);
    halphy_cal_register_ops(nullptr);
    test_plat::registered().host_mem_region = nullptr;
    test_plat::registered().driver_mode = nullptr;
    halphy_cal_calling_context = HALPHY_CAL_CTX_IDLE;
    memDpdDone = 0;
  }
  static void SetChannel(uint16_t mhz, uint32_t phy_mode) {
    g.cal.phy_mode = g.db.phy_mode = phy_mode;
    g.cal.mhz = g.cal.band_center_freq1 = mhz;
    g.db.freq1 = mhz;
    for (uint32_t id = 0; id < 2; ++id) halphy_phy_state[id].cur_chan.mhz = halphy_phy_state[id].cur_chan.band_center_freq1 = mhz;
  }
  uint32_t Run(uint32_t phy = 0) { return halphy_cal_sm_mem_dpd_Run(&g_handle[phy], nullptr, 14); }
  // Every record of a calibration type on both chains holds valid data.
  void Valid(const hc::array_desc& a) {
    for (uint32_t c = 0; c < 2; ++c)
      for (uint32_t r = 0; r < hc::kRfsubs; ++r) region_.set_status(a, c, r, 1);
  }
  // Every chain due for a temperature recalibration.
  void AllDue() {
    halphy_cal_calling_context = HALPHY_CAL_CTX_COLD_BOOT;
    for (uint32_t c = 0; c < 2; ++c) {
      db_[26 + c] = 3;   // current temperature bin
      db_[24 + c] = 1;   // bin at calibration
    }
  }
  // The memory-DPD attempt count and valid-table byte of every record of
  // both chains, in the region and in the temperature-bin records.
  void SetMemRecords(uint8_t attempts, uint8_t valid) {
    for (uint32_t c = 0; c < 2; ++c) {
      for (uint32_t r = 0; r < hc::kRfsubs; ++r) {
        region_.record(hc::kMemDpd, c, r)[4] = attempts;
        region_.set_memdpd_valid(c, r, valid);
      }
      for (uint32_t k = 0; k < CALDB_BIN_SETS; ++k)
        for (uint32_t grp = 0; grp < CALDB_ALT_GROUPS; ++grp)
          if (uint8_t* b = halphy_caldb_BinRecord(14, k, c, grp)) {
            b[4] = attempts;
            b[13] = valid;
          }
    }
  }
  static size_t Count(const std::string& needle) {
    size_t n = 0;
    for (const sim::DiagLine& d : sim::diag_lines()) n += d.text.find(needle) != std::string::npos;
    return n;
  }
  static std::vector<uint8_t> db_;
  hc::region region_{};
};
std::vector<uint8_t> MdpdSm::db_;

// Variant 10 runs on 5 GHz only; 7, 8 and 11 on both bands; others never.
// A refused variant leaves memory DPD done without touching anything.
TEST_F(MdpdSm, VariantAndBandGate) {
  struct Row {
    uint32_t variant;
    uint16_t mhz;
    uint32_t phy_mode;
    bool runs;
  } rows[] = {{10, 2412, 11, false}, {10, 5180, 3, true}, {7, 2412, 11, true}, {8, 5180, 3, true},
              {11, 2437, 11, true},  {3, 5180, 3, false}, {0, 2412, 11, false}};
  for (const Row& r : rows) {
    sim::diag_clear();
    sim::diag_watch(kRunLine);
    memDpdDone = 0;
    g.variant = r.variant;
    SetChannel(r.mhz, r.phy_mode);
    EXPECT_EQ(1u, Run());
    EXPECT_EQ(r.runs ? 0 : 1, memDpdDone) << r.variant << " " << r.mhz;
    EXPECT_EQ(r.runs ? 0u : 1u, Count("Incorrect memDPD configuration: mem DPD not supported")) << r.variant;
    EXPECT_EQ(r.runs, sim::diag_watch_count() > 0) << r.variant << " " << r.mhz;
  }
}

// In the cold-boot calibration mode the entry ends before the database.
TEST_F(MdpdSm, DriverModeFiveEndsAtOnce) {
  g.mode = PLAT_DRIVER_MODE_COLD_BOOT_CAL;
  EXPECT_EQ(1u, Run());
  EXPECT_EQ(0u, sim::diag_watch_count());
  EXPECT_EQ(0u, Count("memory dpd xPA"));
  EXPECT_EQ(0, memDpdDone);
}

// Configuration mode 3 takes chain 1 only, mode 2 chain 0 only.
TEST_F(MdpdSm, ConfigurationModeRestrictsTheChains) {
  g.modal = 3;
  EXPECT_EQ(1u, Run());
  EXPECT_EQ(1u, Count("txCM=2, rxCM=2"));
  EXPECT_EQ(1u, Count("memory dpd xPA 3 Channel 5180"));
  g.modal = 2;
  EXPECT_EQ(1u, Run());
  EXPECT_EQ(1u, Count("txCM=1, rxCM=1"));
  g.modal = 0;
  EXPECT_EQ(1u, Run());
  EXPECT_EQ(1u, Count("txCM=3, rxCM=3"));
}

// A needed calibration while the thread is busy gives up: the PAPRD control
// is reset only when DPD itself needs a calibration (an empty database
// needs every calibration).
TEST_F(MdpdSm, BusyThreadGivesUpAndResetsOnlyForADpdNeed) {
  g.busy = 1;
  EXPECT_EQ(1u, Run());
  EXPECT_EQ(1, memDpdDone);
  EXPECT_EQ(1u, g.resets) << "DPD need 1";
  EXPECT_EQ(0u, sim::diag_watch_count());
  EXPECT_EQ(1u, Count("cannot do cal and disable"));

  memDpdDone = 0;
  g.resets = 0;
  Valid(hc::kDpd);
  halphy_caldb_ResetState();
  EXPECT_EQ(1u, Run());
  EXPECT_EQ(1, memDpdDone);
  EXPECT_EQ(0u, g.resets) << "DPD need not 1";
  EXPECT_EQ(0, forceUseMaster);
}

// Memory DPD valid while the thread is busy: the memory-DPD runs return at
// once, the memoryless DPD restore runs when DPD needs no calibration, and
// the entry ends.
TEST_F(MdpdSm, BusyThreadRestoresTheMemorylessTables) {
  g.busy = 1;
  Valid(hc::kMemDpd);
  Valid(hc::kDpd);
  EXPECT_EQ(1u, Run());
  EXPECT_EQ(0, memDpdDone);
  EXPECT_EQ(1u, sim::diag_watch_count()) << "one DPD run, no memory-DPD run";
  EXPECT_EQ(1u, Count("paprdType 13"));
  EXPECT_EQ(1u, Count(" Memoryless DPD Cal is enabled ::: bg_thread_active 1"));
  // DPD itself needs a calibration: no memoryless run here.
  sim::diag_clear();
  sim::diag_watch(kRunLine);
  db_.assign(hc::kFileBytes, 0);
  Valid(hc::kMemDpd);
  halphy_caldb_ResetState();
  EXPECT_EQ(1u, Run());
  EXPECT_EQ(0u, sim::diag_watch_count());
  EXPECT_EQ(0u, Count("Memoryless DPD Cal is enabled"));
}

// The conditions of step c give up a needed calibration; phy 1 never runs.
TEST_F(MdpdSm, CannotCalibrateHereGivesUp) {
  struct Row {
    uint32_t hw_mode, ctx, phy_mode;
    uint32_t enable5g;
  } rows[] = {{1, HALPHY_CAL_CTX_HOME, 3, 1}, {2, HALPHY_CAL_CTX_HOME, 3, 1}, {0, HALPHY_CAL_CTX_WAKE, 3, 1},
              {0, HALPHY_CAL_CTX_HOME, 14, 1}, {0, HALPHY_CAL_CTX_HOME, 15, 1}, {0, HALPHY_CAL_CTX_HOME, 3, 0}};
  for (const Row& r : rows) {
    sim::diag_watch(kRunLine);
    memDpdDone = 0;
    g.cal.hw_mode = r.hw_mode;
    g.cal.phy_mode = g.db.phy_mode = r.phy_mode;
    halphy_cal_calling_context = r.ctx;
    halphy_paprd_GetParamsById(0)->memDpdEnable5g = r.enable5g;
    EXPECT_EQ(1u, Run());
    EXPECT_EQ(1, memDpdDone) << r.hw_mode << " " << r.ctx << " " << r.phy_mode << " " << r.enable5g;
    EXPECT_EQ(0u, sim::diag_watch_count());
  }
  g.cal.hw_mode = 0;
  g.cal.phy_mode = g.db.phy_mode = 3;
  halphy_cal_calling_context = HALPHY_CAL_CTX_HOME;
  halphy_paprd_GetParamsById(0)->memDpdEnable5g = 1;
  halphy_paprd_GetParamsById(1)->memDpdEnable5g = 1;
  memDpdDone = 0;
  sim::diag_watch(kRunLine);
  EXPECT_EQ(1u, Run(1));
  EXPECT_EQ(0u, sim::diag_watch_count()) << "phy 1 never runs the calibration";
  EXPECT_EQ(0, memDpdDone);
}

// One pass in every case but this: all chains due, the thread idle and no
// chain with 10 or fewer attempts or all four tables valid. Then exactly
// one more pass runs with the master data.
TEST_F(MdpdSm, SecondPassWithTheMasterData) {
  struct Row {
    bool due;
    uint8_t attempts;
    uint8_t valid;
    uint32_t runs;
  } rows[] = {{false, 11, 0, 2}, {true, 10, 0, 2}, {true, 11, 15, 2}, {true, 11, 0, 4}};
  for (const Row& r : rows) {
    db_.assign(hc::kFileBytes, 0);
    halphy_cal_calling_context = HALPHY_CAL_CTX_HOME;
    if (r.due) AllDue();
    halphy_caldb_ResetState();
    SetMemRecords(r.attempts, r.valid);
    sim::diag_clear();
    sim::diag_watch(kRunLine);
    EXPECT_EQ(1u, Run());
    EXPECT_EQ(r.runs, sim::diag_watch_count()) << r.due << " " << (int)r.attempts << " " << (int)r.valid;
    EXPECT_EQ(r.runs == 4 ? 1u : 0u, Count("forceUseMaster 1")) << (int)r.attempts;
    EXPECT_EQ(0, forceUseMaster);
  }
  SetMemRecords(0, 0);
}

// A DPD run while the thread processes: the memoryless run takes the chain
// of the board's mode into the state's mask, and the completion on the
// thread puts the request's mask back (nothing locks the two against each
// other; the request's mask is the one the next memory-DPD step reads).
TEST_F(MdpdSm, CompletionAfterADpdRunWhileBusyRestoresTheRequestMask) {
  g.busy = 1;
  g.modal = 3;
  Valid(hc::kMemDpd);
  Valid(hc::kDpd);
  EXPECT_EQ(1u, Run());
  EXPECT_EQ(1u, Count("paprdType 13"));
  EXPECT_EQ(2u, halphy_paprd_GetStateById(0)->chainMask) << "the DPD run's chain";
  std::vector<uint8_t> rec(1588, 0);
  halphy_mem_dpd_req[0] = {};
  halphy_mem_dpd_req[0].chainMask = 3;
  halphy_mem_dpd_req[0].freq = 5180;
  halphy_mem_dpd_req[0].memEntry[0] = rec.data();
  g.busy = 0;
  halphy_paprd_MemDpdPostProcessDone(&g_handle[0], 0);
  EXPECT_EQ(3u, halphy_paprd_GetStateById(0)->chainMask);
  EXPECT_EQ(1, rec[4]) << "the attempt counted";
  halphy_mem_dpd_req[0] = {};
}

}  // namespace
