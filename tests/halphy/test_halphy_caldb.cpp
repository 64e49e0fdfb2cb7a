// The calibration database in region 7 (read back through the host model's
// layout): channel-group lookups per table, DFS and the frequency in no
// group; need and done status; the nearest valid index; RX DC-offset reuse
// values; temperature bins, due tests and chain sync; the scheduler's time;
// the memory-DPD retry check; the host report.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/sim_core.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_mem_paprd.h"
#include "halphy/cal/halphy_paprd_run.h"
#include "halphy/halphy_api.h"
#include "host/caldb/caldb_region.h"
#include "tests/support/plat_ops_double.h"

namespace {
// The memory-DPD thread's busy byte as the run's record reports it.
uint32_t g_mdpd_busy;
halphy_paprd_run_ops make_run_ops() {
  halphy_paprd_run_ops o{};
  o.mem_dpd_busy = [] { return g_mdpd_busy; };
  return o;
}
const halphy_paprd_run_ops kRunOps = make_run_ops();

namespace hc = host::caldb;

struct fake_phy {
  halphy_caldb_phy_info info[2];
  uint32_t tx[2], rx[2];
  uint32_t flags;
  uint16_t temps[2];
  uint8_t board[5000];
  uint32_t chip;
  uint8_t driver_mode;
};
fake_phy g;
halphy_phy_handle g_handles[2];

const halphy_caldb_ops kOps = {
    [](const halphy_phy_handle* phy, halphy_caldb_phy_info* out) { *out = g.info[phy->phy_id & 1]; },
    [](uint32_t id, uint32_t* tx, uint32_t* rx) {
      *tx = g.tx[id & 1];
      *rx = g.rx[id & 1];
    },
    [] { return g.flags; },
    [](halphy_phy_handle*, uint16_t out[2]) {
      out[0] = g.temps[0];
      out[1] = g.temps[1];
    },
    [] { return static_cast<const uint8_t*>(g.board); },
    [] { return g.chip; },
    [](uint32_t id) { return id < 2 ? &g_handles[id] : nullptr; },
};

class Caldb : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::diag_clear();
    db_.assign(hc::kFileBytes, 0);
    region_ = {db_.data()};
    g = fake_phy{};
    for (uint32_t i = 0; i < 2; ++i) {
      g_handles[i].phy_id = (uint8_t)i;
      g.info[i].phy_id = i;
      g.tx[i] = g.rx[i] = 3;
    }
    test_plat::registered().host_mem_region = [](uint32_t r, uint32_t* size) -> void* {
      if (r != 7) return nullptr;
      *size = hc::kFileBytes;
      return db_.data();
    };
    test_plat::registered().driver_mode = [] { return g.driver_mode; };
    halphy_caldb_register_ops(&kOps);
    halphy_caldb_ResetState();
    halphy_caldb = halphy_caldb_GetMemory();
    halphy_cal_calling_context = 0;
    g_mdpd_busy = 0;
    halphy_paprd_run_register_ops(&kRunOps);
  }
  void TearDown() override {
    halphy_caldb = nullptr;
    CalDBToHost = nullptr;
    halphy_caldb_register_ops(nullptr);
    halphy_paprd_run_register_ops(nullptr);
    test_plat::registered().host_mem_region = nullptr;
    test_plat::registered().driver_mode = nullptr;
    halphy_cal_calling_context = 0;
  }
  // Phy 0 on a channel: phy mode, centre frequencies.
  static void On(uint32_t mode, uint16_t f1, uint16_t f2 = 0) {
    g.info[0].phy_mode = mode;
    g.info[0].freq1 = f1;
    g.info[0].freq2 = f2;
  }
  static bool Logged(const std::string& s) { return sim::diag_contains(s); }
  static std::vector<uint8_t> db_;
  hc::region region_{};
};
std::vector<uint8_t> Caldb::db_;

