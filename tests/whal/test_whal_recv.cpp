// The receive side of the MAC hardware abstraction on the MAC model: the
// frame filter's register bits, the probe-response and classification
// fields, receive start and stop with their time-outs, the ring group's
// idle wait, ring layouts, swapping and indices (wrap included), the receive
// hash, the other receive registers, and the shadow kept while register
// access is refused.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/sim_core.h"
#include "halphy/halphy_api.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_recv.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/os_test_util.h"
#include "os/plat_mem_region.h"
#include "os/whal_reg_write.h"
#include "whal/whal_main.h"
#include "whal_fixture.h"
#include "whal/whal_recv.h"
#include "os/whal_reg.h"
#include "whal/whal_reset.h"
#include "whal/whal_tracer.h"

namespace {

using sim::hw::peek;
using sim::hw::poke;
using sim::hw::win;

using whal_test::g_blocked;

class WhalRecv : public whal_test::WhalTest {
 protected:
  void SetUp() override {
    WhalTest::SetUp();  // the OS boot: the memory regions behind convert_virt_to_phys
    if (HasFatalFailure()) return;
    sim::hw::reset();
    whal_reg_nowait = 1;  // no settle waits: the polls' own waits are what time shows
    whalRxCfgShadowInit();
    for (uint32_t m = 0; m < WHAL_MAX_MACS; ++m) g_whal_mac_ctx[m].phy = &halphy_phy_list.phys[m];
    mac = &g_whal_mac_ctx[0];
  }
  void TearDown() override {
    whal_reg_pd_register(nullptr);
    whal_reg_nowait = 0;
  }
  uint32_t reg(uint32_t off) const { return peek(win(mac->mac_regs + off)); }
  void set(uint32_t off, uint32_t v) const { poke(win(mac->mac_regs + off), v); }
  uint32_t ring_reg(uint32_t ring, uint32_t off) const { return reg(0x10800 + 0x28 * ring + off); }
  whal_rx_cfg_shadow& shadow() const { return g_whal_rx_cfg_shadow[mac->mac_id]; }
  // Runs `body` on a firmware thread; "function:line" of the assert it
  // ended in, or "".
  static std::string asserts(std::function<void()> body) {
    const int before = sim::fatal_count();
    os_test::run_in_thread(std::move(body));
    if (sim::fatal_count() == before) return "";
    return std::string(cmnos_assert_func()) + ":" + std::to_string(cmnos_assert_line());
  }
  // Ring memory of the firmware's own (a physical address exists for it).
  static uint8_t* ring_memory() { return static_cast<uint8_t*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, 64)); }
  whal_mac_ctx* mac = nullptr;
};

TEST_F(WhalRecv, ShadowInitGivesBothMacsTheirDefaults) {
  for (whal_rx_cfg_shadow& s : g_whal_rx_cfg_shadow) memset(&s, 0x5a, sizeof s);
  whalRxCfgShadowInit();
  for (const whal_rx_cfg_shadow& s : g_whal_rx_cfg_shadow) {
    EXPECT_EQ(0u, s.rx_filter_mask);
    EXPECT_EQ(1159u, s.rx_filter_default);
    EXPECT_EQ(0u, s.rx_filter_a | s.rx_filter_b | s.rx_filter_c | s.probe_resp_mode | s.probe_resp_value);
    EXPECT_EQ(0xffffffffu, s.mcast_filter[0]);
    EXPECT_EQ(0xffffffffu, s.mcast_filter[1]);
    EXPECT_EQ(304u, s.rx_ctrl_image);
    EXPECT_EQ(0, s.enabled_rings);
    EXPECT_EQ(0, s.toeplitz_enabled);
    EXPECT_EQ(0u, s.rx_ring_bits | s.rx_err_events | s.classify_enable | s.comp_select[3] | s.ring_size[0]);
  }
}

