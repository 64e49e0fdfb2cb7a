// The PHY attach, the handles and phy states it builds, the hardware-mode
// switch with its capability blocks and registers, the chip initialisation
// per RF chip, and the RF companion chip's operation binding.
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include <cstring>

#include "core/sim_core.h"
#include "halphy/cal/halphy_board.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/chip/kelvra_rfactrl.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_rfa.h"
#include "halphy/halphy_whal.h"
#include "hw/sim_hw.h"
#include "os/os_test_util.h"
#include "os/whal_reg_write.h"
#include "rfa/rfa_api.h"
#include "tests/support/plat_ops_double.h"
#include "tests/support/rf_chip.h"

namespace {

// Answer of the register guard that SetUp installs: 0 lets the firmware's register accesses
// through, 1 refuses them. It sits at namespace scope because the guard is a captureless lambda,
// and SetUp clears it so that a refusal set by one test does not reach the next.
int g_blocked;
// A marker, not an object: nothing lives at 0x1000, and this file only compares the pointer with
// the handle's mac_ctx. Do not read through it.
whal_mac_ctx* const kMac0 = reinterpret_cast<whal_mac_ctx*>(uintptr_t{0x1000});

// rd and wr go straight to the hardware model and not through the firmware's guarded access, so a
// test can seed and inspect registers even while g_blocked is 1.
uint32_t rd(uint32_t offset) { return sim::hw::peek(sim::hw::win(offset)); }
void wr(uint32_t offset, uint32_t v) { sim::hw::poke(sim::hw::win(offset), v); }

// Boots the OS, opens register access and chooses the RF chip, but leaves halphy_attach to each
// test. Several tests must first dirty a state, change the phy count or set another SoC version,
// and some call the chip functions with no attach at all.
class HalphyAttach : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    g_blocked = 0;
    // Passed by address, so static storage keeps the table valid after SetUp returns. The lambda
    // reads g_blocked at each call, which lets a test start refusing accesses long after the
    // registration.
    static const whal_reg_pd_ops guard = {[]() -> int { return !g_blocked; }};
    whal_reg_pd_register(&guard);
    // Only mac_ctx is filled in; the other slots stay null. Code under test that begins to use
    // another service needs it added here.
    static halphy_whal_ops ops{};
    ops.mac_ctx = [](uint32_t m) { return m == 0 ? kMac0 : nullptr; };
    halphy_whal_register(&ops);
    sim::hw::set_hw_version(0x40010000);
    // The virtual call is made from SetUp, when the derived fixture is complete, so its override
    // runs and GetParam can be used. It has to precede the first chip identity read of a test,
    // since a later change would not be noticed.
    Chip();
  }
  // The RF chip the model presents (read once by the firmware).
  virtual void Chip() { test_rf::set_chip(0x4001); }
};
// A fixture per RF chip identity, for tables of cases over chips.
struct ChipCase {
  uint32_t chip, rev;
};
// The parameter is the chip id itself; the revision is left to the default of set_chip.
class HalphyAttachChip : public HalphyAttach, public ::testing::WithParamInterface<uint32_t> {
  void Chip() override { test_rf::set_chip(GetParam()); }
};

// One capability block as the chip parameter table gives it.
struct Caps {
  // w is compared with cap_word and t with cap_word2; the initialisers in the tables below follow
  // the member order, so a moved member silently shifts every row.
  uint32_t w[6];
  uint16_t tx2, rx2, tx5, rx5;
  // In the rows below bit 0 goes with non-zero 5 GHz chain masks and bit 1 with 2 GHz ones: mode 1
  // gives phy 0 masks 0, 0, 2, 2 and bands 1, and phy 1 masks 1, 1, 0, 0 and bands 2.
  uint32_t bands;
  uint32_t t[4];
};
// Uses EXPECT and not ASSERT, so one run reports every differing field of a block; `what` names
// the mode and phy, because the failing line is the same for all callers.
void expect_caps(const Caps& want, const halphy_dev_caps& got, const std::string& what) {
  for (int i = 0; i < 6; ++i) EXPECT_EQ(want.w[i], got.cap_word[i]) << what << " word " << i;
  EXPECT_EQ(want.tx2, got.tx_chainmask_2g) << what;
  EXPECT_EQ(want.rx2, got.rx_chainmask_2g) << what;
  EXPECT_EQ(want.tx5, got.tx_chainmask_5g) << what;
  EXPECT_EQ(want.rx5, got.rx_chainmask_5g) << what;
  EXPECT_EQ(want.bands, got.band_caps) << what;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(want.t[i], got.cap_word2[i]) << what << " trailing " << i;
}
// The all-zero block of a phy that a mode does not use, or that was not attached.
constexpr Caps kAbsent{};