// Phy modes: 11 is 2.4 GHz 20 MHz, 12 2.4 GHz 40 MHz, 8 5 GHz 20 MHz, 9 5 GHz 40 MHz, 10 5 GHz 80 MHz.
constexpr uint32_t kMode2g20 = 11, kMode5g20 = 8, kMode5g80 = 10;

TEST_F(Caldb, RegionSevenHoldsTheWholeRecord) {
  EXPECT_EQ(reinterpret_cast<t_caldb_file*>(db_.data()), halphy_caldb);
  EXPECT_TRUE(Logged("sizeof(t_caldb_file)=639208, sizeof(t_caldb_RxDcoNormal) =1040, sizeofmemless=1132, sizeofmemory=1588"));
  // A region smaller than the record is not used.
  test_plat::registered().host_mem_region = [](uint32_t, uint32_t* size) -> void* {
    *size = hc::kFileBytes - 1;
    return db_.data();
  };
  EXPECT_EQ(nullptr, halphy_caldb_GetMemory());
}

TEST_F(Caldb, LookupsByTableBandwidthAndGroup) {
  struct row {
    uint32_t war, group, bw;
    uint16_t mhz;
    bool for_chan;
    uint32_t rfsub, band, dfs;
  };
  const row rows[] = {
      {0, 0, 0, 2472, false, 5, 0, 0}, {1, 0, 0, 2472, false, 4, 0, 0}, {2, 0, 0, 2472, false, 4, 0, 0},
      {3, 0, 0, 2472, false, 5, 0, 0}, {0, 0, 0, 2462, false, 4, 0, 0}, {1, 0, 0, 2462, false, 4, 0, 0},
      {2, 0, 0, 2462, false, 3, 0, 0},
      {0, 0, 1, 2437, true, 2, 0, 0},     // 40 MHz at 2.4 GHz looked up as 20 MHz
      {0, 0, 1, 2437, false, 17, 0, 0},
      {0, 0, 2, 5500, false, 33, 1, 1},   // DFS
      {0, 0, 0, 5745, false, 13, 1, 0},
      {0, 1, 2, 5500, false, 6, 1, 1},    // search group 1: the group value
      {0, 1, 0, 5180, false, 0, 1, 0},
  };
  for (const row& r : rows) {
    g.flags = r.war << 25;
    uint32_t rfsub = 99, band = 99, dfs = 99;
    if (r.for_chan)
      halphy_caldb_FindRfsubForChan(r.group, r.bw, r.mhz, &rfsub, &band, &dfs);
    else
      halphy_caldb_find_rfsub(r.group, r.bw, r.mhz, &rfsub, &band, &dfs);
    EXPECT_EQ(r.rfsub, rfsub) << r.mhz << " war " << r.war << " bw " << r.bw;
    EXPECT_EQ(r.band, band) << r.mhz;
    EXPECT_EQ(r.dfs, dfs) << r.mhz;
  }
}

// 5100 MHz at 20 MHz is in no group: the three errors; its channel has no
// database entry and needs a full calibration, whatever the record at the
// not-found index would hold.
TEST_F(Caldb, FrequencyInNoGroupGetsAFullCalibration) {
  uint32_t rfsub = 0, band = 0, dfs = 0;
  halphy_caldb_find_rfsub(0, 0, 5100, &rfsub, &band, &dfs);
  EXPECT_EQ(0x3FFFFFFFu, rfsub);
  EXPECT_TRUE(Logged("ERROR: Out of band frequency, 5100 MHz at 0 bandwidth"));
  EXPECT_TRUE(Logged("ERROR: searchGroup  0"));
  EXPECT_TRUE(Logged("ERROR: nominalGroupIdx"));
  // Between the bands: outputs left alone.
  rfsub = 7;
  halphy_caldb_find_rfsub(0, 0, 4000, &rfsub, &band, &dfs);
  EXPECT_EQ(7u, rfsub);

  On(kMode5g20, 5100);
  for (uint32_t type : {4u, 5u, 13u, 14u, 18u}) {
    halphy_caldb_SelectEntries(&g_handles[0], type);
    uint8_t need = 0;
    halphy_caldb_GetCalNeedStatus(&g_handles[0], 3, &need, type);
    EXPECT_EQ(1, need) << type;
  }
  EXPECT_EQ(nullptr, halphy_caldb_CurEntry(0, 0, 0, 4, 0));
  uint32_t t = 0;
  halphy_channel ch{5100, 5100, 0, kMode5g20, 0, 0, 0};
  EXPECT_EQ(1u, combCalReqTimeToCal(&ch, &t));
  EXPECT_EQ(40000u, t) << "the combined calibration in full (DPD and memory DPD off on this board)";
}

