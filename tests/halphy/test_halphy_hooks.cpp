// The ranging, beamforming and coexistence hooks of the PHY on the PHY
// model: capture controls and their saved bits, the channel dump's two
// halves, group-id user positions (a host id out of range refused), the
// coexistence register mode and control bits, the RF bus's indirect
// command and the coexistence receive-gain tables by level.
#include <gtest/gtest.h>

#include <vector>

#include "core/sim_core.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"
#include "os/whal_reg_write.h"
#include "tests/support/fw_boot.h"
#include "tests/support/rf_chip.h"

namespace {

namespace hw = sim::hw;

// Calls the PHY's ranging, beamforming and coexistence operations one by one and compares
// registers bit by bit with worked values. Registers are preset with patterns that make kept, set
// and cleared bits visible, and the access log shows which writes the firmware made and in what
// order. The fixture boots, picks the chip, attaches the PHY and then holds both PHY locks for the
// whole test. Some operations come in pairs that share saved state, such as forcing and restoring
// a control bit, so the saving call has to come first.
constexpr uint32_t kBlock = hw::phy::kBlock;
// reg and set_reg take offsets within the PHY block, wreg and set_wreg offsets in the whole
// register window. Mixing them up reaches a different register.
uint32_t reg(uint32_t off) { return hw::peek(hw::win(kBlock + off)); }
// Presets made this way do not show up in the access log: the gain tests expect an empty log right
// after their own presets.
void set_reg(uint32_t off, uint32_t v) { hw::poke(hw::win(kBlock + off), v); }
uint32_t wreg(uint32_t off) { return hw::peek(hw::win(off)); }
void set_wreg(uint32_t off, uint32_t v) { hw::poke(hw::win(off), v); }
// Counts logged writes to one register since the last clear_log, so it needs the log that SetUp
// switches on.
size_t writes(uint32_t win_off) { return hw::writes_to(hw::win(win_off)).size(); }

int blocked_access() { return 0; }
// While registered, writes are dropped and reads give 0xdeadbeef; several expected values below
// are bits of that word.
constexpr whal_reg_pd_ops kBlocked = {blocked_access};

class Hooks : public ::testing::Test {
 protected:
  // The order matters: the hardware version and the chip are set before halphy_attach, and the log
  // is cleared last so that writes made while attaching are not counted.
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    hw::set_hw_version(0x40010000);
    test_rf::set_chip(0x4001);
    halphy_attach();
    // The firmware's callers hold the phy locks around these operations.
    halphy_lock_phy(0);
    halphy_lock_phy(1);
    // Remembers that the locks are held, since a failed boot leaves SetUp before they are taken
    // and TearDown still runs.
    phy_locked_ = true;
    p_ = &halphy_phy_list.phys[0];
    // Board data starts as all zeros, so flags in it are off until a test sets them. The firmware
    // gets a pointer into this vector, which TearDown takes away again.
    board_.assign(HALPHY_BOARD_DATA_BYTES, 0);
    halphy_bdf_ctx.board_data = board_.data();
    whal_reg_nowait = 1;
    hw::set_access_log(true);
    hw::clear_log();
  }
  bool phy_locked_ = false;
  void TearDown() override {
    if (phy_locked_) {
      // Released in the reverse order of taking.
      halphy_unlock_phy(1);
      halphy_unlock_phy(0);
      phy_locked_ = false;
    }
    whal_reg_pd_register(nullptr);
    halphy_bdf_ctx.board_data = nullptr;
    whal_reg_nowait = 0;
    hw::set_access_log(false);
  }
  halphy_phy_handle* p_ = nullptr;
  std::vector<uint8_t> board_;
};

// ---- ranging ----------------------------------------------------------------------------------

