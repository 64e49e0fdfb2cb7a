// Beacon and TSF registers against the MAC model's time layer: TSF reads
// across a low-word wrap, loads, the access-point beacon timers and the
// software beacon alert, the station beacon timers and their asserts,
// beacon RSSI, the DTIM and sleep timers and the beacon statistics.
#include <gtest/gtest.h>

#include <vector>

#include <cstring>

#include <string>

#include "tests/support/board_image.h"
#include "core/sim_core.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_reset.h"
#include "hwio.h"
#include "os/cmnos_assert.h"
#include "os/os_test_util.h"
#include "os/whal_reg_write.h"
#include "whal/whal_beacon.h"
#include "whal/whal_main.h"
#include "whal_fixture.h"

namespace {

using sim::hw::win;
namespace mac = sim::hw::mac;

using whal_test::g_blocked;

class WhalBeacon : public whal_test::WhalTest {
 protected:
  void SetUp() override {
    WhalTest::SetUp();
    if (HasFatalFailure()) return;
    whal_reg_nowait = 1;  // no settle waits: the clock moves only when a test moves it
    sim::hw::set_hw_version(0x40010000);
    halphy_test_phy_count = 2;  // both phys (test-only count)
    uint8_t addr[6];
    ASSERT_NE(WHAL_ATTACH_BAD_BOARD, whalAttach(test_board::data(), addr));
  }
  static whal_mac_ctx* m(uint32_t id = 0) { return &g_whal_mac_ctx[id]; }
  static uint32_t peek(uint32_t off, uint32_t id = 0) { return sim::hw::peek(win(m(id)->mac_regs + off)); }
  static void poke(uint32_t off, uint32_t v, uint32_t id = 0) { sim::hw::poke(win(m(id)->mac_regs + off), v); }
  static uint64_t pair(uint32_t lo) { return (uint64_t)peek(lo + 4) << 32 | peek(lo); }
  static uint64_t now_us() { return sim::ticks_to_us(sim::clock_ticks()); }
};

TEST_F(WhalBeacon, TsfIsReadHighWordFirstAcrossALowWordWrap) {
  for (uint32_t slot : {0u, 1u}) {
    SCOPED_TRACE(slot);
    const uint32_t lo = slot ? 0x1f884 : 0x1f87c;
    mac::set_tsf(0, slot, 0x1fffffff0ull);
    // The high word latches the low one: a wrap between the two reads does
    // not mix the halves.
    const uint32_t hi = hwio_read32(m()->mac_regs + lo + 4);
    sim::clock_advance_us(40);
    const uint64_t read = (uint64_t)hi << 32 | hwio_read32(m()->mac_regs + lo);
    EXPECT_EQ(0x1fffffff0ull, read);
    EXPECT_EQ(0x200000018ull, whalGetTsf(m(), slot));
    // A load through the slot's load registers and trigger.
    whalSetTsf(m(), slot, 0xfffffffe, 0x7);
    sim::clock_advance_us(5);
    EXPECT_EQ(0x7fffffffeull + 5, whalGetTsf(m(), slot));
  }
  EXPECT_EQ(now_us(), whalGetGlobalCount(m()));
  // Another slot reads 0; blocked reads give the filler.
  EXPECT_EQ(0u, whalGetTsf(m(), 2));
  EXPECT_EQ(0u, whalGetNextTbtt(m(), 2));
  EXPECT_EQ(0u, whalGetTsfOffset(m(), 2));
  g_blocked = 1;
  EXPECT_EQ(0xdeadbeefdeadbeefull, whalGetTsf(m(), 0));
}

TEST_F(WhalBeacon, AccessPointTimersRaiseTheAlertAndStepTheTbtt) {
  mac::set_tsf(0, 0, now_us());
  const uint64_t tbtt = now_us() + 10000;
  const whal_bcn_timer_params p = {(uint32_t)tbtt, (uint32_t)(tbtt >> 32), 100000, 3, 2000, 0};
  poke(0x1f858, 0x800);  // the self-clearing bit is never written back as 1
  poke(0x1f870, 0x1fe);
  whalSetBeaconTimers(m(), 0, &p);
  EXPECT_EQ(tbtt - 2000, pair(0x1f7e8));
  EXPECT_EQ(tbtt, pair(0x1f7d8));
  EXPECT_EQ(100000u, peek(0x1f7e0));
  EXPECT_EQ(100000u, peek(0x1f7f0));
  EXPECT_EQ(3u, peek(0x1f7f4));
  EXPECT_EQ(100u << 12 | 0x3, peek(0x1f858));
  EXPECT_EQ(0xfcu, peek(0x1f870)) << "slot 0: bit 1 clear, bits 8 and up cleared";
  EXPECT_EQ(1u << 17, peek(0x1f518) & (3u << 17)) << "no wait flag: slot 0 waits for beacons";
  EXPECT_EQ(100000u, whalGetBeaconInterval(m(), 0));
  EXPECT_EQ(0u, whalGetBeaconInterval(m(), 3));
  // Before the alert time nothing; at it one alert; at the TBTT the TBTT a period on.
  const uint64_t swba = mac::swba_count(0);
  sim::clock_advance_us(7000);
  EXPECT_EQ(0u, mac::time_poll());
  sim::clock_advance_us(1000);
  EXPECT_EQ(1u, mac::time_poll());
  EXPECT_EQ(swba + 1, mac::swba_count(0));
  EXPECT_NE(0u, mac::status(0, 7) & 1u << 17);
  EXPECT_EQ(tbtt + 100000 - 2000, pair(0x1f7e8));
  EXPECT_EQ(tbtt, whalGetNextTbtt(m(), 0)) << "the TBTT alerted is the next until it passes";
  sim::clock_advance_us(2000);
  EXPECT_EQ(0u, mac::time_poll());
  EXPECT_EQ(tbtt + 100000, whalGetNextTbtt(m(), 0));
  // Stopping keeps the alert bit; stopping the hardware clears it too.
  whalStopBeaconTimers(m(), 0);
  EXPECT_EQ(100u << 12 | 0x2, peek(0x1f858));
  EXPECT_EQ(0u, whalGetBeaconInterval(m(), 0));
  whalStopBeaconHw(m(), 0);
  EXPECT_EQ(100u << 12, peek(0x1f858));
  EXPECT_EQ(100u << 12, g_whal_beacon_state[0].ctrl);
  sim::clock_advance_us(200000);
  EXPECT_EQ(0u, mac::time_poll());
}

TEST_F(WhalBeacon, StationTimersScaleTheBeaconMissCountAndCheckTheDtimPeriod) {
  struct Case {
    uint32_t interval, dtim, flag_bit1, type, count;
    uint32_t period, cfg_count;
  } cases[] = {
      {102400, 0, 0, 2, 7, 102400, 7},
      {102400, 307200, 0, 2, 7, 307200, 7},            // three intervals: the DTIM period
      {512000, 3072000, 1, 2, 7, 3072000, 28},         // factor (375 / 125 + 1) = 4
      {512000, 3072000, 1, 2, 20, 3072000, 50},        // capped at 50
      {102400, 307200, 0, 4, 7, 102400, 7},            // type 4: the interval
      {102400, 307200, 0, 1, 7, 307200, 0},            // type 1: no beacon-miss count
      {0xfa000, 0x1f4000, 0, 2, 3, 0xfa000, 3},        // a long interval is the period
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.interval << " " << c.dtim << " type " << c.type);
    whalSetBeaconSlotType(m(), 0, c.type);
    g_whal_beacon_state[0].track[0].flags = (uint8_t)(1 | c.flag_bit1 << 1);
    const whal_sta_bcn_config cfg = {0x5000, 0, c.interval, c.dtim, 0, c.count, 6};
    whalSetStaBeaconTimers(m(), 0, &cfg);
    EXPECT_EQ(c.period, peek(0x1f7e0));
    EXPECT_EQ(0u, peek(0x1f7e4));
    EXPECT_EQ(c.cfg_count, peek(0x12268) >> 11 & 0x1ff);
    EXPECT_EQ(6u, peek(0x12268) >> 3 & 0x1f);
    EXPECT_EQ(100u << 12 | 1, peek(0x1f858));
    EXPECT_EQ(0x50300u, peek(0x1230c));
    EXPECT_EQ(c.period, whalGetBeaconInterval(m(), 0));
  }
}

