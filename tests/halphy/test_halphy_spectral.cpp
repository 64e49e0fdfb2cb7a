// Spectral scan on the PHY model: the record's defaults, configure (and
// configure while a scan runs), start with the watchdog replaced, reset
// with the watchdog restored, disable with and without a running scan.
#include <gtest/gtest.h>

#include "core/sim_core.h"
#include "halphy/halphy_api.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"
#include "os/whal_reg_write.h"
#include "tests/support/fw_boot.h"
#include "tests/support/rf_chip.h"

namespace {

namespace hw = sim::hw;

uint32_t reg(uint32_t off) { return hw::peek(hw::win(hw::phy::kBlock + off)); }
void set_reg(uint32_t off, uint32_t v) { hw::poke(hw::win(hw::phy::kBlock + off), v); }

class Spectral : public ::testing::Test {
 protected:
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
    phy_locked_ = true;
    p_ = &halphy_phy_list.phys[0];
  }
  void TearDown() override {
    if (phy_locked_) {
      halphy_unlock_phy(1);
      halphy_unlock_phy(0);
      phy_locked_ = false;
    }
  }
  bool phy_locked_ = false;
  halphy_spectral_rec& rec() { return halphy_spectral_recs[0]; }
  halphy_phy_handle* p_ = nullptr;
};

TEST_F(Spectral, DefaultsAtAttach) {
  for (const halphy_spectral_rec& r : halphy_spectral_recs) {
    EXPECT_EQ(0x7012300u, r.param0);
    EXPECT_EQ(0x50a00001u, r.param1);
    EXPECT_EQ(2060u, r.param2);
    EXPECT_EQ(0x10201f0u, r.param3);
    EXPECT_EQ(257u, r.param4);
    EXPECT_EQ(0u, r.active + r.started + r.configured + r.wdogSaved);
  }
}

// Configure: the enable cleared, the control running with the trigger and
// bits 2, 3 and 28 clear, the configuration's count field saved and 0x3c
// written with bits 6-7, 17-19 and 22 cleared. Start replaces the watchdog
// (CTRL_2: bits 8-10 set, bit 11 kept), reset writes back exactly what was
// read (CTRL_2 as its masked value), disable stops the running scan and
// puts the count field back.
TEST_F(Spectral, LifeCycleOfOneScan) {
  set_reg(0x1c4, 0x80000001);
  set_reg(0x194, 0x1000000e);
  set_reg(0x1cc, 0x5du << 23 | 0x4fffff);
  set_reg(0x463f8, 0x12345678);
  set_reg(0x463fc, 0xffff0605);
  EXPECT_EQ(0u, halphy_spectral_Configure(p_));
  EXPECT_EQ(1u, rec().active);
  EXPECT_EQ(1u, rec().configured);
  EXPECT_EQ(0u, reg(0x1c4)) << "enable and bit 31 cleared";
  EXPECT_EQ(1u, reg(0x194));
  EXPECT_EQ(0x5du, rec().savedCfgCount);
  EXPECT_EQ(0x3cu << 23 | (0x4fffffu & ~(3u << 6 | 7u << 17 | 1u << 22)), reg(0x1cc));
  EXPECT_EQ(1u, halphy_spectral_ReadCtrl(p_));

  halphy_spectral_Start(p_);
  EXPECT_EQ(1u, rec().started);
  EXPECT_EQ(1u, rec().wdogSaved);
  EXPECT_EQ(0x80012u, reg(0x463f8));
  EXPECT_EQ(0x700u, reg(0x463fc)) << "bit 11 of 0x605 is clear";
  EXPECT_EQ(3u, reg(0x194)) << "the active trigger";

  halphy_spectral_Reset(p_);
  EXPECT_EQ(0u, rec().started);
  EXPECT_EQ(0u, rec().wdogSaved);
  EXPECT_EQ(1u, reg(0x194)) << "mode 1 keeps the running bit";
  EXPECT_EQ(0x12345678u, reg(0x463f8));
  EXPECT_EQ(0x605u, reg(0x463fc));

  halphy_spectral_Disable(p_);
  EXPECT_EQ(0u, rec().active);
  EXPECT_EQ(0u, reg(0x194));
  EXPECT_EQ(0x5du << 23 | (0x4fffffu & 0x31ff3f), reg(0x1cc));
}

// Configure while a scan runs reports it and changes nothing but active;
// reset without a start leaves the watchdog alone; disable of a stopped
// scan only clears active.
TEST_F(Spectral, RunningScanUnstartedResetAndStoppedDisable) {
  set_reg(0x194, 0x5);
  set_reg(0x1c4, 1);
  set_reg(0x1cc, 0x1234);
  EXPECT_EQ(1u, halphy_spectral_Configure(p_));
  EXPECT_EQ(1u, rec().active);
  EXPECT_EQ(0u, rec().configured);
  EXPECT_EQ(0x5u, reg(0x194));
  EXPECT_EQ(1u, reg(0x1c4));
  EXPECT_EQ(0x1234u, reg(0x1cc));

  set_reg(0x463f8, 0x55);
  halphy_spectral_Reset(p_);
  EXPECT_EQ(0x55u, reg(0x463f8));

  set_reg(0x194, 0x2);
  halphy_spectral_Disable(p_);
  EXPECT_EQ(0u, rec().active);
  EXPECT_EQ(0x2u, reg(0x194));
  EXPECT_EQ(0x1234u, reg(0x1cc));
  EXPECT_EQ(0u, halphy_spectral_ReadCtrl(p_));
}

// While register access is refused the control reads as running (1), so
// configure only reports it and writes nothing.
// The read-back of the parameters gives the 18 bytes the configuration
// wrote into the phy's record; a missing phy reads as zeros.
TEST_F(Spectral, ParametersReadBackAsConfigured) {
  for (uint32_t i = 0; i < 18; ++i) rec().paramBytes[i] = (uint8_t)(0x30 + i);
  uint8_t out[18] = {};
  halphy_spectral_ReadParams(p_, out);
  for (uint32_t i = 0; i < 18; ++i) EXPECT_EQ(0x30 + i, out[i]) << i;
  halphy_spectral_ReadParams(nullptr, out);
  for (uint32_t i = 0; i < 18; ++i) EXPECT_EQ(0, out[i]) << i;
}

TEST_F(Spectral, RefusedAccessReadsAsRunning) {
  static const whal_reg_pd_ops blocked = {[]() -> int { return 0; }};
  set_reg(0x1c4, 1);
  whal_reg_pd_register(&blocked);
  EXPECT_EQ(1u, halphy_spectral_ReadCtrl(p_));
  EXPECT_EQ(1u, halphy_spectral_Configure(p_));
  whal_reg_pd_register(nullptr);
  EXPECT_EQ(0u, rec().configured);
  EXPECT_EQ(1u, reg(0x1c4));
}

}  // namespace
