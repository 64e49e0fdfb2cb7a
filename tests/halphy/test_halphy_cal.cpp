// The calibration framework on the attached PHY: the sequences after each
// overwrite (cold-boot defaults and alternatives, the 2484 MHz swap, the
// 0x4019 chip), the entry builders' skip rules per board flag, context,
// channel and hardware mode, the executor's status rule, transient states,
// factory-test notice and host report, the cold-boot profile record, the
// result-table release and the custom profile.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <vector>

#include "core/sim_core.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_cal_sm_int.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "halphy/halphy_rfa.h"
#include "host/caldb/caldb_region.h"
#include "rfa/rfa_api.h"
#include "tests/support/fw_boot.h"
#include "tests/support/plat_ops_double.h"
#include "tovu.h"
#include "tests/support/rf_chip.h"

namespace {

uint8_t g_mode;
struct transient_call {
  uint32_t state, start, phy;
};
std::vector<transient_call> g_transient;
std::vector<std::vector<uint32_t>> g_notices;
std::vector<uint8_t> g_profile;

halphy_channel chan(uint16_t mhz, uint32_t mode) {
  halphy_channel c{};
  c.mhz = mhz;
  c.band_center_freq1 = mhz;
  c.phy_mode = mode;
  return c;
}
// Phy modes: 0 5 GHz 20 MHz, 1 2 GHz 20 MHz, 6 5 GHz 40 MHz, 10 5 GHz 80 MHz, 14 160 MHz.
constexpr uint32_t k5g20 = 0, k2g20 = 1, k5g40 = 6, k5g80 = 10, k160 = 14;

std::vector<uint32_t> seq_of(uint32_t ctx) {
  std::vector<uint32_t> v;
  for (uint32_t i = 0; i < 32 && calCtxSequence[ctx][i] != 0xFF; ++i) v.push_back(calCtxSequence[ctx][i]);
  return v;
}
// The types that ran, in order, as the platform saw them: each run first
// asks for its type's transient state (type 0: 9, 1: 10, 2: 12, 4: 11,
// 5: 18, 9: 16, 13: 30, 16: 15, 17: 17, 19: 14; types 12 and 18 share 29
// and are left out, as are the types without a state of their own).
std::vector<uint32_t> ran() {
  static const std::pair<uint32_t, uint32_t> kTypeOfState[] = {
      {9, 0}, {10, 1}, {12, 2}, {11, 4}, {18, 5}, {16, 9}, {30, 13}, {15, 16}, {17, 17}, {14, 19}};
  std::vector<uint32_t> v;
  for (const transient_call& c : g_transient) {
    if (!c.start) continue;
    for (const auto& [state, type] : kTypeOfState)
      if (state == c.state) v.push_back(type);
  }
  return v;
}
// The RF-chip calibration operation (type 2) answers `g_rfcal_result`
// after `g_rfcal_us` of work.
uint32_t g_rfcal_result = 1, g_rfcal_us;
uint32_t rfcal_op0(uint16_t, uint8_t, uint8_t, uint32_t) {
  if (g_rfcal_us) tovu_busywait(g_rfcal_us);
  return g_rfcal_result;
}
uint32_t efuse_cfg7(void) { return 7; }
const rf_chip_bkp_ops kRfCal = [] {
  rf_chip_bkp_ops o{};
  o.op0 = rfcal_op0;
  return o;
}();
const rf_chip_efuse_ops kEfuse = [] {
  rf_chip_efuse_ops o{};
  o.cfg_byte = efuse_cfg7;
  return o;
}();
// The table of a context as {type, mode != 0} up to its end marker.
std::vector<std::pair<uint32_t, bool>> table_of(uint32_t ctx) {
  std::vector<std::pair<uint32_t, bool>> v;
  for (uint32_t i = 0; i < 32 && calSmTable[ctx][i].calType != 0xFF; ++i)
    v.push_back({calSmTable[ctx][i].calType, calSmTable[ctx][i].mode != 0});
  return v;
}

class Cal : public ::testing::Test {
 protected:
  // The RF chip the model presents (the firmware reads its identity once).
  virtual void Chip() { test_rf::set_chip(0x4001); }
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    g_mode = 0;
    cmnos_plat_ops& o = test_plat::registered();
    o.driver_mode = [] { return g_mode; };
    // The platform refuses every transient state: the calibrations run anyway.
    o.transient_state_req = [](uint32_t s, uint32_t st, uint32_t p) -> uint32_t {
      g_transient.push_back({s, st, p});
      return 0;
    };
    g_profile.assign(4420, 0);
    o.cal_profile = [] { return g_profile.data(); };
    Chip();
    halphy_attach();
    p_ = &halphy_phy_list.phys[0];
    board_.assign(HALPHY_BOARD_DATA_BYTES, 0);
    halphy_bdf_ctx.board_data = board_.data();
    SetChan(chan(5180, k5g20));
    g_transient.clear();
    g_notices.clear();
  }
  // The board calibration feature word (board data offset 88).
  void Flags(uint32_t f) { memcpy(&board_[88], &f, 4); }
  void SetChan(const halphy_channel& c) { halphy_phy_state[0].cur_chan = c; }
  // The RF-chip calibration operation (type 2) runs on the chip and answers
  // g_rfcal_result.
  void RfCal() {
    halphy_rfa_efuse_ops = &kEfuse;
    halphy_rfa_bkp_ops = &kRfCal;
  }
  // Whether type `type` is built (not skipped) in context `ctx`.
  bool Built(uint32_t ctx, uint32_t type) {
    calSmEntry e{};
    e.mode = 0xAA;
    genCalTable(p_, ctx, 0, type, &e);
    EXPECT_EQ(type, e.calType);
    return e.mode != 0;
  }
  // The database's need status of type 13 (DPD) or 14 (memory DPD) on
  // 5180 MHz (rfsub 6), both chains: 1 no valid record (calibrate), 3 a
  // stored valid record (reuse), 0 the record latched by an earlier pass.
  void Need(uint32_t type, uint8_t need) {
    if (db_.empty()) {
      db_.assign(host::caldb::kFileBytes, 0);
      test_plat::registered().host_mem_region = [](uint32_t r, uint32_t* size) -> void* {
        if (r != 7) return nullptr;
        *size = host::caldb::kFileBytes;
        return db_.data();
      };
      halphy_caldb = halphy_caldb_GetMemory();
      ASSERT_NE(nullptr, halphy_caldb);
    }
    // Both chains on the phy and in the band, so the database judges both.
    halphy_phy_state_t& st = halphy_phy_state[0];
    st.tx_chainmask = st.rx_chainmask = 3;
    st.dev_caps.tx_chainmask_5g = st.dev_caps.rx_chainmask_5g = 3;
    st.dev_caps.tx_chainmask_2g = st.dev_caps.rx_chainmask_2g = 3;
    const host::caldb::region r{db_.data()};
    const host::caldb::array_desc& a = type == 13 ? host::caldb::kDpd : host::caldb::kMemDpd;
    // Latch the record (valid for need 0, not valid otherwise), then select
    // it again with its final status.
    for (uint32_t c = 0; c < 2; ++c) r.set_status(a, c, 6, need == 0 ? 1 : 0);
    halphy_caldb_SelectEntries(p_, type);
    halphy_caldb_LatchCurEntries(0, 3, type);
    for (uint32_t c = 0; c < 2; ++c) r.set_status(a, c, 6, need == 1 ? 0 : 1);
    halphy_caldb_SelectEntries(p_, type);
  }
  void TearDown() override {
    halphy_rfa_bkp_ops = nullptr;
    halphy_rfa_efuse_ops = nullptr;
    g_rfcal_result = 1;
    g_rfcal_us = 0;
    halphy_caldb = nullptr;
    CalDBToHost = nullptr;
    test_plat::registered().host_mem_region = nullptr;
    db_.clear();
  }
  halphy_phy_handle* p_ = nullptr;
  std::vector<uint8_t> board_;
  static std::vector<uint8_t> db_;
};
std::vector<uint8_t> Cal::db_;