// Each mask bit alone, on registers whose kept bits are all set: the table
// bit it sets in A (0 to 17) or B (18 to 22), and the rule-driven bits of
// A bit 30, C and the mask-bit-17 registers.
TEST_F(WhalRecv, FilterMaskBitsSetTheirRegisterBits) {
  constexpr uint32_t kA = 0x1fe00000, kB = 0xf, kCKeep = ~((1u << 2) | (1u << 22) | (1u << 26) | (1u << 30));
  const struct {
    uint32_t bit, a, b, c;
  } cases[] = {
      {0, 1u << 0, 0, 0},   {1, 1u << 1, 0, 0},    {2, 1u << 2, 0, 0},    {3, 1u << 3, 0, 0},
      {4, 1u << 4, 0, 0},   {5, 1u << 7, 0, 0},    {6, 1u << 9, 0, 0},    {7, 1u << 10, 0, 0},
      {8, 1u << 14, 0, 0},  {9, 1u << 15, 0, 0},   {10, 1u << 20, 0, 0},  {11, 1u << 29, 0, 0},
      {12, 1u << 30, 0, 0}, {13, 1u << 31, 0, 0},  {14, 1u << 17, 0, 0},  {15, 1u << 30, 0, 1u << 2},
      {16, 1u << 30, 0, 1u << 26}, {17, 0, 0, 0},  {18, 0, 1u << 16, 0},  {19, 0, 1u << 4, 0},
      {20, 0, 1u << 5, 0},  {21, 0, 0, 1u << 22},  {22, 0, 0, 1u << 30},
      {23, 0, 0, 0},        {31, 0, 0, 0},  // past the table: nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mask bit " << c.bit);
    set(0x12028, 0xffffffff), set(0x1202c, 0xffffffff), set(0x12120, 0xffffffff), set(0x11244, 0xffffffff);
    set(0x12218, 0), set(0x1221c, 0), set(0x1b004, 0);
    whalSetRxFilter(mac, 1u << c.bit);
    EXPECT_EQ(kA | c.a, reg(0x12028));
    EXPECT_EQ(kB | c.b, reg(0x1202c));
    EXPECT_EQ(kCKeep | c.c, reg(0x12120));
    const bool b17 = c.bit == 17;
    EXPECT_EQ(b17 ? 0x0fu : 0x0bu, reg(0x11244));
    EXPECT_EQ(b17 ? 0xfffffffbu : 0u, reg(0x12218));
    EXPECT_EQ(b17 ? 0xfffffffeu : 0u, reg(0x1221c));
    EXPECT_EQ(b17 ? 0x41u : 0u, reg(0x1b004));
    EXPECT_EQ(1u << c.bit, shadow().rx_filter_mask);
    EXPECT_EQ(reg(0x12028), shadow().rx_filter_a);
    EXPECT_EQ(reg(0x1202c), shadow().rx_filter_b);
    EXPECT_EQ(reg(0x12120), shadow().rx_filter_c);
  }
  // The mask the receive path attaches with, on cleared registers.
  set(0x12028, 0), set(0x1202c, 0), set(0x12120, 0);
  whalSetRxFilter(mac, WHAL_RX_FILTER_DEFAULT);  // bits 0, 1, 2, 7, 10
  EXPECT_EQ(0x7u | 1u << 10 | 1u << 20, reg(0x12028));
}

TEST_F(WhalRecv, ProbeResponseFieldsAndRefusedAccessKeepTheShadow) {
  set(0x12028, 0xffffffff);
  whalSetProbeRespFilter(mac, 1, 20);
  EXPECT_EQ((0xffffffffu & ~0x1fe02160u) | 1u << 27 | 20u << 21, reg(0x12028));
  EXPECT_EQ(reg(0x12028), shadow().rx_filter_a);
  whalSetProbeRespFilter(mac, 7, 0xff);  // cut to 2 and 6 bits
  EXPECT_EQ((0xffffffffu & ~0x1fe02160u) | 3u << 27 | 0x3fu << 21, reg(0x12028));

  // Refused: nothing written, the shadow built on the fillers.
  set(0x12028, 0x1234), set(0x1202c, 0x1234), set(0x12020, 0x1234);
  g_blocked = 1;
  whalSetProbeRespFilter(mac, 0, 0);
  EXPECT_EQ(0xc00d9e8fu, shadow().rx_filter_a);
  EXPECT_EQ(0u, shadow().probe_resp_mode);
  whalSetRxFilter(mac, 1u << 18 | 1);
  EXPECT_EQ(0x1ea00001u, shadow().rx_filter_a);
  EXPECT_EQ(0xfu | 1u << 16, shadow().rx_filter_b);
  whalSetMcastFilter(mac, 0x11, 0x22);
  EXPECT_EQ(0x11u, shadow().mcast_filter[0]);
  EXPECT_EQ(0x22u, shadow().mcast_filter[1]);
  whalSetRxPcuFlag(mac, 1);
  whalConfigRxClassifyMode(mac, 2, 1);
  whalSetRxClassifyParams(mac, 3, 5, 6);
  EXPECT_EQ(1, shadow().rx_pcu_flag);
  EXPECT_EQ(2u, shadow().classify_mode);
  EXPECT_EQ(1u, shadow().classify_enable);
  EXPECT_EQ(3, shadow().classify_param_flag);
  EXPECT_EQ(5u, shadow().classify_param_a);
  EXPECT_EQ(6u, shadow().classify_param_b);
  g_blocked = 0;
  EXPECT_EQ(0x1234u, reg(0x12028));
  EXPECT_EQ(0x1234u, reg(0x1202c));
  EXPECT_EQ(0x1234u, reg(0x12020));
}