TEST_F(Caldb, NeedStatusOfLatchedAndStoredChains) {
  On(kMode5g20, 5180);   // rfsub 6
  region_.set_status(hc::kRxDcoDtim, 0, 6, 1);
  region_.set_status(hc::kRxDcoDtim, 1, 6, 1);
  halphy_caldb_SelectEntries(&g_handles[0], 18);
  EXPECT_EQ(region_.record(hc::kRxDcoDtim, 1, 6), halphy_caldb_CurEntry(0, 0, 1, 18, 0));
  halphy_caldb_LatchCurEntries(0, 1, 18);
  uint8_t need = 9;
  halphy_caldb_GetCalNeedStatus(&g_handles[0], 3, &need, 18);
  EXPECT_EQ(3, need) << "chain 0 valid and latched, chain 1 stored, not latched";
  halphy_caldb_GetCalNeedStatus(&g_handles[0], 1, &need, 18);
  EXPECT_EQ(0, need);
  // Both latched: nothing to do.
  halphy_caldb_LatchCurEntries(0, 3, 18);
  halphy_caldb_GetCalNeedStatus(&g_handles[0], 3, &need, 18);
  EXPECT_EQ(0, need);
  // Nothing latched, chain 0 without data: 1, and chain 1's record does not lower it.
  halphy_caldb_ResetState();
  region_.set_status(hc::kRxDcoDtim, 0, 6, 0);
  halphy_caldb_SelectEntries(&g_handles[0], 18);
  halphy_caldb_GetCalNeedStatus(&g_handles[0], 3, &need, 18);
  EXPECT_EQ(1, need);
  // Latched with a record that held data: the hardware keeps it.
  region_.set_status(hc::kRxDcoDtim, 0, 6, 1);
  halphy_caldb_SelectEntries(&g_handles[0], 18);
  halphy_caldb_LatchCurEntries(0, 3, 18);
  region_.set_status(hc::kRxDcoDtim, 0, 6, 0);
  halphy_caldb_GetCalNeedStatus(&g_handles[0], 3, &need, 18);
  EXPECT_EQ(0, need);
}

TEST_F(Caldb, DoneStatusWritesRecordsAndTheBitmap) {
  On(kMode2g20, 2412);   // rfsub 0
  const uint8_t ok[3] = {1, 1, 1};
  halphy_caldb_SelectEntries(&g_handles[0], 5);
  halphy_caldb_SetCalDoneStatus(0, 3, ok, 5);
  EXPECT_EQ(1u, region_.status(hc::kRxIq, 1, 0));
  EXPECT_EQ(1u, region_.status(hc::kTxLo, 0, 0));
  EXPECT_EQ(0x23u, region_.cal_done_bitmap());
  halphy_caldb_SelectEntries(&g_handles[0], 4);
  halphy_caldb_SetCalDoneStatus(0, 3, ok, 4);
  g.board[4188] = 1;
  halphy_caldb_SelectEntries(&g_handles[0], 13);
  halphy_caldb_SetCalDoneStatus(0, 3, ok, 13);
  EXPECT_EQ(1u, region_.status(hc::kDpd, 0, 0));
  EXPECT_EQ(0x822bu, region_.cal_done_bitmap()) << "bit 15 without memory DPD";
  // Latching type 2 takes only the TX-LO result.
  halphy_caldb_LatchCurEntries(0, 3, 2);
  uint8_t need = 0;
  halphy_cal_calling_context = 2;   // only TX-LO is judged
  halphy_caldb_GetCalNeedStatus(&g_handles[0], 3, &need, 5);
  EXPECT_EQ(0, need);
  halphy_cal_calling_context = 0;
  halphy_caldb_GetCalNeedStatus(&g_handles[0], 3, &need, 5);
  EXPECT_EQ(3, need) << "RX-IQ and TX-IQ stored, not latched";
}