// ---- sequences ----

TEST_F(Cal, SequencesAfterEachOverwrite) {
  const std::vector<uint32_t> ctx0 = {0, 1, 4, 2, 3, 19, 16, 9, 17, 5, 4, 6, 7, 8, 9, 10, 4, 11, 12, 15};
  // Mission mode: the initial sequences stay.
  halphy_cal_ApplyMode5Seq(p_, 3);
  EXPECT_EQ((std::vector<uint32_t>{13, 14, 4, 5}), seq_of(3));
  g_mode = 5;
  struct {
    uint32_t flags, mode, ctx;
    std::vector<uint32_t> want0, want3;
  } cases[] = {
      {0, k5g20, 0, ctx0, {13, 4, 5}},
      {1u << 18, k5g20, 0, ctx0, {13, 4, 5}},                                  // 2 GHz bit on a 5 GHz channel
      {1u << 19, k5g20, 0, {0, 1, 2, 3, 19, 16, 9, 4}, {13, 4, 5}},
      {1u << 19 | 1u << 20, k5g20, 0, {0, 1, 2, 3, 19, 16, 9, 17, 5, 4}, {13, 4, 5}},
      {1u << 18, k2g20, 0, {0, 1, 2, 3, 19, 16, 9, 4}, {13, 4, 5}},
      {1u << 18, k2g20, 3, ctx0, {}},
      {1u << 19 | 1u << 20, k5g20, 3, ctx0, {}},
  };
  for (const auto& k : cases) {
    Flags(k.flags);
    SetChan(chan(k.mode == k2g20 ? 2412 : 5180, k.mode));
    halphy_cal_ApplyMode5Seq(p_, k.ctx);
    EXPECT_EQ(k.want0, seq_of(0)) << std::hex << k.flags << " ctx " << k.ctx;
    EXPECT_EQ(k.want3, seq_of(3)) << std::hex << k.flags << " ctx " << k.ctx;
  }
}

