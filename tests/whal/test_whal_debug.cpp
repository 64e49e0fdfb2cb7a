// The MAC debug dumps: the crash dump's power conditions per MAC, the
// register segments, the test-bus captures (the model's data registers echo
// their select), the MAC trace dump with its wrap and its 4096-word limit,
// and the trace-idle wait with its bound.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/board_image.h"
#include "core/sim_core.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_reset.h"
#include "hw/sim_tracer.h"
#include "hwio.h"
#include "os/whal_reg_write.h"
#include "whal/whal_api.h"
#include "whal/whal_debug.h"
#include "whal/whal_main.h"
#include "whal/whal_wmac_recipes.h"
#include "whal_fixture.h"

namespace {

using sim::hw::peek;
using sim::hw::poke;
using sim::hw::win;

constexpr uint32_t kMacBlock[2] = {0x200000, 0x220000};

class WhalDebug : public whal_test::WhalTest {
 protected:
  void SetUp() override {
    WhalTest::SetUp();
    if (HasFatalFailure()) return;
    sim::hw::reset();
    sim::hw::set_hw_version(0x40000000);  // two MACs
    halphy_test_phy_count = 2;  // both phys (test-only count)
    uint8_t addr[6];
    ASSERT_NE(WHAL_ATTACH_BAD_BOARD, whalAttach(test_board::data(), addr));
    ASSERT_EQ(2u, whal_num_macs);
    whal_reg_nowait = 1;
  }
  void TearDown() override {
    whal_reg_pd_register(nullptr);
    whal_reg_nowait = 0;
  }
  static uint32_t word(uint32_t buf, uint32_t i) {
    uint32_t v;
    memcpy(&v, static_cast<const uint8_t*>(whal_debug_dump_buffers[buf]) + 4 * i, 4);
    return v;
  }
  static uint32_t tbus(uint32_t row, uint32_t mac, uint32_t i) {
    uint32_t v;
    memcpy(&v, static_cast<const uint8_t*>(whal_debug_tbus_table[row].buf[mac]) + 4 * i, 4);
    return v;
  }
  // Both MACs awake and clocked.
  static void power_both() {
    poke(win(0x80168), 1u << 3 | 1u << 11);
  }
  // Marks the first word of every dumped block.
  static void mark() {
    for (uint32_t m = 0; m < 2; ++m) poke(win(kMacBlock[m] + 0x1A000), 0xA0 + m);  // MAC_AMPI
    poke(win(0x1D0000), 0xC1);                                                      // CLK_CTRL_SEG1
    poke(win(0x10000), 0xB1);                                                       // ECAHB_TSLV
    poke(win(0x250000), 0x71);                                                      // TRC
  }
  static void clear_buffers() {
    for (uint32_t b : {WHAL_DEBUG_BUF_MAC, WHAL_DEBUG_BUF_CLK, WHAL_DEBUG_BUF_AHB, WHAL_DEBUG_BUF_TRC})
      memset(whal_debug_dump_buffers[b], 0, whal_debug_dump_buffer_bytes[b] * (b == 0 ? 2 : 1));
  }
  // The crash callbacks in the order they are registered.
  static void crash() {
    whal_debug_dump_reg_segments();
    whal_debug_dump_ahb_segments();
    whal_debug_dump_trc_segments();
    whal_debug_crash_dump();
  }
};

TEST_F(WhalDebug, CrashDumpFollowsThePowerBits) {
  const struct {
    const char* what;
    bool asleep;      // the core reached sleep (0x22068 bit 23)
    uint32_t held;    // 0x22068 bits 24/25
    uint32_t pmm1;    // MAC 1's power-manager state
    uint32_t wake1;   // 0x2F087C bit 0
    uint32_t wmac1;   // MAC 1's WMAC state
    bool mac0, mac1, common;
  } cases[] = {
      {"both awake", false, 0, 1, 0, 1, true, true, true},
      {"core asleep", true, 0, 1, 0, 1, false, false, false},
      {"MAC 0 held", false, 1u << 24, 1, 0, 1, false, true, true},
      {"MAC 1 held", false, 1u << 25, 1, 0, 1, true, false, true},
      {"MAC 1 waking, woken", false, 0, 2048, 1, 1, true, true, true},
      {"MAC 1 waking, no wake bit", false, 0, 1024, 0, 1, true, false, true},
      {"MAC 1 waking, WMAC off", false, 0, 2048, 1, 2, true, false, true},
      {"MAC 1 in reset", false, 0, 1, 0, 4, true, false, true},
  };
  const uint32_t saved = g_whal_wmac_mac_ctxt[1].state;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::hw::reset();
    power_both();
    mark();
    clear_buffers();
    hwio_write32(0x22060, c.asleep ? 1 : 2);
    poke(win(0x22068), c.held);
    sim::hw::mac::set_pmm_state(1, c.pmm1);
    poke(win(0x2F087C), c.wake1);
    g_whal_wmac_mac_ctxt[1].state = c.wmac1;
    crash();
    EXPECT_EQ(c.mac0 ? 0xA0u : 0u, word(WHAL_DEBUG_BUF_MAC, 0));
    EXPECT_EQ(c.mac1 ? 0xA1u : 0u, word(WHAL_DEBUG_BUF_MAC, WHAL_DEBUG_MAC_BUF_STRIDE / 4));
    EXPECT_EQ(c.common ? 0xC1u : 0u, word(WHAL_DEBUG_BUF_CLK, 0));
    EXPECT_EQ(c.common ? 0xB1u : 0u, word(WHAL_DEBUG_BUF_AHB, 3 * 16));  // after the three ECAHB segments
    EXPECT_EQ(c.common ? 0x71u : 0u, word(WHAL_DEBUG_BUF_TRC, 0));
  }
  g_whal_wmac_mac_ctxt[1].state = saved;
}