TEST_F(HalphyAttach, BuildsOnePhyWithDefaultsAndTheModeZeroCapabilities) {
  // Dirty states: the attach zeroes them first.
  memset(halphy_phy_state, 0x5a, sizeof halphy_phy_state);
  halphy_attach();
  EXPECT_EQ(1u, halphy_phy_list.phy_count);
  EXPECT_EQ(0u, halphy_phy_list.hw_mode);
  const halphy_phy_handle& h = halphy_phy_list.phys[0];
  EXPECT_EQ(0u, h.phy_id);
  EXPECT_EQ(uintptr_t{wlan_hwio_base} + 0x300000, h.phy_regs);
  EXPECT_EQ(0u, h.phy_index);
  EXPECT_EQ(kMac0, h.mac_ctx);
  EXPECT_EQ(uintptr_t{wlan_hwio_base}, halphy_reg_base);
  EXPECT_EQ(0u, halphy_phy_list.phys[1].phy_regs) << "phy 1 is not attached";
  EXPECT_EQ(nullptr, halphy_phy_list.cal_permission_cb);
  // Both states get the defaults although one phy is attached; the difference shows in the handle,
  // whose phy_regs stays 0 for phy 1, and in the capability block, which stays zero.
  for (uint32_t p = 0; p < 2; ++p) {
    const halphy_phy_state_t& s = halphy_phy_state[p];
    const std::string what = "phy " + std::to_string(p);
    EXPECT_EQ(0u, s.tx_power_limit) << what;
    EXPECT_EQ(0xffu, s.awake) << what;
    EXPECT_EQ(4u, s.btcoex_intf_level) << what;
    EXPECT_EQ(63u, s.tx_power_limit_2g) << what;
    EXPECT_EQ(63u, s.tx_power_limit_5g) << what;
    EXPECT_EQ(63u, s.tx_power) << what;
    EXPECT_EQ(63u, s.home_tx_power) << what;
    EXPECT_EQ(3u, s.tx_chainmask) << what;
    EXPECT_EQ(3u, s.rx_chainmask) << what;
    EXPECT_EQ(0u, s.mode_chan.phy_mode) << what;
    EXPECT_EQ(0u, s.tcmd_word) << what;
    for (uint32_t n = 0; n < 5; ++n) EXPECT_EQ(nullptr, s.notify_fn[n]) << what << " slot " << n;
    EXPECT_EQ(&halphy_phy_list.phys[p], s.cal_check_timer.arg) << what << ": the check's timer has the handle";
  }
  expect_caps({{1, 1, 1, 1, 11, 2}, 3, 3, 3, 3, 3, {2, 0x1f, 0, 1}}, halphy_phy_state[0].dev_caps, "mode 0 phy 0");
  expect_caps(kAbsent, halphy_phy_state[1].dev_caps, "mode 0 phy 1");
  EXPECT_EQ(&halphy_chip_param_table, halphy_reset_GetChipParamTable());
}

// The capability block of each phy in each mode, both phys attached.
TEST_F(HalphyAttach, ModeSwitchCopiesEachPhysBlockOfTheMode) {
  // Has to be set before halphy_attach, which builds the handles. With a single phy the block of
  // phy 1 is not refreshed by a mode switch, so half of this table could not be checked.
  halphy_test_phy_count = 2;
  halphy_attach();
  const struct {
    // The order of the rows matters: mode 3 follows mode 2 so that phy 0 must go from 5 GHz masks
    // of 2 back to zeros, and the closing mode 0 does the same to phy 1. A switch that skipped
    // empty blocks would leave old values and fail.
    uint32_t mode;
    Caps phy[2];
    // Contents of the parameter table, not results of the switch. mode_id differs from the index
    // (modes 0, 1, 2, 3 hold 1, 2, 3, 0), and phy_mask does not tell which blocks are filled: mode
    // 0 has mask 3 with phy 1 empty.
    uint32_t mode_id, phy_mask;
  } modes[] = {
      {1,
       {{{1, 1, 1, 0, 2, 2}, 0, 0, 2, 2, 1, {2, 0x19, 0, 1}}, {{0, 1, 1, 0, 2, 2}, 1, 1, 0, 0, 2, {1, 0x1e, 0, 1}}},
       2, 3},
      {2,
       {{{1, 1, 1, 0, 0, 2}, 0, 0, 2, 2, 1, {2, 0x19, 0, 1}}, {{0, 1, 1, 0, 0, 2}, 0, 0, 1, 1, 1, {1, 0x19, 0, 1}}},
       3, 2},
      {3, {kAbsent, {{0, 1, 1, 0, 2, 2}, 1, 1, 1, 1, 3, {1, 0x1f, 0, 1}}}, 0, 1},
      {0, {{{1, 1, 1, 1, 11, 2}, 3, 3, 3, 3, 3, {2, 0x1f, 0, 1}}, kAbsent}, 1, 3},
  };
  for (const auto& m : modes) {
    halphy_SetHwMode(m.mode);
    EXPECT_EQ(m.mode, halphy_phy_list.hw_mode);
    for (uint32_t p = 0; p < 2; ++p)
      expect_caps(m.phy[p], halphy_phy_state[p].dev_caps, "mode " + std::to_string(m.mode) + " phy " + std::to_string(p));
    EXPECT_EQ(m.mode_id, halphy_chip_param_table.mode[m.mode].mode_id) << m.mode;
    EXPECT_EQ(m.phy_mask, halphy_chip_param_table.mode[m.mode].phy_mask) << m.mode;
  }
  EXPECT_EQ(0u, halphy_chip_param_table.hdr[0]);
  EXPECT_EQ(1u, halphy_chip_param_table.hdr[1]);
}