TEST_F(Caldb, NearestValidIndex) {
  struct row {
    uint32_t bitmap;
    int32_t i, first, last, want;
  };
  const row rows[] = {
      {(1u << 2) | (1u << 6), 4, 0, 11, 6},   // two below and two above: the one above
      {(1u << 2) | (1u << 7), 4, 0, 11, 2},   // the nearer below
      {(1u << 2) | (1u << 6), 0, 0, 11, 2},   // the first: the one above
      {(1u << 2) | (1u << 6), 11, 0, 11, 6},  // the last: the one below
      {(1u << 2), 0, 0, 11, 2},               // only one found
      {(1u << 6), 11, 0, 11, 6},
      {(1u << 6), 0, 0, 5, -1},               // none in the range
      {(1u << 6), 6, 0, 11, -1},              // valid already
      {(1u << 6), 12, 0, 11, -1},             // outside
  };
  for (const row& r : rows) EXPECT_EQ(r.want, halphy_caldb_NearestValidIdx(r.bitmap, r.i, r.first, r.last)) << r.i;
}

// The cold boot's last copy: chain 1's group-1 RX DC-offset entries 0, 1, 2
// take the normal records of rfsubs 6, 10, 14 when they hold none and the
// source does; chain 0 and the other entries are left alone.
TEST_F(Caldb, CopyMissingEntriesFillsChainOneGroupOneFromFixedChannels) {
  struct row {
    uint32_t src, dst;
    uint32_t src_status, dst_status;
    bool copied;
  };
  const row rows[] = {
      {6, 0, 1, 0, true},    // missing, source valid: copied
      {10, 1, 0, 0, false},  // source not valid: nothing
      {14, 2, 1, 1, false},  // the entry holds its own data
  };
  for (const row& r : rows) {
    region_.set_status(hc::kRxDco, 1, r.src, r.src_status);
    region_.record(hc::kRxDco, 1, r.src)[200] = (uint8_t)(0x40 + r.src);
    region_.set_status(hc::kSg1RxDco, 1, r.dst, r.dst_status);
    region_.record(hc::kSg1RxDco, 1, r.dst)[200] = 0x11;
  }
  // Chain 0's source valid, its entry missing: not copied.
  region_.set_status(hc::kRxDco, 0, 6, 1);
  halphy_caldb_CopyMissingEntries();
  for (const row& r : rows) {
    EXPECT_EQ(r.copied ? 0x40 + r.src : 0x11, region_.record(hc::kSg1RxDco, 1, r.dst)[200]) << r.dst;
    EXPECT_EQ(r.copied ? 60u : 0u, region_.reuse(hc::kSg1RxDco, 1, r.dst)) << r.dst;
    EXPECT_EQ(r.copied ? 1u : r.dst_status, region_.status(hc::kSg1RxDco, 1, r.dst)) << r.dst;
  }
  EXPECT_EQ(0u, region_.status(hc::kSg1RxDco, 0, 0));
  EXPECT_EQ(0u, region_.reuse(hc::kRxDco, 1, 6)) << "the source keeps its reuse count";
  // Without a database nothing is touched.
  halphy_caldb = nullptr;
  halphy_caldb_CopyMissingEntries();
}

