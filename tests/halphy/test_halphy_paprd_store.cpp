// PAPRD tables in the calibration database, read and written through the
// host model's layout of region 7: what a store puts into the DPD record
// for either calibration table slot, what a restore writes back into the
// PAPRD control registers, table memory and small-signal gains, the valid
// byte that ends a restore, and the memory-DPD control data and its restore.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "core/sim_core.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_caldb.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/cal/halphy_mem_paprd.h"
#include "halphy/chip/kelvra_paprd.h"
#include "halphy/chip/kelvra_paprd_store.h"
#include "halphy/halphy_api.h"
#include "host/caldb/caldb_region.h"
#include "hw/sim_hw.h"
#include "tests/support/plat_ops_double.h"

namespace {

namespace hc = host::caldb;
namespace hw = sim::hw;
constexpr uint32_t kPhy = 0x300000;
// Per-chain PAPRD registers of chain 0 (chain 1: + 0x6F00).
constexpr uint32_t kCtrl0 = 0x2510, kCtrl1 = 0x2514, kCtrl2 = 0x2518, kCtrl3 = 0x2538;
constexpr uint32_t kSsg0 = 0x2760, kTable0 = 0x2810, kChain1 = 0x6F00;
constexpr uint32_t kMemSsg0 = 0x27E0, kNshift = 0x27EC, kMemB0 = 0x27F0, kCoef0 = 0x4280, kTap = 0x27DC;

struct fake {
  halphy_caldb_phy_info info;
};
fake g;
halphy_phy_handle g_handle;

const halphy_caldb_ops kDbOps = {
    [](const halphy_phy_handle*, halphy_caldb_phy_info* out) { *out = g.info; },
    [](uint32_t, uint32_t* tx, uint32_t* rx) { *tx = *rx = 3; },
    [] { return 0u; },
    [](halphy_phy_handle*, uint16_t out[2]) { out[0] = out[1] = 25; },
    [] { return static_cast<const uint8_t*>(nullptr); },
    [] { return 0x4001u; },
    [](uint32_t id) { return id == 0 ? &g_handle : nullptr; },
};


const halphy_cal_ops kCalOps = [] {
  halphy_cal_ops o{};
  o.phy_info = [](const halphy_phy_handle*, halphy_cal_phy_info* out) {
    *out = halphy_cal_phy_info{};
    out->mhz = out->band_center_freq1 = 2412;
    out->phy_mode = 11;
    out->fcs_table = halphy_phy_state[0].fcs_table;
  };
  o.handle = [](uint32_t id) { return id == 0 ? &g_handle : nullptr; };
  return o;
}();

// The chip's table-valid bits of a chain: CTRL3 bits 16-19, or 20-23 in slot 1.
const halphy_paprd_chip_ops kChip = [] {
  halphy_paprd_chip_ops o{};
  o.GetTableIdx = [](halphy_phy_handle* phy, uint32_t chain) -> uint8_t {
    const uint32_t c3 = sim::hw::peek(sim::hw::win(kPhy + kCtrl3 + (chain ? kChain1 : 0)));
    return (uint8_t)(c3 >> (halphy_phy_state[phy->phy_id & 1].fcs_table ? 20 : 16) & 0xF);
  };
  return o;
}();

class PaprdStore : public ::testing::Test {
 protected:
  void SetUp() override {
    hw::reset();
    sim::diag_clear();
    db_.assign(hc::kFileBytes, 0);
    region_ = {db_.data()};
    g = fake{};
    g.info.phy_mode = 11;   // 2.4 GHz 20 MHz
    g.info.freq1 = 2412;
    g_handle = halphy_phy_handle{};
    g_handle.phy_id = 0;
    g_handle.phy_regs = kPhy;
    halphy_phy_state[0].fcs_table = 0;
    halphy_phy_state[0].cur_chan.mhz = 2412;
    halphy_phy_state[0].cur_chan.band_center_freq1 = 2412;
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
    halphy_paprd_Attach();
    halphy_paprd_register_chip_ops(&kChip);
    s_ = halphy_paprd_GetStateById(0);
    p_ = halphy_paprd_GetParamsById(0);
    s_->chainMask = 3;
    s_->paprdType = 13;
    p_->maxCalAttempts = 3;
  }
  void TearDown() override {
    halphy_paprd_register_chip_ops(nullptr);
    halphy_caldb = nullptr;
    halphy_caldb_register_ops(nullptr);
    halphy_cal_register_ops(nullptr);
    test_plat::registered().host_mem_region = nullptr;
    halphy_cal_calling_context = HALPHY_CAL_CTX_IDLE;
    halphy_phy_state[0].fcs_table = 0;
  }
  void SetSlot(uint32_t fcs) {
    halphy_phy_state[0].fcs_table = (uint8_t)fcs;
    g.info.fcs_table = fcs;
  }
  static uint32_t rd(uint32_t off) { return hw::peek(hw::win(kPhy + off)); }
  static void wr(uint32_t off, uint32_t v) { hw::poke(hw::win(kPhy + off), v); }
  static uint32_t entry(uint32_t chain, uint32_t t, uint32_t i) { return 0x100000u * (chain + 1) + 0x1000u * t + i; }
  // Chain `chain`'s table memory of indices first..last with a pattern.
  static void FillTables(uint32_t chain, uint32_t first, uint32_t last) {
    for (uint32_t t = first; t <= last; ++t)
      for (uint32_t i = 0; i < 64; ++i) wr(kTable0 + chain * kChain1 + 256 * t + 4 * i, entry(chain, t, i));
  }
  // The rfsub of chain 0's record that a store wrote (valid byte non-zero).
  uint32_t StoredRfsub(uint32_t chain) const {
    for (uint32_t r = 0; r < hc::kRfsubs; ++r)
      if (region_.dpd_valid(chain, r)) return r;
    return hc::kRfsubs;
  }
  // Writes one DPD record into every rfsub of a chain, so the entry the
  // database selects holds it.
  void PutDpd(uint32_t chain, uint8_t valid, const uint32_t w[4], const uint32_t res[14]) {
    for (uint32_t r = 0; r < hc::kRfsubs; ++r) {
      region_.set_dpd_valid(chain, r, valid);
      for (uint32_t k = 0; k < 4; ++k) region_.set_dpd_ctrl(chain, r, k, w[k]);
      for (uint32_t k = 0; k < 14; ++k) region_.set_dpd_result(chain, r, k, res[k]);
      for (uint32_t p = 0; p < 4; ++p)
        for (uint32_t i = 0; i < 64; ++i) region_.set_dpd_table(chain, r, p, i, 0xA00000u + 0x100u * p + i + chain);
    }
  }
  static std::vector<uint8_t> db_;
  hc::region region_{};
  halphy_paprd_state* s_ = nullptr;
  halphy_paprd_params* p_ = nullptr;
};
std::vector<uint8_t> PaprdStore::db_;

// Slot 0: the record holds the register images (bit 1 of CTRL0, CTRL1
// outside 0x20003FFF and CTRL3 bits 10-15 dropped), the tables, the valid
// bits of CTRL3 16-19 and the results; a restore into cleared registers
// gives back exactly the stored words.
TEST_F(PaprdStore, SlotZeroStoreThenRestoreGivesTheStoredWords) {
  wr(kCtrl0, 0xABCDEF03);
  wr(kCtrl1, 0xFFFFFFFF);
  wr(kCtrl2, 0x01ABCDEF);
  wr(kCtrl3, 0x000FFFFF);
  FillTables(0, 0, 3);
  s_->chainMask = 1;
  const uint16_t q[4] = {11, 12, 13, 14};
  const uint32_t ssg[4] = {100, 200, 300, 400};
  for (uint32_t p = 0; p < 4; ++p) {
    s_->quality[p] = q[p];
    s_->ssGain[p] = ssg[p];
  }
  s_->dcI = -5;
  s_->dcQ = 7;
  s_->sqIdx = 9;
  s_->agc2Pwr = -20;
  s_->rxGainRead = 12;
  s_->curFreq = 2412;
  halphy_caldb_SelectEntries(&g_handle, 13);
  halphy_paprd_device_StorePaprdTables(&g_handle);

  const uint32_t r = StoredRfsub(0);
  ASSERT_LT(r, hc::kRfsubs);
  EXPECT_EQ(15u, region_.dpd_valid(0, r));
  EXPECT_EQ(0xABCDEF01u, region_.dpd_ctrl(0, r, 0));
  EXPECT_EQ(0x20003FFFu, region_.dpd_ctrl(0, r, 1));
  EXPECT_EQ(0x01ABCDEFu, region_.dpd_ctrl(0, r, 2));
  EXPECT_EQ(0x000F03FFu, region_.dpd_ctrl(0, r, 3));
  for (uint32_t p = 0; p < 4; ++p) {
    EXPECT_EQ(entry(0, p, 0), region_.dpd_table(0, r, p, 0));
    EXPECT_EQ(entry(0, p, 63), region_.dpd_table(0, r, p, 63));
    EXPECT_EQ(q[p], region_.dpd_result(0, r, p));
    EXPECT_EQ(ssg[p], region_.dpd_result(0, r, 10 + p));
  }
  EXPECT_EQ(static_cast<uint32_t>(-5), region_.dpd_result(0, r, 4));
  EXPECT_EQ(7u, region_.dpd_result(0, r, 5));
  EXPECT_EQ(9u, region_.dpd_result(0, r, 6));
  EXPECT_EQ(static_cast<uint32_t>(-20), region_.dpd_result(0, r, 7));
  EXPECT_EQ(12u, region_.dpd_result(0, r, 8));
  EXPECT_EQ(2412u, region_.dpd_result(0, r, 9));

  // Everything cleared, then restored from the record.
  for (uint32_t off : {kCtrl0, kCtrl1, kCtrl2, kCtrl3, kSsg0, kSsg0 + 4, kSsg0 + 8}) wr(off, 0);
  FillTables(0, 0, 3);
  for (uint32_t t = 0; t < 4; ++t) wr(kTable0 + 256 * t, 0);
  for (uint32_t p = 0; p < 4; ++p) s_->ssGain[p] = s_->quality[p] = 0;
  EXPECT_EQ(1u, halphy_paprd_device_RestorePaprdTables(&g_handle, 1));
  EXPECT_EQ(0xABCDEF01u, rd(kCtrl0));
  EXPECT_EQ(0x20003FFFu, rd(kCtrl1));
  EXPECT_EQ(0x01ABCDEFu, rd(kCtrl2));
  EXPECT_EQ(0x000F03FFu, rd(kCtrl3));
  for (uint32_t t = 0; t < 4; ++t) EXPECT_EQ(entry(0, t, 0), rd(kTable0 + 256 * t)) << t;
  // Small-signal gains: indices 0-2 in register 0, 3 in register 1 (10 bits each).
  EXPECT_EQ(100u | 200u << 10 | 300u << 20, rd(kSsg0));
  EXPECT_EQ(400u, rd(kSsg0 + 4) & 0x3FF);
  for (uint32_t p = 0; p < 4; ++p) {
    EXPECT_EQ(ssg[p], s_->ssGain[p]);
    EXPECT_EQ(q[p], s_->quality[p]);
  }
}

// Slot 1: tables 4-7 are stored at positions 0-3 with the control fields
// moved into the slot-0 layout; the restore puts them back at 4-7.
TEST_F(PaprdStore, SlotOneStoresTablesFourToSevenAtPositionsZeroToThree) {
  SetSlot(1);
  s_->chainMask = 1;
  // Gain indices 4: 7, 5: 9 (CTRL0 22-31), 6: 3, 7: 21 (CTRL3 0-9); PA
  // configurations 1, 2, 3, 4 (CTRL2 12-23); valid tables 4, 5, 7 (CTRL3
  // 20-23); memory-DPD bit of table 4 (CTRL3 28).
  wr(kCtrl0, 7u << 22 | 9u << 27 | 1);
  wr(kCtrl1, 0x12345678);
  wr(kCtrl2, 1u << 12 | 2u << 15 | 3u << 18 | 4u << 21 | 1u << 24);
  wr(kCtrl3, 3u | 21u << 5 | 0xBu << 20 | 1u << 28);
  FillTables(0, 4, 7);
  for (uint32_t p = 0; p < 4; ++p) s_->ssGain[p] = 500 + p;
  halphy_caldb_SelectEntries(&g_handle, 13);
  halphy_paprd_device_StorePaprdTables(&g_handle);

  const uint32_t r = StoredRfsub(0);
  ASSERT_LT(r, hc::kRfsubs);
  EXPECT_EQ(0xBu, region_.dpd_valid(0, r));
  EXPECT_EQ(1u | 7u << 2 | 9u << 7 | 3u << 12 | 21u << 17, region_.dpd_ctrl(0, r, 0));
  EXPECT_EQ(0x12345678u & 0x20003FFF, region_.dpd_ctrl(0, r, 1));
  EXPECT_EQ(1u | 2u << 3 | 3u << 6 | 4u << 9 | 1u << 24, region_.dpd_ctrl(0, r, 2));
  EXPECT_EQ(0xBu << 16 | 1u << 24, region_.dpd_ctrl(0, r, 3));
  for (uint32_t p = 0; p < 4; ++p) EXPECT_EQ(entry(0, 4 + p, 5), region_.dpd_table(0, r, p, 5)) << p;

  for (uint32_t off : {kCtrl0, kCtrl1, kCtrl2, kCtrl3, kSsg0, kSsg0 + 4, kSsg0 + 8}) wr(off, 0);
  for (uint32_t t = 4; t < 8; ++t) wr(kTable0 + 256 * t + 20, 0);
  EXPECT_EQ(1u, halphy_paprd_device_RestorePaprdTables(&g_handle, 1));
  const uint32_t c0 = rd(kCtrl0), c2 = rd(kCtrl2), c3 = rd(kCtrl3);
  EXPECT_EQ(7u, c0 >> 22 & 31);
  EXPECT_EQ(9u, c0 >> 27 & 31);
  EXPECT_EQ(1u, c0 & 3) << "enabled, bit 1 clear";
  EXPECT_EQ(3u, c3 & 31);
  EXPECT_EQ(21u, c3 >> 5 & 31);
  EXPECT_EQ(1u | 2u << 3 | 3u << 6 | 4u << 9, c2 >> 12 & 0xFFF);
  EXPECT_EQ(1u, c2 >> 24 & 7);
  EXPECT_EQ(0xBu, c3 >> 20 & 0xF);
  EXPECT_EQ(0u, c3 >> 16 & 0xF) << "slot 0's valid bits untouched";
  EXPECT_EQ(0x12345678u & 0x20003FFF, rd(kCtrl1));
  for (uint32_t t = 4; t < 8; ++t) EXPECT_EQ(entry(0, t, 5), rd(kTable0 + 256 * t + 20)) << t;
  // Small-signal gains of 4, 5 (register 1 fields 1, 2) and 6, 7 (register 2).
  EXPECT_EQ(500u << 10 | 501u << 20, rd(kSsg0 + 4));
  EXPECT_EQ(502u | 503u << 10, rd(kSsg0 + 8));
  // The control images for a later visit.
  EXPECT_EQ(c0 & ~2u, s_->savedCtrl[0]);
  EXPECT_EQ(rd(kCtrl1) & 0x20003FFF, s_->savedCtrl[1]);
  EXPECT_EQ(c2, s_->savedCtrl[2]);
  EXPECT_EQ(c3 & ~0xFC00u, s_->savedCtrl[3]);
}

// A valid byte of 0 ends the restore with 0: that chain and the later ones
// keep their tables; an earlier chain was restored.
TEST_F(PaprdStore, ValidByteZeroEndsTheRestore) {
  const uint32_t w[4] = {0x5, 0x1, 0x2, 0xF0000};
  uint32_t res[14] = {};
  PutDpd(0, 0, w, res);
  PutDpd(1, 15, w, res);
  halphy_caldb_SelectEntries(&g_handle, 13);
  wr(kTable0, 0x1234);
  wr(kChain1 + kTable0, 0x5678);
  EXPECT_EQ(0u, halphy_paprd_device_RestorePaprdTables(&g_handle, 3));
  EXPECT_EQ(0x1234u, rd(kTable0));
  EXPECT_EQ(0x5678u, rd(kChain1 + kTable0));
  EXPECT_EQ(0u, rd(kCtrl3));
  // Chain 0 valid, chain 1 not: chain 0 is restored, the result is still 0.
  PutDpd(0, 15, w, res);
  PutDpd(1, 0, w, res);
  halphy_caldb_SelectEntries(&g_handle, 13);
  EXPECT_EQ(0u, halphy_paprd_device_RestorePaprdTables(&g_handle, 3));
  EXPECT_EQ(0xA00000u, rd(kTable0));
  EXPECT_EQ(0xF0000u, rd(kCtrl3));
  EXPECT_EQ(0x5678u, rd(kChain1 + kTable0));
  // No shared database: nothing to restore from, nothing written, no fault.
  halphy_caldb = nullptr;
  halphy_caldb_ResetState();
  wr(kTable0, 0x1234);
  EXPECT_EQ(0u, halphy_paprd_device_RestorePaprdTables(&g_handle, 3));
  s_->chainMask = 3;
  halphyPaprdMemdpdRestore(&g_handle);
  EXPECT_EQ(0x1234u, rd(kTable0));
  EXPECT_EQ(0, sim::fatal_count());
  halphy_caldb = halphy_caldb_GetMemory();
  // Memory DPD restores nothing here.
  s_->paprdType = 14;
  wr(kTable0, 0x1234);
  EXPECT_EQ(1u, halphy_paprd_device_RestorePaprdTables(&g_handle, 3));
  EXPECT_EQ(0x1234u, rd(kTable0));
}

// The memory-DPD control data of one training: a post-DPD scaling byte of
// 0 gives the gains 64 and 256; the NMSE check against 10 x the limit.
TEST_F(PaprdStore, MemDpdControlDataGainsAndNmseCheck) {
  halphy_paprd_memdpd_ctrl c = halphy_paprd_device_MakeMemCtrl(6, static_cast<uint32_t>(-250), 0, -20, 0x1D, 5);
  EXPECT_EQ(64u, c.sm_sig_gain_memless);
  EXPECT_EQ(256u, c.sm_sig_gain_mem);
  EXPECT_EQ(1u, c.valid_bit);
  EXPECT_EQ(0x1Du, c.gain);
  EXPECT_EQ(5u, c.pa);
  // 32768 / (512 - 64) and 131072 / 448; -200 is not below -200.
  c = halphy_paprd_device_MakeMemCtrl(6, static_cast<uint32_t>(-200), -64, -20, 0, 0);
  EXPECT_EQ(73u, c.sm_sig_gain_memless);
  EXPECT_EQ(292u, c.sm_sig_gain_mem);
  EXPECT_EQ(0u, c.valid_bit);
}

// The memory-DPD restore of control data: for a memory-valid index the
// shift, both small-signal gains, gain index, PA configuration and both
// CTRL3 bits; an index neither memory-valid nor restored memoryless keeps
// its valid bit.
TEST_F(PaprdStore, MemDpdControlRestore) {
  s_->chainMask = 1;
  s_->paprdType = 14;
  for (uint32_t r = 0; r < hc::kRfsubs; ++r) {
    region_.set_memdpd_valid(0, r, 0x1);   // position 0 memory-valid
    region_.set_memdpd_control(0, r, 0, {9, 0, 77, 300, 12, 3, 1});
    region_.set_memdpd_control(0, r, 1, {4, 0, 55, 66, 7, 2, 0});
  }
  halphy_caldb_SelectEntries(&g_handle, 14);
  wr(0x46300, 0);   // 20 MHz
  p_->memTapSpacing2g[0] = 1;
  wr(kCtrl3, 1u << 17);   // index 1 valid before
  halphy_paprd_device_memdpdReStoreControlData(&g_handle, 1);
  EXPECT_EQ(0xA02u, rd(kTap)) << "tap spacing 1 at bits 1-3, then 0xA00";
  EXPECT_EQ(9u, rd(kNshift) & 0xF);
  EXPECT_EQ(77u, rd(kSsg0) & 0x3FF);
  EXPECT_EQ(300u, rd(kMemSsg0) & 0x3FF);
  EXPECT_EQ(12u, rd(kCtrl0) >> 2 & 31);
  EXPECT_EQ(3u, rd(kCtrl2) & 7);
  EXPECT_EQ(2u, rd(kCtrl2) >> 3 & 7);
  EXPECT_EQ(7u, rd(kCtrl0) >> 7 & 31);
  const uint32_t c3 = rd(kCtrl3);
  EXPECT_EQ(1u, c3 >> 24 & 1) << "memory bit of index 0";
  EXPECT_EQ(1u, c3 >> 16 & 1) << "valid bit of index 0";
  EXPECT_EQ(1u, c3 >> 17 & 1) << "index 1 unchanged";
  EXPECT_EQ(0u, c3 >> 25 & 1);
  EXPECT_EQ(1u, rd(kMemB0) >> 24 & 1) << "memory engine of the chain on";
  // Bandwidth code 3: nothing written.
  wr(0x46300, 3);
  wr(kNshift, 0);
  halphy_paprd_device_memdpdReStoreControlData(&g_handle, 1);
  EXPECT_EQ(0u, rd(kNshift));
  EXPECT_TRUE(sim::diag_contains("Invalid bandWidth 3"));
}

// A trained memory-DPD index into the record: the memoryless table with
// entry 0 = 0 and both parts packed, and coefficient register j's word from
// kernel 5 + {4, 3, 2, 1, 0, 9, ...}[j] (j = 0: kernel 9, 5: 14, 19: 20);
// word 20 from kernel 25.
TEST_F(PaprdStore, MemDpdTablesStoreMapsTheKernels) {
  halphy_mem_dpd_train_ctx& m = dpdmemtrain_[0];
  for (uint32_t i = 0; i < 64; ++i) {
    m.memlessAmp[i] = (uint16_t)(0x100 + i);
    m.memlessPhase[i] = (uint16_t)(0xF000 | i);   // the upper bits are dropped
  }
  for (int32_t k = 0; k < 27; ++k) {
    m.memCoefRe[k] = 10 * k;
    m.memCoefIm[k] = -k;
  }
  std::vector<uint8_t> rec(1588, 0xEE);
  halphy_paprd_device_memdpdStoreTablesInto(rec.data() + 32, rec.data() + 368, 0, 6);   // position 2
  // The record's layout: coefficient blocks of 84 bytes at 32, memoryless tables at 368.
  auto table = [&](uint32_t p, uint32_t i) { return hc::u32_at(rec.data(), 368 + 256 * p + 4 * i); };
  auto coef = [&](uint32_t p, uint32_t j) { return hc::u32_at(rec.data(), 32 + 84 * p + 4 * j); };
  using hc::region;
  EXPECT_EQ(0u, table(2, 0));
  EXPECT_EQ(region::pack12(0x101, 1), table(2, 1));
  EXPECT_EQ(region::pack12(0x13F, 63), table(2, 63));
  EXPECT_EQ(region::pack12(90, -9), coef(2, 0));
  EXPECT_EQ(region::pack12(140, -14), coef(2, 5));
  EXPECT_EQ(region::pack12(200, -20), coef(2, 19));
  EXPECT_EQ(region::pack12(250, -25), coef(2, 20));
  EXPECT_EQ(0xEEEEEEEEu, coef(1, 0)) << "other positions untouched";
}

// The run's memory-DPD restore: an index valid for DPD but not for memory
// DPD runs on its DPD table (recorded for the control data restore, which
// then sets its valid bit and puts back the memoryless small-signal gain);
// a memory-valid index gets its memoryless table and coefficients.
TEST_F(PaprdStore, MemDpdRestoreFallsBackToTheDpdTable) {
  s_->chainMask = 1;
  s_->paprdType = 14;
  p_->dpdEnable2g = 1;   // DPD on the band
  const uint32_t w[4] = {0, 0, 0, 0};
  uint32_t res[14] = {};
  res[10 + 1] = 333;   // memoryless small-signal gain of position 1
  PutDpd(0, 0x3, w, res);   // DPD tables 0 and 1 valid
  for (uint32_t r = 0; r < hc::kRfsubs; ++r) {
    region_.set_memdpd_valid(0, r, 0x1);   // memory DPD: position 0 only
    for (uint32_t p = 0; p < 4; ++p) {
      region_.set_memdpd_table(0, r, p, 3, 0xB00 + p);
      region_.set_memdpd_coef(0, r, p, 0, 0x700 + p);
    }
  }
  halphy_caldb_SelectEntries(&g_handle, 13);
  halphy_caldb_SelectEntries(&g_handle, 14);
  wr(0x46300, 1);   // 40 MHz
  halphyPaprdMemdpdRestore(&g_handle);
  EXPECT_EQ(0xB00u, rd(kTable0 + 12)) << "index 0: the memoryless table of the memory-DPD record";
  EXPECT_EQ(0xA00103u, rd(kTable0 + 256 + 12)) << "index 1: the DPD record's table";
  EXPECT_EQ(0xB02u, rd(kTable0 + 512 + 12)) << "index 2: valid in neither, the memory-DPD record's";
  EXPECT_EQ(0x2u, s_->memlessRestoredBits[0]);
  EXPECT_EQ(1u, s_->memlessRestored);
  for (uint32_t p = 0; p < 4; ++p) EXPECT_EQ(0x700u + p, rd(kCoef0 + 80 * p)) << p;
  const uint32_t c3 = rd(kCtrl3);
  EXPECT_EQ(1u, c3 >> 17 & 1) << "index 1 valid on its memoryless table";
  EXPECT_EQ(0u, c3 >> 25 & 1) << "without its memory coefficients";
  EXPECT_EQ(333u, rd(kSsg0) >> 10 & 0x3FF);
  EXPECT_EQ(0u, c3 >> 18 & 3) << "indices 2 and 3 stay invalid";
}

// A stored coefficient block into position p's registers and its
// memoryless gain register; register 0 keeps the engine enable.
TEST_F(PaprdStore, MemCoefficientRestore) {
  uint8_t block[84];
  for (uint32_t j = 0; j < 21; ++j) {
    const uint32_t v = 0xFF000000u | (j + 1);
    memcpy(block + 4 * j, &v, 4);
  }
  wr(kMemB0, 1u << 24);
  halphy_paprd_device_RestoreMemCoeffs(&g_handle, 0, 0, block, 0);
  EXPECT_EQ(0xFF000001u, rd(kCoef0));
  EXPECT_EQ(0xFF000014u, rd(kCoef0 + 4 * 19));
  EXPECT_EQ(1u << 24 | 21u, rd(kMemB0));
  halphy_paprd_device_RestoreMemCoeffs(&g_handle, 1, 6, block, 0);
  EXPECT_EQ(0xFF000001u, rd(kChain1 + kCoef0 + 80 * 2));
  EXPECT_EQ(21u, rd(kChain1 + kMemB0 + 8)) << "bits 24-31 written as 0";
}

}  // namespace