TEST_F(WhalDebug, CrashDumpCopiesTheMacSegmentsInOrderAndCapturesItsBuses) {
  power_both();
  poke(win(kMacBlock[0] + 0x1A058), 0x11);   // last word of MAC_AMPI (0x5C bytes)
  poke(win(kMacBlock[0] + 0x1B600), 0x22);   // MAC_CCE follows
  poke(win(kMacBlock[0] + 0x1662C), 0x33);   // just past the last segment: not copied
  poke(win(kMacBlock[0] + 0x16628), 0x44);   // the last word
  whal_debug_crash_dump();
  EXPECT_EQ(0x11u, word(0, 0x58 / 4));
  EXPECT_EQ(0x22u, word(0, 0x5C / 4));
  EXPECT_EQ(0x44u, word(0, 6264 / 4 - 1));
  EXPECT_NE(0x33u, word(0, 6264 / 4));
  // Row 4 (receive PCU): one word per select, the echo of the select.
  const whal_tbus_row& r4 = whal_debug_tbus_table[4];
  for (uint32_t i = 0; i < r4.count; ++i) ASSERT_EQ(r4.selects[i], tbus(4, 0, i)) << i;
  // Row 1 (transmit PCU): the byte of word A, then word B.
  const whal_tbus_row& r1 = whal_debug_tbus_table[1];
  EXPECT_EQ(r1.selects[2] & 0xff, tbus(1, 1, 4));
  EXPECT_EQ(r1.selects[2], tbus(1, 1, 5));
  // Row 9: the select goes into bits 11 to 14, with the bus enabled.
  EXPECT_EQ(1u << 9, peek(win(kMacBlock[0] + 0x11218)) & 1u << 9);
  EXPECT_EQ(whal_debug_tbus_table[9].selects[10] & 0xF, peek(win(kMacBlock[0] + 0x1D00C)) >> 11 & 0xF);
  // Each MAC's trace flushed, and the trace dump ran.
  EXPECT_TRUE(sim::diag_contains("whal_debug_wait_trace_idle: MAC 1 idle after 1 polls"));
  EXPECT_TRUE(sim::diag_contains("######MAC TRACE DUMP START######"));
}

TEST_F(WhalDebug, CapturesWithoutLogWriteOnlyTheBuffers) {
  const size_t before = sim::diag_lines().size();
  EXPECT_EQ(whal_debug_tbus_table[1].count * 8, whal_debug_txpcu_tracer_log(0, 0));
  EXPECT_EQ(whal_debug_tbus_table[2].count * 8, whal_debug_pdg_tracer_log(1, 0));
  EXPECT_EQ(whal_debug_tbus_table[7].count * 4, whal_debug_rxdma_tracer_log(0, 0));
  EXPECT_EQ(before, sim::diag_lines().size());
  EXPECT_EQ(0u, whal_debug_crypto_tracer_log(2, 0));  // no such MAC
  whal_debug_txdma_tracer_log(1, 1);
  EXPECT_TRUE(sim::diag_contains("whal_debug tbus MAC 1 sel[0]"));
}

TEST_F(WhalDebug, ReceiveDmaCaptureSetsTheReceiveDisabledFlag) {
  // The second select of row 7 is 3: bit 4 of what it captures becomes the flag.
  ASSERT_EQ(3u, whal_debug_tbus_table[7].selects[1]);
  g_whal_mac_ctx[0].rx_disabled = 1;
  whal_debug_rxdma_tracer_log(0, 0);
  EXPECT_EQ(0u, g_whal_mac_ctx[0].rx_disabled);  // 3 has bit 4 clear
}

