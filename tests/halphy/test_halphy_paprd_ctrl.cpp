// The chip PAPRD layer's control registers on the PHY model: reset,
// disable and dump per chain mask, the table-valid bits per result table,
// the state check with its not-applicable cases and fillers, the baseband
// watchdog switch of driver mode 5, and the register routines' arithmetic
// and guard.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "core/sim_core.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/chip/kelvra_paprd.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "hw/sim_hw.h"
#include "os/whal_reg_write.h"
#include "tests/support/fw_boot.h"
#include "tests/support/plat_ops_double.h"
#include "tests/support/rf_chip.h"

namespace {

namespace hw = sim::hw;
constexpr uint32_t kPhy = 0x300000;
// Added to a chain 0 offset, kB1 gives chain 1's copy: CTRL3 of chain 1 is at 0x2538 + 0x6F00 =
// 0x9438. CTRL3 does not follow CTRL2 directly, so loops over the four registers list the offsets.
constexpr uint32_t kCtrl0 = 0x2510, kCtrl1 = 0x2514, kCtrl2 = 0x2518, kCtrl3 = 0x2538, kB1 = 0x6F00;

// The callbacks that read these two capture nothing, so the values live at namespace scope. They
// outlast a test and SetUp has to put them back.
uint8_t g_mode;
int g_allowed = 1;
const whal_reg_pd_ops kGuard = {[] { return g_allowed; }};

uint32_t reg(uint32_t off) { return hw::peek(hw::win(kPhy + off)); }
void set(uint32_t off, uint32_t v) { hw::poke(hw::win(kPhy + off), v); }
// The PHY-block offsets written, in order.
std::vector<uint32_t> written_offsets() {
  std::vector<uint32_t> v;
  // Offsets are relative to the PHY window, so a write outside the block shows up as an unexpected
  // number and fails the comparison.
  for (const hw::Write& w : hw::writes()) v.push_back((uint32_t)(w.addr - hw::win(kPhy)));
  return v;
}

// Runs the chip layer's routines on phy 0 with two chains on the simulated bus. Tests preset
// registers with set() or Fill(), call a routine, then compare register contents, the write log
// and the diagnostics. g_allowed and g_mode can be changed in mid-test because the registered
// callbacks read them at each call.
class PaprdCtrl : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    hw::reset();
    hw::set_access_log(true);
    ASSERT_TRUE(test_boot::os_boot());
    g_mode = 0;
    g_allowed = 1;
    test_plat::registered().driver_mode = [] { return g_mode; };
    test_rf::set_chip(0x4001);
    halphy_attach();
    whal_reg_pd_register(&kGuard);
    p_ = &halphy_phy_list.phys[0];
    board_.assign(HALPHY_BOARD_DATA_BYTES, 0);
    // The context keeps a raw pointer into board_, so the vector must not be resized after this.
    halphy_bdf_ctx.board_data = board_.data();
    halphy_dev_caps& caps = halphy_phy_state[0].dev_caps;
    caps.tx_chainmask_2g = caps.tx_chainmask_5g = caps.rx_chainmask_2g = caps.rx_chainmask_5g = 3;
    halphy_phy_state[0].tx_chainmask = halphy_phy_state[0].rx_chainmask = 3;
    s_ = &halphy_paprd_states[0];
    // SetChan writes through s_, so it has to follow the assignment of s_.
    SetChan(2437);
    // Comes last, so that traffic and messages from boot and attach do not count in a test's
    // checks.
    hw::clear_log();
    sim::diag_clear();
  }
  void TearDown() override {
    whal_reg_pd_register(nullptr);
    hw::set_access_log(false);
  }
  // Keeps the PHY's channel and the PAPRD state's frequency in step; the state check's band, and
  // with it the 2g or 5g enables, follows from them.
  void SetChan(uint16_t mhz) {
    halphy_phy_state[0].cur_chan.mhz = mhz;
    halphy_phy_state[0].cur_chan.band_center_freq1 = mhz;
    s_->curFreq = mhz;
  }
  // Both chains' control registers set to `v`.
  void Fill(uint32_t v) {
    for (uint32_t off : {kCtrl0, kCtrl1, kCtrl2, kCtrl3}) {
      set(off, v);
      set(off + kB1, v);
    }
    // Later log checks then see only what the routine under test wrote.
    hw::clear_log();
  }
  halphy_phy_handle* p_ = nullptr;
  halphy_paprd_state* s_ = nullptr;
  std::vector<uint8_t> board_;
};

