// The PHY's debugging controls on the PHY model: the host's debug command
// (word counts, flags, the register read by window, the capture dump
// timer), the test memory's capture read-back, the AGC history's enable,
// freeze and decoded dump, the power-detector bias and its calibration, and
// the RF-detector trims.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "core/sim_core.h"
#include "halphy/cal/cal_utility_rxdco_device.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_caldb.h"
#include "halphy/chip/kelvra_common_device.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "halphy/halphy_tpc.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"
#include "os/whal_reg_write.h"
#include "tests/support/fw_boot.h"
#include "tests/support/rf_chip.h"

namespace {

namespace hw = sim::hw;

uint32_t reg(uint32_t off) { return hw::peek(hw::win(hw::phy::kBlock + off)); }
void set_reg(uint32_t off, uint32_t v) { hw::poke(hw::win(hw::phy::kBlock + off), v); }
uint32_t win_reg(uint32_t off) { return hw::peek(hw::win(off)); }
void set_win_reg(uint32_t off, uint32_t v) { hw::poke(hw::win(off), v); }
uint64_t reads_of(uint32_t phy_off) { return hw::read_count(hw::win(hw::phy::kBlock + phy_off)); }

int g_allowed = 1;
const whal_reg_pd_ops kPd = {[] { return g_allowed; }};

class CommonDevice : public ::testing::Test {
 protected:
  // The RF chip the model presents (the firmware reads its identity once).
  virtual void Chip() { test_rf::set_chip(0x4001); }
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    Chip();
    halphy_attach();
    g_allowed = 1;
    whal_reg_pd_register(&kPd);
    p0_ = &halphy_phy_list.phys[0];
    p1_ = &halphy_phy_list.phys[1];
    // Phy 1 is not attached on this chip; the model's one PHY block serves it.
    p1_->phy_regs = p0_->phy_regs;
    board_.assign(HALPHY_BOARD_DATA_BYTES, 0);
    halphy_bdf_ctx.board_data = board_.data();
    sim::diag_set_level(MSG_LEGACY_LOW);
    hw::set_access_log(true);
    sim::diag_clear();
  }
  void TearDown() override {
    halphy_bdf_ctx.board_data = nullptr;
    p1_->phy_regs = 0;
    whal_reg_pd_register(nullptr);
    hw::set_access_log(false);
  }
  void Cmd(std::vector<uint32_t> w, uint32_t phy) { halphy_common_device_DebugCmd((uint32_t)w.size(), w.data(), phy); }
  // Both receive chains (the band's capability and the phy's mask) or one.
  void RxChains(uint32_t mask) {
    halphy_phy_state_t& s = halphy_phy_state[0];
    s.dev_caps.rx_chainmask_2g = s.dev_caps.rx_chainmask_5g = 3;
    s.dev_caps.tx_chainmask_2g = s.dev_caps.tx_chainmask_5g = 3;
    s.tx_chainmask = 3;
    s.rx_chainmask = (uint16_t)mask;
  }
  void Channel(uint32_t phy, uint32_t mode, uint16_t mhz) {
    halphy_phy_state[phy].cur_chan.phy_mode = mode;
    halphy_phy_state[phy].cur_chan.mhz = mhz;
  }
  halphy_phy_handle* p0_ = nullptr;
  halphy_phy_handle* p1_ = nullptr;
  std::vector<uint8_t> board_;
};

bool logged(const std::string& s) { return sim::diag_contains(s); }

// ---- the debug command -----------------------------------------------------------------------

