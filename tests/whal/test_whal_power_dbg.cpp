// Power-debug registers and MAC state dumps: what each read gives while
// access is blocked, the receive-PCU check with and without its flag, the
// power-profile select's refusals, the power-debug field, the single-MAC
// sleep, the dumps' registers and the 250-us pause before the last MAC
// record, and the register-access rule of the restart path.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/board_image.h"
#include "core/sim_core.h"
#include "coex/whal/whal_coex.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "os/cmnos_assert.h"
#include "os/whal_reg_write.h"
#include "whal/lputils.h"
#include "whal/whal_api.h"
#include "whal/whal_main.h"
#include "whal/whal_power_dbg.h"
#include "whal/whal_wmac_recipes.h"
#include "whal_fixture.h"

namespace {

using sim::hw::peek;
using sim::hw::poke;
using sim::hw::win;

// Block offsets indexed by MAC id. Adding a register offset and passing the sum through win()
// gives the address that peek and poke take.
constexpr uint32_t kMac[2] = {WIN_MAC0_BLOCK, WHAL_MAC1_BLOCK};

class PowerDbg : public whal_test::WhalTest {
 protected:
  // An ASSERT that fails in the base SetUp returns only from that function, hence the
  // HasFatalFailure check. The version and PHY count must be in place before whalAttach, since the
  // MAC count follows from both: 0x40000000 with two PHYs gives 2. The diagnostics are cleared
  // last, so text logged by the attach can't satisfy a later diag_contains.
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
    sim::diag_clear();
  }
  // whal_reg_nowait is a global, so a 1 left here would carry over into later tests of the same
  // process.
  void TearDown() override {
    whal_reg_pd_register(nullptr);
    whal_reg_nowait = 0;
  }
  static whal_mac_ctx* m(uint32_t id) { return &g_whal_mac_ctx[id]; }
};

TEST_F(PowerDbg, BlockedReadsGiveTheirFillers) {
  poke(win(0x80314), 1234);
  poke(win(0x80318), 5678);
  poke(win(kMac[1] + 0x108CC), 0);
  // The field is bits 16 to 23, so 0x00420000 reads back as 0x42.
  poke(win(kMac[1] + 0x1219C), 0x00420000);
  EXPECT_EQ(1234u, whal_pmm_get_sleep_counter(0));
  EXPECT_EQ(5678u, whal_pmm_get_sleep_counter(1));
  EXPECT_EQ(0u, whal_wmac_debug_log_status_bit(m(1)));
  EXPECT_EQ(0x42u, whal_power_dbg_field_read(m(1)));
  // A MAC id out of range gives the same value as a blocked read, even though access is open here.
  EXPECT_EQ(0xDEADBEEFu, whal_pmm_get_sleep_counter(2)) << "no such MAC";

  whal_test::g_blocked = 1;
  EXPECT_EQ(0xDEADBEEFu, whal_pmm_get_sleep_counter(0));
  EXPECT_EQ(1u, whal_wmac_debug_log_status_bit(m(1)));
  // The filler passes through the same field extraction: bits 16 to 23 of 0xDEADBEEF are 0xAD, the
  // 173 in the message below.
  EXPECT_EQ(uint32_t{WHAL_PDBG_FIELD_BLOCKED}, whal_power_dbg_field_read(m(1)));
  EXPECT_TRUE(sim::diag_contains("mac:1 status bit 1"));
  EXPECT_TRUE(sim::diag_contains("mac:1 power-debug field 173"));
}