TEST_F(HalphyAttach, OnePhyFollowsTheModeAndAModeAboveThreeIsRefused) {
  halphy_attach();
  halphy_SetHwMode(1);
  // Mode 1 makes phy 0 a 5 GHz phy: chain mask 2 there, none on 2 GHz, band bit 0 alone. These
  // values differ from mode 0, so the refusals below can be told from a fall back to the default.
  EXPECT_EQ(2u, halphy_phy_state[0].dev_caps.tx_chainmask_5g);
  EXPECT_EQ(2u, halphy_phy_state[0].dev_caps.rx_chainmask_5g);
  EXPECT_EQ(0u, halphy_phy_state[0].dev_caps.tx_chainmask_2g);
  EXPECT_EQ(1u, halphy_phy_state[0].dev_caps.band_caps);
  expect_caps(kAbsent, halphy_phy_state[1].dev_caps, "phy 1 is not refreshed: not attached");
  // 4 is the first value past the table and 0xffffffff would pass a signed comparison as -1. A
  // refusal has to leave both the recorded mode and the copied capabilities, since an index past 3
  // would read beyond the four modes.
  for (uint32_t bad : {4u, 5u, 0xffffffffu}) {
    halphy_SetHwMode(bad);
    EXPECT_EQ(1u, halphy_phy_list.hw_mode) << bad;
    EXPECT_EQ(2u, halphy_phy_state[0].dev_caps.tx_chainmask_5g) << bad;
  }
  // A valid mode is still accepted after the refusals, and phy 0 gets both bands with both chains
  // back.
  halphy_SetHwMode(0);
  EXPECT_EQ(3u, halphy_phy_state[0].dev_caps.tx_chainmask_2g);
  EXPECT_EQ(3u, halphy_phy_state[0].dev_caps.tx_chainmask_5g);
}

// Group-A SoCs: family 4, devices 100, 103, 104 and 105; their table has mode 0 only.
TEST_F(HalphyAttach, GroupASocsUseTheirOwnTable) {
  // The family is the top hex digit and the device number sits in bits 16-23: 0x40670000 gives 4
  // and 0x67 = 103. The false rows are the devices between (101, 102), device 100 of family 3, and
  // device 7, which has a check of its own.
  const struct {
    uint32_t version;
    bool group_a;
  } socs[] = {{0x40640000, true},  {0x40670000, true},  {0x40680000, true}, {0x40690000, true},
              {0x40650000, false}, {0x40660000, false}, {0x30640000, false}, {0x40070000, false}};
  for (const auto& s : socs) {
    sim::hw::set_hw_version(s.version);
    EXPECT_EQ(s.group_a, halphy_device_IsSocDevGroupA()) << std::hex << s.version;
    EXPECT_EQ(s.version == 0x40070000, halphy_device_IsSocDevice7()) << std::hex << s.version;
  }
  // Set before the attach, because the attach copies the mode 0 block from the table that the SoC
  // version selects.
  sim::hw::set_hw_version(0x40670000);
  halphy_test_phy_count = 2;
  halphy_attach();
  EXPECT_EQ(&halphy_chip_param_table_groupA, halphy_reset_GetChipParamTable());
  expect_caps({{1, 1, 1, 0, 10, 2}, 1, 1, 1, 1, 3, {2, 0x1f, 0, 1}}, halphy_phy_state[0].dev_caps, "group A mode 0");
  EXPECT_EQ(0u, halphy_chip_param_table_groupA.mode[0].mode_id);
  EXPECT_EQ(0u, halphy_chip_param_table_groupA.mode[0].phy_mask);
  // The switch is carried out, not refused: the blocks of modes 1 to 3 are empty in this table, so
  // phy 0 loses the mode 0 capabilities it had.
  for (uint32_t mode = 1; mode < 4; ++mode) {
    halphy_SetHwMode(mode);
    for (uint32_t p = 0; p < 2; ++p)
      expect_caps(kAbsent, halphy_phy_state[p].dev_caps, "group A mode " + std::to_string(mode));
  }
}

