// Radar and phy-error modes: the host's four commands through the WMI
// dispatcher on a two-MAC device, the vdev code's modes 6 and 7, and the
// radar notification's users.
#include <gtest/gtest.h>

#include "hostif/wmi_test_util.h"
#include "wlan/conn/wlan_phyerr.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wmi/wmi_host_regdb.h"

using namespace wmi_test;

namespace {

uint32_t g_nan_stops, g_nan_args[2];
void NanDisable(uint32_t a, uint32_t b) { ++g_nan_stops, g_nan_args[0] = a, g_nan_args[1] = b; }
wlan_resmgr_nan_ops NanOps() {
  wlan_resmgr_nan_ops o;
  o.nan_disable = NanDisable;
  return o;
}
const wlan_resmgr_nan_ops kNan = NanOps();

class Phyerr : public WmiTest {
 protected:
  void SetUp() override {
    WmiTest::SetUp();
    dev_ = {};
    dev_.mac_count = 2;
    for (uint32_t m = 0; m < 2; ++m) {
      pdev_[m] = {};
      pdev_[m].mac_id = (uint8_t)m;
      dev_.pdev[m] = &pdev_[m];
    }
    g_wlan_dev = &dev_;
    wlan_phyerr_register();
  }
  void TearDown() override {
    g_wlan_dev = nullptr;
    wlan_resmgr_nan_register(nullptr);
    EXPECT_EQ(0, sim::fatal_count());
  }
  static void Send(uint32_t id) {
    CmdBuf b(wmi_host::build_dfs_cmd(id));
    WMI_DispatchCmd(1, &b.d);
  }
  uint32_t Flags(uint32_t m) const { return pdev_[m].phyerr.flags; }
  wlan_dev dev_;
  wlan_pdev pdev_[2];
};

// Each command's flag bit on every MAC; 0xa002 after 0xa001 leaves bit 0 clear.
TEST_F(Phyerr, HostCommandsSetTheirBitOnEveryMac) {
  struct Step {
    uint32_t id, want;
  } steps[] = {{0xa001, 0x1}, {0xa003, 0x3}, {0xa002, 0x2}, {0xa004, 0x0}, {0xa005, 0x0}};
  for (const Step& s : steps) {
    Send(s.id);
    EXPECT_EQ(s.want, Flags(0)) << std::hex << s.id;
    EXPECT_EQ(s.want, Flags(1)) << std::hex << s.id;
  }
}

// The vdev code's modes on one MAC: 7 sets bit 2, 6 clears it; modes
// outside 2-7 give 14 and change nothing; a MAC the device lacks is refused.
TEST_F(Phyerr, RadarModesOnOneMacAndBadModes) {
  EXPECT_EQ(0u, wlan_phyerr_set_mode_mac(&dev_, 1, 7));
  EXPECT_EQ(0x4u, Flags(1));
  EXPECT_EQ(0u, Flags(0));
  for (uint32_t bad : {0u, 1u, 8u, 0xffffffffu}) EXPECT_EQ(14u, wlan_phyerr_set_mode(&pdev_[1].phyerr, bad)) << bad;
  EXPECT_EQ(0x4u, Flags(1));
  EXPECT_EQ(0u, wlan_phyerr_set_mode_mac(&dev_, 1, 6));
  EXPECT_EQ(0u, Flags(1));
  EXPECT_EQ(14u, wlan_phyerr_set_mode_mac(&dev_, 2, 7));
}

// Two users and one release keep the callback; the second release clears
// it; the callback stops NAN with 1, 0.
TEST_F(Phyerr, RadarNotificationUsers) {
  wlan_resmgr_nan_register(&kNan);
  g_nan_stops = 0;
  wlan_phyerr_radar_cb_acquire(&dev_);
  wlan_phyerr_radar_cb_acquire(&dev_);
  EXPECT_EQ(2u, dev_.radar_notif.users);
  ASSERT_NE(nullptr, dev_.radar_notif.cb);
  wlan_phyerr_radar_cb_release(&dev_);
  ASSERT_NE(nullptr, dev_.radar_notif.cb);
  dev_.radar_notif.cb(dev_.radar_notif.arg);
  EXPECT_EQ(1u, g_nan_stops);
  EXPECT_EQ(1u, g_nan_args[0]);
  EXPECT_EQ(0u, g_nan_args[1]);
  wlan_phyerr_radar_cb_release(&dev_);
  EXPECT_EQ(nullptr, dev_.radar_notif.cb);
  EXPECT_EQ(0u, dev_.radar_notif.users);
  wlan_phyerr_radar_cb_release(&dev_);   // already 0: stays cleared
  EXPECT_EQ(0u, dev_.radar_notif.users);
  wlan_phyerr_radar_cb_acquire(nullptr);  // no record: nothing
}

}  // namespace