TEST_F(WhalDebug, PmmCaptureKeepsTheSelectInTheLowBits) {
  poke(win(0x2F0800), 0xFFFFFFF0);
  whal_debug_testbus_pmm_capture();
  EXPECT_EQ(0x3800000u, peek(win(0x2F0018)));
  EXPECT_EQ(0x6007u, peek(win(0x2F000C)));
  const whal_tbus_row& r = whal_debug_tbus_table[13];
  const uint32_t last = r.selects[r.count - 1];
  EXPECT_EQ(0xFFFFFFE0u | last, peek(win(0x2F0800)));
  for (uint32_t i = 0; i < r.count; ++i) {
    EXPECT_EQ(r.selects[i], tbus(13, 0, 2 * i)) << i;
    EXPECT_EQ(r.selects[i], tbus(13, 0, 2 * i + 1)) << i;
  }
}

TEST_F(WhalDebug, TraceDumpReadsInOrderWrapsAndStopsAt4096Words) {
  const struct {
    const char* what;
    uint32_t wp, window, entries;
    uint32_t words;
    bool overflow;
    uint32_t k, k_index;  // entry k of the dump is trace entry k_index
  } cases[] = {
      {"first to last", 5u << 16 | 2, 0, 16, 8, false, 3, 5},
      {"wrapped: the window's span from the write pointer", 3u << 16 | 4, 9u << 16 | 0, 16, 20, false, 6, 0},
      {"more than 2048 entries", 2999u << 16 | 0, 0, 3000, 4096, true, 2047, 2047},
      {"2047 entries", 2046u << 16 | 0, 0, 2047, 4094, false, 2046, 2046},
      {"2048 entries fill the buffer", 2047u << 16 | 0, 0, 2048, 4096, false, 2047, 2047},
      {"2049 entries overflow", 2048u << 16 | 0, 0, 2049, 4096, true, 2047, 2047},
      {"first and last the same entry", 7u << 16 | 7, 0, 16, 2, false, 0, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::pair<uint32_t, uint32_t>> mem;
    for (uint32_t i = 0; i < c.entries; ++i) mem.push_back({0x1000 + i, 0x2000 + i});
    sim::hw::tracer::load_trace(mem);
    poke(win(0x250070), c.wp | 0xC000C000);  // bits outside the halves ignored
    poke(win(0x250008), c.window);
    poke(win(0x250000), 0xFFFFFFFF);
    whal_debug_mac_trace_dump(1);
    EXPECT_EQ(c.words, whal_debug_trace_words);
    EXPECT_EQ(c.overflow ? 1u : 0u, whal_debug_trace_overflow);
    EXPECT_EQ(0x1000 + (c.wp & 0x3fff), word(WHAL_DEBUG_BUF_TRACE, 0));
    EXPECT_EQ(0x1000 + c.k_index, word(WHAL_DEBUG_BUF_TRACE, 2 * c.k));
    EXPECT_EQ(0x2000 + c.k_index, word(WHAL_DEBUG_BUF_TRACE, 2 * c.k + 1));
    EXPECT_EQ(0x1F12u, peek(win(0x250000)));  // tracing stopped: (0xFFFF1F12 & 0x1F03) | 16
  }
  EXPECT_FALSE(sim::diag_contains("######MAC TRACE DUMP START######"));  // quiet
}

TEST_F(WhalDebug, TraceIdleWaitIsBounded) {
  sim::hw::mac::withhold_halt_ack(0, true);
  const uint64_t t0 = sim::clock_ticks();
  EXPECT_EQ(-1, whal_debug_wait_trace_idle(0));
  EXPECT_EQ(WHAL_DEBUG_TRACE_IDLE_POLLS * sim::us_to_ticks(WHAL_DEBUG_TRACE_IDLE_POLL_US), sim::clock_ticks() - t0);
  EXPECT_TRUE(sim::diag_contains("whal_debug_wait_trace_idle: MAC 0 trace not idle, time-out"));
  EXPECT_EQ(63u, peek(win(kMacBlock[0] + 0x1FC34)));
  EXPECT_EQ(1u, peek(win(kMacBlock[0] + 0x1FC1C)) & 1);
  EXPECT_EQ(0, whal_debug_wait_trace_idle(1));
  EXPECT_EQ(-1, whal_debug_wait_trace_idle(2));
}

}  // namespace