// In cold-boot mode 2484 MHz runs the context-9 sequence in context 0;
// leaving it puts the saved context-0 sequence back.
TEST_F(Cal, The2484MhzSwap) {
  g_mode = 5;
  const std::vector<uint32_t> ctx0 = {0, 1, 4, 2, 3, 19, 16, 9, 17, 5, 4, 6, 7, 8, 9, 10, 4, 11, 12, 15};
  SetChan(chan(2484, k2g20));
  const uint8_t dac_runs = halphy_dac_run_count;
  halphy_cal_sm_Run(p_, 0);
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 19, 4}), seq_of(0));
  EXPECT_EQ((std::vector<uint32_t>{0, 1, 19, 4}), ran()) << "the pass runs the 2484 MHz sequence";
  EXPECT_EQ(std::min(dac_runs + 1, 8), (int)halphy_dac_run_count) << "and its DAC calibration";
  SetChan(chan(2462, k2g20));
  halphy_cal_sm_Run(p_, 0);
  EXPECT_EQ(ctx0, seq_of(0));
  // Outside cold-boot mode nothing is swapped.
  g_mode = 0;
  SetChan(chan(2484, k2g20));
  halphy_cal_SwapSeq2484(0);
  EXPECT_EQ(ctx0, seq_of(0));
}

// The 0x4019 chip's sequences replace the context's at every generation;
// its context 8 is empty: nothing runs and the pass succeeds.
class CalChip0x4019 : public Cal {
  void Chip() override { test_rf::set_chip(0x4019); }
};

TEST_F(CalChip0x4019, Chip4019Sequences) {
  EXPECT_EQ(8u, halphy_cal_sm_Run(p_, 8));
  EXPECT_TRUE(ran().empty());
  EXPECT_TRUE(table_of(8).empty());
  const struct {
    uint32_t ctx;
    std::vector<uint32_t> want;
  } cases[] = {{0, {1, 4, 19, 5}}, {1, {1, 19, 4, 5}}, {2, {1, 19, 4, 5}}, {3, {13, 4, 5}}, {4, {13}},
               {5, {19, 4, 5, 13}}, {6, {4}},          {7, {19, 4}},       {9, {1, 19, 4}}};
  for (const auto& k : cases) {
    generateCalSmTable(p_, k.ctx);
    EXPECT_EQ(k.want, seq_of(k.ctx)) << k.ctx;
  }
}

// ---- entry builders ----

