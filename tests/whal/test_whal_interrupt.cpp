// MAC interrupts over the MAC model: each logical bit decoded from its
// source and acknowledged once, sources the decode only acknowledges, the
// reader's answer while the MAC is off, enable and disable per group, the
// MTU back-off registration and the fatal secondary 9.
#include <gtest/gtest.h>

#include <string>

#include "core/sim_core.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "os/cmnos_assert.h"
#include "os/os_test_util.h"
#include "os/whal_reg_write.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_main.h"

namespace {

using sim::hw::win;
namespace mac = sim::hw::mac;

// Shared setup for the tests on both MACs. The fixture's interrupt handler only counts and keeps
// the interrupt number, so nothing is decoded or acknowledged until a test itself calls
// whalGetPendingInterrupts, mostly through pending().
class WhalInterrupt : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    ASSERT_TRUE(test_boot::os_boot());
    whal_intr_state_clear();
    // The handler is a lambda without captures, which can reach fired_ and last_ only because they
    // are static. The counter is zeroed after the handler is installed, so each test counts from
    // 0.
    mac::set_irq_handler([](uint32_t intr) { ++fired_; last_ = intr; });
    fired_ = 0;
  }
  static whal_mac_ctx* m(uint32_t id) { return &g_whal_mac_ctx[id]; }
  // Expects the reader's 0 answer, so use it only while the MAC is on. Reading acknowledges what
  // it finds: a second call for the same raise gives 0, and status checks for the acknowledgement
  // must come after the first.
  static uint32_t pending(uint32_t id) {
    uint32_t mask = 0;
    EXPECT_EQ(0u, whalGetPendingInterrupts(m(id), &mask));
    return mask;
  }
  static inline int fired_;
  static inline uint32_t last_;
};

TEST_F(WhalInterrupt, EachLogicalBitFromItsSourceAcknowledgedOnce) {
  // Each row raises one bit of one secondary and names the logical bit it must decode to: {3, 8,
  // 3} raises bit 3 of secondary 8 and expects mask 1 << 3 = 8. Logical 9 has many rows because it
  // collects errors from several secondaries. Secondary 9 has no row, since reading it asserts;
  // the last test covers that.
  const struct {
    uint32_t logical, secondary, bit;
  } cases[] = {
      {0, 7, 16},  {3, 8, 3},   {4, 7, 17},  {6, 4, 0},  {7, 4, 8},   {8, mac::kSecondary4b, 3},
      {9, 0, 0},   {9, 1, 1},   {9, 2, 0},   {9, 3, 7},  {9, 4, 15},  {9, 5, 4},
      {9, 8, 2},   {9, 10, 1},  {9, 13, 0},  {9, 14, 1}, {10, 4, 4},  {12, 4, 13},
      {13, 4, 2},  {15, 4, 10}, {17, 4, 21}, {18, 4, 11}, {20, 4, 22}, {21, 7, 20},
      {22, 4, 1},  {23, 4, 9},  {24, 4, 5},  {25, 4, 3},  {26, mac::kSecondary4b, 4}, {29, 2, 15},
      {30, 11, 0},
  };
  for (uint32_t id = 0; id < 2; ++id) {
    for (const auto& c : cases) {
      whal_intr_state_clear();
      // The primary bits of logical bits 3, 8 and 26 come with the error group (bit 9).
      const bool with_errors = c.logical == 3 || c.logical == 8 || c.logical == 26;
      // For logical 3 this gives 1 << 3 | 1 << 9 = 0x208. The expected mask is still 8 alone,
      // because only the raised source may show up, not everything enabled.
      const uint32_t en = 1u << c.logical | (with_errors ? 1u << 9 : 0);
      whalEnableInterrupts(m(id), en);
      fired_ = 0;
      ASSERT_TRUE(mac::raise(id, c.secondary, c.bit));
      EXPECT_EQ(1, fired_) << "logical " << c.logical << " MAC " << id;
      EXPECT_EQ(mac::kIntrNum[id], last_);
      EXPECT_EQ(1u << c.logical, pending(id)) << "logical " << c.logical << " from " << c.secondary << "." << c.bit;
      EXPECT_EQ(0u, mac::status(id, c.secondary) & 1u << c.bit) << "acknowledged, logical " << c.logical;
      EXPECT_EQ(0u, pending(id)) << "once, logical " << c.logical;
      whalDisableInterrupts(m(id), en);
    }
  }
}

