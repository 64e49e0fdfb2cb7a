// The host's set-channel command (WMI 0x4002) as the host sends it: the
// firmware booted through the shared bring-up and WMI init, the command
// built by the host's end (host/wmi/wmi_host_pdev.h), and MAC 0 (the MAC of
// 5 GHz) read back from the lower MAC and the MAC hardware's reset shadow.
#include "e2e_fixture.h"
#include "core/sim_core.h"
#include "halphy/halphy_api.h"
#include "hw/sim_hw.h"
#include "wal/core/wal_channel_change.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "hw/sim_mac_sched.h"
#include "wal/datapath/tx/tx_send.h"
#include "whal/whal_reset.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host_pdev.h"
#include "tests/support/rf_chip.h"

namespace e2e {
namespace {

using host::wmi::WmiBringup;
using namespace wmi_host;

class ChanWmi : public E2E {
 protected:
  // The RF chip the model presents (the firmware reads its identity once).
  virtual void Chip() {}
  void SetUp() override {
    E2E::SetUp();
    sim::hw::set_hw_version(0x40010000);  // a two-MAC hardware version
    WmiBringup::prepare();
    Chip();
    ASSERT_TRUE(Boot());
    wmi = std::make_unique<WmiBringup>(Client(), [](const std::string&) {});
    ASSERT_EQ("", wmi->boot());
    (void)wmi->take_events();
    sim::diag_set_level(MSG_LEGACY_LOW);
  }
  void Send(const PdevChannel& c) {
    sim::diag_clear();
    ASSERT_TRUE(wmi->send(build_pdev_set_channel(c)));
    wmi->pump();
    EXPECT_TRUE(wmi->take_events().empty()) << "set-channel has no answer";
  }
  static const wal_channel& Cur() { return wal_soc_get_pdev_handle(0)->cur_chan; }
  static const whal_reset_shadow& Shadow() { return g_whal_reset_shadow[0]; }