TEST_F(PaprdCtrl, ResetAndDisableFollowTheChainMask) {
  Fill(0xFFFFFFFF);
  s_->chainMask = 1;
  halphy_paprd_device_ResetPaprdCtrl(p_);
  EXPECT_EQ((std::vector<uint32_t>{kCtrl0, kCtrl1, kCtrl2, kCtrl3}), written_offsets());
  EXPECT_EQ(0u, reg(kCtrl3));
  EXPECT_EQ(0xFFFFFFFFu, reg(kCtrl0 + kB1));

  // The first reset zeroed chain 0, so both chains are filled again and the log restarts before
  // the order is compared.
  Fill(0xFFFFFFFF);
  s_->chainMask = 3;
  halphy_paprd_device_ResetPaprdCtrl(p_);
  EXPECT_EQ((std::vector<uint32_t>{kCtrl0, kCtrl1, kCtrl2, kCtrl3, kCtrl0 + kB1, kCtrl1 + kB1, kCtrl2 + kB1,
                                   kCtrl3 + kB1}),
            written_offsets());

  Fill(0xF7);
  s_->chainMask = 1;
  halphy_paprd_device_DisablePaprd(p_);
  // Bits 0 and 1 are cleared and the rest kept: 0xF7 & ~3 = 0xF4.
  EXPECT_EQ(0xF4u, reg(kCtrl0));
  EXPECT_EQ(0xF7u, reg(kCtrl0 + kB1));
  s_->chainMask = 2;
  halphy_paprd_device_DisablePaprd(p_);
  EXPECT_EQ(0xF4u, reg(kCtrl0 + kB1));
  // The log spans both disable calls, as nothing clears it between them.
  EXPECT_EQ((std::vector<uint32_t>{kCtrl0, kCtrl0, kCtrl0 + kB1}), written_offsets()) << "B0 first";

  // While register access is refused nothing is written.
  Fill(0xF7);
  g_allowed = 0;
  s_->chainMask = 3;
  halphy_paprd_device_ResetPaprdCtrl(p_);
  halphy_paprd_device_DisablePaprd(p_);
  EXPECT_TRUE(hw::writes().empty());
}

TEST_F(PaprdCtrl, DumpKeepsMaskedChainZeroCopies) {
  set(kCtrl0, 0xFFFFFFFF);
  set(kCtrl1, 0xFFFFFFFF);
  set(kCtrl2, 0x12345678);
  set(kCtrl3, 0xFFFFFFFF);
  set(kCtrl3 + kB1, 0xFFFFFFFF);
  halphy_paprd_device_DumpCtrlRegs(p_);
  // From all ones, CTRL0 loses bit 1, CTRL1 keeps only 0x20003FFF and CTRL3 loses bits 10-15.
  EXPECT_EQ(0xFFFFFFFDu, halphy_paprd_dumped_ctrl[0]);
  EXPECT_EQ(0x20003FFFu, halphy_paprd_dumped_ctrl[1]);
  // Chain 1's CTRL2 was not set, so this word shows that the array holds chain 0's copy; chain 1's
  // values are checked in the log.
  EXPECT_EQ(0x12345678u, halphy_paprd_dumped_ctrl[2]);
  EXPECT_EQ(0xFFFF03FFu, halphy_paprd_dumped_ctrl[3]);
  EXPECT_TRUE(sim::diag_contains(" B0_CTRL2 12345678"));
  EXPECT_TRUE(sim::diag_contains(" B1_CTRL3 ffff03ff"));
  // Phy 1 logs only its B0 registers; refused reads give the filler.
  sim::diag_clear();
  g_allowed = 0;
  halphy_paprd_device_DumpCtrlRegs(&halphy_phy_list.phys[1]);
  // The mask applies to the filler too: 0xDEADBEEF & 0x20003FFF = 0x3EEF.
  EXPECT_TRUE(sim::diag_contains(" B0_CTRL1 3eef"));
  EXPECT_FALSE(sim::diag_contains(" B1_CTRL0"));
  EXPECT_EQ(0xDEADBEEFu & 0x20003FFF, halphy_paprd_dumped_ctrl[1]);
}