TEST_F(WhalInterrupt, UnmappedSourcesAreAcknowledgedWithoutALogicalBit) {
  whalEnableInterrupts(m(0), 1u << 6);  // secondary 4 in the primary shadow
  // No row of the table above maps bit 6 of secondary 4, so enabling logical bits is not relied on
  // to open it. It is set by hand here, keeping the bits the enable call wrote.
  sim::hw::poke(win(0x200000 + 0x11048), sim::hw::peek(win(0x200000 + 0x11048)) | 1u << 6);
  mac::raise(0, 4, 6);
  EXPECT_EQ(0u, pending(0));
  EXPECT_EQ(0u, mac::status(0, 4));
}

TEST_F(WhalInterrupt, AnOffMacLeavesTheMaskAlone) {
  whalEnableInterrupts(m(0), 1u << 30);
  mac::raise(0, 11, 0);
  mac::set_pmm_state(0, WHAL_INTR_PMM_OFF);
  // A nonzero start value tells an untouched mask from one the reader cleared to 0.
  uint32_t mask = 0x1234;
  EXPECT_EQ(WHAL_INTR_PMM_OFF, whalGetPendingInterrupts(m(0), &mask));
  EXPECT_EQ(0x1234u, mask);
  EXPECT_EQ(1u, mac::status(0, 11));  // nothing acknowledged
  // With the MAC on again the same raise is reported, so the refused read lost nothing.
  mac::set_pmm_state(0, 1);
  EXPECT_EQ(1u << 30, pending(0));
}

// The steps build on each other: registers keep what earlier calls enabled, so reordering them
// changes the expected values. The masks checked for secondaries 2, 7 and 8 lie at 0x11038 + 4 *
// n, for example 0x11058 for secondary 8.
TEST_F(WhalInterrupt, EnableAndDisableProgramTheirGroups) {
  constexpr uint32_t base = 0x200000;
  auto reg = [](uint32_t off) { return sim::hw::peek(win(base + off)); };
  whalEnableInterrupts(m(0), 1u << 3);
  EXPECT_EQ(8u, reg(0x11058));
  EXPECT_EQ(0u, reg(0x11030) & 1u << 8) << "bit 3 alone leaves primary bit 8 off";
  whalEnableInterrupts(m(0), 1u << 9);
  // Primary bit n stands for secondary n. 0x673f has bits 0-5, 8-10, 13 and 14: the secondaries
  // listed for logical 9 in the table above, plus the fatal 9.
  EXPECT_EQ(0x673fu, reg(0x11030));
  EXPECT_EQ(0xfu, reg(0x11058)) << "bit 3 and the error bits";
  EXPECT_EQ(3u, reg(0x1105c));
  whalEnableInterrupts(m(0), 1u << 2 | 1u << 5);
  EXPECT_EQ(0x87u, reg(0x111ec)) << "bit 5 after bit 2";
  whalEnableInterrupts(m(0), 1u << 29);
  EXPECT_EQ(0x8000u, reg(0x11040) & 0x8000);
  whalDisableInterrupts(m(0), 1u << 29);
  EXPECT_EQ(0u, reg(0x11040) & 0x8000);
  EXPECT_EQ(0u, reg(0x11030) & 1u << 2);
  whalEnableInterrupts(m(0), 1u << 0 | 1u << 21);
  // Logical 0 and 21 are bits 16 and 20 of secondary 7: 0x10000 | 0x100000.
  EXPECT_EQ(0x110000u, reg(0x11054));
  EXPECT_NE(0u, reg(0x11030) & 1u << 7);
  whalDisableInterrupts(m(0), 1u << 0 | 1u << 21);
  EXPECT_EQ(0u, reg(0x11054));
  EXPECT_EQ(0u, reg(0x11030) & 1u << 7) << "no secondary 7 source left";
  whalEnableInterrupts(m(0), 1u << 30);
  EXPECT_EQ(1u, reg(0x110c4));
  whalDisableInterrupts(m(0), 1u << 30);
  EXPECT_EQ(0u, reg(0x110c4));
  // The software record must drop bits 30, 29 and 0 as well. Bits such as 9 were not disabled, so
  // they are left out of the check.
  EXPECT_EQ(0u, g_whal_intr_state[0].enabled & (1u << 30 | 1u << 29 | 1u));
}