// The flag sub-commands: two words set the flag, one word logs the
// invalid-arguments text with the module id and the sub-command.
TEST_F(CommonDevice, FlagSubCommandsCheckTheirWordCount) {
  const struct {
    uint32_t sub;
    uint32_t* flag;
    const char* invalid;
    const char* set_text;
  } kRows[] = {
      {5, &tpc_dbg_log_flag, "Invalid # of args for reading TPC debug logs, expecting iwpriv <dev> setUnitTestCmd 67 2 5 debugflag",
       "tpc_dbg_log_flag 7"},
      {6, &rxdco_force_recal_flag, "Invalid # of args for Force RxDCO ReCal, expecting iwpriv <dev> setUnitTestCmd 67 2 6 debugflag",
       "Force RxDCO ReCal flag set to : 7"},
      {9, &combcal_dbg_log_flag, "Invalid # of args for reading combcal debug logs, expecting iwpriv <dev> setUnitTestCmd 67 2 9 debugflag",
       "combcal_dbg_log_flag 7"},
      {10, &rxdco_dbg_log_flag, "Invalid # of args for reading RXDCO cal debug logs, expecting iwpriv <dev> setUnitTestCmd 67 2 10 debugflag",
       "rxdco_dbg_log_flag 7"},
      {12, &clpc_disable_flag, "Invalid # of args for CLPC Disable, expecting iwpriv <dev> setUnitTestCmd 67 2 12 disableflag",
       "clpc_disable_flag 7"},
      {13, &dpd_dbg_log_flag, "Invalid # of args for reading dpd debug logs, expecting iwpriv <dev> setUnitTestCmd 67 2 13 debugflag",
       "PHYDBG_LOGS_DPD:: dpd_dbg_log_flag 0x7"},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(testing::Message() << "sub-command " << r.sub);
    *r.flag = 0;
    sim::diag_clear();
    Cmd({r.sub}, 0);
    EXPECT_EQ(0u, *r.flag);
    EXPECT_TRUE(logged(r.invalid));
    Cmd({r.sub, 7, 99}, 1);  // at least two words
    EXPECT_EQ(7u, *r.flag);
    EXPECT_TRUE(logged(r.set_text));
  }
  EXPECT_TRUE(logged("HALPHY_DEBUG_MM_HOST_CMD_ENABLE_PHYDBG_LOGS_DPD"));
  sim::diag_clear();
  Cmd({11}, 0);
  EXPECT_TRUE(logged("Invalid # of args for reading combcal and rxdco cal debug logs, expecting iwpriv <dev> setUnitTestCmd 67 2 11 debugflag"));
  EXPECT_TRUE(logged("HALPHY_DEBUG_MM_HOST_CMD_ENABLE_PHYDBG_LOGS_COMB_RXDCO"));
  Cmd({11, 3}, 0);
  EXPECT_EQ(1u, combcal_dbg_log_flag);
  EXPECT_EQ(2u, rxdco_dbg_log_flag);
  EXPECT_TRUE(logged("combcal_dbg_log_flag 1 rxdco_dbg_log_flag 2"));
}

// Phy id 2, sub-commands 7, 8 and 14 and wrong exact counts of 0 to 4
// change nothing: no flag, no register, no log of the sub-command's work.
TEST_F(CommonDevice, RefusedCommandsChangeNothing) {
  tpc_dbg_log_flag = 0;
  halphy_phy_state[0].awake = 1;
  Cmd({5, 1}, 2);
  EXPECT_EQ(0u, tpc_dbg_log_flag);
  const size_t writes = hw::writes().size();
  for (uint32_t sub : {7u, 8u, 14u}) Cmd({sub, 1, 2, 3, 4}, 0);
  const std::vector<std::vector<uint32_t>> kBadCounts = {{0, 1, 2, 3}, {0, 1, 2, 3, 4, 5}, {1}, {1, 0x300000, 0},
                                                         {2, 0},       {3, 1},             {3, 1, 2, 3}, {4, 1}};
  for (const auto& w : kBadCounts) Cmd(w, 0);
  EXPECT_EQ(writes, hw::writes().size());
  EXPECT_FALSE(logged("phyId"));
  EXPECT_FALSE(logged("capture"));
  EXPECT_FALSE(logged("watchdog"));
}