// Receiving, held and stopped: bits 1 and 3 of the PCU control and the
// handle's rx_disabled; the stop waits for receive idle and MAC idle.
TEST_F(WhalRecv, StartAndStopMoveThePcuBetweenItsStates) {
  // The PHY-error counters armed and disarmed: the writes of their first mask.
  sim::hw::set_access_log(true);
  sim::hw::clear_log();
  auto mask_writes = [this](uint32_t value) {
    uint32_t n = 0;
    for (uint32_t v : sim::hw::writes_to(sim::hw::win(mac->mac_regs + 0x12140))) n += v == value;
    return n;
  };
  set(0x111b4, 0xffffffff);  // bits 0, 2 and 4 are kept, 5 up written 0
  whalStartRxPcu(mac, 1);
  EXPECT_EQ(0x15u, reg(0x111b4));
  EXPECT_EQ(0u, mac->rx_disabled);
  whalStartRxPcu(mac, 0);
  EXPECT_EQ(0x1du, reg(0x111b4));
  EXPECT_EQ(1u, mac->rx_disabled);
  EXPECT_EQ(2u, mask_writes(32));

  const uint64_t t0 = sim::clock_ticks();
  EXPECT_EQ(1u, whalStopRxPcu(mac, 1));
  EXPECT_EQ(0x17u, reg(0x111b4));  // disabled, hold released again
  EXPECT_EQ(0u, mac->rx_disabled);
  EXPECT_EQ(t0, sim::clock_ticks());  // the model answered both waits at once
  EXPECT_EQ(1u, mask_writes(0));
  EXPECT_EQ(1u, whalStopRxPcu(mac, 0));
  EXPECT_EQ(0x1fu, reg(0x111b4));
  EXPECT_EQ(1u, mac->rx_disabled);

  whalSetRxPcuDisable(mac, 0);
  EXPECT_EQ(0x1du, reg(0x111b4));
  whalSetRxPcuDisable(mac, 1);
  EXPECT_EQ(0x1fu, reg(0x111b4));
  EXPECT_FALSE(sim::diag_contains("not idle"));
}

TEST_F(WhalRecv, StopReportsReceiveAndMacIdleTimeOuts) {
  // The receive PCU never idle: 40 polls, the hold still released, 0.
  sim::hw::mac::withhold_rx_idle(0, true);
  set(0x11234, 0x2a5a5);
  uint64_t t0 = sim::clock_ticks();
  EXPECT_EQ(0u, whalStopRxPcu(mac, 1));
  EXPECT_EQ(39 * sim::us_to_ticks(100), sim::clock_ticks() - t0);
  EXPECT_EQ(0u, reg(0x111b4) & 0x8);
  EXPECT_TRUE(sim::diag_contains("whalStopRxPcu: MAC 0 receive not idle, status 0xa5a5"));
  whalSetRxPcuDisable(mac, 1);
  EXPECT_TRUE(sim::diag_contains("whalSetRxPcuDisable: MAC 0 receive not idle"));
  sim::hw::mac::withhold_rx_idle(0, false);

  // The MAC never idle: four PHY restarts between five passes, then the
  // tracer's event 8 with stop and assert set: the capture is stopped and
  // the tracer asserts; the hold is kept.
  sim::hw::mac::withhold_mac_idle(0, true);
  const uint32_t restarts = whal_mac_idle_phy_restarts;
  sim::hw::set_access_log(true);
  sim::hw::clear_log();
  t0 = sim::clock_ticks();
  const std::string where = asserts([&] { (void)whalStopRxPcu(mac, 1); });
  EXPECT_EQ(0u, where.rfind("whal_tracer_log_sw_event:", 0)) << where;
  // Five passes of polls, and each PHY restart pulse's two 1-us waits.
  EXPECT_EQ(5 * 1000 * sim::us_to_ticks(100) + 4 * 2 * sim::us_to_ticks(1), sim::clock_ticks() - t0);
  EXPECT_EQ(restarts + 4, whal_mac_idle_phy_restarts);
  // Each pulse sets the PHY's restart bit (bit 1 of PHY +0x46308), then clears it.
  std::vector<uint32_t> pulses = sim::hw::writes_to(sim::hw::win(halphy_phy_list.phys[0].phy_regs + 0x46308));
  ASSERT_EQ(8u, pulses.size());
  for (size_t i = 0; i < pulses.size(); ++i) EXPECT_EQ(i % 2 == 0 ? 2u : 0u, pulses[i] & 2) << i;
  EXPECT_EQ(8u, whal_tracer_last_sw_event[0]);
  EXPECT_EQ(WHAL_TRACER_STATE_STOPPED, whal_tracer_state);
  EXPECT_EQ(0x8u, reg(0x111b4) & 0x8);
  EXPECT_TRUE(sim::diag_contains("whalWaitMacIdle: MAC 0 never idle"));

  // Refused access: both waits pass at once.
  g_blocked = 1;
  t0 = sim::clock_ticks();
  EXPECT_EQ(1u, whalStopRxPcu(mac, 1));
  EXPECT_EQ(1u, whalWaitMacIdle(mac));
  EXPECT_EQ(t0, sim::clock_ticks());
}

