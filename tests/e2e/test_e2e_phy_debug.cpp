// The PHY debug command as the host drives it: unit-test module 67 over WMI
// on a station vdev. A register read of an awake phy answers with its value
// and is refused for a phy that is not awake; a test signal with a delay
// dumps the capture when its timer fires in virtual time; the flag
// sub-commands set the flags the TPC and calibration code read. The
// factory test's PHY operations on the booted stack: a waveform loaded,
// played and stopped, the capture read into the 4096-byte report buffer.
#include <string.h>

#include <algorithm>
#include <array>

#include <vector>

#include "e2e_wmi_fixture.h"
#include "halphy/cal/cal_utility_rxdco_device.h"
#include "halphy/cal/halphy_caldb.h"
#include "halphy/chip/kelvra_common_device.h"
#include "halphy/chip/kelvra_debug_reg_dump.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_tpc.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"
#include "tovu.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/zn_wal_phy_dev_caps.h"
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

// The factory test's PHY operations run on "WLAN RT" through the lower
// MAC's dispatcher, as the factory test mode calls them.
class PhyFactoryTest : public PhyDebug {
 public:
  static uint32_t Op(uint32_t code, uint32_t a, const std::vector<uint8_t>& req = {}, uint32_t* out = nullptr) {
    uint32_t st = 0xff;
    RunOn(WLAN_THREAD_RT, [&] {
      st = wal_pdev_phy_tcmd_dispatch(g_wal_soc->pdev[0], code, a, 0, 0, 0, 0, req.empty() ? nullptr : req.data(),
                                      (uint32_t)req.size(), out);
    });
    return st;
  }
  // A player request: op, flags, A, B, chain mask, count, then the table's
  // entries of three little-endian u16 (I, Q, the third word).
  static std::vector<uint8_t> Player(uint8_t op, uint8_t flags, uint16_t mask, uint16_t count,
                                     const std::vector<std::array<uint16_t, 3>>& table = {}) {
    std::vector<uint8_t> r = {0, op, flags, 4, 5, 0, 0, 0, (uint8_t)mask, (uint8_t)(mask >> 8), (uint8_t)count,
                              (uint8_t)(count >> 8)};
    for (const auto& e : table)
      for (uint16_t v : e) r.insert(r.end(), {(uint8_t)v, (uint8_t)(v >> 8)});
    return r;
  }
  static uint32_t PhyReg(uint32_t off) { return sim::hw::peek(sim::hw::win(sim::hw::phy::kBlock + off)); }
  static size_t RfBus(uint32_t chain, uint32_t value) {
    size_t n = 0;
    for (const auto& c : sim::hw::phy::rfbus_commands()) n += c.chain == chain && c.index == 10 && c.value == value;
    return n;
  }
};

// Op 5 with player op 0 and flags bit 1 loads the table into the test
// memory and plays it on both chains (RF-bus register 10 = 1312, the run
// bit 0 of 0x40608); player op 2 stops it (register 10 = 800, run bit
// clear); an op above 2 and a count above phy 0's 512 entries answer 73
// and leave the memory alone.
TEST_F(PhyFactoryTest, PlayerLoadsPlaysAndStopsAWaveform) {
  for (uint32_t i = 0; i < 8; ++i) sim::hw::phy::set_test_mem_word(i, 0xeeeeeeee);
  const std::vector<std::array<uint16_t, 3>> table = {{0x1111, 0x2222, 0x0033}, {0xfff0, 0x000f, 0x0044}};
  EXPECT_EQ(0u, Op(5, 0, Player(0, 2, 3, 2, table)));
  EXPECT_EQ(0x22221111u, sim::hw::phy::test_mem_word(0)) << "Q in the high half, I in the low";
  EXPECT_EQ(0x0033u, sim::hw::phy::test_mem_word(1));
  EXPECT_EQ(0x000ffff0u, sim::hw::phy::test_mem_word(2));
  EXPECT_EQ(0x0044u, sim::hw::phy::test_mem_word(3));
  EXPECT_EQ(0u, sim::hw::phy::test_mem_word(4)) << "the rest of the memory cleared";
  EXPECT_EQ(1u, PhyReg(0x40608) & 1) << "playing";
  EXPECT_EQ(2u, PhyReg(0x405cc) & 0x3ff) << "the count field";
  EXPECT_EQ(1u, RfBus(0, 1312));
  EXPECT_EQ(1u, RfBus(1, 1312));
  EXPECT_EQ(0u, Op(5, 0, Player(2, 0, 3, 0)));
  EXPECT_EQ(0u, PhyReg(0x40608) & 1) << "stopped";
  EXPECT_EQ(1u, RfBus(0, 800));
  EXPECT_EQ(1u, RfBus(1, 800));
  // Refused requests change nothing.
  sim::hw::phy::set_test_mem_word(0, 0x5eed);
  EXPECT_EQ(73u, Op(5, 0, Player(3, 2, 3, 0)));
  EXPECT_EQ(73u, Op(5, 0, Player(0, 2, 3, 513, std::vector<std::array<uint16_t, 3>>(513, {1, 2, 3}))));
  EXPECT_EQ(73u, Op(5, 0, Player(0, 2, 3, 3, table))) << "a table shorter than its count";
  EXPECT_EQ(0x5eedu, sim::hw::phy::test_mem_word(0));
  EXPECT_EQ(0u, PhyReg(0x40608) & 1);
  ExpectClean();
}

// Op 3 sets the capture up and starts it, op 4 reads it back into the
// report buffer: flags asking for 1023 entries store 512 (4096 bytes) and
// nothing beyond; ops 6 and 7 enable and dump the AGC history.
TEST_F(PhyFactoryTest, CaptureAndAgcHistoryIntoTheReportBuffer) {
  for (uint32_t i = 0; i < 1024; ++i) sim::hw::phy::set_test_mem_word(i, 0xc0000000u | i);
  std::vector<uint32_t> report(1024 + 16, 0xeeeeeeee);
  EXPECT_EQ(0u, Op(3, 0x21));
  EXPECT_EQ(0x21u, PhyReg(0x405c8) >> 8 & 0x3f) << "the trigger";
  EXPECT_EQ(0u, Op(4, 1023u << 22 | 2, {}, report.data()));
  EXPECT_EQ(0xc0000000u, report[0]);
  EXPECT_EQ(0x0001u, report[1]);
  EXPECT_EQ(0xc0000000u | 1022, report[1022]);
  EXPECT_EQ(1023u, report[1023]);
  EXPECT_EQ(0xeeeeeeeeu, report[1024]) << "512 entries: the report buffer's room";
  EXPECT_EQ(0u, Op(6, 1));
  EXPECT_EQ(0xfu << 18, PhyReg(0x108) & 0xfu << 18);
  sim::hw::phy::set_agc_hist_entry(0, 0x01020304, 0x0000c005);
  std::fill(report.begin(), report.end(), 0xeeeeeeee);
  EXPECT_EQ(0u, Op(7, 2, {}, report.data()));
  EXPECT_EQ(0x01020304u, report[0]);
  EXPECT_EQ(0xc005u, report[1]);
  EXPECT_EQ(0xeeeeeeeeu, report[80]) << "40 entries of two words";
  EXPECT_EQ(0u, PhyReg(0x108) & 1u << 18) << "frozen by the dump";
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
