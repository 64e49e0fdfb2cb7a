// The DPD calibration state machine (type 13) against the calibration
// database in region 7 (read through the host model's layout) and a chip
// double that reports table-valid bits: which chain is judged, the
// give-up, the attempt limit and the master pass, the runs per pass.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sim_core.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_caldb.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/cal/halphy_paprd_run.h"
#include "halphy/halphy_api.h"
#include "host/caldb/caldb_region.h"
#include "os/cmnos_plat_if.h"
#include "tests/support/plat_ops_double.h"

namespace {

namespace hc = host::caldb;
constexpr char kRunLine[] = "halphyPaprdConfig";

struct fake {
  halphy_cal_phy_info cal;
  halphy_caldb_phy_info db;
  uint32_t modal;
  uint8_t table_idx[2];        // the chip's table-valid bits per chain
  std::vector<uint32_t> idx_asked;
  uint32_t resets;
  uint8_t mode;
};
fake g;
halphy_phy_handle g_handle;

const halphy_caldb_ops kDbOps = {
    [](const halphy_phy_handle*, halphy_caldb_phy_info* out) { *out = g.db; },
    [](uint32_t, uint32_t* tx, uint32_t* rx) { *tx = *rx = 3; },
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
  o.chain_masks = [](uint32_t, uint32_t* tx, uint32_t* rx) { *tx = *rx = 3; };
  o.modal_cfg_mode = [](uint32_t) { return g.modal; };
  return o;
}();
const halphy_paprd_chip_ops kChip = [] {
  halphy_paprd_chip_ops o{};
  o.ResetPaprdCtrl = [](halphy_phy_handle*) { ++g.resets; };
  o.GetTableIdx = [](halphy_phy_handle*, uint32_t chain) -> uint8_t {
    g.idx_asked.push_back(chain);
    return g.table_idx[chain & 1];
  };
  return o;
}();

class CalSmDpd : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::diag_clear();
    db_.assign(hc::kFileBytes, 0);
    region_ = {db_.data()};
    g = fake{};
    g.cal.phy_mode = 11;   // 2.4 GHz 20 MHz
    g.cal.mhz = g.cal.band_center_freq1 = 2412;
    g.db.phy_mode = 11;
    g.db.freq1 = 2412;
    g_handle = halphy_phy_handle{};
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
    halphy_paprd_GetParamsById(0)->maxCalAttempts = 3;
    halphy_paprd_GetParamsById(0)->dpdEnable2g = 1;
    dpdDone = 0;
    sim::diag_watch(kRunLine);
  }
  void TearDown() override {
    sim::diag_watch(nullptr);
    halphy_paprd_register_chip_ops(nullptr);
    halphy_caldb = nullptr;
    halphy_caldb_register_ops(nullptr);
    halphy_cal_register_ops(nullptr);
    test_plat::registered().host_mem_region = nullptr;
    test_plat::registered().driver_mode = nullptr;
    halphy_cal_calling_context = HALPHY_CAL_CTX_IDLE;
    dpdDone = 0;
  }
  uint32_t Run() { return halphy_cal_sm_dpd_Run(&g_handle, nullptr, 13); }
  // The attempt count a chain's records hold, summed over the rfsubs.
  uint32_t Attempts(uint32_t chain) const {
    uint32_t n = 0;
    for (uint32_t r = 0; r < hc::kRfsubs; ++r) n += region_.dpd_attempts(chain, r);
    return n;
  }
  // Every chain due for a temperature recalibration.
  void AllDue() {
    halphy_cal_calling_context = HALPHY_CAL_CTX_COLD_BOOT;
    for (uint32_t c = 0; c < 2; ++c) {
      db_[26 + c] = 3;   // current temperature bin
      db_[24 + c] = 1;   // bin at calibration
    }
  }
  static std::vector<uint8_t> db_;
  hc::region region_{};
};
std::vector<uint8_t> CalSmDpd::db_;