// The hardware-mode registers per mode, RF chip and SoC group.
struct ModeCase {
  uint32_t chip, version, mode;
  // ctrl_bit2 is bit 2 of 0x2C3014 and chain_a_top the top byte of 0x2C2018; the rows have 1 and 2
  // for modes 1 to 3 and 0 and 0 for mode 0. pmu depends on the chip as well: 0x4001 and 0x4019
  // give 3 or 0 by mode, while 0x4002 and 0x4007 give 0x11 in both modes tried, and group-A SoCs
  // leave the register alone.
  uint32_t ctrl_bit2, chain_a_top, pmu;  // pmu: what 0x2F0050 ends with (0xcafe: untouched)
};
const ModeCase kModeCases[] = {
    {0x4001, 0x40010000, 1, 1, 2, 3},     {0x4001, 0x40010000, 3, 1, 2, 3},   {0x4001, 0x40010000, 0, 0, 0, 0},
    {0x4019, 0x40010000, 2, 1, 2, 3},     {0x4002, 0x40010000, 1, 1, 2, 0x11},
    {0x4007, 0x40010000, 0, 0, 0, 0x11},  {0x4007, 0x40670000, 1, 1, 2, 0xcafe},
    {0x4002, 0x40640000, 0, 0, 0, 0xcafe},
};
class HalphyAttachMode : public HalphyAttach, public ::testing::WithParamInterface<ModeCase> {
  void Chip() override { test_rf::set_chip(GetParam().chip); }
};
TEST_P(HalphyAttachMode, ModeRegistersPerRfChip) {
  // The RF chip was already chosen in SetUp through the fixture's parameter; only the SoC version
  // is replaced here, after SetUp wrote its own.
  const ModeCase& c = GetParam();
  const std::string what = "chip " + std::to_string(c.chip) + " mode " + std::to_string(c.mode);
  sim::hw::set_hw_version(c.version);
  // For an expected 1 this is 0xfffffffb, every bit but bit 2; for an expected 0 it is 4, bit 2
  // alone. Either way the check fails if the register is not written.
  wr(0x2C3014, 0xfffffffb * c.ctrl_bit2 + 0x4 * (1 - c.ctrl_bit2));  // bit 2 the other way
  // The top bytes 0xab and 0xcd must be replaced and the low 24 bits kept: in mode 1 0xab123456
  // becomes 0x02123456, while 0xcd654321 becomes 0x00654321 in every row.
  wr(0x2C2018, 0xab123456);
  wr(0x2C2034, 0xcd654321);
  wr(0x2F0050, 0xcafe);
  halphy_device_ProgHwMode(c.mode);
  EXPECT_EQ(c.ctrl_bit2, rd(0x2C3014) >> 2 & 1) << what;
  EXPECT_EQ(c.chain_a_top, rd(0x2C2018) >> 24) << what;
  EXPECT_EQ(0x123456u, rd(0x2C2018) & 0xffffff) << what;
  EXPECT_EQ(0x00654321u, rd(0x2C2034)) << what;
  EXPECT_EQ(c.pmu, rd(0x2F0050)) << what;
}
INSTANTIATE_TEST_SUITE_P(Cases, HalphyAttachMode, ::testing::ValuesIn(kModeCases));

TEST_F(HalphyAttach, RefusedRegisterAccessSkipsTheRegistersButNotTheState) {
  // Attach while access is still allowed: a refused chip id read gives 0xBEEF, and the attach
  // would then bind by that id.
  halphy_attach();
  // Both seeds differ from what mode 1 writes on chip 0x4001, which is bit 2 set here and 3 in
  // 0x2F0050, so an access that slipped past the guard would show.
  wr(0x2C3014, 0);
  wr(0x2F0050, 0xcafe);
  g_blocked = 1;
  halphy_SetHwMode(1);
  // The recorded mode and the capabilities are memory, copied from the table, so they change even
  // though the registers cannot.
  EXPECT_EQ(1u, halphy_phy_list.hw_mode);
  EXPECT_EQ(1u, halphy_phy_state[0].dev_caps.band_caps);
  EXPECT_EQ(0u, rd(0x2C3014));
  EXPECT_EQ(0xcafeu, rd(0x2F0050));
  // Chip initialisation puts 0x8004 here on this chip when access is allowed; 0 means that the
  // write was refused.
  wr(0x2C00A0, 0);
  halphy_device_ChipInit();
  EXPECT_EQ(0u, rd(0x2C00A0));
}

// The one-time chip initialisation per RF chip.
struct InitReg {
  uint32_t offset, value;
};
struct InitCase {
  // regs lists just the registers worth checking for this chip, a different number per row; a
  // register that is not listed is not compared.
  uint32_t chip;
  std::vector<InitReg> regs;
};
// A value of 0xeeee is the test's own seed and means that the chip must not touch the register:
// 0x4007 writes the 0x2C00AC pair as 0x4001 does but leaves the 0x2C10AC pair. For 0x2C0058 the
// seed is all ones, so 0x000ffdff shows bit 9 and bits 20-31 cleared, and 0xffffffff shows nothing
// cleared.
const InitCase kInitCases[] = {
    {0x4019,
     {{0x2C0058, 0x000ffdff}, {0x2C00A0, 0x8007}, {0x2C0098, 0x8001}, {0x2C009C, 0x8002},
      {0x2C00A4, 0x8023}, {0x2C00A8, 0x8024}, {0x2C00AC, 0x8800}, {0x2C00B0, 0x8801}, {0x2C10A0, 0xeeee},
      {0x2C10AC, 0xeeee}}},
    {0x4001,
     {{0x2C0058, 0xffffffff}, {0x2C00A0, 0x8004}, {0x2C009C, 0x5001}, {0x2C00A4, 0x9002}, {0x2C00A8, 0x9003},
      {0x2C10A0, 0xA004}, {0x2C109C, 0x5001}, {0x2C10A4, 0x9004}, {0x2C10A8, 0x9005}, {0x2C00AC, 0x9800},
      {0x2C00B0, 0x9802}, {0x2C10AC, 0x9801}, {0x2C10B0, 0x9803}}},
    {0x4007, {{0x2C00AC, 0x9800}, {0x2C00B0, 0x9802}, {0x2C10AC, 0xeeee}, {0x2C10B0, 0xeeee}}},
    {0x4002, {{0x2C10A0, 0xA004}, {0x2C10AC, 0xeeee}}},
};
class HalphyAttachInit : public HalphyAttach, public ::testing::WithParamInterface<InitCase> {
  void Chip() override { test_rf::set_chip(GetParam().chip); }
};
TEST_P(HalphyAttachInit, ChipInitialisationPerRfChip) {
  const InitCase& c = GetParam();
  // Seeds go in before the initialisation; they turn a register that is left alone into a value
  // the table can name.
  for (uint32_t off : {0x2C10A0u, 0x2C10ACu, 0x2C10B0u}) wr(off, 0xeeee);
  wr(0x2C0058, 0xffffffff);
  wr(0x2C2014, 0xffff00ff);
  // The neighbouring bits differ between the two seeds to show that only bits 8-15 change. 0x12 in
  // that field must become 0x50; merely setting bits would give 0x52.
  wr(0x2C2030, 0x00001200);
  wr(0x2F01C4, 0);
  halphy_device_ChipInit();
  for (const InitReg& r : c.regs) EXPECT_EQ(r.value, rd(r.offset)) << "chip " << std::hex << c.chip << " reg " << r.offset;
  // No calibration database yet: neither chain's ADC weights are valid.
  EXPECT_EQ(0xffff50ffu, rd(0x2C2014)) << std::hex << c.chip;
  EXPECT_EQ(0x00005000u, rd(0x2C2030)) << std::hex << c.chip;
  EXPECT_EQ(3u, rd(0x2F01C4)) << std::hex << c.chip;
}
INSTANTIATE_TEST_SUITE_P(Cases, HalphyAttachInit, ::testing::ValuesIn(kInitCases));