TEST_F(Caldb, RxdcoReuseValuesByChainMask) {
  On(kMode5g20, 5180);
  halphy_caldb_SelectEntries(&g_handles[0], 4);
  halphy_caldb_SetRxdcoEntryVal(&g_handles[0], 1, 60);
  halphy_caldb_SetRxdcoEntryVal(&g_handles[0], 2, 65535);
  EXPECT_EQ(60u, region_.reuse(hc::kRxDco, 0, 6));
  EXPECT_EQ(65535u, region_.reuse(hc::kRxDco, 1, 6));
  const uint32_t masks[3] = {1, 2, 3};
  const uint16_t want[3] = {60, 65535, 60};
  for (uint32_t i = 0; i < 3; ++i) {
    uint16_t v = 0;
    halphy_caldb_GetRxdcoEntryVal(0, masks[i], &v);
    EXPECT_EQ(want[i], v) << masks[i];
  }
  // A valid record whose value is 0 is reported by the check.
  region_.set_status(hc::kRxDco, 1, 6, 1);
  halphy_caldb_SetRxdcoEntryVal(&g_handles[0], 2, 0);
  EXPECT_EQ(2u, halphy_caldb_CheckRxdcoEntries(0, 3, 4));
}

// First reading 40: offset -15 (the point reads 25, bin 1); 62 then reads
// 47, bin 0: RX DC offset due in contexts 1, 3, 5, DPD in 3 and 5, never in
// driver mode 5.
TEST_F(Caldb, TemperatureOffsetBinsAndDueTests) {
  g.temps[0] = g.temps[1] = 40;
  halphy_caldb_CheckTempRecal(&g_handles[0], 0);
  EXPECT_EQ(-15, region_.temp_offset(0));
  EXPECT_EQ(1, region_.temp_offset_set(1));
  EXPECT_EQ(25, region_.cal_temp(0));
  EXPECT_EQ(1, region_.cal_temp_bin(0));
  g.temps[0] = g.temps[1] = 62;
  halphy_caldb_CheckTempRecal(&g_handles[0], 1);
  EXPECT_EQ(47, region_.cur_temp(0));
  EXPECT_EQ(0, region_.cur_temp_bin(0));
  EXPECT_EQ(25, region_.cal_temp(0)) << "the calibration point stays";
  struct row {
    uint32_t ctx, rxdco, dpd;
  };
  const row rows[] = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 1}, {5, 1, 1}};
  for (const row& r : rows) {
    halphy_cal_calling_context = r.ctx;
    EXPECT_EQ(r.rxdco, halphy_caldb_IsCalTypeDue(3, 0, 4)) << r.ctx;
    EXPECT_EQ(r.dpd, halphy_caldb_IsCalTypeDue(3, 0, 13)) << r.ctx;
  }
  halphy_cal_calling_context = 3;
  EXPECT_EQ(0u, halphy_caldb_IsCalTypeDue(2, 0, 4)) << "a chain outside the mask";
  dpdForceUseMaster = 1;
  EXPECT_EQ(0u, halphy_caldb_IsCalTypeDue(3, 0, 13));
  dpdForceUseMaster = 0;
  g.driver_mode = 5;
  EXPECT_EQ(0u, halphy_caldb_IsCalTypeDue(3, 0, 4));
  EXPECT_EQ(1u, halphy_caldb_UseMasterEntry(3, 0, 4));
  g.driver_mode = 0;
  // A due chain selects the temperature-bin record: bin 0 is the first
  // other bin of calibration bin 1 (k 0); 5180 MHz's alternative group is 3.
  On(kMode5g20, 5180);
  halphy_caldb_SelectEntries(&g_handles[0], 13);
  EXPECT_EQ(halphy_caldb_BinRecord(13, 0, 0, 3), halphy_caldb_CurEntry(0, 0, 0, 13, 0));
  EXPECT_EQ(3u, reMapRfSubForAltCalTable(13, 3, 6, 0));
  // The point is taken once per boot.
  g.temps[0] = g.temps[1] = 0;
  halphy_caldb_CheckTempRecal(&g_handles[0], 0);
  EXPECT_EQ(25, region_.cal_temp(0));
}