TEST_F(WhalInterrupt, MtuBackoffSourcesFollowTheRegistration) {
  whalEnableInterrupts(m(1), 1u << 11);
  whalRegisterMTUBkoffExpiryInterrupt(m(1), 5);
  // MAC 1's registers sit 0x20000 above MAC 0's. Queue n uses bit n of the low half; the mask
  // drops bits 16 and up, where other logical sources of secondary 7 live.
  EXPECT_EQ(1u << 5, sim::hw::peek(win(0x220000 + 0x11054)) & 0xffff);
  const int before = sim::fatal_count();
  // Registering queue 5 a second time on the same MAC is a duplicate and asserts.
  os_test::run_in_thread([] { whalRegisterMTUBkoffExpiryInterrupt(&g_whal_mac_ctx[1], 5); });
  EXPECT_EQ(before + 1, sim::fatal_count());
  EXPECT_NE(std::string::npos, std::string(cmnos_assert_reason()).find("whalRegisterMTUBkoffExpiryInterrupt"));
}

// Queue 15 is the last that registers; each MAC has its own bitmap.
TEST_F(WhalInterrupt, MtuRegistrationPerQueueAndMac) {
  whalRegisterMTUBkoffExpiryInterrupt(m(0), 15);
  whalRegisterMTUBkoffExpiryInterrupt(m(0), 0);
  whalRegisterMTUBkoffExpiryInterrupt(m(1), 7);
  EXPECT_EQ(1u << 15 | 1u, g_whal_intr_state[0].mtu_registered);
  EXPECT_EQ(1u << 7, g_whal_intr_state[1].mtu_registered);
  const int before = sim::fatal_count();
  os_test::run_in_thread([] { whalRegisterMTUBkoffExpiryInterrupt(&g_whal_mac_ctx[0], 16); });
  EXPECT_EQ(before + 1, sim::fatal_count());
  // The refused queue 16 must leave the bitmap at 0x8001, as queues 15 and 0 set it.
  EXPECT_EQ(1u << 15 | 1u, g_whal_intr_state[0].mtu_registered);
}

// The transmit pause history: the control bits of 0x111f8 (3 while access
// is refused), the caller, advancing modulo 32, per MAC.
TEST_F(WhalInterrupt, TxPauseHistoryWrapsAfterThirtyTwoEntries) {
  static int blocked;
  // The guard answers nonzero while register access is allowed. It is removed at the end of the
  // test.
  static const whal_reg_pd_ops guard = {[]() -> int { return !blocked; }};
  whal_reg_pd_register(&guard);
  const uint32_t base = 0x200000;
  for (uint32_t i = 0; i < 32; ++i) {
    // The high bits are set to show that only the low two are recorded: entry 31 stores 31 & 3 = 3
    // and entry 30 stores 2.
    sim::hw::poke(win(base + 0x111f8), 0xfffffff0 | (i & 3));
    whal_tx_pause_history_record(m(0), 100 + i);
  }
  const whal_intr_state& s = g_whal_intr_state[0];
  EXPECT_EQ(0u, s.tx_pause_next);
  EXPECT_EQ(100u, s.tx_pause[0].caller);
  EXPECT_EQ(131u, s.tx_pause[31].caller);
  EXPECT_EQ(3u, s.tx_pause[31].ctrl_bits);
  EXPECT_EQ(2u, s.tx_pause[30].ctrl_bits);
  sim::hw::poke(win(base + 0x111f8), 1);
  whal_tx_pause_history_record(m(0), 7);  // the 33rd overwrites the first
  EXPECT_EQ(1u, s.tx_pause_next);
  EXPECT_EQ(7u, s.tx_pause[0].caller);
  EXPECT_EQ(1u, s.tx_pause[0].ctrl_bits);
  EXPECT_EQ(101u, s.tx_pause[1].caller);
  // The register still holds 1, so the 3 recorded in entry 1 comes from the refusal and not from a
  // read.
  blocked = 1;
  whal_tx_pause_history_record(m(0), 8);
  blocked = 0;
  EXPECT_EQ(3u, s.tx_pause[1].ctrl_bits);
  EXPECT_EQ(0u, g_whal_intr_state[1].tx_pause_next) << "MAC 1's history untouched";
  whal_reg_pd_register(nullptr);
}