// Major = bits 8-15, minor = bits 0-7 of the revision word (the variant
// code: chip 0x4002 revision 0x140 package 4 gives 0x150, 0x4001 revision
// 0x214 package 6 gives 0x224, revision 0x300/0x310 package 0 or 4 give
// 0x30A/0x30B/0x31A/0x31B, 0x320 and 0x4320 themselves; chip 0x4019 gives
// its full revision).
struct FeatureCase {
  // rev and package are what the model's chip presents; code is the revision word that
  // halphy_rfa_GetChipInfo must make of them, and supported is the answer for that code.
  uint32_t chip, rev, package, code;
  bool supported;
};
// The unsupported rows use chip 0x4019 because it passes its revision on unchanged, which allows
// any code to be tried. They are near misses of supported ones: 0x151 is next to 0x150, 0x4321
// next to 0x4320, and 0xff20 shares the minor of 0x320 but not its major.
const FeatureCase kFeatureCases[] = {
    {0x4002, 0x140, 4, 0x0150, true},  {0x4001, 0x214, 6, 0x0224, true},  {0x4001, 0x300, 0, 0x030a, true},
    {0x4001, 0x300, 4, 0x030b, true},  {0x4001, 0x310, 0, 0x031a, true},  {0x4001, 0x310, 4, 0x031b, true},
    {0x4001, 0x320, 0, 0x0320, true},  {0x4001, 0x4320, 0, 0x4320, true}, {0x4019, 0x0151, 0, 0x0151, false},
    {0x4019, 0x0310, 0, 0x0310, false}, {0x4019, 0x0050, 0, 0x0050, false}, {0x4019, 0x0424, 0, 0x0424, false},
    {0x4019, 0x420a, 0, 0x420a, false}, {0x4019, 0x4321, 0, 0x4321, false}, {0x4019, 0xff20, 0, 0xff20, false},
};
class HalphyAttachFeature : public HalphyAttach, public ::testing::WithParamInterface<FeatureCase> {
  void Chip() override {
    // The package is an efuse byte and not part of the identity, so it is set separately, after
    // the chip and revision.
    test_rf::set_chip(GetParam().chip, GetParam().rev);
    sim::hw::rf::set_efuse(test_rf::kPackage, (uint8_t)GetParam().package);
  }
};
TEST_P(HalphyAttachFeature, HardwareFeatureByRevision) {
  // No attach is needed: both functions work from the chip's identity alone. The code is checked
  // first, so a wrong answer can be traced either to the revision word or to the decision made on
  // it.
  const FeatureCase& r = GetParam();
  uint32_t part = 0, chip = 0, rev = 0;
  halphy_rfa_GetChipInfo(&part, &chip, &rev);
  EXPECT_EQ(r.code, rev) << std::hex << r.rev;
  EXPECT_EQ(r.supported, halphy_rfa_IsHwFeatureSupported()) << std::hex << r.rev;
}
INSTANTIATE_TEST_SUITE_P(Cases, HalphyAttachFeature, ::testing::ValuesIn(kFeatureCases));

// Chip 0x4007 revision 0x112 with only the second option byte's bit 7:
// variant code 0x112 (no configuration byte on this chip), variant 6.
class HalphyAttach4007 : public HalphyAttach {
  void Chip() override {
    // efuse_cfg is deliberately non-zero: if this chip's revision word took it in, the 0x112
    // expected below would come out different.
    test_rf::set_identity({.chip_id = 0x4007, .rev = 0x112, .efuse_cfg = 0xab, .part_version = 0x1234, .variant = 6});
  }
};
TEST_F(HalphyAttach4007, ChipInfoFillsThePartIdAndRevisionWordAndReturnsTheVariant) {
  halphy_attach();
  uint32_t part = 0, chip = 0, rev = 0;
  EXPECT_EQ(6u, halphy_rfa_GetChipInfo(&part, &chip, &rev));
  EXPECT_EQ(0x1234u, part);
  EXPECT_EQ(0x4007u, chip);
  EXPECT_EQ(0x112u, rev);
}