// Sub-command 13: a non-zero flag turns the DPD debug on in both phys' PAPRD
// parameters; a zero restores phy 0's values as saved at the first call.
TEST_F(CommonDevice, DpdDebugSavesOnceAndRestoresBothPhys) {
  halphy_paprd_params* k[2] = {halphy_paprd_GetParamsById(0), halphy_paprd_GetParamsById(1)};
  k[0]->debugDump = 4, k[0]->logFlags = 0x21;
  k[1]->debugDump = 9, k[1]->logFlags = 0x33;
  Cmd({13, 0x1ff}, 0);
  for (uint32_t p = 0; p < 2; ++p) {
    EXPECT_EQ(1u, k[p]->debugDump);
    EXPECT_EQ(0xffu, k[p]->logFlags);
  }
  EXPECT_TRUE(logged("PHYDBG_LOGS_DPD:: phyId 1 dpdDebugFlag: 0xff paprdDebugMode 1"));
  Cmd({13, 0}, 1);
  for (uint32_t p = 0; p < 2; ++p) {
    EXPECT_EQ(4u, k[p]->debugDump);
    EXPECT_EQ(0x21u, k[p]->logFlags);
  }
  k[0]->debugDump = 5;
  Cmd({13, 2}, 0);
  Cmd({13, 0}, 0);
  EXPECT_EQ(4u, k[0]->debugDump) << "saved once, at the first call";
  EXPECT_EQ(0u, dpd_dbg_log_flag);
}

// Sub-command 1: the phy is 1 for 0x380000 to 0x3e0150 and 0 outside; a
// phy that is not awake is not read; the host's offset must be an aligned
// word inside the window.
TEST_F(CommonDevice, RegisterReadByWindowAndAwakeState) {
  halphy_phy_state[0].awake = 0;
  halphy_phy_state[1].awake = 1;
  set_win_reg(0x380000, 0x12345678);
  set_win_reg(0x3e0150, 0x0badf00d);
  Cmd({1, 0x380000}, 0);
  EXPECT_TRUE(logged("phyId : 1 -> Addr:Value, 0x00380000:0x12345678"));
  Cmd({1, 0x3e0150}, 0);
  EXPECT_TRUE(logged("phyId : 1 -> Addr:Value, 0x003E0150:0x0BADF00D"));
  for (uint32_t off : {0x37fffcu, 0x3e0154u}) {
    sim::diag_clear();
    Cmd({1, off}, 1);
    EXPECT_TRUE(logged("CSS Retention Check failed, cannot read address in the phy id : 0")) << std::hex << off;
  }
  halphy_phy_state[0].awake = 1;
  set_win_reg(0x300004, 0xcafe0001);
  Cmd({1, 0x300004}, 0);
  EXPECT_TRUE(logged("phyId : 0 -> Addr:Value, 0x00300004:0xCAFE0001"));
  for (uint32_t off : {0x800000u, 0xfffffffcu, 0x300002u}) {
    sim::diag_clear();
    Cmd({1, off}, 0);
    EXPECT_FALSE(logged("Addr:Value")) << std::hex << off;
    EXPECT_TRUE(logged("refused"));
  }
  g_allowed = 0;
  Cmd({1, 0x300004}, 0);
  EXPECT_TRUE(logged("phyId : 0 -> Addr:Value, 0x00300004:0xDEADBEEF"));
}

// Sub-command 0: with delay 0 the capture is read at once; with a delay the
// timer is armed for that many milliseconds, set up once with the handle of
// the first phy that asked; its callback dumps phy 0's capture when idle.
TEST_F(CommonDevice, CaptureDelaysAndTheTimersHandle) {
  const cmnos_timer& t = halphy_common_debug.capture_timer;
  Cmd({0, 2, 0, 3, 0}, 0);
  EXPECT_TRUE(logged("capture read: phy 0, 512 entries"));
  EXPECT_EQ(0u, halphy_common_debug.capture_timer_set) << "delay 0 leaves the timer alone";
  const uint64_t now = sim::clock_ticks();
  Cmd({0, 2, 0, 3, 5}, 1);
  EXPECT_EQ(1u, halphy_common_debug.capture_timer_set);
  EXPECT_EQ(p1_, t.arg);
  EXPECT_NE(CMNOS_TIMER_NOT_ARMED, t.next);
  const uint64_t kFiveMs = 5000 * 192 / 10;  // 19.2 MHz ticks
  EXPECT_LE(now + kFiveMs, t.expiry);
  EXPECT_GE(sim::clock_ticks() + kFiveMs, t.expiry);
  Cmd({0, 2, 0, 3, 10}, 0);
  EXPECT_EQ(p1_, t.arg) << "set up once: the first phy's handle";
  EXPECT_EQ(0u, t.period);
  // The callback reads phy 0's busy bit and dumps with its handle.
  sim::diag_clear();
  t.callback(const_cast<cmnos_timer*>(&t), t.arg);
  EXPECT_TRUE(logged("capture read: phy 1, 512 entries"));
  sim::diag_clear();
  hw::phy::hold_test_mem_busy(true);
  t.callback(const_cast<cmnos_timer*>(&t), t.arg);
  EXPECT_TRUE(logged("capture dump: test memory busy"));
  EXPECT_FALSE(logged("capture read:"));
  hw::phy::hold_test_mem_busy(false);
}

