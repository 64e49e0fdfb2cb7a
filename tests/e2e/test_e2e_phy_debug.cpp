// The PHY debug command as the host drives it: unit-test module 67 over WMI
// on a station vdev. A register read of an awake phy answers with its value
// and is refused for a phy that is not awake; a test signal with a delay
// dumps the capture when its timer fires in virtual time; the flag
// sub-commands set the flags the TPC and calibration code read.
#include <string.h>

#include <vector>

#include "e2e_wmi_fixture.h"
#include "halphy/cal/cal_utility_rxdco_device.h"
#include "halphy/cal/halphy_caldb.h"
#include "halphy/chip/kelvra_common_device.h"
#include "halphy/chip/kelvra_debug_reg_dump.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_tpc.h"
#include "hw/sim_hw.h"
#include "tovu.h"
#include "err.h"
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

// A fatal error with the stack up runs the PHY's crash callbacks: the
// PHY, RF-control, DAC and RF-chip buffers then hold the model's registers
// as the tables place them, or the PHY buffer's marker with the core held.
class PhyCrashDump : public PhyDebug {
 public:
  static void CrashNow() {
    static const err_const_type desc = {1, "test_phy_crash", "a test's fatal error"};
    static uint8_t stack[32768];
    tovu_thread_attr_t attr;
    tovu_thread_attr_init(&attr);
    tovu_thread_attr_setname(&attr, "crashing");
    tovu_thread_attr_setstack(&attr, stack, sizeof(stack));
    tovu_thread_t tid;
    ASSERT_EQ(tovu_thread_create(&tid, &attr, [](void*) { err_Fatal_internal0(&desc); }, nullptr), TOVU_EOK);
    ASSERT_TRUE(sim::wait_idle());
  }
  static void Poke(uint32_t off, uint32_t v) { sim::hw::poke(sim::hw::win(off), v); }
};

TEST_F(PhyCrashDump, BuffersHoldTheModelsRegisters) {
  // The first words of the first block of each table: PHY HALPHY_T0_RXB
  // (PHY block + 0), RF-control RFACTRL_CH0 (0x2c0000), DAC WLAN_DAC1
  // (0x2c3000), RF chip WL_CHN0 (0x280000 + 0x20000).
  Poke(0x300000, 0x11110000), Poke(0x300004, 0x11110001);
  Poke(0x2c0004, 0x22220001);
  Poke(0x2c3000, 0x33330000);
  Poke(0x2a0000, 0x44440000);
  ASSERT_NE(nullptr, halphy_debug_phy_dump_buf);
  ASSERT_NO_FATAL_FAILURE(CrashNow());
  EXPECT_EQ(1, sim::fatal_count());
  EXPECT_EQ(0x11110000u, halphy_debug_phy_dump_buf[0]);
  EXPECT_EQ(0x11110001u, halphy_debug_phy_dump_buf[1]);
  EXPECT_EQ(0x5a5a5a5au, halphy_debug_phy_dump_buf[50396 / 4 - 1]) << "12598 words written, the last kept";
  EXPECT_EQ(0x22220001u, halphy_debug_rfactrl_dump_buf[1]);
  EXPECT_EQ(0x33330000u, halphy_debug_dac_dump_buf[0]);
  ASSERT_NE(nullptr, halphy_debug_rfa_dump_buf);
  uint32_t rfa0 = 0;
  memcpy(&rfa0, halphy_debug_rfa_dump_buf, 4);
  EXPECT_EQ(0x44440000u, rfa0);
}

TEST_F(PhyCrashDump, HeldCoreLeavesItsMarker) {
  Poke(0x300000, 0x11110000);
  Poke(0x346308, sim::hw::peek(sim::hw::win(0x346308)) | 2u);  // the PHY hold bit
  ASSERT_NO_FATAL_FAILURE(CrashNow());
  EXPECT_EQ(0xf0005a00u, halphy_debug_phy_dump_buf[0]);
  EXPECT_EQ(0x5a5a5a5au, halphy_debug_phy_dump_buf[1]) << "the fill kept";
}

}  // namespace
}  // namespace e2e