// ---- RF companion chip operation binding ----------------------------------------------------

TEST_P(HalphyAttachChip, GroupsAreBoundByChipIdAnd4019KeepsTheDefaultEfuseTable) {
  const uint32_t chip = GetParam();
  // Two flags are enough: 0x4001, 0x4002 and 0xbeef all expect the default tables. The tables are
  // compared by address, as each group is bound as a whole.
  const bool d = chip == 0x4007, p = chip == 0x4019;
  halphy_attach();
  EXPECT_EQ(d ? &rf_chip_config_ops_4007 : p ? &rf_chip_config_ops_4019 : &rf_chip_config_ops_default,
            halphy_rfa_config.ops);
  // The one group here with two outcomes: 0x4019 has no efuse table of its own and shares the
  // default.
  EXPECT_EQ(d ? &rf_chip_efuse_ops_4007 : &rf_chip_efuse_ops_default, halphy_rfa_efuse_ops);
  EXPECT_EQ(d ? &rf_chip_rxdco_ops_4007 : p ? &rf_chip_rxdco_ops_4019 : &rf_chip_rxdco_ops_default,
            halphy_rfa_rxdco_ops);
  EXPECT_EQ(d ? &rf_chip_tpc_ops_4007 : p ? &rf_chip_tpc_ops_4019 : &rf_chip_tpc_ops_default, halphy_rfa_tpc_ops);
  EXPECT_EQ(d ? &rf_chip_fe_ops_4007 : p ? &rf_chip_fe_ops_4019 : &rf_chip_fe_ops_default, halphy_rfa_fe_ops);
  EXPECT_EQ(d ? &rf_chip_bkp_ops_4007 : p ? &rf_chip_bkp_ops_4019 : &rf_chip_bkp_ops_default, halphy_rfa_bkp_ops);
}
// 0xBEEF: the value a chip id read gives while register access is refused.
INSTANTIATE_TEST_SUITE_P(Chips, HalphyAttachChip, ::testing::Values(0x4001u, 0x4002u, 0x4007u, 0x4019u, 0xbeefu));