// ---- capture read-back --------------------------------------------------------------------------

// 0x80000001 prints 512 entries on either phy and stores nothing; 0x3 reads
// 512 (phy 0) or 256 (phy 1) entries, stores and prints them; a count above
// 512 from the caller's flags is capped at 512 (the report buffer's room).
TEST_F(CommonDevice, CaptureReadCountsAndStores) {
  for (uint32_t i = 0; i < 1024; ++i) hw::phy::set_test_mem_word(i, 0xab000000u | i);
  const struct {
    halphy_phy_handle* phy;
    uint32_t flags, entries;
    bool stored;
  } kRows[] = {
      {p0_, 0x80000001u, 512, false}, {p1_, 0x80000001u, 512, false}, {p0_, 0x3, 512, true},
      {p1_, 0x3, 256, true},          {p0_, 1023u << 22 | 2, 512, true},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(testing::Message() << "phy " << (int)r.phy->phy_id << " flags " << std::hex << r.flags);
    std::vector<uint32_t> out(2048, 0xeeeeeeee);
    hw::clear_log();
    halphy_common_device_CaptureRead(r.phy, r.flags, out.data());
    EXPECT_EQ(2ull * r.entries, reads_of(0x40604));
    EXPECT_EQ(0u, reg(0x40600));
    if (r.stored) {
      EXPECT_EQ(0xab000000u, out[0]);
      EXPECT_EQ(0x0001u, out[1]) << "second word's low 16 bits";
      EXPECT_EQ(0xab000000u | (2 * r.entries - 2), out[2 * r.entries - 2]);
      EXPECT_EQ(0xeeeeeeeeu, out[2 * r.entries]) << "nothing beyond the count";
    } else {
      EXPECT_EQ(0xeeeeeeeeu, out[0]);
    }
  }
}

// Still busy after ten polls: logged, the memory not read, `out` untouched.
TEST_F(CommonDevice, CaptureBusyAfterTenPolls) {
  hw::clear_log();
  hw::phy::hold_test_mem_busy(true);
  std::vector<uint32_t> out(8, 0xeeeeeeee);
  halphy_common_device_CaptureRead(p0_, 0x3, out.data());
  EXPECT_EQ(10u, reads_of(0x40608));
  EXPECT_EQ(0u, reads_of(0x40604));
  EXPECT_EQ(0xeeeeeeeeu, out[0]);
  EXPECT_TRUE(logged("still busy after 10 polls"));
  // Clearing after three reads: read on the fourth poll.
  hw::phy::hold_test_mem_busy(false);
  hw::phy::set_test_mem_busy_reads(3);
  halphy_common_device_CaptureStart(p0_);
  hw::clear_log();
  halphy_common_device_CaptureRead(p0_, 1u << 22 | 2, out.data());
  EXPECT_EQ(4u, reads_of(0x40608));
  EXPECT_EQ(2u, reads_of(0x40604));
  // A refused read counts as busy.
  g_allowed = 0;
  sim::diag_clear();
  halphy_common_device_CaptureRead(p0_, 0x3, out.data());
  EXPECT_TRUE(logged("still busy after 10 polls"));
}

// ---- AGC history ----------------------------------------------------------------------------------