// The ring group: enable and disable, a disable that waits for each ring
// (2 us at least per ring), and a ring that never goes idle.
TEST_F(WhalRecv, RingGroupDisableWaitsForEveryRing) {
  for (uint32_t r = 0; r < 4; ++r) whalEnableRxRing(mac, r);
  EXPECT_EQ(1u, whalSetRxRingsEnable(mac, 1));
  EXPECT_EQ(1u, reg(0x108cc));
  for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(3u, whal_rd(mac->mac_regs + 0x108a0 + 4 * r)) << r;  // running

  uint64_t t0 = sim::clock_ticks();
  EXPECT_EQ(1u, whalSetRxRingsEnable(mac, 0));
  EXPECT_EQ(0u, reg(0x108cc));
  EXPECT_EQ(4 * sim::us_to_ticks(2), sim::clock_ticks() - t0);
  auto s = sim::hw::mac::rx_ring_stats(0);
  EXPECT_EQ(4u, s.idle_reads);
  EXPECT_EQ(0u, s.busy_reads);

  sim::hw::mac::hold_ring_busy(0, 2, true);
  t0 = sim::clock_ticks();
  EXPECT_EQ(0u, whalSetRxRingsEnable(mac, 0));
  EXPECT_EQ((2 + 4000) * sim::us_to_ticks(2), sim::clock_ticks() - t0);
  s = sim::hw::mac::rx_ring_stats(0);
  EXPECT_EQ(4000u, s.busy_reads);
  EXPECT_EQ(4u + 2, s.idle_reads);  // ring 3 was not polled
  EXPECT_TRUE(sim::diag_contains("whalSetRxRingsEnable: MAC 0 ring 2 still busy"));
  EXPECT_EQ(2u, s.group_disables);
}