// Every wrapper of an empty slot returns its fixed value (seen with groups
// whose every slot is empty).
TEST_F(HalphyAttach, EmptySlotsReturnTheWrappersValues) {
  halphy_attach();
  static const rf_chip_config_ops kNoConfig{};
  static const rf_chip_efuse_ops kNoEfuse{};
  static const rf_chip_bkp_ops kNoBkp{};
  // The bound tables are globals, so they are kept and put back; the last check of this test needs
  // the real efuse table again.
  const rf_chip_config_ops* bound_config = halphy_rfa_config.ops;
  const rf_chip_efuse_ops* bound_efuse = halphy_rfa_efuse_ops;
  const rf_chip_bkp_ops* bound_bkp = halphy_rfa_bkp_ops;
  halphy_rfa_config.ops = &kNoConfig;
  halphy_rfa_efuse_ops = &kNoEfuse;
  halphy_rfa_bkp_ops = &kNoBkp;
  uint32_t buf[2] = {0x11, 0x22};
  EXPECT_EQ(0xdeadc0deu, halphy_rfa_efuse_Read(0x10, 2, buf));
  EXPECT_EQ(0x11u, buf[0]) << "the buffer is not touched";
  EXPECT_EQ(0x22u, buf[1]);
  const halphy_channel ch{5180, 5180, 0, 0, 0, 20, 0};
  // A wrapper with an empty slot returns either 0 or its first argument: 5180 gives 0 here, while
  // 62 comes back as 62 and a channel pointer as its own address. Callers get these values without
  // any sign that nothing was done.
  EXPECT_EQ(0u, halphy_rfa_config_Op4(5180));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&ch), halphy_rfa_config_Op6(&ch, 3, 1));
  EXPECT_EQ(62u, halphy_rfa_config_Op8(62));
  EXPECT_EQ(2u, halphy_rfa_config_Op10(2));
  EXPECT_EQ(7u, halphy_rfa_config_Op12(7));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(&ch), halphy_rfa_config_Op13(&ch, nullptr, nullptr, nullptr));
  EXPECT_EQ(0u, halphy_rfa_efuse_GetCfgByte(1, 2));
  EXPECT_EQ(0u, halphy_rfa_efuse_ReadByte(500));
  EXPECT_EQ(0u, halphy_rfa_efuse_FindOtpCalSlot(1, 2));
  static const rf_chip_regseq_ops kNoRegseq{};
  static const rf_chip_calsupport_ops kNoCalsup{};
  static const rf_chip_rfdet_ops kNoRfdet{};
  const rf_chip_regseq_ops* bound_regseq = halphy_rfa_regseq_ops;
  const rf_chip_calsupport_ops* bound_calsup = halphy_rfa_calsupport_ops;
  const rf_chip_rfdet_ops* bound_rfdet = halphy_rfa_rfdet_ops;
  halphy_rfa_regseq_ops = &kNoRegseq;
  halphy_rfa_calsupport_ops = &kNoCalsup;
  halphy_rfa_rfdet_ops = &kNoRfdet;
  EXPECT_EQ(25u, halphy_rfa_regseq_Op0(25));
  EXPECT_EQ(3u, halphy_rfa_SetCalLoopback(3));
  // Neither 0 nor the first argument: the result is 2 for the arguments 1 and 0.
  EXPECT_EQ(2u, halphy_rfa_bkp_Op1(1, 0));
  EXPECT_EQ(9u, halphy_rfa_rfdet_Op5(9, 1, 1, 0));
  // Filled with 7, which is neither 0 nor the returned 1, so that a write to an output would be
  // seen.
  uint32_t f[5] = {7, 7, 7, 7, 7};
  EXPECT_EQ(1u, halphy_rfa_rfdet_Op6(1, &f[0], &f[1], &f[2], &f[3], &f[4]));
  EXPECT_EQ(1u, halphy_rfa_rfdet_Op7(1, &f[0], &f[1], &f[2], &f[3], &f[4]));
  EXPECT_EQ(7u, f[0]) << "outputs untouched";
  halphy_rfa_regseq_ops = bound_regseq;
  halphy_rfa_calsupport_ops = bound_calsup;
  halphy_rfa_rfdet_ops = bound_rfdet;
  // The RX DC-offset group with every slot empty (the chips' own tables
  // write and read back the correction tables).
  static const rf_chip_rxdco_ops kNoRxdco{};
  const rf_chip_rxdco_ops* bound = halphy_rfa_rxdco_ops;
  halphy_rfa_rxdco_ops = &kNoRxdco;
  // The arguments differ so that the result shows which one comes back: 5, the first. Op6 is the
  // exception among the calls with buf, returning 0 where Op7, Op8 and Op13 return the pointer.
  EXPECT_EQ(5u, halphy_rfa_rxdco_Op0(5, 6));
  EXPECT_EQ(0u, halphy_rfa_rxdco_Op6(buf, 0));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buf), halphy_rfa_rxdco_Op7(buf, 1, 2, 3, 4, 5));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buf), halphy_rfa_rxdco_Op8(buf, 1));
  EXPECT_EQ(3u, halphy_rfa_rxdco_Op10(3, 1));
  EXPECT_EQ(1u, halphy_rfa_rxdco_Op11(1));
  EXPECT_EQ(2u, halphy_rfa_rxdco_Op12(2, 1));
  EXPECT_EQ(reinterpret_cast<uintptr_t>(buf), halphy_rfa_rxdco_Op13(buf, nullptr));
  halphy_rfa_rxdco_ops = bound;
  // Without the tuning slot the channel words stay as they were.
  halphy_rfa_SetChannel(&ch, 3, 0, 0);
  EXPECT_EQ(nullptr, halphy_rfa_config.chan_word[0]);
  EXPECT_EQ(nullptr, halphy_rfa_config.chan_word[1]);
  // Put back before the variant check below, which goes through the efuse table and would
  // otherwise meet the empty one.
  halphy_rfa_config.ops = bound_config;
  halphy_rfa_efuse_ops = bound_efuse;
  halphy_rfa_bkp_ops = bound_bkp;
  // The efuse group's chip variant is present (slot 4): 7 for efuse byte 41 = 6.
  sim::hw::rf::set_efuse(test_rf::kPackage, 6);
  EXPECT_EQ(7u, halphy_rfa_efuse_GetChipVariant(0));
}

// The channel is recorded only for the chains of the mask, after the
// pre-channel operation and the tuning.
TEST_F(HalphyAttach, SetChannelRecordsTheChannelOfTheMasksChains) {
  halphy_attach();
  // Static because the lambdas are captureless and can reach no local of the test; cleared on
  // entry so that a repeated run in one process starts empty.
  static std::vector<int> order;
  order.clear();
  static rf_chip_config_ops tuner{};
  // 11 and 0 are just marks that tell the two calls apart in `order`.
  tuner.pre_channel = [](const halphy_channel*, uint32_t, uint32_t, uint32_t) { order.push_back(11); };
  tuner.set_channel = [](const halphy_channel*, uint32_t mask, uint32_t idx, uint32_t f9) {
    order.push_back(0);
    EXPECT_EQ(2u, mask);
    EXPECT_EQ(3u, idx);
    EXPECT_EQ(1u, f9);
  };
  // Adding 100 separates the slot's result from the wrapper's fallback: Op10(1) gives 101 through
  // this slot and would give 1 without it.
  tuner.chains_on_off = [](uint32_t mask, uint32_t on) {
    EXPECT_EQ(0u, on) << "slot 10 always gets 0";
    return mask + 100;
  };
  halphy_rfa_config.ops = &tuner;
  const halphy_channel ch{5500, 5530, 0, 10, 0, 30, 0};
  // Mask 2 is bit 1, so chain 1 alone records the channel and chain 0 stays null. The index 3 and
  // the last argument 1 have to reach the tuning slot unchanged, as checked there.
  halphy_rfa_SetChannel(&ch, 2, 3, 1);
  EXPECT_EQ((std::vector<int>{11, 0}), order);
  EXPECT_EQ(nullptr, halphy_rfa_config.chan_word[0]);
  EXPECT_EQ(&ch, halphy_rfa_config.chan_word[1]);
  EXPECT_EQ(101u, halphy_rfa_config_Op10(1));
  // Besides being checked, the clearing matters here: chan_word[1] holds the address of the local
  // ch, which ends with the test.
  halphy_rfa_AttachOps();
  EXPECT_EQ(nullptr, halphy_rfa_config.chan_word[1]) << "the binding clears both channel words";
}

}  // namespace

