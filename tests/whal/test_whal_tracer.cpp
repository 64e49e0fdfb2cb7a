// The MAC hardware tracer: event capture from the built-in tables and from a
// configuration (block 12's own sequence, the two-word trigger), test-bus
// capture and its routing per MAC, the start handshake with its bound,
// software events per tracer state, stops and refused register access.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/sim_core.h"
#include "hw/sim_hw.h"
#include "hw/sim_tracer.h"
#include "os/cmnos_assert.h"
#include "os/os_test_util.h"
#include "os/whal_reg_write.h"
#include "whal/whal_main.h"
#include "os/whal_reg.h"
#include "whal/whal_tracer.h"
#include "whal_fixture.h"

namespace {

using sim::hw::peek;
using sim::hw::poke;
using sim::hw::win;
using whal_test::g_blocked;

// Offsets of the two MACs' register blocks from the window base. SetUp builds each mac_regs from
// them and mreg reads through them, so one select offset in kSel serves both MACs.
constexpr uint32_t kMacBlock[2] = {0x200000, 0x220000};
// Event-select registers (A, B; 0: none) of blocks 0 to 14, block 12 apart.
constexpr uint32_t kSel[15][2] = {{0, 0},           {0x1F77C, 0x1F780}, {0x10058, 0x1005C}, {0x10448, 0x1044C},
                                  {0x108F0, 0x108F4}, {0x1C024, 0x1C028}, {0x1B050, 0x1B054}, {0x1F0A0, 0},
                                  {0x160CC, 0x160D0}, {0x121DC, 0x121E0}, {0x1D020, 0},       {0x1A054, 0},
                                  {0, 0},           {0x111BC, 0x111C0}, {0x1FC94, 0}};
// The built-in trigger sequence, word i at 0x25000C + 4 * i, so the last of the 22 sits at
// 0x250060. Event capture and test-bus capture are both held to it.
constexpr uint32_t kTrigger[22] = {0x0,        0x1,        0x0,        0x0,        0xBFFFFFFF, 0x0,
                                   0x20100000, 0x20100000, 0x3FFFFFFF, 0xFFFF0005, 0x20100000, 0x20000000,
                                   0x3FFFFFFF, 0xFFFF0003, 0x20100000, 0x100000,   0x0,        0x7FF0005,
                                   0x4,        0x0,        0x0,        0x0};

// Drives the tracer against the register model with the access log on, because several checks need
// the order and number of writes and not just the final values. No attach runs here, so the MAC
// contexts are filled in by hand.
class WhalTracer : public whal_test::WhalTest {
 protected:
  void SetUp() override {
    WhalTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so it has to be looked
    // for here before the model is touched.
    if (HasFatalFailure()) return;
    sim::hw::reset();
    sim::hw::set_access_log(true);
    whal_reg_nowait = 1;
    for (uint32_t m = 0; m < WHAL_MAX_MACS; ++m) g_whal_mac_ctx[m].mac_id = (uint8_t)m;
    g_whal_mac_ctx[0].mac_regs = wlan_hwio_base + kMacBlock[0];
    g_whal_mac_ctx[1].mac_regs = wlan_hwio_base + kMacBlock[1];
  }
  // The no-wait flag and the access log live outside the fixture object, so they are put back for
  // whatever test runs next.
  void TearDown() override {
    whal_reg_pd_register(nullptr);
    whal_reg_nowait = 0;
    sim::hw::set_access_log(false);
  }
  static uint32_t mreg(uint32_t mac, uint32_t off) { return peek(win(kMacBlock[mac] + off)); }
  // Lists the logged writes that fall on the 22 trigger words, in write order and as offsets from
  // the window base. A word written twice appears twice, and the log reaches back to its last
  // clearing, so callers clear it just before the capture they check.
  static std::vector<uint32_t> trigger_writes() {
    std::vector<uint32_t> offs;
    for (const auto& w : sim::hw::writes())
      if (w.addr >= win(0x25000C) && w.addr <= win(0x250060)) offs.push_back((uint32_t)(w.addr - win(0)));
    return offs;
  }
  // The state a successful start leaves, whichever capture was configured. It needs the access
  // log, since the window check looks at the last two writes and not only at the final value.
  static void expect_started() {
    EXPECT_EQ(3u, peek(win(0x250000)));
    EXPECT_EQ(0u, peek(win(0x250004)));
    EXPECT_EQ(1u, peek(win(0x25008C)));
    EXPECT_EQ(0xFFF0800u, peek(win(0x250008)));
    // The window is cleared before the sequence and set during it.
    const std::vector<uint32_t> window = sim::hw::writes_to(win(0x250008));
    // With fewer than two entries the unsigned index below would wrap. The assertion leaves only
    // this helper, and the calling test goes on.
    ASSERT_LE(2u, window.size());
    EXPECT_EQ(0u, window[window.size() - 2]);
    EXPECT_EQ(29u, peek(win(0x250084)));
    EXPECT_EQ(5u, peek(win(0x2D1004)));
    for (uint32_t i = 0; i < 8; ++i) EXPECT_TRUE(sim::hw::tracer::unlocked(i)) << i;
  }
  // Runs the body on a thread of its own and returns the name of the function that asserted, or an
  // empty string if none did.
  static std::string asserts(std::function<void()> body) {
    const int before = sim::fatal_count();
    os_test::run_in_thread(std::move(body));
    // The recorded name can be left from an earlier assert, so it counts only if the fatal count
    // has moved.
    if (sim::fatal_count() == before) return "";
    return cmnos_assert_func();
  }
};

TEST_F(WhalTracer, BuiltInEventTablesProgramEveryBlockOfTheirVariant) {
  const struct {
    uint32_t table;
    uint32_t mask;
    std::vector<std::array<uint32_t, 3>> set;  // {block, A, B} of the nonzero entries
  } cases[] = {
      {0, 0x1FFFF, {{3, 0x7F7C49CC, 0x77}, {8, 0xFFFFFFBC, 0x1E7FE0FF}, {9, 0x10008, 0x1FFFE000}}},
      {1, 0x1FFFF, {{4, 0x70DFFFB8, 0}, {8, 0x9FF008, 0x1B186002}, {9, 0x4001F8F8, 0x1FFFE5DF}}},
      {2, 0, {}},  // no such table: no entries, trigger and start still happen
  };
  for (const auto& c : cases) {
    whal_tracer_stop_capture(WHAL_TRACER_MAC);  // as the arbiter does before a new configuration
    sim::hw::reset();
    // The pattern tells a register written with 0 from one never written. Tables 0 and 1 must zero
    // the blocks they have no value for, while table 2 must leave the pattern in place.
    for (const auto& s : kSel)
      for (uint32_t off : s)
        if (off) poke(win(kMacBlock[0] + off), 0xAAAA5555);
    // The preset bit 0 must survive: 0x1 with 0x44004 set gives the 0x44005 expected below.
    poke(win(0x2F0018), 0x1);
    whal_tracer_record r{};
    r.tracer_type = 1;
    r.event_table = c.table;
    // Bit 0 set asks for the whole trigger sequence; with it clear only the first two words are
    // written.
    r.event_cfg.flags = 1;
    r.event_cfg.entries[3] = {3, 0x1234, 0x5678};  // ignored: the built-in table wins
    whal_tracer_enable_event_capture(0, &r);

    // 0x1FFFF is 17 bits, one for each block id from 0 to 16, including ids that have no select
    // register in kSel.
    EXPECT_EQ(c.mask, whal_tracer_block_mask) << c.table;
    for (uint32_t b = 0; b < 15; ++b) {
      uint32_t a = c.mask ? 0 : 0xAAAA5555, bv = a;
      for (const auto& s : c.set)
        if (s[0] == b) a = s[1], bv = s[2];
      // A zero offset means the block has no such register. Blocks 0 and 12 have neither here, and
      // blocks 7, 10, 11 and 14 have only the first.
      if (kSel[b][0]) {
        EXPECT_EQ(a, mreg(0, kSel[b][0])) << c.table << " block " << b;
      }
      if (kSel[b][1]) {
        EXPECT_EQ(bv, mreg(0, kSel[b][1])) << c.table << " block " << b;
      }
    }
    for (uint32_t i = 0; i < 22; ++i) EXPECT_EQ(kTrigger[i], peek(win(0x25000C + 4 * i))) << i;
    EXPECT_EQ(0x44005u, peek(win(0x2F0018)));
    EXPECT_EQ(1u, mreg(0, 0x11214));
    EXPECT_EQ(c.mask, mreg(0, 0x11224));
    EXPECT_EQ(0u, peek(win(0x1D70A4)));
    EXPECT_EQ(wlan_hwio_base + 0x2E8000, whal_tracer_mem_addr);
    expect_started();
    EXPECT_EQ(WHAL_TRACER_STATE_EVENT, whal_tracer_state);
  }
  EXPECT_TRUE(sim::diag_contains("whal_tracer_enable_event_capture 0"));
  EXPECT_TRUE(sim::diag_contains("whal_tracer_start_capture TRC_MAC_TRACER_ENABLED"));
}

TEST_F(WhalTracer, ConfiguredEventCaptureOnMac1WithTheCommonBlock) {
  whal_tracer_record r{};
  r.event_cfg.flags = 0;  // no trigger from the configuration: two words only
  for (uint32_t i = 0; i < 17; ++i) r.event_cfg.entries[i] = {0, 0, 0};
  r.event_cfg.entries[0] = {6, 0x11, 0x22};
  r.event_cfg.entries[1] = {12, 0x33, 0x44};
  // Id 40 must leave no bit in the block mask and must not disturb the entries before it.
  r.event_cfg.entries[2] = {40, 1, 2};  // no registers, above the mask's range
  // With flags bit 0 clear this value must not reach the hardware: the first trigger word ends as
  // 0x40000000.
  r.event_cfg.trigger[0] = 0xdead;
  poke(win(0x2500C8), 0xFFFFFFFF);
  poke(win(0x2F0018), 0x100);
  sim::hw::clear_log();
  whal_tracer_config_event_capture(1, &r);

  // The fourteen entries left at zero name block 0, which is why bit 0 is set beside bits 6 and
  // 12. The sum is 0x1041, the value also expected in MAC 1's mask register below.
  EXPECT_EQ(1u << 0 | 1u << 6 | 1u << 12, whal_tracer_block_mask);
  EXPECT_EQ(0x11u, mreg(1, 0x1B050));
  EXPECT_EQ(0x22u, mreg(1, 0x1B054));
  EXPECT_EQ(0u, mreg(0, 0x1B050));
  // Block 12 is common to the MACs, so its pair is read without a MAC block offset.
  EXPECT_EQ(0x33u, peek(win(0x2601C0)));
  EXPECT_EQ(0x44u, peek(win(0x2601C4)));
  EXPECT_EQ(320u, peek(win(0x2601E0)));
  // Three steps, each from the value left by the one before.
  const std::vector<uint32_t> steps = sim::hw::writes_to(win(0x2500C8));
  ASSERT_EQ(3u, steps.size());
  EXPECT_EQ(0x181E1u, steps[0]);
  // 0x181E1 & 0x1E001 is 0x18001, and setting 0x1E0 gives 0x181E1 again; the third step also ends
  // there. All three writes carry the same value from this start, so only the count above tells
  // them from a single write.
  EXPECT_EQ((0x181E1u & 0x1E001) | 0x1E0, steps[1]);
  EXPECT_EQ((steps[1] & 0x1E1E0) | 1, steps[2]);
  EXPECT_EQ(448u, peek(win(0x2500A0)));
  EXPECT_EQ(448u, peek(win(0x250098)));
  EXPECT_EQ((std::vector<uint32_t>{0x25000C, 0x250010}), trigger_writes());
  EXPECT_EQ(0x40000000u, peek(win(0x25000C)));
  // MAC 1 sets 0x48004 on top of the preset 0x100, where MAC 0 sets 0x44004 in the test above.
  EXPECT_EQ(0x48104u, peek(win(0x2F0018)));
  EXPECT_EQ(0x1041u, mreg(1, 0x11224));
  expect_started();

  // Flags bit 0 clear with the built-in tables selected: still two words.
  r.tracer_type = 1;
  sim::hw::clear_log();
  whal_tracer_config_event_capture(0, &r);
  EXPECT_EQ((std::vector<uint32_t>{0x25000C, 0x250010}), trigger_writes());
}

TEST_F(WhalTracer, ReadyBitThatNeverComesLeavesTheCaptureOff) {
  sim::hw::tracer::withhold_ready(true);
  whal_tracer_record r{};
  r.tracer_type = 1;
  r.event_cfg.flags = 1;
  const uint64_t t0 = sim::clock_ticks();
  whal_tracer_config_event_capture(0, &r);
  // Each poll costs one microsecond of simulated time, so the wait ends after exactly 1000 us.
  EXPECT_EQ(WHAL_TRACER_READY_POLLS * sim::us_to_ticks(1), sim::clock_ticks() - t0);
  EXPECT_TRUE(sim::diag_contains("whal_tracer_start_capture: tracer not ready after 1000 polls, capture left off"));
  EXPECT_EQ(0u, peek(win(0x250000)));
  EXPECT_EQ(0u, peek(win(0x250004)));
  EXPECT_FALSE(sim::hw::tracer::unlocked(0));
  EXPECT_EQ(WHAL_TRACER_STATE_STOPPED, whal_tracer_state);
  // With the capture stopped the event goes only to the MAC's last-event slot and not to the
  // hardware.
  whal_tracer_log_sw_event(&g_whal_mac_ctx[0], 9, 0, 0);
  EXPECT_TRUE(sim::hw::tracer::sw_events(0).empty());
  EXPECT_EQ(9u, whal_tracer_last_sw_event[0]);

  // The ready bit arriving late is still taken.
  sim::hw::tracer::withhold_ready(false);
  // Starting again needs no new configuration, because the failed start left the earlier setup in
  // place.
  EXPECT_EQ(0, whal_tracer_start_capture());
  expect_started();
}

TEST_F(WhalTracer, TestBusCaptureRoutesMac0And1AndLeavesOtherIdsAlone) {
  const struct {
    // From 0xFFFF8120 the upper half and bit 15 are cleared, leaving 0x0120; MAC 0 then adds
    // 0x4001 and MAC 1 adds 0x4002. Id 5 gets the clearing but no route bits, and its source word
    // stays 0x10.
    uint32_t mac, route, src;
  } cases[] = {{0, 0x4121, 0x2000010}, {1, 0x4122, 0x2400010}, {5, 0x0120, 0x10}};
  for (const auto& c : cases) {
    sim::hw::reset();
    poke(win(0x2F000C), 0xFFFF8120);
    poke(win(0x2F0018), 0x10);
    poke(win(0x2F0030), 0xFF);
    whal_tracer_config_capture(c.mac, nullptr, 1);
    EXPECT_EQ(c.route, peek(win(0x2F000C))) << c.mac;
    EXPECT_EQ(c.src, peek(win(0x2F0018))) << c.mac;
    EXPECT_EQ(0x1Fu, peek(win(0x2F0030)));
    EXPECT_EQ(3u, peek(win(0x250088)) & 3);
    for (uint32_t i = 0; i < 22; ++i) EXPECT_EQ(kTrigger[i], peek(win(0x25000C + 4 * i))) << i;
    // kMacBlock has two entries, so mreg must not be called with id 5.
    if (c.mac < 2) {
      EXPECT_EQ(5u, mreg(c.mac, 0x111E0));
      EXPECT_EQ(7u, mreg(c.mac, 0x1F738));  // the scheduler's bus: the one nonzero select
    }
    EXPECT_EQ(WHAL_TRACER_STATE_TBUS, whal_tracer_state);
    expect_started();
  }
}

TEST_F(WhalTracer, TestBusCaptureFromAConfiguration) {
  whal_tracer_capture_cfg cfg{};
  // Every index gets its own value, so a value landing in the wrong register shows up. The trigger
  // values start at 0x900 and cannot be mistaken for a pair's.
  for (uint32_t i = 0; i < 19; ++i) cfg.pairs[i] = {i, 0x100 + i};
  for (uint32_t i = 0; i < 22; ++i) cfg.trigger[i] = 0x900 + i;
  // Preset to 1 because test-bus capture must clear this register, while event capture leaves it
  // at 1.
  poke(win(kMacBlock[0] + 0x11214), 1);
  whal_tracer_config_capture(0, &cfg, 0);
  const uint32_t sel[13] = {0x12160, 0x10024, 0x10410, 0x108E8, 0x16080, 0x1F738, 0x1F01C, 0, 0,
                            0x1C018, 0x1B044, 0x1D00C, 0x1A020};
  for (uint32_t i = 0; i < 13; ++i) {
    if (sel[i]) {
      EXPECT_EQ(0x100 + i, mreg(0, sel[i])) << i;
    }
  }
  for (uint32_t i = 0; i < 22; ++i) EXPECT_EQ(0x900 + i, peek(win(0x25000C + 4 * i))) << i;
  EXPECT_EQ(0u, mreg(0, 0x11214));
  // Indices 7, 8 and 13 to 18 select nothing: their values are never written.
  for (const auto& w : sim::hw::writes()) {
    const bool unselected = w.value == 0x107 || w.value == 0x108 || (w.value >= 0x10D && w.value <= 0x112);
    EXPECT_FALSE(unselected) << std::hex << w.addr << " = " << w.value;
  }
}

TEST_F(WhalTracer, SoftwareEventsReachTheHardwareOnlyDuringEventCapture) {
  whal_mac_ctx* mac1 = &g_whal_mac_ctx[1];
  whal_tracer_record r{};
  r.tracer_type = 1;
  whal_tracer_config_event_capture(1, &r);
  whal_tracer_log_sw_event(mac1, 0x123456, 0, 0);
  EXPECT_EQ(0x123456u, whal_tracer_last_sw_event[1]);
  // The low 20 bits of 0x123456 are 0x23456, and with 0x70200000 they make 0x70223456. The slot
  // above keeps the whole code.
  EXPECT_EQ((std::vector<uint32_t>{0x70223456}), sim::hw::tracer::sw_events(1));
  EXPECT_EQ(WHAL_TRACER_STATE_EVENT, whal_tracer_state);

  // A stop request freezes the capture: the control word keeps bits 0x1F12.
  poke(win(0x250000), 0xFFFFFFFF);
  whal_tracer_log_sw_event(mac1, 4, 1, 0);
  EXPECT_EQ(0x1F12u, peek(win(0x250000)));
  EXPECT_EQ(WHAL_TRACER_STATE_STOPPED, whal_tracer_state);
  EXPECT_EQ(0u, whal_tracer_block_mask);
  // Event 4 is written before its stop takes effect, so it is the second one in the hardware.
  EXPECT_EQ(2u, sim::hw::tracer::sw_events(1).size());

  // Test-bus capture: nothing written, the stop still happens.
  whal_tracer_config_capture(0, nullptr, 1);
  whal_tracer_log_sw_event(&g_whal_mac_ctx[0], 5, 1, 0);
  EXPECT_TRUE(sim::hw::tracer::sw_events(0).empty());
  EXPECT_EQ(WHAL_TRACER_STATE_STOPPED, whal_tracer_state);

  // Stopping the PHY capture ends event capture's software events too.
  whal_tracer_config_event_capture(0, &r);
  // All ones show which bits the PHY stop clears: bits 1 and 27.
  poke(win(0x300108), 0xFFFFFFFF);
  whal_tracer_stop_capture(WHAL_TRACER_PHY);
  EXPECT_EQ(~0x8000002u, peek(win(0x300108)));
  EXPECT_EQ(0u, peek(win(0x2500DC)));
  whal_tracer_log_sw_event(&g_whal_mac_ctx[0], 6, 0, 0);
  EXPECT_TRUE(sim::hw::tracer::sw_events(0).empty());
  EXPECT_EQ(6u, whal_tracer_last_sw_event[0]);
}

// The event code keeps its low 20 bits in the register and is stored whole
// in its own MAC's slot only.
TEST_F(WhalTracer, SoftwareEventCodesKeepTwentyBitsInTheRegister) {
  whal_tracer_record r{};
  r.tracer_type = 1;
  whal_tracer_config_event_capture(0, &r);
  const struct {
    uint32_t mac, code, reg;
  } rows[] = {{0, 0xFFFFF, 0x702FFFFF}, {1, 0x100000, 0x70200000}, {0, 0x1FFFFF, 0x702FFFFF},
              {1, 0xFFFFE, 0x702FFFFE}, {0, 0, 0x70200000}};
  // The code expected in the slot of the MAC that is not logging. The rows alternate between the
  // MACs, so after each row it is simply the code just logged.
  uint32_t other = 0xabcdef;
  whal_tracer_last_sw_event[0] = whal_tracer_last_sw_event[1] = other;
  std::vector<uint32_t> seen[2];
  for (const auto& r2 : rows) {
    SCOPED_TRACE(r2.code);
    whal_tracer_log_sw_event(&g_whal_mac_ctx[r2.mac], r2.code, 0, 0);
    seen[r2.mac].push_back(r2.reg);
    EXPECT_EQ(seen[r2.mac], sim::hw::tracer::sw_events(r2.mac));
    EXPECT_EQ(r2.code, whal_tracer_last_sw_event[r2.mac]);
    EXPECT_EQ(other, whal_tracer_last_sw_event[1 - r2.mac]) << "the other MAC's slot";
    other = r2.code;
  }
  EXPECT_EQ(WHAL_TRACER_STATE_EVENT, whal_tracer_state) << "no stop asked";
}

TEST_F(WhalTracer, AssertingEventsStopFirstAndBadMacIdsAssert) {
  whal_tracer_record r{};
  r.tracer_type = 1;
  whal_tracer_config_event_capture(0, &r);
  EXPECT_EQ("whal_tracer_log_sw_event", asserts([] { whal_tracer_log_sw_event(&g_whal_mac_ctx[0], 7, 0, 1); }));
  // The event reaches the hardware and the capture is stopped before the assert, so the trace
  // still holds the event that led to it.
  EXPECT_EQ((std::vector<uint32_t>{0x70200007}), sim::hw::tracer::sw_events(0));
  EXPECT_EQ(WHAL_TRACER_STATE_STOPPED, whal_tracer_state);
  EXPECT_EQ(7u, whal_tracer_last_sw_event[0]);

  // Static, so that the captureless lambda below can name it.
  static whal_mac_ctx bad{};
  bad.mac_id = 2;
  EXPECT_EQ("whal_tracer_log_sw_event", asserts([] { whal_tracer_log_sw_event(&bad, 1, 0, 0); }));
  EXPECT_EQ(0u, whal_tracer_last_sw_event[1]);
}

TEST_F(WhalTracer, RefusedAccessWritesNothingButKeepsTheState) {
  g_blocked = 1;
  whal_tracer_record r{};
  r.tracer_type = 1;
  r.event_cfg.flags = 1;
  sim::hw::clear_log();
  const uint64_t t0 = sim::clock_ticks();
  whal_tracer_config_event_capture(0, &r);
  EXPECT_EQ(t0, sim::clock_ticks());  // the ready wait ends at once
  // The software side moves on although no register is written: mask and state read as if the
  // capture had started. A ready timeout differs, as it ends in the stopped state.
  EXPECT_EQ(0x1FFFFu, whal_tracer_block_mask);
  EXPECT_EQ(WHAL_TRACER_STATE_EVENT, whal_tracer_state);
  whal_tracer_config_capture(1, nullptr, 1);
  EXPECT_EQ(WHAL_TRACER_STATE_TBUS, whal_tracer_state);
  whal_tracer_stop_capture(WHAL_TRACER_MAC);
  EXPECT_EQ(WHAL_TRACER_STATE_STOPPED, whal_tracer_state);
  // The log was cleared before the first call, so this covers both configurations and the stop.
  EXPECT_TRUE(sim::hw::writes().empty());
}

}  // namespace