TEST_F(Hooks, CaptureModeAndRearmBitsOfTheCaptureControl) {
  struct Row {
    uint32_t before, mode, after;
  } rows[] = {
      {0x000, 1, 0x001},  // mode 1 sets bit 0
      {0x101, 2, 0x100},  // mode 2 clears bit 0
      {0x101, 0, 0x001},  // any other mode clears bit 8
      {0x101, 7, 0x001},
  };
  for (const Row& r : rows) {
    // The start value has bits that the mode must keep, such as bit 8 under mode 2.
    set_reg(0x405d8, r.before);
    halphy_rtt_device_SetCaptureMode(kBlock, r.mode);
    EXPECT_EQ(r.after, reg(0x405d8)) << "mode " << r.mode;
  }
  set_reg(0x405d8, 0x1);
  // Rearming sets bit 8, the bit that modes other than 1 and 2 clear, and leaves bit 0 as it was.
  halphy_rtt_device_RearmCapture(kBlock);
  EXPECT_EQ(0x101u, reg(0x405d8));
}

// Forcing saves bit 2 and sets it, and restoring puts the saved value back. Both start values are
// tried, because with bit 2 already set the force alone changes nothing.
TEST_F(Hooks, ControlBit2AndCaptureBitsComeBackAsSaved) {
  for (uint32_t was : {0u, 1u}) {
    set_reg(0x405f8, 0x10 | was << 2);
    halphy_rtt_device_ForceCtrlBit2(p_);
    EXPECT_EQ(0x14u, reg(0x405f8));
    halphy_rtt_device_RestoreCtrlBit2(0, kBlock);
    EXPECT_EQ(0x10u | was << 2, reg(0x405f8)) << was;
  }
  // Blocked: the saved bit reads 1, so the restore sets it.
  set_reg(0x405f8, 0);
  whal_reg_pd_register(&kBlocked);
  halphy_rtt_device_ForceCtrlBit2(p_);
  // Access returns before the restore, so its write reaches the register: the refused force left 0
  // there, and the saved 1 turns it into 4.
  whal_reg_pd_register(nullptr);
  halphy_rtt_device_RestoreCtrlBit2(0, kBlock);
  EXPECT_EQ(4u, reg(0x405f8));
  // The capture bits the MAC side saved: bit 30 on, bit 31 off.
  halphy_rtt_save[0].capture_bit30 = 1;
  halphy_rtt_save[0].capture_bit31 = 0;
  // Bit 31 is on and bit 30 off, the opposite of the saved bits, so both must change while the low
  // bits 0x5 stay.
  set_reg(0x2280, 0x80000005);
  halphy_rtt_device_RestoreCaptureCfg(p_);
  EXPECT_EQ(0x40000005u, reg(0x2280));
}

TEST_F(Hooks, StrongestChainPrepareAndReceiveBandwidth) {
  set_reg(0x405fc, 0x1);
  // Sets bit 28 to fix the chain and bit 29 for its index.
  halphy_rtt_device_ConfigStrongestRxChain(p_, 1, 1);
  EXPECT_EQ(0x1u | 1u << 28 | 1u << 29, reg(0x405fc));
  halphy_rtt_device_ConfigStrongestRxChain(p_, 0, 0);
  EXPECT_EQ(0x1u | 1u << 29, reg(0x405fc)) << "release clears bit 28 only";
  EXPECT_TRUE(sim::diag_contains("halphy_rtt_device_ConfigStrongestRxChain: fix: 0 chain_index: 0"));
  // Bits outside the prepared fields are preset to show they survive; the result is 0xfeff8061.
  set_reg(0x405f8, 0xfe000021);
  halphy_rtt_device_PrepareCapture(p_);
  EXPECT_EQ(0xfe000021u | 1u << 6 | 0x100u << 7 | 0xffu << 16, reg(0x405f8));
  // The bandwidth is the low three bits: 0x35 & 7 is 5. A refused read gives 0xdeadbeef, whose low
  // three bits are 7.
  set_reg(0x46350, 0x35);
  EXPECT_EQ(5u, halphy_rtt_device_GetRxBw(p_));
  whal_reg_pd_register(&kBlocked);
  EXPECT_EQ(7u, halphy_rtt_device_GetRxBw(p_));
}