TEST_F(Cal, SkipRulesPerFlagBitAndContext) {
  struct {
    uint32_t flags, mode, ctx, type;
    bool built;
  } cases[] = {
      {0, k5g20, 1, 4, true},          {1u << 14, k5g20, 1, 4, false},
      {1u << 14, k2g20, 1, 18, false}, {0, k5g40, 1, 18, false},       {0, k5g20, 1, 18, true},
      {1u << 16, k5g20, 1, 5, false},  {1u << 12, k5g20, 1, 5, true},
      {0x2000, k5g20, 1, 11, false},   {0x100, k5g20, 1, 11, false},   {0, k5g20, 1, 11, false},  // no DPD on the band
      {0, k5g20, 1, 12, true},         {0, k2g20, 1, 12, false},       {1u << 12, k5g20, 1, 12, false},
      {1u << 8, k5g20, 1, 13, false},  {0, k5g20, 1, 13, true},
      {1u << 9, k5g20, 1, 14, false},  {0, k5g20, 1, 14, true},
      {1u << 15, k5g20, 1, 17, false}, {1u << 16, k5g20, 1, 17, false}, {0, k160, 1, 17, false},  {0, k5g80, 1, 17, true},
      {1u << 21, k5g20, 1, 21, false}, {0, k5g20, 1, 21, true},
      {0, k5g20, 1, 0, true},          {0xFFFFFFFF, k5g20, 1, 16, true}, {0xFFFFFFFF, k5g20, 1, 19, true},
      {0, k5g20, 1, 3, false},         {0, k5g20, 1, 6, false},        {0, k5g20, 1, 10, false},  {0, k5g20, 1, 15, false},
      {0, k5g20, 1, 20, false},
  };
  for (const auto& k : cases) {
    Flags(k.flags);
    SetChan(chan(k.mode == k2g20 ? 2412 : 5180, k.mode));
    EXPECT_EQ(k.built, Built(k.ctx, k.type)) << "type " << k.type << " flags 0x" << std::hex << k.flags;
  }
  Flags(0);
  SetChan(chan(5180, k5g20));
  // Type 11 with DPD on the band; type 17 in hardware mode 1.
  halphy_paprd_param_recs[0].dpdEnable5g = 1;
  EXPECT_TRUE(Built(1, 11));
  halphy_SetHwMode(1);
  EXPECT_FALSE(Built(1, 17));
  halphy_SetHwMode(0);
  // Type 5 reads the calling-context word: in context 3 bit 12 skips it.
  halphy_cal_calling_context = 3;
  Flags(1u << 12);
  EXPECT_FALSE(Built(3, 5));
  Flags(1u << 16);
  Need(13, 1);
  EXPECT_TRUE(Built(3, 5));
  halphy_cal_calling_context = 11;
  // The factory test's word: bit 4 acts as flag 13 (type 11), bit 5 as flag 12.
  Flags(0);
  g_mode = 1;
  halphy_phy_state[0].tcmd_word = 1u << 4;
  EXPECT_FALSE(Built(1, 11));
  EXPECT_TRUE(Built(1, 12));
  halphy_phy_state[0].tcmd_word = 1u << 5;
  EXPECT_TRUE(Built(1, 11));
  EXPECT_FALSE(Built(1, 12));
  g_mode = 0;
  EXPECT_TRUE(Built(1, 12)) << "outside the factory test the word is not read";
}

// In context 3 the DC offset (types 4 and 18) is built only when the DPD
// or, with memory DPD on the band, the memory-DPD entry needs a calibration.
TEST_F(Cal, ColdBootDcOffsetFollowsTheDpdNeed) {
  struct {
    uint8_t need13, need14;
    uint32_t mem_on;
    bool built;
  } cases[] = {{0, 0, 0, false}, {3, 0, 0, false}, {1, 0, 0, true}, {0, 1, 0, false}, {0, 1, 1, true}, {3, 3, 1, false}};
  for (const auto& k : cases) {
    Need(13, k.need13);
    Need(14, k.need14);
    halphy_paprd_param_recs[0].memDpdEnable5g = k.mem_on;
    EXPECT_EQ(k.built, Built(3, 4)) << (int)k.need13 << " " << (int)k.need14 << " " << k.mem_on;
    EXPECT_EQ(k.built, Built(3, 18));
  }
  // Outside context 3 the need is not asked.
  Need(13, 0);
  EXPECT_TRUE(Built(2, 4));
}

