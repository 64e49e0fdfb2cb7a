// The PHY reset sequence: primary index, the parameter update's home
// channel, result table and change bits, the band power limit, link
// channels, the calibration pass of a 160 MHz channel, and the temperature
// check of a wake's pass.
#include <gtest/gtest.h>

#include <vector>

#include "core/sim_core.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "host/caldb/caldb_region.h"
#include "hw/sim_hw.h"
#include "os/whal_reg_write.h"
#include "tests/support/fw_boot.h"
#include "tests/support/plat_ops_double.h"
#include "tests/support/rf_chip.h"

namespace {

namespace hw = sim::hw;

halphy_channel chan(uint16_t mhz, uint16_t c1, uint32_t mode, uint16_t c2 = 0) {
  halphy_channel c{};
  c.mhz = mhz;
  c.band_center_freq1 = c1;
  c.band_center_freq2 = c2;
  c.phy_mode = mode;
  c.max_power = 40;
  return c;
}

class Reset : public ::testing::Test {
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
    board_.assign(HALPHY_BOARD_DATA_BYTES, 0);
    halphy_bdf_ctx.board_data = board_.data();
    whal_reg_nowait = 1;
  }
  bool phy_locked_ = false;
  void TearDown() override {
    if (phy_locked_) {
      halphy_unlock_phy(1);
      halphy_unlock_phy(0);
      phy_locked_ = false;
    }
    halphy_bdf_ctx.board_data = nullptr;
    whal_reg_nowait = 0;
  }
  halphy_phy_state_t& s() { return halphy_phy_state[0]; }
  halphy_phy_handle* p_ = nullptr;
  std::vector<uint8_t> board_;
};

TEST_F(Reset, PrimaryIndexByOffsetAndModeClass) {
  struct Row {
    uint16_t mhz, c1, c2;
    uint32_t mode, want;
  } rows[] = {
      {5190, 5180, 0, 10, 0}, {5210, 5180, 0, 10, 1}, {5230, 5180, 0, 10, 2}, {5250, 5180, 0, 10, 3},
      {5110, 5180, 0, 10, 4}, {5130, 5180, 0, 10, 5}, {5180, 5210, 0, 10, 6}, {5170, 5180, 0, 10, 7},
      {5180, 5180, 0, 0, 0},
      // 160 MHz and 80+80: offsets -10, +10, +30, others 0, plus 4 when centre 1 is below centre 2.
      {5240, 5250, 5290, 14, 1 + 4}, {5260, 5250, 5210, 14, 2}, {5280, 5250, 0, 15, 3}, {5300, 5250, 0, 14, 0},
  };
  for (const Row& r : rows) {
    const halphy_channel c = chan(r.mhz, r.c1, r.mode, r.c2);
    EXPECT_EQ(r.want, halphy_reset_GetPrimaryChanIdx(&c)) << r.mhz << " " << r.c1 << " mode " << r.mode;
  }
}

TEST_F(Reset, UpdateMarksTheHomeChannelAndItsResultTable) {
  s().link_chan_mhz[0] = 5180;
  const halphy_channel c = chan(5180, 5180, 0);
  uint32_t flags = 0x10, home = 0;
  halphy_reset_UpdateResetParms(p_, &c, 0, 0, &flags, &home);
  EXPECT_EQ(1u, home);
  EXPECT_EQ(5180u, s().home_chan_mhz);
  EXPECT_EQ(1u << 3, s().cur_chan.flags & 1u << 3);
  EXPECT_EQ(0u, s().fcs_table);
  EXPECT_EQ(5180u, s().fcs_chan[0]);
  // Request bit 1 asks for the channel's own receive chains (flags bit 9).
  flags = 0x10;
  halphy_reset_UpdateResetParms(p_, &c, 2, 0, &flags, &home);
  EXPECT_EQ(1u << 9, s().cur_chan.flags & 1u << 9);
  // Another channel: not home, table 1 (slot 0 is bound).
  const halphy_channel o = chan(5745, 5745, 0);
  halphy_reset_UpdateResetParms(p_, &o, 0, 0, &flags, &home);
  EXPECT_EQ(0u, home);
  EXPECT_EQ(0u, s().cur_chan.flags & 1u << 3);
  EXPECT_EQ(1u, s().fcs_table);
}

TEST_F(Reset, BandAndBandwidthChangeBitsDependOnTheStartBit) {
  struct Row {
    uint32_t start, want;
  } rows[] = {{0x10, 0x10 | 1u << 5 | 1u << 8}, {0x10000, 0x10000 | 1u << 17 | 1u << 18}};
  for (const Row& r : rows) {
    const halphy_channel g = chan(2412, 2412, 1);   // 2 GHz, 20 MHz
    uint32_t flags = 0, home = 0;
    halphy_reset_UpdateResetParms(p_, &g, 0, 0, &flags, &home);
    const halphy_channel a = chan(5180, 5190, 9);   // 5 GHz, 40 MHz
    flags = r.start;
    halphy_reset_UpdateResetParms(p_, &a, 0, 0, &flags, &home);
    EXPECT_EQ(r.want, flags) << std::hex << r.start;
  }
}