// Key index 3 is the last search (bit 7); each setting is recorded for the
// reset; index 4 asserts at line 73 and writes nothing.
TEST_F(WhalInterrupt, WapiKeyIdSearchIndexesAndTheirRecord) {
  const uint32_t base = 0x200000;
  sim::hw::poke(win(base + 0x120dc), 0x0000ff00);
  whalSetWapiKeyidSearch(m(0), 3, 1);
  // Index k drives bit 4 + k: index 3 adds 0x80, index 0 then adds 0x10, and switching index 3 off
  // leaves 0xff10.
  EXPECT_EQ(0xff80u, sim::hw::peek(win(base + 0x120dc)));
  whalSetWapiKeyidSearch(m(0), 0, 1);
  EXPECT_EQ(0xff90u, sim::hw::peek(win(base + 0x120dc)));
  whalSetWapiKeyidSearch(m(0), 3, 0);
  EXPECT_EQ(0xff10u, sim::hw::peek(win(base + 0x120dc)));
  const whal_intr_state& s = g_whal_intr_state[0];
  EXPECT_EQ(1u, s.wapi_keyid[0]);
  EXPECT_EQ(0u, s.wapi_keyid[3]);
  // The set flag stays 1 although the value is 0, which tells a search switched off from one never
  // configured.
  EXPECT_EQ(1u, s.wapi_keyid_set[3]);
  EXPECT_EQ(0u, s.wapi_keyid_set[1] | s.wapi_keyid_set[2]);
  EXPECT_EQ(0u, g_whal_intr_state[1].wapi_keyid_set[0]) << "MAC 1's record untouched";
  os_test::run_in_thread([] { whalSetWapiKeyidSearch(&g_whal_mac_ctx[0], 4, 1); });
  // This is an absolute count, unlike the before + 1 checks elsewhere, so it needs the fatal count
  // to be 0 when the test starts.
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_NE(std::string::npos, std::string(cmnos_assert_reason()).find("whalSetWapiKeyidSearch:73"));
  EXPECT_EQ(0xff10u, sim::hw::peek(win(base + 0x120dc)));
}

TEST_F(WhalInterrupt, PatternSetsAndWapiKeyIdBits) {
  const uint32_t base = 0x200000;
  sim::hw::poke(win(base + 0x120dc), 0xffffffff);
  whalSetWapiKeyidSearch(m(0), 2, 1);
  EXPECT_EQ(0xfff0u, sim::hw::peek(win(base + 0x120dc))) << "bits 0-3 and 16-31 cleared, bit 6 set";
  whalSetWapiKeyidSearch(m(0), 1, 0);
  EXPECT_EQ(0xffd0u, sim::hw::peek(win(base + 0x120dc)));
  sim::hw::poke(win(base + 0x12378), 0xffffffff);
  // The mode 2 puts 0x80 in bits 6-7 beside the kept 0x330, giving 0x3b0. Control 0x35 has bits 0,
  // 2, 4 and 5: the low ones give 0x5, bit 4 moves to 0x800 and bit 5 to 0x400, in total 0xfb5.
  whal_pattern_set p = {1, 2, {1, 2, 3, 4, 5, 6, 7, 8}, 0x35};
  whalProgramPatternSet(m(0), &p);
  // Kept bits 4-9 with the mode in 6-7, control bits 0-3, 4 -> 11, 5 -> 10.
  EXPECT_EQ(0x3b0u | 0x5u | 1u << 11 | 1u << 10, sim::hw::peek(win(base + 0x12378)));
  // The eighth pattern word lands at 4 * 7 = 28 bytes past the first.
  EXPECT_EQ(8u, sim::hw::peek(win(base + 0x1239c + 28)));
}

TEST_F(WhalInterrupt, PendingSecondaryNineIsFatal) {
  whalEnableInterrupts(m(0), 1u << 9);
  mac::raise(0, 9, 1);
  const whal_intr_state& st = g_whal_intr_state[0];
  // Taken before the read, because the decode raises the count before it asserts.
  const uint32_t count = st.count[9];
  const int before = sim::fatal_count();
  os_test::run_in_thread([] {
    uint32_t mask = 0;
    whalGetPendingInterrupts(&g_whal_mac_ctx[0], &mask);
  });
  EXPECT_EQ(before + 1, sim::fatal_count());
  EXPECT_NE(std::string::npos, std::string(cmnos_assert_reason()).find("whalGetPendingInterrupts:512"));
  // The error is recorded first: seen, counted, its status kept.
  EXPECT_TRUE(st.seen & 1u << 9);
  EXPECT_EQ(count + 1, st.count[9]);
  EXPECT_EQ(1u << 1, st.last[9] & 0x3);  // bit 1 raised
}

}  // namespace