TEST_F(PaprdCtrl, TableValidBitsPerResultTable) {
  s_->chainMask = 3;
  set(kCtrl3, 0x00A5'0000);          // tables 0, 2 valid (slot 0); 5, 7 (slot 1)
  set(kCtrl3 + kB1, 0x0050'0000);    // tables 4 and 6
  // Bits 16-23 hold 0xA5. Slot 0 takes the low nibble, 5; slot 1 takes the high one, 0xA = 10,
  // moved down so that table 4 becomes bit 0.
  EXPECT_EQ(5, halphy_paprd_device_GetTableIdx(p_, 0));
  EXPECT_EQ(0, halphy_paprd_device_GetTableIdx(p_, 1));
  halphy_phy_state[0].fcs_table = 1;
  EXPECT_EQ(10, halphy_paprd_device_GetTableIdx(p_, 0));
  EXPECT_EQ(5, halphy_paprd_device_GetTableIdx(p_, 1));
  // A chain outside the mask: 0 without a read.
  s_->chainMask = 1;
  // Earlier calls already read this register, so the count is compared with a baseline and not
  // with 0.
  const uint64_t reads = hw::read_count(hw::win(kPhy + kCtrl3 + kB1));
  EXPECT_EQ(0, halphy_paprd_device_GetTableIdx(p_, 1));
  EXPECT_EQ(reads, hw::read_count(hw::win(kPhy + kCtrl3 + kB1)));
  EXPECT_EQ(0, halphy_paprd_device_GetTableIdx(p_, 2));
  g_allowed = 0;
  // The filler's bits 16-23 are 0xAD, so slot 1 gives 10, the same as the real register. Only the
  // slot 0 case below, 13 against the register's 5, tells the two apart.
  EXPECT_EQ(10, halphy_paprd_device_GetTableIdx(p_, 0));
  halphy_phy_state[0].fcs_table = 0;
  EXPECT_EQ(13, halphy_paprd_device_GetTableIdx(p_, 0));
}

TEST_F(PaprdCtrl, StateCheck) {
  halphy_paprd_params& prm = halphy_paprd_param_recs[0];
  prm.dpdEnable2g = 1;
  s_->enable2g = 1;
  set(kCtrl0, 1);
  set(kCtrl0 + kB1, 1);
  // Result table 1, tables 4 and 6 valid on both chains: 0x50 passes 16.
  halphy_phy_state[0].fcs_table = 1;
  set(kCtrl3, 0x0050'0000);
  set(kCtrl3 + kB1, 0x0050'0000);
  EXPECT_EQ(1u, halphy_paprd_device_CheckPaprdState(p_));
  EXPECT_EQ(1, s_->chainResult[0]);
  EXPECT_EQ(1, s_->chainResult[1]);
  // Only table 0's bit on chain 1 (a result-table-0 bit): chain 1 fails.
  set(kCtrl3 + kB1, 0x0001'0000);
  EXPECT_EQ(0u, halphy_paprd_device_CheckPaprdState(p_));
  EXPECT_EQ(0, s_->chainResult[1]);
  // Result table 0 with no valid bits: 0 although enabled.
  halphy_phy_state[0].fcs_table = 0;
  set(kCtrl3, 0);
  set(kCtrl3 + kB1, 0x000F'0000);
  // Chain 1's result returns from 0 to 1 here, so a failing chain 0 does not keep chain 1 from
  // being evaluated.
  EXPECT_EQ(0u, halphy_paprd_device_CheckPaprdState(p_));
  EXPECT_EQ(0, s_->chainResult[0]);
  EXPECT_EQ(1, s_->chainResult[1]);
  // Enabled off on chain 1: 0.
  set(kCtrl3, 0x0001'0000);
  set(kCtrl0 + kB1, 0);
  EXPECT_EQ(0u, halphy_paprd_device_CheckPaprdState(p_));
  // One chain of the transmit mask: chain 1 is not read.
  halphy_phy_state[0].tx_chainmask = 1;
  // 9 is a marker that the check does not store. Chain 1's enable bit is still 0, so including
  // that chain would also turn the result to 0.
  s_->chainResult[1] = 9;
  EXPECT_EQ(1u, halphy_paprd_device_CheckPaprdState(p_));
  EXPECT_EQ(9, s_->chainResult[1]);
  // Refused access: enabled, with the fillers as valid values.
  halphy_phy_state[0].tx_chainmask = 3;
  g_allowed = 0;
  // Chain 1's register still has its enable bit at 0; the 1 can come only from the filler.
  EXPECT_EQ(1u, halphy_paprd_device_CheckPaprdState(p_));
  halphy_phy_state[0].fcs_table = 1;
  EXPECT_EQ(1u, halphy_paprd_device_CheckPaprdState(p_));
  // Must precede the read counts below: a refused read does not reach the bus, so a count of 0
  // would prove nothing.
  g_allowed = 1;
  // Not applicable: DPD off in the band (no register read), or the state's enable 0.
  hw::clear_log();
  SetChan(5180);
  EXPECT_EQ(2u, halphy_paprd_device_CheckPaprdState(p_));
  EXPECT_EQ(0u, hw::read_count(hw::win(kPhy + kCtrl0)));
  prm.dpdEnable5g = 1;
  EXPECT_EQ(2u, halphy_paprd_device_CheckPaprdState(p_)) << "enable5g is 0";
  SetChan(2437);
  s_->enable2g = 0;
  EXPECT_EQ(2u, halphy_paprd_device_CheckPaprdState(p_));
  // Put back so that the next result of 2 depends on dpdEnable2g alone.
  s_->enable2g = 1;
  prm.dpdEnable2g = 0;
  EXPECT_EQ(2u, halphy_paprd_device_CheckPaprdState(p_));
  EXPECT_EQ(0u, hw::read_count(hw::win(kPhy + kCtrl0)));
}

TEST_F(PaprdCtrl, WatchdogSwitchInDriverModeFive) {
  constexpr uint32_t kWdog = 0x463F8;
  set(kWdog, 0xF3);
  hw::clear_log();
  halphy_paprd_device_SetBbWatchdog(p_, 1);
  EXPECT_TRUE(hw::writes().empty()) << "only in driver mode 5";
  g_mode = 5;
  halphy_paprd_device_SetBbWatchdog(p_, 1);
  // Two separate writes, bit 1 before bit 0: 0xF3, 0xF1, 0xF0. Enabling sets them in the same
  // order, and bits 4-7 stay as they were.
  EXPECT_EQ((std::vector<uint32_t>{0xF1, 0xF0}), hw::writes_to(hw::win(kPhy + kWdog)));
  EXPECT_TRUE(sim::diag_contains("watchdog disabled    BB_WATCHDOG_CTRL_1 = 0x000000F0"));
  hw::clear_log();
  halphy_paprd_device_SetBbWatchdog(p_, 0);
  EXPECT_EQ((std::vector<uint32_t>{0xF2, 0xF3}), hw::writes_to(hw::win(kPhy + kWdog)));
  EXPECT_TRUE(sim::diag_contains("watchdog enabled    BB_WATCHDOG_CTRL_1 = 0x000000F3"));
}

TEST_F(PaprdCtrl, RegisterRoutines) {
  const struct {
    uint32_t field;
    int32_t shift;
    uint32_t out;
  } shifts[] = {{1, 31, 0x80000000}, {1, 32, 0}, {0x80, -7, 1}, {0xFFFFFFFF, -32, 0}, {6, 0x7F, 3},
                {6, 0x41, 0}, {3, 0x80 + 2, 12}};
  // The low 7 bits of the shift count as a signed number, negative meaning right: 0x7F is -1, so 6
  // becomes 3; 0x41 is -63 and gives 0; 0x82 is 2, so 3 becomes 12. Distances of 32 or more give
  // 0, where a plain C++ shift of a 32-bit value would be undefined.
  for (const auto& k : shifts) EXPECT_EQ(k.out, halphy_paprd_device_Shift(k.field, k.shift)) << k.shift;

  const uintptr_t r = kPhy + 0x3414;
  set(0x3414, 0xFFFFFFFF);
  // Keep mask first, then the shifted field: 0xFFFFFFFF & 0x1FF00FFF = 0x1FF00FFF, and 0x7F << 12
  // = 0x7F000 is ORed in.
  halphy_paprd_device_RegFieldWrite(r, 0x1FF00FFF, 0x7F, 12, 0x7F000);
  EXPECT_EQ(0x1FF7FFFFu, reg(0x3414));
  halphy_paprd_device_RegWriteShifted(r, 0xFFFFFFFF, 0x1FF00FFF, 0x7F, 12, 0x7F000);
  EXPECT_EQ(0x1FF7FFFFu, reg(0x3414));
  // Two masked values are joined, 0xAA | 0x5500; the register's old content has no part in it.
  halphy_paprd_device_RegWriteMasked(r, 0xAAAA, 0xFF, 0x5500, 0xFF00);
  EXPECT_EQ(0x55AAu, reg(0x3414));
  // Works on the word the previous call left, so the order matters: 0x55AA & 0xF0 = 0xA0, then |
  // 3.
  halphy_paprd_device_RegWriteAndOr(r, 0xF0, 0x3);
  EXPECT_EQ(0xA3u, reg(0x3414));
  halphy_paprd_device_RegWriteByteField(r, 0x1, 0xAB, 8, 0xFF00);
  EXPECT_EQ(0xAB01u, reg(0x3414));
  halphy_paprd_device_RegSetBit(r, 0x1, 31);
  EXPECT_EQ(0x80000001u, reg(0x3414));
  set(0x3414, 0xFFFFFFFF);
  halphy_paprd_device_RegWriteModeField(r, 1, 0);
  EXPECT_EQ(0x7FEFFu, reg(0x3414));
  // Starts from the 0x7FEFF just written: its low ten bits, 0x2FF, stay and 0x155 << 10 = 0x55400
  // is added.
  halphy_paprd_device_RegWriteModeField(r, 0, 0x155);
  EXPECT_EQ(0x556FFu, reg(0x3414)) << "bits 10-19 replaced, 0-9 and 20-29 kept";
  set(0x3414, 0xFFFFFFFF);
  halphy_paprd_device_RegWriteModeField2(r, 0, 5);
  EXPECT_EQ(0x3FFAu, reg(0x3414));
  halphy_paprd_device_RegWriteZero(kPhy, 0x3414);
  EXPECT_EQ(0u, reg(0x3414));
  // The return value is the register's address, not its content, which is 0 here; a refused call
  // returns the address as well.
  EXPECT_EQ(r, halphy_paprd_device_RegReadFlush(kPhy, 0x3414));

  // Refused: reads give the filler without a bus read, writes are skipped.
  g_allowed = 0;
  set(0x3414, 0x1234);
  hw::clear_log();
  EXPECT_EQ(0xDEADBEEFu, halphy_paprd_device_RegRead(r));
  EXPECT_EQ(0u, hw::read_count(hw::win(r)));
  halphy_paprd_device_RegWriteChecked(r, 7);
  halphy_paprd_device_RegFieldWrite(r, 0, 1, 0, 1);
  halphy_paprd_device_RegWriteMasked(r, 1, 1, 1, 1);
  EXPECT_TRUE(hw::writes().empty());
  EXPECT_EQ(r, halphy_paprd_device_RegReadFlush(kPhy, 0x3414));
  EXPECT_EQ(0u, hw::read_count(hw::win(r)));
}

}  // namespace