// The phy mode comes from the host's channel and the band capability from
// the host's hardware mode: a mode outside the phy's bands, or a phy
// without bands, is logged and the reset goes on (the firmware keeps
// running); modes 2 and 3 count as mode 1.
TEST_F(Reset, BandCapabilityRefusesModesOutsideThePhysBands) {
  struct Row {
    uint32_t caps, mode;
    bool refused;
  } rows[] = {{1, 0, false}, {1, 1, true}, {1, 10, false}, {2, 1, false}, {2, 3, false}, {2, 0, true},
              {2, 10, true}, {3, 0, false}, {3, 1, false}, {0, 0, true}, {0, 1, true}};
  for (const Row& r : rows) {
    sim::diag_clear();
    s().dev_caps.band_caps = r.caps;
    const halphy_channel c = chan(r.mode == 1 || r.mode == 3 ? 2412 : 5180, r.mode == 1 || r.mode == 3 ? 2412 : 5180,
                                  r.mode);
    uint32_t flags = 0x10, home = 0;
    halphy_reset_UpdateResetParms(p_, &c, 0, 0, &flags, &home);
    EXPECT_EQ(r.refused, sim::diag_contains("refuse mode")) << r.caps << " " << r.mode;
    EXPECT_EQ(r.mode, s().cur_chan.phy_mode) << r.caps << " " << r.mode;
  }
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(Reset, BandLimitClampsSmallValuesTo63) {
  s().cur_chan = chan(5180, 5180, 0);
  struct Row {
    int32_t limit;
    uint16_t stored;
  } rows[] = {{100, 63}, {200, 200}, {50, 50}, {127, 63}, {128, 128}};
  for (const Row& r : rows) {
    halphy_SetBandTxPowerLimit(p_, r.limit);
    EXPECT_EQ(r.stored, s().tx_power_limit_5g) << r.limit;
  }
  EXPECT_EQ(63u, s().tx_power_limit_2g) << "the other band's limit stays";
}

TEST_F(Reset, LinkChannelsFillTwoSlotsAndMoveDownOnRemoval) {
  const uint16_t a[2] = {5180, 5180}, b[2] = {2412, 2412}, c[2] = {5745, 5745};
  halphy_UpdateLinkChannel(p_, a, 1);
  halphy_UpdateLinkChannel(p_, b, 1);
  halphy_UpdateLinkChannel(p_, c, 1);  // no free slot: dropped
  EXPECT_EQ(5180u, s().link_chan_mhz[0]);
  EXPECT_EQ(2412u, s().link_chan_mhz[1]);
  EXPECT_EQ(1u, halphy_IsLinkChannel(0, 2412));
  EXPECT_EQ(0u, halphy_IsLinkChannel(0, 5745));
  halphy_UpdateLinkChannel(p_, a, 0);
  EXPECT_EQ(2412u, s().link_chan_mhz[0]);
  EXPECT_EQ(0u, s().link_chan_mhz[1]);
}

// Calibration passes so far: each pass of the state machine logs the
// database size once.
uint32_t cal_passes() {
  uint32_t n = 0;
  for (const sim::DiagLine& l : sim::diag_lines()) n += l.text.rfind("CALDB Size", 0) == 0;
  return n;
}

TEST_F(Reset, A160MhzChannelInModeZeroCalibratesThreeTimes) {
  s().link_chan_mhz[0] = 5250;
  const halphy_channel c = chan(5180, 5250, 14, 5250);
  uint32_t flags = 0x10, home = 0;
  halphy_reset_UpdateResetParms(p_, &c, 0, 0, &flags, &home);
  ASSERT_EQ(1u, home);
  const uint32_t runs = cal_passes();
  halphy_reset_CalibrateChannel(p_, flags, home);
  EXPECT_EQ(runs + 3, cal_passes());
  EXPECT_EQ(5180u, s().cur_chan.mhz) << "the last pass is on the real channel";
  EXPECT_EQ((uint32_t)HALPHY_CAL_CTX_IDLE, halphy_cal_calling_context);
  EXPECT_EQ(1u, halphy_periodic_running[0]);
  // A 20 MHz channel calibrates once.
  const halphy_channel n = chan(5180, 5180, 0);
  halphy_reset_UpdateResetParms(p_, &n, 0, 0, &flags, &home);
  halphy_reset_CalibrateChannel(p_, flags, home);
  EXPECT_EQ(runs + 4, cal_passes());
}

TEST_F(Reset, ChainMasksFollowTheBandCapabilities) {
  s().cur_chan = chan(5180, 5180, 0);
  s().tx_chainmask = 3;
  s().rx_chainmask = 1;
  s().dev_caps.tx_chainmask_5g = 2;
  s().dev_caps.rx_chainmask_5g = 3;
  uint32_t tx = 0, rx = 0;
  halphy_reset_GetChainMasks(0, &tx, &rx);
  EXPECT_EQ(2u, tx);
  EXPECT_EQ(1u, rx);
  // In calibration mode the band's chains are used.
  halphy_cal_mode_flag[0] = 1;
  halphy_reset_GetChainMasks(0, &tx, &rx);
  halphy_cal_mode_flag[0] = 0;
  EXPECT_EQ(2u, tx);
  EXPECT_EQ(3u, rx);
}

// The calibration database in a region-7 buffer the test reads through the
// host's layout, and both chains' temperatures from a stand-in sensor the
// test moves (the rest of what the database reads is the PHY's own).
namespace hc = host::caldb;
uint16_t g_temp;
std::vector<uint8_t> g_db;
const halphy_caldb_ops kSensorOps = {
    [](const halphy_phy_handle* phy, halphy_caldb_phy_info* out) {
      const halphy_phy_state_t& st = halphy_phy_state[phy->phy_id & 1];
      *out = {};
      out->phy_id = phy->phy_id & 1;
      out->fcs_table = st.fcs_table;
      out->phy_mode = st.cur_chan.phy_mode;
      out->freq1 = st.cur_chan.band_center_freq1;
      out->freq2 = st.cur_chan.band_center_freq2;
      out->hw_mode = halphy_phy_list.hw_mode;
    },
    halphy_reset_GetChainMasks,
    [] { return 0u; },
    [](halphy_phy_handle*, uint16_t out[2]) { out[0] = out[1] = g_temp; },
    [] { return halphy_bdf_image(); },
    [] { return 0x4001u; },
    [](uint32_t id) { return id < HALPHY_MAX_PHYS ? &halphy_phy_list.phys[id] : nullptr; },
};

class WakeTemp : public Reset {
 protected:
  void SetUp() override {
    Reset::SetUp();
    g_db.assign(hc::kFileBytes, 0);
    test_plat::registered().host_mem_region = [](uint32_t r, uint32_t* size) -> void* {
      *size = 0;
      if (r != 7) return nullptr;
      *size = hc::kFileBytes;
      return g_db.data();
    };
    halphy_caldb_register_ops(&kSensorOps);
    halphy_caldb_ResetState();
    halphy_caldb = halphy_caldb_GetMemory();
    s().tx_chainmask = s().rx_chainmask = 1;
    s().dev_caps.tx_chainmask_5g = s().dev_caps.rx_chainmask_5g = 1;
    s().dev_caps.band_caps = 1;
  }
  void TearDown() override {
    halphy_caldb = nullptr;
    halphy_caldb_BindOps();
    test_plat::registered().host_mem_region = nullptr;
    Reset::TearDown();
  }
};

// The calibration point reads 25 (bin 1 of 6..45; offset 0). A wake's pass
// on the home channel runs the mission temperature check: a reading still
// in bin 1 keeps the cold-boot (master) RX DC-offset record of 5180 MHz
// (rfsub 6); one past 45 moves the chain to bin 0, and the pass selects
// the temperature bin's record (alternative group 3 of 5180 MHz) for the
// due recalibration.
TEST_F(WakeTemp, AWakeWhoseTemperatureMovedSelectsTheBinRecords) {
  const hc::region reg{g_db.data()};
  s().link_chan_mhz[0] = 5180;
  const halphy_channel c = chan(5180, 5180, 0);
  uint32_t flags = 0x10, home = 0;
  halphy_reset_UpdateResetParms(p_, &c, 0, 1, &flags, &home);
  ASSERT_EQ(1u, home);
  g_temp = 25;
  halphy_caldb_CheckTempRecal(p_, 0);  // the cold-boot calibration point
  ASSERT_EQ(1, reg.cal_temp_bin(0));
  struct Row {
    uint16_t temp;
    int bin;
    bool bin_record;
  } rows[] = {{45, 1, false}, {46, 0, true}, {25, 1, false}, {80, 0, true}};
  for (const Row& r : rows) {
    g_temp = r.temp;
    const halphy_channel cur = s().cur_chan;
    halphy_reset_DoReset(p_, &cur, 1, 1, 1);
    EXPECT_EQ((int16_t)r.temp, reg.cur_temp(0)) << r.temp << ": the wake's pass read the sensor";
    EXPECT_EQ(r.bin, reg.cur_temp_bin(0)) << r.temp;
    uint8_t* const want = r.bin_record ? halphy_caldb_BinRecord(4, 0, 0, 3) : reg.record(hc::kRxDco, 0, 6);
    EXPECT_EQ(want, halphy_caldb_CurEntry(0, s().fcs_table, 0, 4, 0)) << r.temp;
  }
}

}  // namespace