// A built entry: the common fields and the DC-offset request.
TEST_F(Cal, BuiltEntryAndRequest) {
  SetChan(chan(2437, k2g20));
  // The entry takes the phy's receive chains within the band's chains.
  halphy_phy_state[0].dev_caps.rx_chainmask_2g = 3;
  halphy_phy_state[0].rx_chainmask = 2;
  halphy_phy_state[0].fcs_table = 1;
  calSmEntry e{};
  genCalTable(p_, 1, 0, 18, &e);
  EXPECT_EQ(18u, e.calType);
  EXPECT_EQ(1u, e.mode);
  EXPECT_EQ(1u, e.standalone);
  EXPECT_EQ(0u, e.sel0);
  EXPECT_EQ(1u, e.sel1);
  EXPECT_EQ(2437u, e.freq_mhz);
  EXPECT_EQ(0u, e.bw_class);
  EXPECT_EQ(0x300u, e.cal_flags);
  EXPECT_EQ(2u, e.chain_mask);
  ASSERT_EQ(static_cast<void*>(&halphy_cal_rxdco_req), e.pIn);
  const rxdco_cal_req& r = halphy_cal_rxdco_req;
  EXPECT_EQ(2u, r.chain_mask);
  EXPECT_EQ(0x00FF00FFu, r.range[0]);
  EXPECT_EQ(0x00FF00FFu, r.range[1]);
  EXPECT_EQ(1u, r.is2g);
  EXPECT_EQ(1u, r.fcs_table);
  EXPECT_EQ(1u, r.mode);
  genCalTable(p_, 7, 0, 4, &e);
  EXPECT_EQ(2u, e.mode) << "context 7 runs in mode 2";
  EXPECT_EQ(0u, r.mode);
  EXPECT_EQ(0u, halphy_GetPhyModeBwClass(k5g20));
  EXPECT_EQ(1u, halphy_GetPhyModeBwClass(k5g40));
  EXPECT_EQ(2u, halphy_GetPhyModeBwClass(k5g80));
  EXPECT_EQ(2u, halphy_GetPhyModeBwClass(14));
  EXPECT_EQ(2u, halphy_GetPhyModeBwClass(15));
}

// ---- executor ----

// Context 2 on a 5 GHz 20 MHz channel runs 2, 1, 0, 19, 16, 9, 4, 5. The
// status is the last run's: a failure followed by a success is 8; a
// failure followed only by skipped entries is 1 (context 8 below).
TEST_F(Cal, StatusIsTheLastRunsResult) {
  RfCal();
  EXPECT_EQ(8u, halphy_cal_sm_Run(p_, 2));
  EXPECT_EQ((std::vector<uint32_t>{2, 1, 0, 19, 16, 9, 4, 5}), ran());
  g_rfcal_result = 0;
  g_transient.clear();
  EXPECT_EQ(8u, halphy_cal_sm_Run(p_, 2)) << "failed then good: the entries after it still run";
  EXPECT_EQ((std::vector<uint32_t>{2, 1, 0, 19, 16, 9, 4, 5}), ran());
  // Context 8 as 16, 2, 18 on a 40 MHz channel: 18 is skipped after 2 failed.
  SetChan(chan(5190, k5g40));
  calCtxSequence[8][0] = 16;
  calCtxSequence[8][1] = 2;
  EXPECT_EQ(1u, halphy_cal_sm_Run(p_, 8)) << "failed then skipped";
  const std::vector<std::pair<uint32_t, bool>> want8 = {{16, true}, {2, true}, {18, false}};
  EXPECT_EQ(want8, table_of(8));
  EXPECT_EQ(2u, calSmTable[8][2].lastIdx);
  EXPECT_EQ(1u, calSmTable[8][2].last);
  // No table above 9; context 11 only refreshes the pointers.
  g_transient.clear();
  sim::diag_clear();
  EXPECT_EQ(9u, halphy_cal_sm_Run(p_, 10));
  EXPECT_EQ(9u, halphy_cal_sm_Run(p_, 11));
  EXPECT_EQ(nullptr, generateCalSmTable(p_, 10));
  EXPECT_EQ(9u, cal_SM_Main(p_, nullptr));
  EXPECT_TRUE(ran().empty());
  EXPECT_TRUE(sim::diag_contains("CALDB Size 639208"));
}