// Half 0 into the even words, half 1 into the odd ones, with the half bit
// written before each read; the source by `sel` and `wide`.
TEST_F(Hooks, ChannelDumpReadsBothHalvesFromTheSelectedWindow) {
  // The two source windows get different values, so the output tells which one was read.
  for (uint32_t i = 0; i < 3; ++i) {
    set_reg(0x47e00 + 4 * i, 0xa000 + i);
    set_reg(0x40f00 + 4 * i, 0xb000 + i);
  }
  struct Row {
    // The window at 0x40f00 is read for sel 0 when narrow; sel 1 or a wide dump reads the one at
    // 0x47e00.
    uint32_t sel, wide, base;
  } rows[] = {{0, 0, 0xb000}, {1, 0, 0xa000}, {0, 1, 0xa000}, {2, 1, 0xa000}};
  for (const Row& r : rows) {
    hw::clear_log();
    uint32_t out[6] = {};
    halphy_rtt_device_ReadChannelDump(p_, out, 6, r.sel, r.wide);
    // The model returns the same word for both halves, so the values come in pairs: half 0 fills
    // indexes 0, 2 and 4, and half 1 fills 1, 3 and 5.
    const uint32_t want[6] = {r.base, r.base, r.base + 1, r.base + 1, r.base + 2, r.base + 2};
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(want[i], out[i]) << "sel " << r.sel << " wide " << r.wide << " " << i;
    std::vector<uint32_t> half;
    // Bit 3 of the capture control is the half bit. Six writes for six words, three with 0 and
    // then three with 1, show that it is written for each word and that half 0 is read in full
    // first.
    for (uint32_t v : hw::writes_to(hw::win(kBlock + 0x405d8))) half.push_back(v >> 3 & 1);
    EXPECT_EQ((std::vector<uint32_t>{0, 0, 0, 1, 1, 1}), half);
  }
  // Nonzero start values show that nothing is stored when there is nothing to read.
  uint32_t out[4] = {1, 2, 3, 4};
  halphy_rtt_device_ReadChannelDump(p_, out, 4, 2, 0);   // sel 2, narrow: nothing to read
  EXPECT_EQ(1u, out[0]);
  hw::clear_log();
  halphy_rtt_device_ReadChannelDump(p_, out, 1, 0, 0);   // count 1 reads nothing
  EXPECT_EQ(1u, out[0]);
  EXPECT_EQ(0u, writes(kBlock + 0x405d8));
  whal_reg_pd_register(&kBlocked);
  halphy_rtt_device_ReadChannelDump(p_, out, 2, 0, 0);
  EXPECT_EQ(0xdeadbeefu, out[0]);
}

// ---- beamforming ------------------------------------------------------------------------------

TEST_F(Hooks, GroupIdUserPositionsAndTheControlField) {
  // A group takes two bits, sixteen groups to a register from 0x40554 on. Group 17 is in the
  // second register at bits 2-3, and group 63 in the fourth, 0x40560, at bits 30-31.
  set_reg(0x40558, 0xfffffff3);
  halphy_txbf_device_SetGidUserPos(kBlock, 17, 3);
  EXPECT_EQ(0xffffffffu, reg(0x40558)) << "bits 2-3 of 0x40558";
  halphy_txbf_device_SetGidUserPos(kBlock, 63, 1);
  EXPECT_EQ(1u << 30, reg(0x40560) & 3u << 30);
  halphy_txbf_device_SetGidUserPos(kBlock, 0, 2);
  EXPECT_EQ(2u, reg(0x40554) & 3u);
  // A group id past 63 (the host's value) would reach other registers: refused.
  hw::clear_log();
  for (uint32_t gid : {64u, 99u, 254u}) halphy_txbf_device_SetGidUserPos(kBlock, gid, 3);
  EXPECT_TRUE(hw::writes().empty());
  EXPECT_TRUE(sim::diag_contains("halphy_txbf_device_SetGidUserPos: group id 254 refused"));
  // Starting from all ones makes the cleared bits visible: the mask 0x1f009bc goes to 0, then
  // value 2 sets bit 5.
  set_reg(0x5e004, 0xffffffff);
  halphy_txbf_device_SetCtrlField(kBlock, 2);
  EXPECT_EQ(~0x1f009bcu | 0x20u, reg(0x5e004));
}