// Board modal mode 3 on a two-chain phy: chain 1 only is counted and judged.
TEST_F(CalSmDpd, ModalModeThreeJudgesChainOne) {
  g.modal = 3;
  g.table_idx[0] = 0;
  g.table_idx[1] = 15;
  EXPECT_EQ(1u, Run());
  EXPECT_EQ((std::vector<uint32_t>{1}), g.idx_asked);
  EXPECT_EQ(0u, Attempts(0));
  EXPECT_EQ(1u, Attempts(1)) << "one mission-mode attempt of chain 1";
  EXPECT_EQ(2u, sim::diag_watch_count()) << "one pass of two runs";
  EXPECT_EQ(0u, dpdDone);
}

// A needed calibration in the wake context with no chain due: DPD control
// cleared and given up at once, nothing run.
TEST_F(CalSmDpd, WakeContextGivesUp) {
  halphy_cal_calling_context = HALPHY_CAL_CTX_WAKE;
  EXPECT_EQ(1u, Run());
  EXPECT_EQ(1u, g.resets);
  EXPECT_EQ(1u, dpdDone);
  EXPECT_EQ(0u, sim::diag_watch_count());
  EXPECT_EQ(0u, dpdForceUseMaster);
  // So does DPD off for the band, and a 160 MHz channel.
  struct {
    uint32_t enable2g, phy_mode;
  } cases[] = {{0, 11}, {1, 14}, {1, 15}};
  for (const auto& k : cases) {
    halphy_cal_calling_context = HALPHY_CAL_CTX_HOME;
    halphy_paprd_GetParamsById(0)->dpdEnable2g = k.enable2g;
    g.cal.phy_mode = g.db.phy_mode = k.phy_mode;
    dpdDone = 0;
    g.resets = 0;
    EXPECT_EQ(1u, Run());
    EXPECT_EQ(1u, dpdDone) << k.enable2g << " " << k.phy_mode;
    EXPECT_EQ(1u, g.resets);
  }
}

// Every chain due: a pass that leaves a chain without valid tables is
// repeated once with the master records, unless the attempts reached
// maxCalAttempts - 1, which makes the result final.
TEST_F(CalSmDpd, AttemptLimitEndsWithoutTheMasterPass) {
  AllDue();
  halphy_paprd_GetParamsById(0)->maxCalAttempts = 2;   // final after one attempt
  EXPECT_EQ(1u, Run());
  EXPECT_EQ(2u, sim::diag_watch_count()) << "one pass";
  EXPECT_EQ(0u, Attempts(0) + Attempts(1)) << "the temperature-bin records counted, not the master ones";
  EXPECT_EQ(0u, dpdForceUseMaster);

  sim::diag_watch(kRunLine);
  halphy_paprd_GetParamsById(0)->maxCalAttempts = 3;
  halphy_caldb_ResetState();
  EXPECT_EQ(1u, Run());
  EXPECT_EQ(4u, sim::diag_watch_count()) << "the second pass on the master records";
  EXPECT_EQ(1u, Attempts(0));
  EXPECT_EQ(1u, Attempts(1));
  EXPECT_EQ(0u, dpdForceUseMaster);
}

// Cold-boot calibration mode: three runs per pass, the last with enable 0,
// and no attempts counted.
TEST_F(CalSmDpd, DriverModeFiveRunsThreeTimes) {
  g.mode = PLAT_DRIVER_MODE_COLD_BOOT_CAL;
  g.table_idx[0] = g.table_idx[1] = 15;
  EXPECT_EQ(1u, Run());
  EXPECT_EQ(3u, sim::diag_watch_count());
  std::vector<std::string> enables;
  for (const sim::DiagLine& d : sim::diag_lines())
    if (d.text.find(kRunLine) != std::string::npos) enables.push_back(d.text.substr(d.text.rfind(' ') + 1));
  EXPECT_EQ((std::vector<std::string>{"0", "1", "0"}), enables);
  EXPECT_EQ(0u, Attempts(0) + Attempts(1));
  // Mission mode: two runs.
  g.mode = PLAT_DRIVER_MODE_MISSION;
  sim::diag_watch(kRunLine);
  EXPECT_EQ(1u, Run());
  EXPECT_EQ(2u, sim::diag_watch_count());
}

}  // namespace
