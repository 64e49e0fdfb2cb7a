// The PHY debug command as the host drives it: unit-test module 67 over WMI
// on a station vdev. A register read of an awake phy answers with its value
// and is refused for a phy that is not awake; a test signal with a delay
// dumps the capture when its timer fires in virtual time; the flag
// sub-commands set the flags the TPC and calibration code read.
#include <vector>

#include "e2e_wmi_fixture.h"
#include "halphy/cal/cal_utility_rxdco_device.h"
#include "halphy/cal/halphy_caldb.h"
#include "halphy/chip/kelvra_common_device.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_tpc.h"
#include "hw/sim_hw.h"
#include "wmi/wmi_bringup.h"
#include "wmi/wmi_host.h"
#include "wmi/wmi_host_vdev.h"

namespace e2e {
namespace {

using host::wmi::WmiBringup;
using namespace wmi_host;

constexpr uint32_t kModule = 67;
constexpr uint8_t kMac[6] = {0x02, 0x03, 0x7f, 0x00, 0x00, 0x30};

class PhyDebug : public E2EWmi {
 public:
  void SetUp() override {
    E2E::SetUp();
    WmiBringup::prepare();
    ASSERT_TRUE(Boot());
    host::wmi::BringupOptions opt;
    ASSERT_TRUE(StartWmi(opt));
    Cmd(build_vdev_create(0, kVdevSta, 0, kMac));
    ASSERT_FALSE(wlan_vdev_is_free(vdev(0)));
    VdevStart s;
    s.chan.mhz = s.chan.band_center1 = 2412;
    Cmd(build_vdev_start(0, s));
    sim::diag_set_level(MSG_LEGACY_LOW);
    sim::diag_clear();
  }
  void Debug(const std::vector<uint32_t>& words, uint32_t vdev_id = 0) {
    Cmd(build_unit_test(vdev_id, kModule, 1, words));
  }
};

// Sub-command 1: phy 0's register window answers while the phy is awake
// (after the MAC's wake notice) and is refused once it sleeps; an offset of
// phy 1's window (0x380000 to 0x3e0150) asks phy 1, which is not attached
// and so never awake.
TEST_F(PhyDebug, RegisterReadOfAnAwakeAndASleepingPhy) {
  constexpr uint32_t kSleep = 0, kWake = 3;  // the MAC power layer's PHY notices
  RunOn(WLAN_THREAD_RT, [] { halphy_phy_SleepNotify(nullptr, kWake, &halphy_phy_list.phys[0]); });
  sim::diag_clear();
  sim::hw::poke(sim::hw::win(0x300010), 0x5eed1234);
  Debug({1, 0x300010});
  EXPECT_TRUE(sim::diag_contains("phyId 0 of Addr 3145744 and PHY awake state 1"));
  EXPECT_TRUE(sim::diag_contains("phyId : 0 -> Addr:Value, 0x00300010:0x5EED1234"));
  // An offset outside the window is refused.
  sim::diag_clear();
  Debug({1, 0x7ffffffc});
  EXPECT_FALSE(sim::diag_contains("Addr:Value"));
  Debug({1, 0x380000});
  EXPECT_TRUE(sim::diag_contains("CSS Retention Check failed, cannot read address in the phy id : 1"));
  EXPECT_FALSE(sim::diag_contains("Addr:Value"));
  RunOn(WLAN_THREAD_RT, [] { halphy_phy_SleepNotify(nullptr, kSleep, &halphy_phy_list.phys[0]); });
  sim::diag_clear();
  Debug({1, 0x300010});
  EXPECT_TRUE(sim::diag_contains("CSS Retention Check failed, cannot read address in the phy id : 0"));
  EXPECT_FALSE(sim::diag_contains("Addr:Value"));
  // A vdev that does not exist reaches no phy.
  sim::diag_clear();
  Debug({1, 0x300010}, 3);
  EXPECT_FALSE(sim::diag_contains("phyId"));
  ExpectClean();
}

// Sub-command 0 with a delay: the capture is dumped when the timer fires,
// not before; a delay of 0 dumps at once.
TEST_F(PhyDebug, CaptureDumpAfterItsDelayInVirtualTime) {
  Debug({0, 2, 0, 3, 20});
  EXPECT_FALSE(sim::diag_contains("capture read:"));
  sim::clock_advance_us(15000);
  EXPECT_FALSE(sim::diag_contains("capture read:"));
  sim::clock_advance_us(10000);
  EXPECT_TRUE(sim::diag_contains("capture read: phy 0, 512 entries"));
  sim::diag_clear();
  sim::clock_advance_us(100000);
  EXPECT_FALSE(sim::diag_contains("capture read:")) << "one firing per arming";
  Debug({0, 2, 0, 3, 0});
  EXPECT_TRUE(sim::diag_contains("capture read: phy 0, 512 entries"));
  ExpectClean();
}

// The flag sub-commands 5, 6 and 9 to 13 set what the TPC and calibration
// code read; a short command changes nothing.
TEST_F(PhyDebug, FlagSubCommandsSetTheFlags) {
  Debug({5, 1});
  Debug({6, 1});
  Debug({9, 1});
  Debug({10, 4});
  Debug({12, 1});
  Debug({13, 0x12});
  EXPECT_EQ(1u, tpc_dbg_log_flag);
  EXPECT_EQ(1u, rxdco_force_recal_flag);
  EXPECT_EQ(1u, combcal_dbg_log_flag);
  EXPECT_EQ(4u, rxdco_dbg_log_flag);
  EXPECT_EQ(1u, clpc_disable_flag);
  EXPECT_EQ(0x12u, dpd_dbg_log_flag);
  Debug({11, 2});
  EXPECT_EQ(0u, combcal_dbg_log_flag);
  EXPECT_EQ(2u, rxdco_dbg_log_flag);
  Debug({5});
  EXPECT_EQ(1u, tpc_dbg_log_flag);
  EXPECT_TRUE(sim::diag_contains(
      "Invalid # of args for reading TPC debug logs, expecting iwpriv <dev> setUnitTestCmd 67 2 5 debugflag"));
  ExpectClean();
}

}  // namespace
}  // namespace e2e