// ---- coexistence -------------------------------------------------------------------------------

TEST_F(Hooks, CoexRegisterModeAndControlBits) {
  // The start value has bits 31, 30 and 21 set. Mode 0 clears all three, mode 1 leaves bit 31,
  // mode 2 leaves bit 30, and mode 3 ends with all of them. Bit 0 is kept throughout.
  struct Row {
    uint32_t mode, want;
  } rows[] = {{0, 0x00000001}, {1, 0x80000001}, {2, 0x40000001}, {3, 0xc0200001}};
  for (const Row& r : rows) {
    set_reg(0x405b4, 0xc0200001);
    halphy_device_SetCoexRegMode(p_, r.mode);
    EXPECT_EQ(r.want, reg(0x405b4)) << "mode " << r.mode;
  }
  set_reg(0x154, 0x3ffffff7);
  // The first flag goes to bit 30 and the second to bit 31, the middle bits are cleared and the
  // low three kept. The second call shows that a flag passed as 0 is cleared again.
  halphy_device_SetCoexCtrlBits(p_, 1, 0);
  EXPECT_EQ(0x40000007u, reg(0x154));
  halphy_device_SetCoexCtrlBits(p_, 0, 1);
  EXPECT_EQ(0x80000007u, reg(0x154));
}

TEST_F(Hooks, BusIndirectCommandOnEachChainsBlock) {
  for (uint32_t chain : {0u, 1u}) {
    const uint32_t b = chain ? 0x2c1000 : 0x2c0000;
    set_wreg(b + 0x60, 0xfffffffe);   // bit 0 is the arbiter's busy bit, which the model reads clear
    halphy_device_BusIndirectRead(10, 0xf0000123, chain);
    // 10 << 1 is 0x14 in bits 1-8, under the preset ones of bits 9-31.
    EXPECT_EQ(0xfffffe14u, wreg(b + 0x60)) << "bits 1-8 := 10, the rest kept";
    // The upper bits of the address are cut off before it is written.
    EXPECT_EQ(0x00000123u, wreg(b + 0x64));
    EXPECT_EQ(1u, wreg(b + 0x68));
  }
  hw::clear_log();
  // There are two chains, so chain 2 must cause no write at all.
  halphy_device_BusIndirectRead(10, 1, 2);
  EXPECT_TRUE(hw::writes().empty());
}

// Adds what the coexistence gain tables need: 2 GHz, the board flag, and known values in the three
// registers that are saved and restored.
class CoexGain : public Hooks {
 protected:
  void SetUp() override {
    Hooks::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so this one has to check
    // before it goes on.
    if (HasFatalFailure()) return;
    // The registers are saved once and then kept, so a save left by an earlier test would stop
    // this one from saving.
    halphy_coex_gain_save = {};
    halphy_phy_state[0].cur_chan.phy_mode = 1;   // 2 GHz
    board_[491] = 1;                             // useCoexAgcTables
    set_wreg(0x30013c, 0x11110000);
    set_wreg(0x294064, 0x22330000);
    set_wreg(0x29406c, 0x44770000);
  }
  // Adds up writes over the table's 128 words, 0x300400 to 0x3005fc. A full load counts 128.
  size_t gain_table_writes() {
    size_t n = 0;
    for (uint32_t i = 0; i < 128; ++i) n += writes(0x300400 + 4 * i);
    return n;
  }
};