// Enable clears the test registers, sets bits 18-21 (writing bits 25-31 as
// 0) and clears the history memories; the dump freezes the recorder.
TEST_F(CommonDevice, AgcHistoryEnableDumpAndFreeze) {
  set_reg(0x108, 0xfe000000u);
  set_reg(0x405c8, 0x11), set_reg(0x405cc, 0x22), set_reg(0x40608, 0x4), set_reg(0x4060c, 0x44);
  set_reg(0x40f00 + 4 * 100, 1), set_reg(0x41300, 2), set_reg(0x47e00 + 8, 3), set_reg(0x48200 + 0x3fc, 4);
  halphy_common_device_AgcHistEnable(p0_, 1);
  EXPECT_EQ(0xfu << 18, reg(0x108));
  for (uint32_t off : {0x405c8u, 0x405ccu, 0x40608u, 0x4060cu, 0x40f00u + 400, 0x41300u, 0x47e08u, 0x485fcu})
    EXPECT_EQ(0u, reg(off)) << std::hex << off;
  EXPECT_EQ(0u, reg(0x2800) & 0x83);
  EXPECT_EQ(0u, reg(0x9700) & 0x83);
  // Phy 1 has only the first region.
  set_reg(0x41300, 2);
  halphy_common_device_AgcHistEnable(p1_, 1);
  EXPECT_EQ(2u, reg(0x41300));

  RxChains(3);
  hw::phy::set_agc_hist_entry(0, 0x3a7f80ff, 0xffff00ff);
  hw::phy::set_agc_hist_entry(39, 0x01020304, 0x00001240);
  std::vector<uint32_t> out(80, 0xeeeeeeee);
  halphy_common_device_AgcHistDump(p0_, 3, out.data());
  EXPECT_EQ(0u, reg(0x108) & 1u << 18) << "frozen";
  EXPECT_EQ(0x7u << 19, reg(0x108));
  EXPECT_EQ(0x3a7f80ffu, out[0]);
  EXPECT_EQ(0x00ffu, out[1]);
  EXPECT_EQ(0x01020304u, out[78]);
  EXPECT_EQ(0x1240u, out[79]);
  EXPECT_TRUE(logged("   1  39   0     1      2      3      4"));

  // Frozen: reported, the output left alone.
  sim::diag_clear();
  std::vector<uint32_t> out2(80, 0xeeeeeeee);
  halphy_common_device_AgcHistDump(p0_, 3, out2.data());
  EXPECT_TRUE(logged("not enabled"));
  EXPECT_EQ(std::vector<uint32_t>(80, 0xeeeeeeee), out2);
  EXPECT_FALSE(logged("   0   0"));
  // A disable clears bits 18-21.
  set_reg(0x108, 0xfu << 18);
  halphy_common_device_AgcHistEnable(p0_, 0);
  EXPECT_EQ(0u, reg(0x108));
}

// With both receive chains in the mask each entry is read twice; the words
// stored are chain 1's.
TEST_F(CommonDevice, AgcHistoryDumpKeepsChainOnesWords) {
  set_reg(0x108, 1u << 18);
  RxChains(3);
  uint32_t reads = 0;
  const int id = hw::bus_hook(hw::win(hw::phy::kBlock + 0x40f00), 4,
                              [&reads](uint64_t, uint32_t) { return 0x100u + reads++; }, nullptr);
  std::vector<uint32_t> out(80, 0);
  halphy_common_device_AgcHistDump(p0_, 2, out.data());
  hw::bus_unhook(id);
  EXPECT_EQ(2u, reads);
  EXPECT_EQ(0x101u, out[0]);
  // One chain: one read.
  set_reg(0x108, 1u << 18);
  RxChains(2);
  hw::clear_log();
  halphy_common_device_AgcHistDump(p0_, 2, out.data());
  EXPECT_EQ(1u, reads_of(0x40f00));
}