// Layouts of the receive components, the select word and the ring's
// registers; lists that break the layout rules assert.
TEST_F(WhalRecv, RingLayouts) {
  uint8_t* const ring_mem = ring_memory();
  constexpr uint8_t E = WHAL_RX_COMP_END;
  const struct {
    const char* name;
    std::vector<uint8_t> list;
    uint32_t size, start, buf_words, pkt_select;
    std::vector<std::pair<uint8_t, uint16_t>> offsets;  // component, byte offset
    uint32_t select;
    const char* assert_reason;
  } cases[] = {
      {"3, 7, frame", {3, 7, 9, E}, 8, 2, 53, 0, {{3, 8}, {7, 64}, {9, 212}}, 0xb0, ""},
      {"one word too long", {3, 7, 9, E}, 8, 2, 52, 0, {}, 0, "whalSetupRxRing:1283"},
      {"frame not last", {9, 2, E}, 8, 0, 100, 0, {}, 0, "whalSetupRxRing:1272"},
      {"id 12 skipped", {2, 12, 9, E}, 16, 1, 100, 0x3f, {{2, 4}, {9, 24}}, 0x3f0018, ""},
      {"every component", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, E}, 2, 0, 133, 0, {{0, 0}, {1, 4}, {2, 12}, {3, 32},
        {4, 88}, {5, 100}, {6, 104}, {7, 144}, {8, 292}, {9, 532}}, 0x3ff, ""},
      {"empty list", {E}, 4, 0, 0, 0x15, {}, 0x150000, ""},
      {"size not a power of two", {9, E}, 12, 0, 8, 0, {}, 0, "whalSetupRxRing:1257"},
      {"size zero", {9, E}, 0, 0, 8, 0, {}, 0, "whalSetupRxRing:1257"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t w = 0; w < 10; ++w) set(0x10850 + 4 * w, 0xffffffff);  // ring 2
    set(0x1085c, 0x12345678);
    const std::vector<uint8_t> list = c.list;
    const auto c_ = c;
    const std::string reason = asserts([&] {
      whalSetupRxRing(mac, 2, ring_mem, c_.size, c_.buf_words, c_.start, list.data(), 0x9c, c_.pkt_select);
    });
    EXPECT_EQ(c.assert_reason, reason);
    if (*c.assert_reason) continue;
    uint16_t want[10] = {};
    for (const auto& o : c.offsets) want[o.first] = o.second;
    for (uint32_t w = 0; w < 5; ++w) {
      const uint32_t even = 8 - 2 * w;
      EXPECT_EQ((uint32_t)want[even] | (uint32_t)want[even + 1] << 16, ring_reg(2, 0x10 + 4 * w)) << "pair " << even;
    }
    const uint64_t phys = convert_virt_to_phys((uintptr_t)ring_mem);
    EXPECT_EQ((uint32_t)phys, ring_reg(2, 0x00));
    EXPECT_EQ((uint32_t)(phys >> 32) & 0x1f, ring_reg(2, 0x04));
    EXPECT_EQ(c.size | c.buf_words << 18, ring_reg(2, 0x08));
    EXPECT_EQ(0x02340000u | 0x9c, ring_reg(2, 0x0c));  // bits 16 to 26 kept
    EXPECT_EQ(c.select, reg(0x1b010));
    EXPECT_EQ(c.select, shadow().comp_select[2]);
    EXPECT_EQ(c.size, shadow().ring_size[2]);
  }
  EXPECT_EQ("whalSetupRxRing:1259",
            asserts([&] { whalSetupRxRing(mac, 0, ring_mem + 2, 4, 8, 0, (const uint8_t[]){9, E}, 0, 0); }));
  EXPECT_NE("", asserts([&] { whalSetupRxRing(mac, 4, ring_mem, 4, 8, 0, (const uint8_t[]){9, E}, 0, 0); }));
}

TEST_F(WhalRecv, SwapBitsAccumulateAndSurviveReprogramming) {
  uint8_t* const ring_mem = ring_memory();
  const uint8_t first[] = {0, 6, 8, 9, WHAL_RX_COMP_END};
  const uint8_t second[] = {7, 14, WHAL_RX_COMP_END};
  set(0x1080c, 0xf8000000 | 0x5a);  // ring 0: bits 27 up and 8 to 15 are not kept
  whalProgRxComponentSwap(mac, 0, first);
  EXPECT_EQ(0x1000000u | 0x40000 | 0x5a, ring_reg(0, 0x0c));
  whalProgRxComponentSwap(mac, 0, second);
  EXPECT_EQ(0x1000000u | 0x40000 | 0x80000 | 0x5a, ring_reg(0, 0x0c));
  const uint16_t offsets[10] = {0, 1, 3, 8, 22, 25, 26, 36, 73, 1023};  // words
  whalProgRxRing(mac, 0, ring_mem, 4, 8, offsets, 0x33);
  EXPECT_EQ(0x1000000u | 0x40000 | 0x80000 | 0x33, ring_reg(0, 0x0c));
  EXPECT_EQ(292u | 4092u << 16, ring_reg(0, 0x10));
  EXPECT_EQ(0u | 4u << 16, ring_reg(0, 0x20));
  // Enabling writes the select word again and marks the ring.
  whalSetRxPktSelCompSel(mac, 0, 0x1234);
  set(0x1b008, 0);
  whalEnableRxRing(mac, 0);
  EXPECT_EQ(0x1234u, reg(0x1b008));
  EXPECT_EQ(1u, reg(0x108a0));
  EXPECT_EQ(1, shadow().enabled_rings);
}