TEST_F(Caldb, TemperatureBinEdgesAndFreeze) {
  struct row {
    int32_t t;
    uint32_t bin;
  };
  const row rows[] = {{-110, 3}, {-100, 3}, {-99, 2}, {5, 2}, {6, 1}, {45, 1}, {46, 0}, {100, 0}, {101, 3}};
  for (const row& r : rows) EXPECT_EQ(r.bin, halphy_caldb_TempBin(r.t)) << r.t;
  // -110 with offset 0 (already set by an earlier boot) falls in bin 3.
  db_[hc::kTempOffsetSet] = db_[hc::kTempOffsetSet + 1] = 1;
  g.temps[0] = g.temps[1] = (uint16_t)-110;
  halphy_caldb_CheckTempRecal(&g_handles[0], 0);
  EXPECT_EQ(0, region_.temp_offset(0));
  EXPECT_EQ(3, region_.cal_temp_bin(0));
  // Bit 30 freezes the bins: nothing is ever due.
  g.flags = 1u << 30;
  g.temps[0] = g.temps[1] = 70;
  halphy_caldb_CheckTempRecal(&g_handles[0], 1);
  EXPECT_EQ(3, region_.cur_temp_bin(0));
  halphy_cal_calling_context = 3;
  EXPECT_EQ(0u, halphy_caldb_IsCalTypeDue(3, 0, 4));
  EXPECT_EQ(0u, halphy_caldb_IsCalTypeDue(3, 1, 13));
}

TEST_F(Caldb, ChainOneBinChangeIsCopiedToChainZero) {
  g.temps[0] = g.temps[1] = 25;   // offset 0, bin 1
  halphy_caldb_CheckTempRecal(&g_handles[0], 0);
  g.tx[0] = 2;                     // only chain 1 is measured
  g.temps[1] = 80;
  halphy_caldb_CheckTempRecal(&g_handles[0], 1);
  EXPECT_EQ(0, region_.cur_temp_bin(1));
  EXPECT_EQ(0, region_.cur_temp_bin(0)) << "chain 0 moves with chain 1";
  EXPECT_EQ(25, region_.cur_temp(0)) << "its temperature is not touched";
}

// Every record of the channel missing, the 2.4 GHz 20 MHz enable bit set:
// 80000 + 60000 + 60000; DPD off and memory DPD suppressed: the combined time only.
TEST_F(Caldb, SchedulerTimeOfAChannel) {
  g.board[496] = 1;
  g.board[4188] = 1;
  g.board[4344] = 1;
  On(kMode2g20, 2412);
  g.temps[0] = g.temps[1] = 25;
  halphy_caldb_CheckTempRecal(&g_handles[0], 0);   // the calibration point: bins equal
  halphy_channel ch{2412, 2412, 0, kMode2g20, 0, 0, 0};
  uint32_t t = 0;
  EXPECT_EQ(1u, combCalReqTimeToCal(&ch, &t));
  EXPECT_EQ(200000u, t);
  g_mdpd_busy = 1;
  halphy_mem_dpd_req[0].freq = 2412;
  halphy_mem_dpd_req[0].bwClass = 1;
  combCalReqTimeToCal(&ch, &t);
  EXPECT_EQ(200000u, t) << "the thread works on another bandwidth";
  halphy_mem_dpd_req[0].bwClass = 0;
  combCalReqTimeToCal(&ch, &t);
  EXPECT_EQ(140000u, t) << "the memory-DPD thread works on this channel";
  g_mdpd_busy = 0;
  halphy_mem_dpd_req[0] = {};
  // All three held on both chains: nothing to do.
  for (uint32_t c = 0; c < 2; ++c) {
    region_.set_status(hc::kRxIq, c, 0, 1);
    region_.set_status(hc::kDpd, c, 0, 1);
    region_.set_status(hc::kMemDpd, c, 0, 1);
  }
  EXPECT_EQ(0u, combCalReqTimeToCal(&ch, &t));
  EXPECT_EQ(0u, t);
  // Combined missing; DPD off, memory DPD suppressed.
  region_.set_status(hc::kRxIq, 1, 0, 0);
  region_.set_status(hc::kDpd, 1, 0, 0);
  region_.set_status(hc::kMemDpd, 1, 0, 0);
  g.board[4188] = 0;
  test_plat::registered().soc_is_variant_c = [] { return 1u; };   // memory DPD not run on this SoC
  combCalReqTimeToCal(&ch, &t);
  EXPECT_EQ(80000u, t);
  EXPECT_TRUE(Logged("DPD is disabled for channel 2412  band = 0"));
  EXPECT_TRUE(Logged("Mem DPD is disabled for channel 2412  band = 0"));
}