// The decoded line of each event type and flag bit.
TEST_F(CommonDevice, AgcHistoryDecodedLines) {
  const std::string kPart1 = "   0   5   3    10    127   -128     -1";
  const struct {
    uint32_t b;
    std::string rest;
  } kRows[] = {
      {0xffffff00u, "      1      7     3     3     63    127 RXSM err"},
      {0x00000040u, "      0      0     0     0      0      0 "},
      {0x00000080u, "      0      0     0     0      0      0 Gain Change: ADC sat[1:0]='b00 "},
      {0x00000081u, "      0      0     0     0      0      0 Gain Change: fine Gain Change, ADC sat[1:0]='b00 "},
      {0x00000082u, "      0      0     0     0      0      0 Gain Change: ADC Pwr Low, ADC sat[1:0]='b00 "},
      {0x00000084u, "      0      0     0     0      0      0 Gain Change: ADC Pwr Hi, ADC sat[1:0]='b00 "},
      {0x00000098u, "      0      0     0     0      0      0 Gain Change: ADC sat[1:0]='b11 "},
      {0x000000c0u, "      0      0     0     0      0      0 Vote/Detect, "},
      {0x000000ffu,
       "      0      0     0     0      0      0 Vote/Detect, Strong Sig detect, CCK weak sig detect, OFDM weak sig "
       "detect, CCK Rcvr down, OFDM Rcvr down, Scorr_gt_barker_rssi"},
      {0x000000e4u, "      0      0     0     0      0      0 Vote/Detect, OFDM weak sig detect, Scorr_gt_barker_rssi"},
  };
  for (const auto& r : kRows) {
    char line[400];
    halphy_common_device_AgcHistLine(0, 5, 0x3a7f80ffu, r.b, line, sizeof line);
    EXPECT_EQ(kPart1 + r.rest, std::string(line)) << std::hex << r.b;
  }
}

// ---- power detector -------------------------------------------------------------------------------

class CommonDevice4019 : public CommonDevice {
  void Chip() override { test_rf::set_chip(0x4019); }
};

// RF chip 0x4019 keeps chain 0's bias elsewhere.
TEST_F(CommonDevice4019, PdadcBiasOfChain0) {
  set_win_reg(0x2a215c, 0);
  halphy_common_device_SetPdadcBias(0x05, 0);
  EXPECT_EQ(0x05000000u, win_reg(0x2a215c));
}

TEST_F(CommonDevice, PdadcBiasByChainAndClockBit) {
  set_win_reg(0x2a6130, 0xffffffff);
  halphy_common_device_SetPdadcBias(0x12, 1);
  EXPECT_EQ(0x00070012u, win_reg(0x2a6130));
  EXPECT_TRUE(logged("Set PDADC_BIAS CH1: old pdadc_bias=-1, new value=18"));
  set_win_reg(0x2a611c, 0x80abcdef);
  halphy_common_device_SetPdadcBias(0xf0, 0);
  EXPECT_EQ(0xf0abcdefu, win_reg(0x2a611c));
  EXPECT_TRUE(logged("Set PDADC_BIAS CH0: old pdadc_bias=-128, new value=-16"));
  hw::clear_log();
  halphy_common_device_SetPdadcBias(0x12, 2);
  EXPECT_TRUE(hw::writes().empty());
  // Refused: the old values logged as -17 and -34, nothing written.
  g_allowed = 0;
  halphy_common_device_SetPdadcBias(1, 1);
  halphy_common_device_SetPdadcBias(1, 0);
  EXPECT_TRUE(logged("old pdadc_bias=-17"));
  EXPECT_TRUE(logged("old pdadc_bias=-34"));
  EXPECT_EQ(1u, halphy_common_device_SetPdadcClkBit(0)) << "refused: previous bit 1";
  g_allowed = 1;

  set_win_reg(0x2a6100, 0);
  EXPECT_EQ(0u, halphy_common_device_SetPdadcClkBit(0));
  EXPECT_EQ(1u << 27, win_reg(0x2a6100)) << "active low: value 0 sets the bit";
  EXPECT_EQ(1u, halphy_common_device_SetPdadcClkBit(1));
  EXPECT_EQ(0u, win_reg(0x2a6100));
}