// Type 19's module runs the TPC calibration on the handle's channel; type
// 3 (context 1) is never called; a type the sequence should not hold ends
// the table there.
TEST_F(Cal, CallingConventionAndInvalidEntry) {
  sim::diag_clear();
  halphy_cal_sm_Run(p_, 1);
  // Context 1: 2, 3, 1, 0, 19, 16, 9, 17, 5, 4, 11, 12, 21 (no DPD on the
  // band: 11 skipped; the power-detector bias calibration of 21 gets its
  // input record with the handle).
  EXPECT_EQ((std::vector<uint32_t>{2, 1, 0, 19, 16, 9, 17, 5, 4}), ran());
  EXPECT_TRUE(sim::diag_contains("PDADC bias cal: cache 0 0 phy 0"));
  EXPECT_FALSE(sim::diag_contains("TPC cal module: null phy handle"));
  calCtxSequence[6][0] = 19;
  calCtxSequence[6][1] = 40;   // 19, 40, 4
  g_transient.clear();
  EXPECT_EQ(8u, halphy_cal_sm_Run(p_, 6));
  EXPECT_EQ((std::vector<uint32_t>{19}), ran());
  EXPECT_EQ(0xFEu, calCtxSequence[6][1]);
  EXPECT_EQ(0xFEu, calSmTable[6][1].calType);
}

// The module types' hook words: the builder stores entry sel0 x 2 + sel1
// (0 and 1) of the type's module record, and entries 0 and 1 of a record
// are its function, 2 and 3 empty; a run whose hook word is empty fails.
TEST_F(Cal, ModuleHooksSelectTheRecordEntry) {
  for (uint32_t rec : {5u, 6u}) {
    EXPECT_NE(nullptr, halphy_cal_module_entry(rec, 0, 1)) << rec;
    EXPECT_EQ(halphy_cal_module_entry(rec, 0, 0), halphy_cal_module_entry(rec, 0, 1)) << rec;
    EXPECT_EQ(nullptr, halphy_cal_module_entry(rec, 1, 0)) << rec;
    EXPECT_EQ(nullptr, halphy_cal_module_entry(rec, 1, 1)) << rec;
  }
  calSmEntry table[3] = {};
  genCalTable(p_, 6, 0, 9, &table[0]);
  genCalTable(p_, 6, 1, 19, &table[1]);
  table[2].calType = 0xFF;
  EXPECT_EQ(halphy_cal_module_entry(5, 0, 1), halphy_cal_module_hook[9]);
  EXPECT_EQ(halphy_cal_module_entry(6, 0, 1), halphy_cal_module_hook[19]);
  EXPECT_EQ(8u, cal_SM_Main(p_, table));
  halphy_cal_module_hook[19] = nullptr;
  g_transient.clear();
  EXPECT_EQ(1u, cal_SM_Main(p_, table)) << "type 19 without its hook fails";
  EXPECT_EQ((std::vector<uint32_t>{9, 19}), ran());
}

// A run entry's result decides the pass: only 1 succeeds (status 8);
// 0, 2 and a missing run entry (the executor's own 4) fail it (status 1).
// A skipped entry keeps the status of the entry before it.
namespace {
uint32_t g_fake_result = 1;
uint32_t fake_run(void*, void*, uint32_t) { return g_fake_result; }
}  // namespace

TEST_F(Cal, RunResultsOtherThanOneFailThePass) {
  constexpr uint32_t kType = 6;
  halphy_cal_run_fn saved = halphy_cal_methods[0][kType];
  const struct {
    bool present;
    uint32_t result, want;
  } cases[] = {{true, 0, 1}, {true, 1, 8}, {true, 2, 1}, {false, 0, 1}};
  for (const auto& k : cases) {
    calSmEntry table[3] = {};
    table[0].calType = kType, table[0].mode = 1, table[0].standalone = 1;
    table[1].calType = kType, table[1].mode = 0;   // skipped: keeps the status
    table[2].calType = 0xFF;
    g_fake_result = k.result;
    halphy_cal_methods[0][kType] = k.present ? fake_run : nullptr;
    EXPECT_EQ(k.want, cal_SM_Main(p_, table)) << "result " << k.result << " entry " << k.present;
  }
  halphy_cal_methods[0][kType] = saved;
}