TEST_F(PowerDbg, RxPcuCheckAssertsOnAZeroBaseOnlyWithItsFlag) {
  // The high bits are set on purpose: 0xFFFFF123 must print as 0x123 and 0xFFFF0ABC as 0xabc,
  // which shows that the dump masks both values.
  poke(win(kMac[0] + 0x1203C), 0xFFFFF123);
  poke(win(kMac[0] + 0x12040), 0);
  poke(win(kMac[0] + 0x12044), 0xFFFF0ABC);
  whal_wmac_debug_dump_rxpcu_reg(m(0), 0);
  EXPECT_TRUE(sim::diag_contains("mac:0 RXPCU_AST_TIMEOUT:0x123 ASE_AST_BASE_ADDR_L32:0x0 ASE_AST_SIZE:0xabc"));
  EXPECT_EQ(0, sim::fatal_count());

  // The flag with a non-zero base must pass; only the two together, flag and zero base, raise the
  // assert.
  poke(win(kMac[0] + 0x12040), 0x1000);
  whal_wmac_debug_dump_rxpcu_reg(m(0), 1);
  EXPECT_EQ(0, sim::fatal_count());

  poke(win(kMac[0] + 0x12040), 0);
  // The asserting call gets a thread of its own, so the test body can go on and inspect the fatal
  // count and reason.
  os_test::run_in_thread([] { whal_wmac_debug_dump_rxpcu_reg(&g_whal_mac_ctx[0], 1); });
  ASSERT_EQ(1, sim::fatal_count());
  // The whole string is compared, including the number at its end, so a change of that number
  // fails here.
  EXPECT_STREQ("Asserted in whal_power_dbg:whal_wmac_debug_dump_rxpcu_reg:1523", cmnos_assert_reason());
}

TEST_F(PowerDbg, ResetTimeFreezeDumpsTheRxPcuWithoutChecking) {
  lputils_callback_util_init();
  whal_wmac_pdev_attach(m(0));
  // With a zero base a checking dump would assert, so the fatal count of 0 below shows that the
  // freeze path dumps with the flag clear.
  poke(win(kMac[0] + 0x12040), 0);
  whal_wmac_reset_time_freeze(m(0), 1);
  whal_wmac_reset_time_freeze(m(0), 0);
  EXPECT_TRUE(sim::diag_contains("mac:0 RXPCU_AST_TIMEOUT:0x0 ASE_AST_BASE_ADDR_L32:0x0"));
  EXPECT_EQ(0, sim::fatal_count());
}