// The bias calibration by band: the band's board bytes, one measurement
// per band kept in the cache, the cached bias written at every run, a
// reading of 0 measuring again, flags bit 1 clearing the cache.
TEST_F(CommonDevice, PdadcBiasCalibrationByBandWithCache) {
  using hw::phy::RfBusCmd;
  halphy_common_pdadc_cache[0] = halphy_common_pdadc_cache[1] = 0;
  board_[2157] = 0x91;  // enabled, clock value 0, target 9
  board_[2158] = 0;     // selector 11
  board_[1901] = 0x73;  // enabled, clock value 1, target 7
  board_[1902] = 4;
  Channel(0, 0, 5180);  // a 5 GHz mode
  hw::phy::set_pdadc_reading(2);
  const size_t cmds = hw::phy::rfbus_commands().size();
  halphy_common_device_PdadcBiasCal(p0_, 0);
  const auto log = hw::phy::rfbus_commands();
  ASSERT_EQ(cmds + 4, log.size());
  EXPECT_EQ((std::vector<RfBusCmd>{{0, 10, 1472}, {0, 8, 11u << 14 | 0x1828}, {0, 10, 0}, {0, 8, 6184}}),
            std::vector<RfBusCmd>(log.end() - 4, log.end()));
  EXPECT_EQ(7, halphy_common_pdadc_cache[1]);
  EXPECT_EQ(0, halphy_common_pdadc_cache[0]);
  EXPECT_EQ(7u << 24, win_reg(0x2a611c) & 0xff000000u);
  EXPECT_EQ(1u << 27, win_reg(0x2a6100) & 1u << 27) << "clock value 0";
  EXPECT_EQ(1u << 28, reg(0x4564) & 1u << 28);
  // Cached: no measurement, the bias still written.
  set_win_reg(0x2a611c, 0);
  halphy_common_device_PdadcBiasCal(p0_, 0);
  EXPECT_EQ(cmds + 4, hw::phy::rfbus_commands().size());
  EXPECT_EQ(7u << 24, win_reg(0x2a611c));
  // 2 GHz: its own bytes and cache byte; a reading of 0 leaves it empty.
  Channel(0, 1, 2412);
  hw::phy::set_pdadc_reading(0);
  halphy_common_device_PdadcBiasCal(p0_, 0);
  EXPECT_EQ(cmds + 8, hw::phy::rfbus_commands().size());
  EXPECT_EQ(RfBusCmd({0, 8, 4u << 14 | 0x1828}), hw::phy::rfbus_commands()[cmds + 5]);
  EXPECT_EQ(0, halphy_common_pdadc_cache[0]);
  EXPECT_EQ(0u, win_reg(0x2a6100) & 1u << 27) << "clock value 1";
  hw::phy::set_pdadc_reading(0xfa);  // -6: target 7 - (-6) = 13
  halphy_common_device_PdadcBiasCal(p0_, 0);
  EXPECT_EQ(cmds + 12, hw::phy::rfbus_commands().size());
  EXPECT_EQ(13, halphy_common_pdadc_cache[0]);
  // Flags bit 1 clears both bands.
  halphy_common_device_PdadcBiasCal(p0_, 2);
  EXPECT_EQ(0, halphy_common_pdadc_cache[0]);
  EXPECT_EQ(0, halphy_common_pdadc_cache[1]);
  // A disabled board entry: nothing measured.
  board_[1901] = 0x70;
  halphy_common_device_PdadcBiasCal(p0_, 0);
  EXPECT_EQ(cmds + 12, hw::phy::rfbus_commands().size());
  // The run entry of calibration type 21 takes the framework's record
  // {handle, flags} and succeeds in every case.
  halphy_common_pdadc_cache[0] = 5;
  halphy_cal_module_in in{p0_, 2};
  EXPECT_EQ(1u, halphy_common_device_PdadcBiasCalEntry(&in, nullptr, 21));
  EXPECT_EQ(0, halphy_common_pdadc_cache[0]) << "flags bit 1 clears the cache";
  EXPECT_EQ(1u, halphy_common_device_PdadcBiasCalEntry(nullptr, nullptr, 21));
}

// ---- RF-detector trims ----------------------------------------------------------------------------