// Indices masked with the ring's size; the hardware index loaded only while
// the ring is stopped, the fetch index following; wrap at the ring's end.
TEST_F(WhalRecv, RingIndicesWrapAtTheRingSize) {
  uint8_t* const ring_mem = ring_memory();
  const uint8_t frame[] = {9, WHAL_RX_COMP_END};
  whalSetupRxRing(mac, 1, ring_mem, 512, 64, 0, frame, 0, 0);
  whalSetRxRingFwIndx(mac, 1, 1030);
  EXPECT_EQ(6u, reg(0x108b4) & 0xffff);
  EXPECT_EQ(6, shadow().fw_index[1]);

  whalSetupRxRing(mac, 3, ring_mem, 4, 64, 0, frame, 0, 0);
  set(0x108bc, 0x00000002);  // firmware index 2, hardware index 0
  whalSetRxRingHwIndx(mac, 3, 7);
  EXPECT_EQ(3u, whalGetRxRingHwIndx(mac, 3));
  EXPECT_EQ(2u, whalGetRxRingFwIndx(mac, 3));
  EXPECT_EQ(3u, whalGetRxRingFetchIndx(mac, 3));
  const struct {
    uint32_t frames, hw;
  } steps[] = {{1, 0}, {2, 2}, {5, 3}, {4, 3}};  // the hardware's index wraps at 4
  for (const auto& s : steps) {
    ASSERT_TRUE(sim::hw::mac::advance_hw_index(0, 3, s.frames));
    EXPECT_EQ(s.hw, whalGetRxRingHwIndx(mac, 3)) << s.frames;
    EXPECT_EQ(2u, whalGetRxRingFwIndx(mac, 3));
  }
  for (uint32_t counter = 2; counter < 11; ++counter) {  // a free-running counter
    whalSetRxRingFwIndx(mac, 3, counter);
    EXPECT_EQ(counter % 4, whalGetRxRingFwIndx(mac, 3));
    EXPECT_EQ(3u, whalGetRxRingHwIndx(mac, 3));  // the hardware's index stays
  }

  g_blocked = 1;
  EXPECT_EQ(0x5eadu, whalGetRxRingHwIndx(mac, 3));
  EXPECT_EQ(0x3eefu, whalGetRxRingFwIndx(mac, 3));
  EXPECT_EQ(0x3eefu, whalGetRxRingFetchIndx(mac, 3));
  EXPECT_EQ("whalSetRxRingHwIndx:1587", asserts([&] { whalSetRxRingHwIndx(mac, 3, 0); }));
  g_blocked = 0;
  whalEnableRxRing(mac, 3);
  whalSetRxRingsEnable(mac, 1);
  EXPECT_EQ("whalSetRxRingHwIndx:1587", asserts([&] { whalSetRxRingHwIndx(mac, 3, 0); }));
  whalSetRxRingsEnable(mac, 0);
  sim::hw::mac::withhold_fetch(0, 3, true);
  EXPECT_EQ("whalSetRxRingHwIndx:1617", asserts([&] { whalSetRxRingHwIndx(mac, 3, 1); }));
  EXPECT_TRUE(sim::diag_contains("whalSetRxRingHwIndx: ring 3 fetch index 3, wanted 1"));
}

TEST_F(WhalRecv, ToeplitzHashKeepsItsShadowOnlyWhileOn) {
  whal_toeplitz_cfg cfg{};
  for (uint32_t i = 0; i < 4; ++i) cfg.ctrl[i] = 0xc0 + i;
  for (uint32_t i = 0; i < 10; ++i) cfg.key[i] = 0x6d5a0000 + i;
  cfg.select_a = 0x1ab;  // low byte only
  cfg.select_b = 0x2cd;
  set(0x1b29c, 0xffffffff);
  whalConfigToeplitzHash(mac, 1, &cfg);
  EXPECT_EQ(0, memcmp(&cfg, &shadow().toeplitz, sizeof cfg));
  EXPECT_EQ(1, shadow().toeplitz_enabled);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(0xc0 + i, reg(0x1b264 + 4 * i));
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(0x6d5a0000 + i, reg(0x1b274 + 4 * i));
  EXPECT_EQ(0xcdabu, reg(0x1b29c));  // bits 16 up cleared by the first select write

  cfg.ctrl[0] = 0x77;
  whalConfigToeplitzHash(mac, 0, &cfg);
  EXPECT_EQ(0x77u, reg(0x1b264));  // the caller's configuration reaches the registers
  EXPECT_EQ(0, shadow().toeplitz_enabled);
  const whal_toeplitz_cfg zero{};
  EXPECT_EQ(0, memcmp(&zero, &shadow().toeplitz, sizeof zero));
  EXPECT_EQ("whalConfigToeplitzHash:1785",
            asserts([&] { whalConfigToeplitzHash(mac, 0, nullptr); }));
}