TEST_F(WhalBeacon, BeaconRssiAverageAndItsSlots) {
  struct Case {
    uint32_t reg, slot, want;
  } cases[] = {
      {0x0000028, 0, 3},    // 2.5 rounds up: (0x28 >> 4) + bit 3
      {0x0000020, 0, 2},
      {0x0300800, 0, 0},    // bit 11: invalid for both slots
      {0x0300800, 1, 0},
      {0x0300000, 1, 3},
      {0x0300000, 2, 0},
      {0x0300000, 3, 0},
  };
  for (const Case& c : cases) {
    mac::set_beacon_rssi_avg(0, c.reg);
    EXPECT_EQ(c.want, whalGetAvgBeaconRssi(m(), c.slot)) << std::hex << c.reg << " slot " << c.slot;
  }
  mac::set_beacon_rssi_avg(0, 0x0abc0000);
  whalSetBRssi(m(), 0, 0x21);
  EXPECT_EQ(0x0abc0210u, peek(0x1203c));
  whalSetBRssi(m(), 1, 0x7);
  EXPECT_EQ(0x00700210u, peek(0x1203c));
  whalConfigBeaconRssi(m(), 1, 0x1f, 0xbeef, 0x12);
  EXPECT_EQ(0x12beefu, peek(0x12038) & 0xffffff);
  EXPECT_EQ(0x1fu, peek(0x12034) >> 24 & 0x1f);
  g_blocked = 1;
  EXPECT_EQ(0u, whalGetAvgBeaconRssi(m(), 1));
}