  std::unique_ptr<WmiBringup> wmi;
};

TEST_F(ChanWmi, SetChannelSwitchesFastOrResetsWhenTheAbortFails) {
  const uint32_t resets = Shadow().reset_count, switches = Shadow().chan_switch_counts[0];
  Send({5180, 5190, 0, 9, true, 0, 0x00120000, 0x34});
  EXPECT_EQ(5180, Cur().mhz);
  EXPECT_EQ(5190, Cur().band_center_freq1);
  EXPECT_EQ(9u, Cur().phy_mode);
  EXPECT_EQ(WAL_CHAN_F_DFS, Cur().flags);
  EXPECT_EQ(0x12, Cur().reg_info[0]);
  EXPECT_EQ(0x34, Cur().reg_info[1]);
  EXPECT_EQ(resets, Shadow().reset_count) << "a fast switch";
  EXPECT_EQ(switches + 1, Shadow().chan_switch_counts[0]);

  // The transmit abort fails: a full reset (reason 0x12).
  sim::hw::mac::sched::set_hang(0, true);
  Send({5200, 5200, 0, 0});
  EXPECT_EQ(5200, Cur().mhz);
  EXPECT_EQ(resets + 1, Shadow().reset_count);
  EXPECT_EQ(switches + 1, Shadow().chan_switch_counts[0]);
  EXPECT_TRUE(sim::diag_contains("whal reset start (reset_cause:0x12)"));
  sim::hw::mac::sched::set_hang(0, false);
  EXPECT_TRUE(wmi->errors().empty());
  EXPECT_EQ(0, sim::fatal_count());
}

// Channels the change cannot take are refused with a log; MAC 0 stays where
// it was and nothing reaches an assert.
TEST_F(ChanWmi, RefusedChannelLeavesTheMacWhereItWas) {
  Send({5180, 5180, 0, 0});
  ASSERT_EQ(5180, Cur().mhz);
  const uint32_t resets = Shadow().reset_count, switches = Shadow().chan_switch_counts[0];
  const PdevChannel refused[] = {
      {5200, 5200, 0, 16},           // a phy mode beyond the mode classes
      {5200, 5200, 0, 63, true},     // the largest the 6 bits give
      {5200, 5210, 0, 15},           // 80+80 without its second centre
      {5200, 0, 5530, 15},           // ... or its first
  };
  for (const PdevChannel& c : refused) {
    Send(c);
    EXPECT_EQ(5180, Cur().mhz) << c.mhz << " mode " << c.phy_mode;
    EXPECT_TRUE(sim::diag_contains("refused")) << c.mhz << " mode " << c.phy_mode;
  }
  EXPECT_EQ(resets, Shadow().reset_count);
  EXPECT_EQ(switches, Shadow().chan_switch_counts[0]);
  // Bits above the phy mode's six are the host's own: mode 15 with both centres goes.
  Send({5180, 5210, 5530, 15, false, 0x40});
  EXPECT_EQ(15u, Cur().phy_mode);
  EXPECT_EQ(0, sim::fatal_count());
  EXPECT_TRUE(wmi->errors().empty());
}

// RF chip 0x4007 of variant 6: the variant that honours a board without 5 GHz.
class ChanWmi2gOnly : public ChanWmi {
  void Chip() override { test_rf::set_identity({.chip_id = 0x4007, .variant = 6}); }
};

TEST_F(ChanWmi2gOnly, RefusedChannelLeavesTheMacWhereItWas) {
  Send({2412, 2412, 0, 0});
  ASSERT_EQ(2412, Cur().mhz);
  halphy_bdf_ctx.board_data[1040] = 2;
  const uint32_t resets = Shadow().reset_count, switches = Shadow().chan_switch_counts[0];
  const PdevChannel c = {5865, 5865, 0, 0};  // a frequency the board does not support
  Send(c);
  EXPECT_EQ(2412, Cur().mhz);
  EXPECT_TRUE(sim::diag_contains("refused"));
  EXPECT_EQ(resets, Shadow().reset_count);
  EXPECT_EQ(switches, Shadow().chan_switch_counts[0]);
  EXPECT_EQ(0, sim::fatal_count());
}

// The fitted RF chip tunes to the host's channels: each variant leaves the
// channel's IEEE number, band bits and synthesiser band select in the RF
// chip model's registers.
struct ChipCase {
  uint32_t chip, rev;
  uint8_t package;  // efuse byte 41
};
class ChanWmiRfChip : public ChanWmi, public ::testing::WithParamInterface<ChipCase> {
  void Chip() override {
    test_rf::set_chip(GetParam().chip, GetParam().rev);
    sim::hw::rf::set_efuse(41, GetParam().package);
  }
};

uint32_t rf_reg(uint32_t off) { return sim::hw::peek(sim::hw::win(off)); }

TEST_P(ChanWmiRfChip, ChannelsReachTheRfChip) {
  const uint32_t chip = GetParam().chip;
  struct Row {
    PdevChannel c;
    uint32_t number;  // IEEE number of segment 1
    bool is5g;
  };
  const Row rows[] = {
      {{2412, 2412, 0, 0}, (2412 - 2407) / 5, false},
      {{5180, 5180, 0, 0}, (5180 - 5000) / 5, true},
      {{5745, 5775, 0, 10}, (5775 - 5000) / 5, true},  // 80 MHz
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.c.mhz);
    Send(r.c);
    ASSERT_EQ(r.c.mhz, Cur().mhz);
    EXPECT_EQ(r.c.center1, Cur().band_center_freq1);
    if (chip == 0x4019) {
      // The single-synthesiser chip tunes to the segment the PHY keeps for it.
      const uint32_t seg1 = halphy_phy_state[0].cur_chan.band_center_freq1;
      EXPECT_EQ(r.is5g ? (seg1 - 5000) / 5 : (seg1 - 2407) / 5, rf_reg(0x2940C8) >> 8 & 0xFF) << seg1;
      if (r.is5g) {
        EXPECT_NE(0u, rf_reg(0x2A1CA0)) << "sub-band words";
      }
    } else {
      EXPECT_EQ(r.number, rf_reg(0x2A0004) & 0xFF);
      const uint32_t band_sel = chip == 0x4007 ? 0x296014 : r.is5g && chip != 0x4002 ? 0x2AA414 : 0x2A2014;
      if (r.is5g) {
        EXPECT_NE(0u, rf_reg(band_sel) >> 30) << "band select written";
      } else if (chip != 0x4007) {
        EXPECT_EQ(0x361800u, rf_reg(0x2A2184) & 0x7E381F) << "synthesiser 1 VCO fields of 2.4 GHz";
      }
    }
  }
  EXPECT_EQ(0, sim::fatal_count());
  EXPECT_TRUE(wmi->errors().empty());
}
INSTANTIATE_TEST_SUITE_P(Chips, ChanWmiRfChip,
                         ::testing::Values(ChipCase{0x4001, 0x300, 4}, ChipCase{0x4002, 0x100, 0},
                                           ChipCase{0x4007, 0x5120, 0}, ChipCase{0x4019, 0x10000, 0}));

}  // namespace
}  // namespace e2e