// Classification words, the rule memory, the fixed DMA values, the receive
// control recipes, the status flag, the counters, and the two mode words.
TEST_F(WhalRecv, ClassificationAndTheOtherReceiveRegisters) {
  const struct {
    uint32_t mode, enable, mode_reg, enable_reg;
  } modes[] = {{0, 1, 0x1eff7c, 4}, {1, 0, 0x1eff7d, 0}, {2, 5, 0x1eff7f, 4}, {3, 1, 0x1eff7e, 4}};
  for (const auto& m : modes) {
    set(0x1b018, 0xfffffffe), set(0x1b000, 0xffffffff);
    whalConfigRxClassifyMode(mac, m.mode, m.enable);
    EXPECT_EQ(m.mode_reg | 0x10000 | 0x80000, reg(0x1b018)) << m.mode;
    EXPECT_EQ(m.enable_reg, reg(0x1b01c)) << m.mode;
    EXPECT_EQ(0x7fff00u | 0xf0, reg(0x1b000));
    EXPECT_EQ(m.mode, shadow().classify_mode) << "kept for the reset";
    EXPECT_EQ(m.enable, shadow().classify_enable);
  }
  set(0x1b038, 0xffffffff);
  whalSetRxClassifyParams(mac, 0x02, 0x3ff, 0x155);  // flag bit 0 clear, a cut to 9 bits
  EXPECT_EQ(0x2u | 0x1ffu << 4 | 0x155u << 13, reg(0x1b038));
  EXPECT_EQ(0x02u, shadow().classify_param_flag);
  EXPECT_EQ(0x3ffu, shadow().classify_param_a);
  EXPECT_EQ(0x155u, shadow().classify_param_b);
  set(0x1b038, 0);
  whalSetRxClassifyParams(mac, 0x01, 0x0aa, 0x1ff);  // flag bit 0 set, b at its 9 bits
  EXPECT_EQ(0x3u | 0x0aau << 4 | 0x1ffu << 13, reg(0x1b038));
  set(0x1b038, 0xffc00000);
  whalSetRxClassifyParams(mac, 0x01, 0x0aa, 0x1ff);
  EXPECT_EQ(0x3u | 0x0aau << 4 | 0x1ffu << 13, reg(0x1b038)) << "bits 22 and up are not kept";
  whalSetRxClassifyParams(mac, 0, 0, 0);
  EXPECT_EQ(0u, reg(0x1b038));

  for (uint32_t off = 0x1b6fc; off <= 0x1b8fc; off += 4) set(off, 0xaa);
  whal_cce_clear_rules(mac);
  EXPECT_EQ(0xaau, reg(0x1b6fc));
  for (uint32_t off = 0x1b700; off <= 0x1b8f8; off += 4) EXPECT_EQ(0u, reg(off)) << std::hex << off;
  EXPECT_EQ(0xaau, reg(0x1b8fc));

  whalSetRxDmaDefaults(mac);
  EXPECT_EQ(4096u, reg(0x12208));
  EXPECT_EQ(4096u, reg(0x12204));
  EXPECT_EQ(512u, reg(0x1220c));
  set(0x12084, 0xffffffff);
  whalRxCtrlRegNormal(mac);
  EXPECT_EQ(0x7ff0u, reg(0x12084));
  EXPECT_EQ(0x7ff0u, shadow().rx_ctrl_image);
  set(0x12084, 0);
  whalRxCtrlRegMode2(mac);
  EXPECT_EQ(0x137u, reg(0x12084));
  EXPECT_EQ(0x137u, shadow().rx_ctrl_image);
  set(0x111b8, 0xffffffff);
  whalSetRxPcuFlag(mac, 0);
  EXPECT_EQ(1u, reg(0x111b8));
  EXPECT_EQ(0u, shadow().rx_pcu_flag);
  whalSetRxPcuFlag(mac, 9);
  EXPECT_EQ(3u, reg(0x111b8));
  EXPECT_NE(0u, shadow().rx_pcu_flag);
  set(0x111b8, 0xfffffffe);
  whalSetRxPcuFlag(mac, 1);
  EXPECT_EQ(2u, reg(0x111b8)) << "bit 0 as read, bit 1 set";

  set(0x11234, 0);
  EXPECT_EQ(0u, whalGetRxStatusFlag(mac));
  set(0x11234, 2);
  EXPECT_EQ(1u, whalGetRxStatusFlag(mac));
  const uint32_t mib_regs[5] = {0x1123c, 0x11238, 0x11240, 0x11230, 0x123c0};
  for (uint32_t i = 0; i < 5; ++i) set(mib_regs[i], 10 + i);
  uint32_t mib[5];
  whalGetMibCycleCounts(mac, mib);
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(10 + i, mib[i]);
  set(0x123c0, 0xffffffff);
  whalGetMibCycleCounts(mac, mib);
  EXPECT_EQ(0u, mib[4]);
  EXPECT_EQ(0u, reg(0x123c0));

  set(0x16060, 0xffffffff);
  whalSetDynBwEnable(mac, 0);
  EXPECT_EQ(0x6du, reg(0x16060));
  EXPECT_EQ(0u, g_whal_reset_shadow[0].dyn_bw);
  set(0x16060, 0);
  whalSetDynBwEnable(mac, 1);
  EXPECT_EQ(0x12u, reg(0x16060));
  EXPECT_EQ(1u, g_whal_reset_shadow[0].dyn_bw);
  set(0x1f014, 0xffffffff);
  whalSetModeSelectReg(mac, 3);
  EXPECT_EQ(0x010000ffu | 0x100000, reg(0x1f014));
  whalSetModeSelectReg(mac, 0);
  EXPECT_EQ(0x010000ffu | 0xf0000, reg(0x1f014));
  EXPECT_EQ(0u, g_whal_reset_shadow[0].mode_select);
}