// Each run is bracketed by its transient state (refused here, which does
// not stop it); types without a state ask for none.
TEST_F(Cal, TransientStatesAroundEachRun) {
  // Context 8 (2, 16, 18) on a 20 MHz channel: states 12, 15, 29.
  halphy_cal_sm_Run(p_, 8);
  ASSERT_EQ(6u, g_transient.size());
  const uint32_t want[6][2] = {{12, 1}, {12, 0}, {15, 1}, {15, 0}, {29, 1}, {29, 0}};
  for (uint32_t i = 0; i < 6; ++i) {
    EXPECT_EQ(want[i][0], g_transient[i].state) << i;
    EXPECT_EQ(want[i][1], g_transient[i].start) << i;
    EXPECT_EQ(0u, g_transient[i].phy);
  }
  g_transient.clear();
  sim::diag_clear();
  ColdBootPlatformTransientStateReq(p_, 14, 1);
  EXPECT_TRUE(g_transient.empty());
  EXPECT_TRUE(sim::diag_contains("Dummy place holder"));
}

// In the factory test the installed notice brackets each run with the
// channel's centre frequency; in cold-boot mode contexts 0 and 3 report
// every entry to the host.
TEST_F(Cal, FactoryTestNoticeAndHostReport) {
  halphy_phy_list.cal_ftm_notify_cb = [](uint32_t a, uint16_t mhz, uint8_t id) {
    g_notices.push_back({a, mhz, id});
  };
  g_mode = 1;
  halphy_cal_sm_Run(p_, 6);   // 2, 16, 4
  ASSERT_EQ(6u, g_notices.size());
  EXPECT_EQ((std::vector<uint32_t>{0, 5180, 0}), g_notices[0]);
  EXPECT_EQ((std::vector<uint32_t>{1, 5180, 0}), g_notices[1]);
  std::vector<uint8_t> host(host::caldb::kToHostBytes, 0);
  CalDBToHost = host.data();
  EXPECT_EQ(std::vector<uint8_t>(host::caldb::kToHostBytes, 0), host) << "no report in the factory test";
  g_mode = 0;
  halphy_cal_sm_Run(p_, 6);
  EXPECT_EQ(6u, g_notices.size()) << "only in the factory test";
  g_mode = 5;
  halphy_cal_calling_context = 3;
  Need(13, 1);
  halphy_paprd_param_recs[0].dpdEnable5g = 1;   // DPD possible on the band: not given up
  halphy_cal_sm_Run(p_, 3);   // 13, 4, 5
  halphy_cal_calling_context = 11;
  // 5180 MHz is rfsub 6: DPD's section 4, the DC offset's 0, the combined
  // calibration's 1 to 3, on a chain of the phy.
  for (uint32_t sec = 0; sec < 5; ++sec) EXPECT_EQ(1, host::caldb::to_host(host.data(), sec, 0, 6).done) << sec;
  EXPECT_EQ(0, host::caldb::to_host(host.data(), 5, 0, 6).done) << "memory DPD did not run";
  memset(host.data(), 0, host.size());
  halphy_cal_sm_Run(p_, 6);
  EXPECT_EQ(std::vector<uint8_t>(host::caldb::kToHostBytes, 0), host) << "context word idle: no report";
}

// ---- profile ----

uint32_t row_word(uint32_t idx, uint32_t type) {
  uint32_t v;
  memcpy(&v, &g_profile[idx * 92 + 4 * type], 4);
  return v;
}
uint32_t pair(uint32_t idx) {
  uint32_t v;
  memcpy(&v, &g_profile[4048 + 4 * idx], 4);
  return v;
}