// Level 4 leaves the hardware as it is, but the first call still records the registers so that a
// later level 0 can put them back.
TEST_F(CoexGain, DefaultLevelWritesNoTableButSavesTheRegistersOnce) {
  halphy_reset_device_ConfigCoexAgcGainTables(p_, 4);
  EXPECT_EQ(0u, gain_table_writes());
  EXPECT_TRUE(hw::writes().empty());
  EXPECT_TRUE(sim::diag_contains("BDF flag useCoexAgcTables set to :1"));
  EXPECT_EQ(1u, halphy_coex_gain_save.saved);
  EXPECT_EQ(0x22330000u, halphy_coex_gain_save.rf_a);
  // Changed after the save: a second save would store this 0 in place of 0x22330000.
  set_wreg(0x294064, 0);
  halphy_reset_device_ConfigCoexAgcGainTables(p_, 4);
  EXPECT_EQ(0x22330000u, halphy_coex_gain_save.rf_a) << "saved once";
  EXPECT_EQ(4u, halphy_phy_state[0].btcoex_intf_level);
}

TEST_F(CoexGain, LevelLoadsItsColumnAndSwitchesTheGainControlOn) {
  halphy_reset_device_ConfigCoexAgcGainTables(p_, 2);
  EXPECT_EQ(128u, gain_table_writes());
  EXPECT_EQ(1u, writes(kBlock + 0x144));
  EXPECT_EQ(0xd4000000u, wreg(0x30013c));
  // Clearing bits 20-21 turns 0x2233 in the upper half into 0x2203, and in the register below
  // 0x4477 into 0x4447.
  EXPECT_EQ(0x22030000u, wreg(0x294064)) << "saved value with bits 20-21 cleared";
  EXPECT_EQ(0x44470000u, wreg(0x29406c));
  EXPECT_EQ(2u, halphy_phy_state[0].btcoex_intf_level);
  // Another level loads another column.
  std::vector<uint32_t> col2;
  for (uint32_t i = 0; i < 128; ++i) col2.push_back(wreg(0x300400 + 4 * i));
  halphy_reset_device_ConfigCoexAgcGainTables(p_, 1);
  size_t differ = 0;
  // The comparison is done before the addition, so this counts the words that changed; all 128
  // must.
  for (uint32_t i = 0; i < 128; ++i) differ += wreg(0x300400 + 4 * i) != col2[i];
  EXPECT_EQ(128u, differ);
  // Level 0: the table written, then the three registers back as found.
  halphy_reset_device_ConfigCoexAgcGainTables(p_, 0);
  EXPECT_EQ(0x11110000u, wreg(0x30013c));
  EXPECT_EQ(0x22330000u, wreg(0x294064));
  EXPECT_EQ(0x44770000u, wreg(0x29406c));
  // Levels 2, 1 and 0 each load the full table, so the restore comes on top of a third load.
  EXPECT_EQ(3u * 128u, gain_table_writes());
}

// Takes away one condition at a time while the others hold: the band, the board flag, then phy 0
// itself.
TEST_F(CoexGain, NothingOnFiveGhzWithoutTheBoardFlagOrOnPhyOne) {
  halphy_phy_state[0].cur_chan.phy_mode = 0;   // 5 GHz
  halphy_reset_device_ConfigCoexAgcGainTables(p_, 2);
  // The message about the flag is missing, so on 5 GHz the function stops before it reports the
  // board flag.
  EXPECT_FALSE(sim::diag_contains("BDF flag useCoexAgcTables"));
  EXPECT_EQ(2u, halphy_phy_state[0].btcoex_intf_level) << "the level is kept";
  halphy_phy_state[0].cur_chan.phy_mode = 1;
  board_[491] = 0;
  halphy_reset_device_ConfigCoexAgcGainTables(p_, 2);
  EXPECT_EQ(0u, halphy_coex_gain_save.saved);
  EXPECT_TRUE(hw::writes().empty());
  board_[491] = 1;
  // A copy that still points at phy 0's registers, so only the id tells it apart.
  halphy_phy_handle phy1 = *p_;
  phy1.phy_id = 1;
  halphy_phy_state[1].cur_chan.phy_mode = 1;
  halphy_reset_device_ConfigCoexAgcGainTables(&phy1, 2);
  EXPECT_TRUE(hw::writes().empty());
  EXPECT_EQ(0u, halphy_coex_gain_save.saved);
}

}  // namespace