class CommonDeviceChip : public CommonDevice, public ::testing::WithParamInterface<uint32_t> {
  void Chip() override { test_rf::set_chip(GetParam()); }
};

TEST_P(CommonDeviceChip, RfdetTrimsByChipBandAndTrimByte) {
  auto reset_regs = [] {
    for (uint32_t r : {0x2a0034u, 0x2a8034u, 0x2a1accu, 0x2a049cu}) set_win_reg(r, 0xffffffff);
  };
  constexpr uint32_t kCleared = 0xcff00000u;  // bits 0-19 and 28-29 cleared
  const struct {
    uint32_t chip, mode, trim;
    uint32_t r0034, r8034, r1acc, r049c;
  } kRows[] = {
      {0x4001, 1, 0x35, kCleared, kCleared | 0x3500, 0xffffffff, 0xffffffff},  // 2 GHz with a trim
      {0x4001, 0, 0x35, kCleared | 0x7f7f, kCleared | 0x7f7f, 0xffffffff, 0xffffffff},  // 5 GHz: defaults
      {0x4001, 1, 0, kCleared | 0x7f7f, kCleared | 0x7f7f, 0xffffffff, 0xffffffff},     // no trim byte
      {0x4007, 1, 0x35, 0xffffffff, 0xffffffff, kCleared | 0x7f7f, 0xffffffff},
      {0x4019, 1, 0x35, 0xffffffff, 0xffffffff, 0xffffffff, 0x7f7ffff6u},
  };
  for (const auto& r : kRows) {
    if (r.chip != GetParam()) continue;
    SCOPED_TRACE(testing::Message() << std::hex << "chip " << r.chip << " mode " << r.mode << " trim " << r.trim);
    Channel(0, r.mode, r.mode ? 2412 : 5180);
    set_win_reg(0x2816a4, 0xffffff00u | r.trim);
    reset_regs();
    halphy_common_device_SetRfdetTrim(0);
    EXPECT_EQ(r.r0034, win_reg(0x2a0034));
    EXPECT_EQ(r.r8034, win_reg(0x2a8034));
    EXPECT_EQ(r.r1acc, win_reg(0x2a1acc));
    EXPECT_EQ(r.r049c, win_reg(0x2a049c));
  }
}
INSTANTIATE_TEST_SUITE_P(Chips, CommonDeviceChip, ::testing::Values(0x4001u, 0x4007u, 0x4019u));

// The memory-DPD band check asks the PAPRD enable of type 14 of the phy.
TEST_F(CommonDevice, MemDpdBandCheck) {
  Channel(0, 0, 5180);
  halphy_phy_state[0].cur_chan.band_center_freq1 = 5180;
  halphy_paprd_params* k = halphy_paprd_GetParamsById(0);
  k->memDpdEnable5g = 1;
  EXPECT_EQ(1u, halphy_common_device_MemDpdEnabledForBand(p0_));
  k->memDpdEnable5g = 0;
  k->dpdEnable5g = 1;
  EXPECT_EQ(0u, halphy_common_device_MemDpdEnabledForBand(p0_));
  EXPECT_EQ(0u, halphy_common_device_MemDpdEnabledForBand(nullptr));
}

// Type 19's module runs the TPC calibration on the handle's phy (which ends
// with the forced transmit gain released: bits 6-8 of TPC control 0x4508)
// and returns 1; a null handle is logged, runs nothing and returns 1 too.
// The memory-DPD record's function answers the combined calibration's 1.
TEST_F(CommonDevice, TpcCalModuleAndModuleReady) {
  Channel(0, 0, 5180);
  set_reg(0x4508, 0x1c0);
  EXPECT_EQ(1u, halphy_common_device_TpcCalModule(p0_));
  EXPECT_EQ(0u, reg(0x4508) & 0x1c0);
  set_reg(0x4508, 0x1c0);
  EXPECT_EQ(1u, halphy_common_device_TpcCalModule(nullptr));
  EXPECT_TRUE(logged("TPC cal module: null phy handle"));
  EXPECT_EQ(0x1c0u, reg(0x4508));
  EXPECT_EQ(1u, halphy_common_device_ModuleReady());
}

}  // namespace