// Per channel the longest duration of each type; channel index 40 is the
// last one recorded, the 42nd channel is refused with the log.
TEST_F(Cal, ColdBootProfile) {
  g_mode = 5;
  auto profile = [&](uint32_t type, uint32_t us) {
    ColdBootCalProfile(type, 1);
    sim::clock_advance_us(us);
    ColdBootCalProfile(type, 0);
  };
  SetChan(chan(2412, k2g20));
  profile(4, 300);
  profile(4, 200);
  profile(0, 50);
  EXPECT_EQ(300u, row_word(0, 4));
  EXPECT_EQ(50u, row_word(0, 0));
  EXPECT_EQ(2412u | 1u << 16, pair(0));
  for (uint32_t i = 1; i <= 40; ++i) {
    SetChan(chan((uint16_t)(5000 + 5 * i), k5g20));
    profile(5, 100 + i);
  }
  EXPECT_EQ(140u, row_word(40, 5));
  EXPECT_EQ(5200u, pair(40));
  sim::diag_clear();
  SetChan(chan(5900, k5g20));
  profile(5, 999);
  EXPECT_TRUE(sim::diag_contains("ColdBootCalProfile: chanIdx(41) > RFSUB_MAX(40) or calType(5) > MAX_CAL_TYPE(22)"));
  EXPECT_EQ(140u, row_word(40, 5)) << "nothing recorded for the 42nd channel";
  std::vector<uint8_t> tail(g_profile.begin() + 41 * 92, g_profile.begin() + 4048);
  EXPECT_EQ(std::vector<uint8_t>(tail.size(), 0), tail);
  // A wait across the 32-bit microsecond wrap still measures the duration.
  g_mode = 0;
  profile(5, 5);
  EXPECT_EQ(140u, row_word(40, 5)) << "outside cold-boot mode nothing is profiled";
}

// The executor profiles only while board byte 517 is set, in cold-boot mode.
TEST_F(Cal, ExecutorProfilesWithTheBoardByte) {
  g_mode = 5;
  RfCal();
  g_rfcal_us = 70;
  halphy_cal_sm_Run(p_, 8);   // 2, 16, 18; the RF chip's calibration of 2 takes 70 us
  EXPECT_EQ(0u, row_word(0, 2));
  board_[517] = 1;
  halphy_cal_sm_Run(p_, 8);
  EXPECT_EQ(70u, row_word(0, 2));
  EXPECT_EQ(5180u, pair(0) & 0xFFFF);
}

// ---- result tables and custom profile ----

TEST_F(Cal, RemapReleasesTheTableOfTheFrequency) {
  uint16_t* s = halphy_phy_state[0].fcs_chan;
  s[0] = 5180;
  s[1] = 5500;
  sim::diag_clear();
  halphy_cal_RemapTable(0, 2412);
  EXPECT_EQ(5180u, s[0]);
  EXPECT_EQ(5500u, s[1]);
  halphy_cal_RemapTable(0, 5180);
  EXPECT_EQ(5500u, s[0]) << "table 1 moves to table 0";
  EXPECT_EQ(0u, s[1]);
  EXPECT_TRUE(sim::diag_contains("Remap table 1 to table 0: (5500)"));
  halphy_cal_RemapTable(0, 5500);
  EXPECT_EQ(0u, s[0]);
  halphy_cal_RemapTable(7, 5500);   // no such phy: nothing
}

TEST_F(Cal, CustomProfileKeptInContext7) {
  uint8_t hdr[36], t0[120], t1[120], t2[128], t3[128];
  for (uint32_t i = 0; i < 36; ++i) hdr[i] = (uint8_t)(0x40 + i);
  memset(t0, 1, sizeof t0);
  memset(t1, 2, sizeof t1);
  memset(t2, 3, sizeof t2);
  memset(t3, 4, sizeof t3);
  EXPECT_FALSE(halphy_cal_SetCustomCalProfile(hdr, 4, 1, 2, 3, 4, t0, t1, t2, t3)) << "slot out of range";
  ASSERT_TRUE(halphy_cal_SetCustomCalProfile(hdr, 1, 11, 12, 13, 14, t0, t1, t2, t3));
  const uint8_t* slot = halphy_cal_custom_slots[1];
  uint32_t w;
  memcpy(&w, slot + 12, 4);
  EXPECT_EQ(14u, w);
  EXPECT_EQ(1u, slot[16]);
  EXPECT_EQ(2u, slot[256]);
  EXPECT_EQ(3u, slot[496]);
  EXPECT_EQ(4u, slot[752 + 127]);
  halphy_cal_sm_Run(p_, 7);   // 19, 9, 4
  EXPECT_EQ(0, memcmp(&halphy_cal_rxdco_req, hdr, 36)) << "the header stays in context 7";
  EXPECT_EQ(2u, calSmTable[7][2].mode);
  halphy_cal_sm_Run(p_, 6);
  EXPECT_EQ(0x00FF00FFu, halphy_cal_rxdco_req.range[0]) << "other contexts start the request afresh";
  EXPECT_EQ(0u, halphy_cal_NfCalDataSetCmd());
}

}  // namespace