TEST_F(PowerDbg, PowerProfileSelect) {
  uint8_t mci[WHAL_MCI_GPM_STATE_BYTES] = {};
  uint8_t* saved = whal_mci_gpm_state;
  // The global now points at a local array. It must be put back before the test returns; the
  // checks in between are all EXPECTs, so none of them can skip the restore.
  whal_mci_gpm_state = mci;
  sim::hw::set_access_log(true);
  const struct {
    const char* what;
    uint8_t mci_busy;
    uint32_t select;
    bool written;
  } cases[] = {
      {"enabled", 0, 0x00C80001, true},
      {"bit 0 clear", 0, 0x00C80000, false},
      {"MCI busy", 1, 0x00C80001, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    sim::hw::clear_log();
    // The poke itself is not counted by writes_to: the refused cases expect 0 writes although it
    // comes after clear_log.
    poke(win(0x80128), 0);
    mci[WHAL_PDBG_MCI_PROFILE_BYTE] = c.mci_busy;
    whal_pmm_gpio_pwr_profile(0, c.select, 0x41);
    EXPECT_EQ(c.written ? 1u : 0u, sim::hw::writes_to(win(0x80128)).size());
    EXPECT_EQ(c.written ? c.select : 0u, peek(win(0x80128)));
  }
  // The upper half of 0x00C80001 is 0xc8, which sets bits 23, 22 and 19 of the whole word and
  // leaves 21 clear. The option 0x41 is bits 6 and 0.
  EXPECT_TRUE(sim::diag_contains("whal_pmm_gpio_pwr_profile: mac 0 enable 1 select 0xc8"));
  EXPECT_TRUE(sim::diag_contains("whal_pmm_gpio_pwr_profile: select bit 23 set"));
  EXPECT_TRUE(sim::diag_contains("whal_pmm_gpio_pwr_profile: select bit 19 set"));
  EXPECT_FALSE(sim::diag_contains("whal_pmm_gpio_pwr_profile: select bit 21 set"));
  EXPECT_TRUE(sim::diag_contains("whal_pmm_gpio_pwr_profile: option bit 6 set"));
  EXPECT_TRUE(sim::diag_contains("whal_pmm_gpio_pwr_profile: option bit 0 set"));
  whal_mci_gpm_state = saved;
}

TEST_F(PowerDbg, PowerDebugFieldAndSingleMacSleep) {
  poke(win(kMac[1] + 0x1204C), 0xFFFFFFFF);
  whal_power_dbg_field_set(kMac[1], 0x1A5);  // only the low 8 bits fit the field
  // The set replaces the whole register instead of merging: none of the old ones survive, 0x1A5 is
  // cut to 0xA5 in bits 16 to 23, and the low half becomes 0x22.
  EXPECT_EQ(0x00A50022u, peek(win(kMac[1] + 0x1204C)));
  poke(win(kMac[1] + 0x1219C), 0xFFFFFFFF);
  whal_power_dbg_field_clear(kMac[1]);
  // The clear, unlike the set, works on 0x1219C and keeps every bit outside 16 to 23.
  EXPECT_EQ(0xFF00FFFFu, peek(win(kMac[1] + 0x1219C)));

  poke(win(0x2F0834), 0x0FFFC003);
  whal_wmac_single_mac_setup();
  EXPECT_EQ(0x00000007u, peek(win(0x2F0834)) & 0x0FFFFFFFu) << "bits 14-27 cleared, bit 2 set, the rest kept";

  whal_test::g_blocked = 1;
  poke(win(kMac[1] + 0x1204C), 0);
  // Pokes bypass the guard, so the zero above is really stored; a write that got through would
  // leave 0x00070022.
  whal_power_dbg_field_set(kMac[1], 7);
  EXPECT_EQ(0u, peek(win(kMac[1] + 0x1204C)));
}

// MAC state dump: the masks of the third record (its first two registers
// are the MAC model's), and the last record read only after the 250-us
// sleep.
TEST_F(PowerDbg, MacStateDumpSleepsBeforeItsLastRecord) {
  poke(win(kMac[0] + 0x11018), 0x00001234);  // without bit 12
  poke(win(kMac[0] + 0x11004), 0xFF);        // 6 bits
  poke(win(kMac[0] + 0x120F0), 0x12345);     // 16 bits
  poke(win(kMac[0] + 0x121D0), 0x77);
  poke(win(kMac[0] + 0x120F4), 0xABCDE);
  sim::hw::set_access_log(true);
  // The dump sleeps partway, so it runs on its own thread while the test moves the clock.
  os_test::run_in_thread([] { whal_wmac_debug_dump_mac_state(&g_whal_mac_ctx[0]); });

  EXPECT_EQ(1u, sim::hw::read_count(win(kMac[0] + 0x12174))) << "three records read";
  EXPECT_EQ(0u, sim::hw::read_count(win(kMac[0] + 0x121D0))) << "the fourth waits";
  EXPECT_TRUE(sim::diag_contains("mcmn_isr_s4:0x234 mcmn_isr_s16:0x3f fcs_fail_cnt:0x2345"));
  const uint64_t sleep = sim::us_to_ticks(WHAL_PDBG_STATE_SLEEP_US);
  // Stopping one tick short and then adding a single tick pins the wake-up to the exact end of the
  // sleep.
  sim::clock_advance_ticks(sleep - 1);
  EXPECT_EQ(0u, sim::hw::read_count(win(kMac[0] + 0x121D0)));
  sim::clock_advance_ticks(1);
  // This register is read once before the sleep and once more after it.
  EXPECT_EQ(2u, sim::hw::read_count(win(kMac[0] + 0x12174)));
  EXPECT_TRUE(sim::diag_contains("rxsm_fsm:0x77 dpsm_fsm:0x0 tric_fsm:0x0 phy_intf_tlv_cnt1:0x0 beacon_cnt:0xbcde"));
}

TEST_F(PowerDbg, PhyStateDumpReadsSixteenRegistersOfTheMacsPhy) {
  constexpr uint32_t kPhy1 = WIN_PHY1_BLOCK;
  poke(win(kPhy1 + 0x40588), 0x11);
  poke(win(kPhy1 + 0x46334), 0xFFFF);  // bits 14 and 15 dropped
  poke(win(kPhy1 + 0x60144), 0x99);
  sim::hw::set_access_log(true);
  whal_wmac_debug_dump_phy_state(1);
  EXPECT_EQ(1u, sim::hw::read_count(win(kPhy1 + 0x60150)));
  EXPECT_EQ(0u, sim::hw::read_count(win(WIN_PHY0_BLOCK + 0x60150)));
  EXPECT_TRUE(sim::diag_contains("phy:1 regs 0: 0x11 0x0 0x0 0x0 0x0"));
  // Values print five to a line, so the masked one is index 12 and the 0x60144 value, index 15,
  // stands alone on the last line.
  EXPECT_TRUE(sim::diag_contains("phy:1 regs 10: 0x0 0x0 0x3fff 0x0 0x0"));
  EXPECT_TRUE(sim::diag_contains("phy:1 regs 15: 0x99"));
  whal_wmac_debug_dump_phy_state(2);
  EXPECT_TRUE(sim::diag_contains("whal_wmac_debug_dump_phy_state: no MAC 2"));
}

// Register access of MAC 1 by its PMM state, WMAC state, power bit and the
// PHY's power-manager clock.
TEST_F(PowerDbg, MacRegisterAccessRule) {
  // The clock is required in every row, PMM state 1 included. States 0x400 and 0x800 also need the
  // power bit and a WMAC that is awake or waking.
  const struct {
    uint32_t pmm, wmac, pwr;
    bool clk, allowed;
  } cases[] = {
      {1, WHAL_WMAC_STATE_ASLEEP, 0, true, true},       // awake PMM: nothing else asked
      {1, WHAL_WMAC_STATE_AWAKE, 0, false, false},      // no PHY clock
      {0x800, WHAL_WMAC_STATE_WAKING, 1, true, true},
      {0x400, WHAL_WMAC_STATE_AWAKE, 1, true, true},
      {0x400, WHAL_WMAC_STATE_AWAKE, 0, true, false},   // not powered
      {0x800, WHAL_WMAC_STATE_ASLEEP, 1, true, false},  // WMAC still asleep
      {0x800, WHAL_WMAC_STATE_WAKING, 1, false, false},
      {32, WHAL_WMAC_STATE_AWAKE, 1, true, false},      // PMM asleep
      {0, WHAL_WMAC_STATE_AWAKE, 1, true, false},
  };
  const uint32_t saved = g_whal_wmac_mac_ctxt[1].state;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "pmm " << c.pmm << " wmac " << c.wmac << " pwr " << c.pwr << " clk " << c.clk);
    sim::hw::mac::set_pmm_state(1, c.pmm);
    g_whal_wmac_mac_ctxt[1].state = c.wmac;
    poke(win(0x2F087C), c.pwr);
    // Bit 11 is the clock bit for MAC 1; MAC 0 uses bit 3 of the same register, as set further
    // down.
    poke(win(0x80168), c.clk ? 1u << 11 : 0);
    EXPECT_EQ(c.allowed ? 1u : 0u, whal_mac_reg_access_allowed(1));
  }
  g_whal_wmac_mac_ctxt[1].state = saved;
  sim::hw::mac::set_pmm_state(0, 1);
  poke(win(0x80168), 1u << 3);
  EXPECT_EQ(1u, whal_mac_reg_access_allowed(0));
  EXPECT_EQ(0u, whal_mac_reg_access_allowed(2)) << "no such MAC";
  whal_test::g_blocked = 1;
  // The blocked state reads as 0x3eef, which has bits 0, 10 and 11 set, so testing single bits
  // instead of the whole value could wrongly allow access.
  EXPECT_EQ(0u, whal_mac_reg_access_allowed(0)) << "the PMM state reads as a filler";
}

}  // namespace