// Bins that differ in driver mode 5 leave the chain on its master rfsub
// (above the temperature-bin groups): the master records decide, no assert.
TEST_F(Caldb, SchedulerChecksTheMasterRecordsOfAChainNotDue) {
  g.board[4216] = 1;
  g.board[4374] = 1;
  g.temps[0] = g.temps[1] = 25;
  halphy_caldb_CheckTempRecal(&g_handles[0], 0);
  g.temps[0] = g.temps[1] = 62;                          // bin 0 against bin 1
  g.driver_mode = 5;
  halphy_channel ch{5795, 5795, 0, 9, 0, 0, 0};            // 5 GHz 40 MHz: rfsub 30
  for (uint32_t c = 0; c < 2; ++c) {
    region_.set_status(hc::kRxIq, c, 30, 1);
    region_.set_status(hc::kDpd, c, 30, 1);
    region_.set_status(hc::kMemDpd, c, 30, 1);
  }
  uint32_t t = 1;
  EXPECT_EQ(0u, combCalReqTimeToCal(&ch, &t));
  EXPECT_EQ(0, region_.cur_temp_bin(0));
  region_.set_status(hc::kMemDpd, 0, 30, 0);
  combCalReqTimeToCal(&ch, &t);
  EXPECT_EQ(60000u, t);
  // Outside driver mode 5 the chains are due: the empty temperature-bin records count.
  g.driver_mode = 0;
  region_.set_status(hc::kMemDpd, 0, 30, 1);
  combCalReqTimeToCal(&ch, &t);
  EXPECT_EQ(120000u, t);
  EXPECT_TRUE(sim::fatal_records().empty());
}

TEST_F(Caldb, MemDpdRetryCheck) {
  g.board[4216] = g.board[4374] = 1;
  On(kMode5g80, 5210);   // rfsub 31
  halphy_paprd_param_recs[0].memMaxAttempts = 2;
  EXPECT_EQ(0u, halphy_caldb_MemDpdRetryCheck(&g_handles[0])) << "nothing stored: an attempt is worth it";
  region_.record(hc::kMemDpd, 1, 31)[4] = 3;
  EXPECT_EQ(1u, halphy_caldb_MemDpdRetryCheck(&g_handles[0]));
  EXPECT_TRUE(Logged("mem DPD attempts exhausted"));
  region_.record(hc::kMemDpd, 1, 31)[4] = 0;
  halphy_paprd_states[0].memDpdAbort = 1;
  EXPECT_EQ(1u, halphy_caldb_MemDpdRetryCheck(&g_handles[0]));
  EXPECT_TRUE(Logged("mem DPD Early Exit"));
  halphy_paprd_states[0].memDpdAbort = 0;
  g.board[4374] = 0;
  EXPECT_EQ(1u, halphy_caldb_MemDpdRetryCheck(&g_handles[0])) << "not enabled for the band";
  g.board[4374] = 1;
  // Stored: a restore, no attempt.
  region_.set_status(hc::kMemDpd, 0, 31, 1);
  region_.set_status(hc::kMemDpd, 1, 31, 1);
  EXPECT_EQ(1u, halphy_caldb_MemDpdRetryCheck(&g_handles[0]));
}