// Each tracking slot records its three values; slot 0 programs A (8 bits)
// and B into 0x12034, slot 1 A (16 bits) and B into 0x12038, slots 2 and 3
// only the averaging (bits 24 to 28 of 0x12034, as every slot does); slot 4
// is none. The RSSI reset pulses bit 29 of slot 0's or slot 1's register.
TEST_F(WhalBeacon, BeaconRssiSlotsRecordAndProgramTheirFields) {
  struct Row {
    uint32_t slot, avg, a, b;
    uint32_t want34, want38;
  };
  const Row rows[] = {
      {0, 0x21, 0x1a5, 0x134, 0xe1348fa5, 0x8f8f8f8f},  // averaging 0x21: its low 5 bits
      {1, 0x03, 0x1beef, 0x56, 0xe3008f8f, 0x8f56beef},
      {2, 0x1e, 0x11, 0x22, 0xfe008f8f, 0x8f8f8f8f},
      {3, 0x0d, 0x33, 0x44, 0xed008f8f, 0x8f8f8f8f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.slot);
    poke(0x12034, 0xe0008f8f);
    poke(0x12038, 0x8f8f8f8f);
    whalConfigBeaconRssi(m(), r.slot, r.avg, r.a, r.b);
    EXPECT_EQ(r.want34, peek(0x12034));
    EXPECT_EQ(r.want38, peek(0x12038));
    const whal_bcn_track_slot& t = g_whal_beacon_state[0].track[r.slot];
    EXPECT_EQ((uint8_t)r.avg, t.rssi_avg);
    EXPECT_EQ((uint16_t)r.a, t.rssi_a);
    EXPECT_EQ((uint8_t)r.b, t.rssi_b);
  }
  poke(0x12034, 0x11111111);
  const whal_beacon_state before = g_whal_beacon_state[0];
  whalConfigBeaconRssi(m(), 4, 1, 2, 3);
  EXPECT_EQ(0x11111111u, peek(0x12034));
  EXPECT_EQ(0, memcmp(&before, &g_whal_beacon_state[0], sizeof before));

  sim::hw::set_access_log(true);
  for (uint32_t slot : {0u, 1u}) {
    const uint32_t reg = slot ? 0x12038 : 0x12034;
    poke(reg, 0x0000abcd);
    sim::hw::clear_log();
    whalResetBeaconRssiSlot(m(), slot);
    EXPECT_EQ((std::vector<uint32_t>{0x2000abcd, 0x0000abcd}), sim::hw::writes_to(win(m()->mac_regs + reg))) << slot;
  }
  sim::hw::clear_log();
  whalResetBeaconRssiSlot(m(), 2);
  EXPECT_TRUE(sim::hw::writes_to(win(m()->mac_regs + 0x12034)).empty());
  EXPECT_TRUE(sim::hw::writes_to(win(m()->mac_regs + 0x12038)).empty());
  sim::hw::set_access_log(false);
}