namespace {
// The platform's board-data queries reach the board data once the PHY is attached.
TEST_F(HalphyAttach, AttachRegistersTheBoardQueriesOfThePlatform) {
  // Drops any registration already present, so the zero flags read below show the state without
  // one and the later values can come only from the attach.
  halphy_board_register(nullptr);
  halphy_board_info info{};
  halphy_board_info_get(&info);
  EXPECT_EQ(0u, info.board_flags);
  halphy_attach();
  // The board's calibration feature word (88) and feature bytes (408, 409).
  std::vector<uint8_t> img(HALPHY_BOARD_DATA_BYTES, 0);
  const uint32_t flags = 1u << 26 | 1u << 27;
  // Copied byte by byte because offset 88 of a byte buffer is not a typed uint32_t; the value has
  // bits 26 and 27 set, 0x0c000000.
  memcpy(&img[88], &flags, 4);
  img[408] = 0x22;
  img[409] = 0x09;
  // Set after the attach: the query looks at the board data when it is called, not at
  // registration.
  halphy_bdf_ctx.board_data = img.data();
  halphy_board_info_get(&info);
  EXPECT_EQ(1u << 26 | 1u << 27, info.board_flags);
  EXPECT_EQ(0x22, info.cap_byte);
  EXPECT_EQ(0x09, info.flag_byte);
  EXPECT_EQ(0, info.cfg_flag_byte);
  // img is destroyed at the end of the test, so the global pointer must not outlast it.
  halphy_bdf_ctx.board_data = nullptr;
}
}  // namespace

namespace {
struct EfuseWrite {
  uint32_t address;
  uint8_t value;
};
// At namespace scope because the recording lambda below cannot capture; the test clears it before
// use.
std::vector<EfuseWrite> g_efuse_writes;
}  // namespace

// The factory test's efuse write goes byte by byte through the chip's byte
// write, at consecutive addresses; no bytes, no count or no byte write: nothing.
TEST_F(HalphyAttach, EfuseWriteBytesGoesThroughTheByteWrite) {
  halphy_attach();
  const uint8_t bytes[3] = {0xa1, 0xb2, 0xc3};
  halphy_rfa_efuse_WriteBytes(0x40, 3, bytes);   // the interim table has no byte write
  // A local table, so the global must not point at it once the test returns.
  rf_chip_efuse_ops with_write{};
  with_write.write_byte = [](uint32_t a, uint8_t v) { g_efuse_writes.push_back({a, v}); };
  const rf_chip_efuse_ops* bound = halphy_rfa_efuse_ops;
  halphy_rfa_efuse_ops = &with_write;
  g_efuse_writes.clear();
  // Zero count and null data are tried with a byte write present, so the empty log is due to the
  // arguments and not to a missing slot.
  halphy_rfa_efuse_WriteBytes(0x40, 0, bytes);
  halphy_rfa_efuse_WriteBytes(0x40, 3, nullptr);
  EXPECT_TRUE(g_efuse_writes.empty());
  halphy_rfa_efuse_WriteBytes(0x40, 3, bytes);
  // Restored before the ASSERT below: a failing ASSERT returns at once and would leave the global
  // pointing at the dead local table.
  halphy_rfa_efuse_ops = bound;
  ASSERT_EQ(3u, g_efuse_writes.size());
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(0x40 + i, g_efuse_writes[i].address);
    EXPECT_EQ(bytes[i], g_efuse_writes[i].value);
  }
}

// The RF-control error counts and bursts of an earlier run start at zero.
TEST_F(HalphyAttach, AttachZeroesTheRfControlErrorCounts) {
  // 0x5a in every byte stands for the leftovers of an earlier run; without it the zero checks
  // would pass on fresh memory even if the attach cleared nothing.
  memset(halphy_rfa_ctrl_err, 0x5a, sizeof halphy_rfa_ctrl_err);
  memset(halphy_rfa_ctrl_bursts, 0x5a, sizeof halphy_rfa_ctrl_bursts);
  halphy_attach();
  for (uint32_t c = 0; c < HALPHY_RFA_CTRL_CHANNELS; ++c) {
    EXPECT_EQ(0u, halphy_rfa_ctrl_err[c].nak_count) << c;
    EXPECT_EQ(0u, halphy_rfa_ctrl_err[c].perror_count) << c;
    EXPECT_EQ(0u, halphy_rfa_ctrl_bursts[c].count) << c;
    EXPECT_EQ(0u, halphy_rfa_ctrl_bursts[c].first_ticks) << c;
  }
}