// The host report of a calibration entry of `type` and `mode`.
void Report(uint8_t type, uint8_t mode) {
  calSmEntry e{};
  e.calType = type;
  e.mode = mode;
  halphy_caldb_ReportCalDoneToHost(&g_handles[0], &e);
}

TEST_F(Caldb, HostReportOfACalibration) {
  On(kMode5g20, 5240);   // rfsub 7
  Report(4, 1);
  EXPECT_TRUE(Logged("CB2HOST:: CalDBToHost structure pointer is not initialized.Null Pointer error "));
  std::vector<uint8_t> host(hc::kToHostBytes, 0);
  CalDBToHost = host.data();
  g.tx[0] = 1;
  g.rx[0] = 2;
  Report(5, 1);
  for (uint32_t s = 1; s <= 3; ++s)
    for (uint32_t c = 0; c < 2; ++c) EXPECT_EQ(1, hc::to_host(host.data(), s, c, 7).done) << s << c;
  EXPECT_EQ(0, hc::to_host(host.data(), 0, 0, 7).done);
  Report(4, 0);
  EXPECT_EQ(0, hc::to_host(host.data(), 0, 0, 7).done) << "mode 0 is not reported";
  dpdDone = 1;
  Report(13, 1);
  EXPECT_EQ(0, hc::to_host(host.data(), 4, 0, 7).done) << "DPD done already";
  dpdDone = 0;
  Report(13, 1);
  EXPECT_EQ(1, hc::to_host(host.data(), 4, 0, 7).done);
  On(14, 5250);
  Report(14, 1);
  EXPECT_EQ(0, hc::to_host(host.data(), 5, 0, 7).done) << "160 MHz modes are not reported";
}

TEST_F(Caldb, DpdAndClpcAccessors) {
  On(kMode5g20, 5180);
  g.board[4216] = 1;
  halphy_caldb_SelectEntries(&g_handles[0], 14);
  uint8_t* p = nullptr;
  halphy_caldb_GetMemDpdEntryPtrSel4(0, 0, 1, &p);
  EXPECT_EQ(region_.record(hc::kMemDpd, 1, 6) + 1428, p);
  halphy_caldb_GetDpdEntryPtr(0, 0, 1, &p);
  EXPECT_EQ(nullptr, p) << "no DPD entry selected";
  halphy_caldb_SetMemDpdEntryFlag(0, 1, 3);
  EXPECT_EQ(8, region_.record(hc::kMemDpd, 1, 6)[28]);
  g.tx[0] = 1;
  EXPECT_EQ(0u, halphy_caldb_GetMemDpdEntryFlags(0, 1)) << "chain 1 outside the transmit mask";
  halphy_caldb_MemDpdValidateFcs(region_.record(hc::kMemDpd, 0, 6), 0, 5180);
  EXPECT_EQ(1u, region_.status(hc::kMemDpd, 0, 6));
  EXPECT_EQ(1u << 10, region_.cal_done_bitmap());
  hc::put_u32(region_.clpc(36), 32, 0x1234);
  const int16_t v = -7;
  memcpy(region_.clpc(36) + 72 + 4 * 2, &v, 2);
  EXPECT_EQ(0x1234u, halphy_get_caldb_clpc_error_status(36, 1));
  EXPECT_EQ(-7, halphy_read_caldb_clpc_error(36, 2));
  halphy_caldb_ClearClpcErrorStatus();
  EXPECT_EQ(0u, halphy_get_caldb_clpc_error_status(36, 1));
}

}  // namespace