TEST_F(WhalBeacon, TimersOptionsAndStatistics) {
  whalSetHwDtimTimer(m(), 0x4123, 0x401);
  EXPECT_EQ(1u << 16 | 0x0123, peek(0x12300));
  EXPECT_EQ(1u << 30 | 1u << 24, peek(0x12260));
  whalSetSleepTimerParams(m(), 12800, 7);
  EXPECT_EQ(100u | 7u << 16, peek(0x12264));
  poke(0x12260, 0x403);
  EXPECT_EQ(12800u + 3 * 7, whalGetSleepTimerValue(m()));
  g_blocked = 1;
  EXPECT_EQ(12800u + 751 * 7, whalGetSleepTimerValue(m()));
  g_blocked = 0;
  // TSF options: option 1 bit 1, option 2 bits 3-4, option 3 bits 5-6, option 4 bit 16 of 0x1f518.
  poke(0x1f874, 0);
  whalConfigTsf(m(), 1, 1);
  whalConfigTsf(m(), 2, 3);
  whalConfigTsf(m(), 3, 2);
  whalConfigTsf(m(), 0, 1);
  whalConfigTsf(m(), 4, 1);
  EXPECT_EQ(0x2u | 0x18 | 0x40, peek(0x1f874));
  EXPECT_EQ(1u << 16, peek(0x1f518) & 1u << 16);
  // Statistics: not enabled answers 3; enabled, the parameters and the entries.
  whal_bcn_stats st{};
  EXPECT_EQ(3u, whal_wmac_get_bcn_stats(m(), &st));
  poke(0x123c4, 0xff000000);
  whalSetBcnStatsCtrl(0, m()->mac_regs, 1);
  EXPECT_EQ(0u, peek(0x123c4));
  whalSetBcnStatsEntry(m(), 0, 0x1234, 0x56);
  whalSetBcnStatsEntry(m(), 7, 0x10, 0x20);
  whalSetBcnStatsEntry(m(), 8, 1, 1);  // no such entry
  EXPECT_EQ(0x561234u, peek(0x123c4));
  EXPECT_EQ(0x200010u, peek(0x123c8 + 4 * 6));
  const uint32_t cfg[2] = {2, 1};
  whalConfigBcnStats(m(), cfg);
  EXPECT_EQ(((32u << 1) >> 2) | (0x200000u << 2 & 0xff0000), peek(0x123e4));
  EXPECT_EQ(0xeu, peek(0x123e8));
  const uint32_t out_of_range[2] = {4, 3};
  whalConfigBcnStats(m(), out_of_range);
  EXPECT_EQ(2u, g_whal_beacon_state[0].stats_a);
  EXPECT_EQ(3u, g_whal_beacon_state[0].stats_b);
  poke(0x120f4, 9);
  poke(0x123e4, 0xab00cd00);
  poke(0x12408, 77);
  EXPECT_EQ(0u, whal_wmac_get_bcn_stats(m(), &st));
  EXPECT_EQ(9u, st.count);
  EXPECT_EQ(0xab, st.byte_hi);
  EXPECT_EQ(0xcd, st.byte_mid);
  EXPECT_EQ(77u, st.counters[7]);
}

// The file's asserts, one per process (the crash reason keeps the first).
struct BadCall {
  const char* name;
  void (*call)();
  const char* where;
};
class WhalBeaconAssert : public WhalBeacon, public ::testing::WithParamInterface<BadCall> {};

TEST_P(WhalBeaconAssert, NamesItsFunctionAndLine) {
  const int before = sim::fatal_count();
  os_test::run_in_thread(GetParam().call);
  EXPECT_EQ(before + 1, sim::fatal_count());
  EXPECT_NE(std::string::npos, std::string(cmnos_assert_reason()).find(GetParam().where)) << cmnos_assert_reason();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WhalBeaconAssert,
    ::testing::Values(
        BadCall{"ZeroInterval",
                [] {
                  const whal_sta_bcn_config c = {0, 0, 0, 0, 0, 1, 0};
                  whalSetStaBeaconTimers(&g_whal_mac_ctx[0], 0, &c);
                },
                "whal_beacon:whalSetStaBeaconTimers:357"},
        BadCall{"DtimOfTwoAndAHalfIntervals",
                [] {
                  const whal_sta_bcn_config c = {0, 0, 102400, 256000, 0, 1, 0};
                  whalSetStaBeaconTimers(&g_whal_mac_ctx[0], 0, &c);
                },
                "whal_beacon:whalSetStaBeaconTimers:361"},
        BadCall{"RssiSlotTwo", [] { whalSetBRssi(&g_whal_mac_ctx[0], 2, 1); }, "whal_beacon:whalSetBRssi:821"},
        BadCall{"CoexSlotTwo", [] { whalSetCoexWaitBeaconStatus(&g_whal_mac_ctx[0], 2, 1); },
                "whal_beacon:whalSetCoexWaitBeaconStatus:71"}),
    [](const ::testing::TestParamInfo<BadCall>& i) { return std::string(i.param.name); });

}  // namespace