TEST_F(WhalRecv, FilterSnapshotAndItsFillers) {
  const uint32_t offs[19] = {0x12028, 0x120f0, 0x12104, 0x12108, 0x1213c, 0x12148, 0x12154, 0x12174, 0x12178, 0x1217c,
                             0x12314, 0x12318, 0x120f4, 0x120f8, 0x12194, 0x121d4, 0x121d8, 0x123c0, 0x120d8};
  const uint32_t masks[19] = {~0x2160u,   0xffff,     0xffffff,   0xffffff,   0xffffff,   0xffffff,   0xffffff,
                              0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffff,     0xffff,
                              0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0x20a0ffff};
  for (uint32_t i = 0; i < 19; ++i) set(offs[i], 0xf0f0f0f0 + i);
  uint32_t out[19];
  whalSnapshotRxFilterRegs(mac, out);
  for (uint32_t i = 0; i < 19; ++i) EXPECT_EQ((0xf0f0f0f0 + i) & masks[i], out[i]) << i;
  g_blocked = 1;
  whalSnapshotRxFilterRegs(mac, out);
  const uint32_t fillers[19] = {0xdead9e8f, 0xbeef,     0xadbeef,   0xadbeef,   0xadbeef,   0xadbeef,   0xadbeef,
                                0xdeadbeef, 0xdeadbeef, 0xdeadbeef, 0xdeadbeef, 0xdeadbeef, 0xbeef,     0xbeef,
                                0xdeadbeef, 0xdeadbeef, 0xdeadbeef, 0xdeadbeef, 0xa0beef};
  for (uint32_t i = 0; i < 19; ++i) EXPECT_EQ(fillers[i], out[i]) << i;
}

// The second MAC has its own shadow and registers.
TEST_F(WhalRecv, SecondMacKeepsItsOwnState) {
  whal_mac_ctx* mac1 = &g_whal_mac_ctx[1];
  whalSetRxFilter(mac1, 1);
  whalSetMcastFilter(mac1, 5, 6);
  EXPECT_EQ(1u, g_whal_rx_cfg_shadow[1].rx_filter_mask);
  EXPECT_EQ(0u, g_whal_rx_cfg_shadow[0].rx_filter_mask);
  EXPECT_EQ(0xffffffffu, g_whal_rx_cfg_shadow[0].mcast_filter[0]);
  EXPECT_EQ(5u, peek(win(mac1->mac_regs + 0x12020)));
  EXPECT_EQ(0u, reg(0x12020));
  whalEnableRxRing(mac1, 0);
  whalSetRxRingsEnable(mac1, 1);
  EXPECT_EQ(0u, whal_rd(mac->mac_regs + 0x108a0) & 2);
  EXPECT_EQ(2u, whal_rd(mac1->mac_regs + 0x108a0) & 2);
  sim::hw::mac::withhold_mac_idle(1, true);
  EXPECT_EQ(1u, whalStopRxPcu(mac, 1));
}

}  // namespace
