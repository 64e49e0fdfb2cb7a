// The PHY's hardware guards: baseband watchdog configuration and status, the
// RF-control bus error handler with its ten-error burst, and the PMM clock
// and accessibility checks, against the PHY, bring-up and PMM models.
#include <gtest/gtest.h>

#include <string>

#include "core/sim_core.h"
#include "halphy/chip/kelvra_rfactrl.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_whal.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "hw/sim_phy.h"
#include "hw/sim_pmm.h"
#include "os/cmnos_time.h"
#include "os/cmnos_timer.h"
#include "os/whal_reg_write.h"
#include "tests/support/fw_boot.h"
#include "tests/support/plat_ops_double.h"
#include "whal/whal_main.h"
#include "whal/whal_wmac_recipes.h"

namespace {

namespace hw = sim::hw;
namespace phy = sim::hw::phy;

// Puts the PHY's protective routines into chosen register states and checks what they write,
// record, return or assert. Most tests are tables of cases that preset the registers, call one
// routine and compare. Error records, burst counters, the fatal count and the count of PMIC logs
// carry over from one case to the next, so many expected numbers are running totals and the order
// of rows matters. The fixture registers the MAC hooks without booting the OS, and the burst test
// attaches the system timer itself. Refused access is simulated by registering kBlocked until
// nullptr replaces it.
constexpr uint32_t kCtrl1 = 0x3463f8, kCtrl2 = 0x3463fc;
// The four status words are not adjacent. They are given for phy 0's block, and the status test
// moves them to phy 1 by subtracting phy::kBlock and adding the other base.
constexpr uint32_t kStatus[4] = {0x3463f4, 0x346410, 0x34641c, 0x346420};

// Answering 0 refuses register access; the reads behind it then yield 0xdeadbeef, as the
// expectations below show.
int blocked_access() { return 0; }
constexpr whal_reg_pd_ops kBlocked = {blocked_access};

// A PHY handle on the given register block.
halphy_phy_handle handle(uint8_t id, uint32_t block) {
  // Value-initialised, so the fields not set here are zero.
  halphy_phy_handle h{};
  h.phy_id = id;
  h.phy_regs = block;
  return h;
}

// Fixture for the guards. It offers a phy 0 handle and counts PMIC log calls.
class Guards : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    sim::fatal_set_test_mode(true);
    // Reset here because the status test changes it and it decides whether phy 1 counts as in use.
    halphy_phy_list.hw_mode = 0;
    phy0_ = handle(0, phy::kBlock);
    // The MAC hardware abstraction's record: its MAC contexts, power-manager
    // and WMAC states; the platform's PMIC log, counted.
    for (uint8_t m = 0; m < 2; ++m) g_whal_mac_ctx[m].mac_id = m;
    whal_halphy_ops_register();
    pmic_logs = 0;
    // The lambda captures nothing, so the counter it raises has to be a static member.
    test_plat::registered().log_pmic_status = [] { ++pmic_logs; };
  }
  // Removes the access callback, the MAC hooks and the platform operations, so that the counting
  // lambda and a refusal left by a test do not reach the next one.
  void TearDown() override {
    whal_reg_pd_register(nullptr);
    halphy_whal_register(nullptr);
    test_plat::ops = cmnos_plat_ops{};
  }
  static void set_wmac_state(uint32_t mac, uint32_t state) {
    whal_wmac_get_mac_ctxt(&g_whal_mac_ctx[mac])->state = state;
  }
  static inline int pmic_logs;
  static uint32_t peek(uint32_t off) { return hw::peek(hw::win(off)); }
  static void poke(uint32_t off, uint32_t v) { hw::poke(hw::win(off), v); }
  halphy_phy_handle phy0_{};
};

// ---- baseband watchdog --------------------------------------------------------------------

TEST_F(Guards, WatchdogParamsEditTheirFieldsAndTheInterruptFollows) {
  // In CTRL_1, bit 0 enables the first kind with its 14-bit count in bits 2-15, and bit 1 the
  // second with its 16-bit count in bits 16-31. Bit 2 of CTRL_2 is the interrupt enable and must
  // be on while either kind is. With value 5, param 1 adds 5 << 2 = 0x14 and bit 0, turning
  // 0x12340002 into 0x12340017 and keeping the other kind's half.
  const struct {
    uint32_t param, value, ctrl1, ctrl2;  // registers before
    uint32_t want1, want2;                // and after
  } cases[] = {
      {0, 0x1234, 0, 0, 0x12340002, 0x4},                   // 16-bit count, second kind on
      {1, 5, 0x12340002, 0x4, 0x12340017, 0x4},             // then 14-bit count, first kind on
      {0, 0x12345, 0x0000fffc, 0, 0x2345fffe, 0x4},         // counts are masked to their fields
      {1, 0xffff, 0xffff0000, 0, 0xfffffffd, 0x4},
      {2, 0, 0x12340017, 0x4, 0x12340015, 0x4},             // first kind still on
      {3, 0, 0x12340015, 0x4, 0x12340014, 0x0},             // both off: interrupt off
      {4, 0, 0, 0xfffffff0, 0, 0xf08},                      // bit 3 set, bits 0-2 and 8-11 kept
      {5, 1, 0, 0x100, 0, 0x102},
      {5, 2, 0, 0x102, 0, 0x100},                           // value bit 0 only
      {6, 0xffff, 0x3, 0, 0x3, 0x4},                        // unknown: only the interrupt follows
  };
  for (const auto& c : cases) {
    // Both registers are preset for each row, so a row does not depend on the one before it even
    // where the values read like a sequence.
    poke(kCtrl1, c.ctrl1);
    poke(kCtrl2, c.ctrl2);
    halphy_reset_device_BBConfigWDog(&phy0_, c.param, c.value);
    EXPECT_EQ(c.want1, peek(kCtrl1)) << "param " << c.param << " value " << c.value;
    EXPECT_EQ(c.want2, peek(kCtrl2)) << "param " << c.param << " value " << c.value;
  }
  // These messages come from the second row, param 1 with value 5.
  EXPECT_TRUE(sim::diag_contains("Config BB WDog: phyId 0, Param 1, Value: 0x5"));
  EXPECT_TRUE(sim::diag_contains(
      "Config BB WDog Reg Read back: BB_WATCHDOG_CTRL_1: 0x12340017  BB_WATCHDOG_CTRL_2: 0x00000004"));
  // The model takes the interrupt bit as written here, so the read-back check passes for all rows;
  // the next test makes it fail.
  EXPECT_EQ(0, sim::fatal_count());
}

// A CTRL_2 that does not take the interrupt enable is fatal, either way.
TEST_F(Guards, WatchdogInterruptMismatchIsFatal) {
  // forced is what the interrupt bit reads whatever was written. Param 1 switches a kind on and so
  // expects 1, while param 3 with an empty CTRL_1 leaves both off and expects 0.
  const struct {
    int forced;
    uint32_t param;
    const char* text;
  } cases[] = {
      {0, 1, "Config BB WDog: Expected to read 1 for wdog IRQ status, but read 0"},
      {1, 3, "Config BB WDog: Expected to read 0 for wdog IRQ status, but read 1"},
  };
  int fatals = 0;
  for (const auto& c : cases) {
    // Starts with both kinds off; an enabled second kind would make param 3 expect an interrupt as
    // well.
    poke(kCtrl1, 0);
    phy::force_wdog_irq_bit(c.forced);
    // Runs in a separate thread, since the call ends in a fatal assert and the test has to go on
    // to examine it.
    ASSERT_TRUE(test_boot::run_in_thread([&] { halphy_reset_device_BBConfigWDog(&phy0_, c.param, 5); }, "wdog"));
    ASSERT_EQ(++fatals, sim::fatal_count());
    EXPECT_EQ(0u, sim::fatal_records().back().fmt.rfind("Asserted in kelvra_rfactrl:halphy_reset_device_BBConfigWDog:", 0))
        << sim::fatal_records().back().fmt;
    EXPECT_TRUE(sim::diag_contains(c.text)) << c.text;
  }
}

// Reading the status also clears it, unless access is refused. For phy 1 in mode 0 the caller gets
// zeros instead of the register contents, yet the registers are still cleared and the read is
// counted as one of an unused PHY.
TEST_F(Guards, WatchdogStatusIsReadAndCleared) {
  const halphy_phy_handle phy1 = handle(1, 0x380000);
  const struct {
    const char* name;
    uint32_t hw_mode;
    bool use_phy1, blocked;
    uint32_t want[4];
    // A running total, not a count per case: the second case raises it to 1 and the later ones
    // leave it there.
    uint32_t unused_reads;
  } cases[] = {
      {"phy 0", 0, false, false, {0x100, 0x2, 0x30, 0x4000}, 0},
      {"phy 1 in mode 0", 0, true, false, {0, 0, 0, 0}, 1},
      {"phy 1 in mode 1", 1, true, false, {0x100, 0x2, 0x30, 0x4000}, 1},
      {"access refused", 0, false, true, {0xdeadbeef, 0xdeadbeef, 0xdeadbeef, 0xdeadbeef}, 1},
  };
  constexpr uint32_t kWords[4] = {0x100, 0x2, 0x30, 0x4000};
  for (const auto& c : cases) {
    halphy_phy_list.hw_mode = c.hw_mode;
    const uint32_t block = c.use_phy1 ? 0x380000 : phy::kBlock;
    // The words go into the block of the PHY under test, at the same offsets in either block.
    for (uint32_t i = 0; i < 4; ++i) poke(block + (kStatus[i] - phy::kBlock), kWords[i]);
    if (c.blocked) whal_reg_pd_register(&kBlocked);
    // Prefilled with 1, so that the zeros expected for an unused PHY show they were really
    // written.
    uint32_t out[4] = {1, 1, 1, 1};
    halphy_phy_handle h = c.use_phy1 ? phy1 : phy0_;
    // The firmware's callers read the status under the phy lock.
    halphy_lock_phy(h.phy_id);
    halphy_reset_device_GetBBWDogStatus(&h, out);
    halphy_unlock_phy(h.phy_id);
    whal_reg_pd_register(nullptr);
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(c.want[i], out[i]) << c.name << " word " << i;
      // A refused access must lose no status, so there the registers keep their words while the
      // caller sees 0xdeadbeef.
      EXPECT_EQ(c.blocked ? kWords[i] : 0u, peek(block + (kStatus[i] - phy::kBlock)))
          << c.name << ": cleared unless access is refused, word " << i;
    }
    EXPECT_EQ(c.unused_reads, halphy_bbwdog_unused_phy_reads) << c.name;
  }
}

// ---- RF-control bus errors ----------------------------------------------------------------

constexpr uint32_t kBus[2] = {0x2c0000, 0x2c1000};
// Bits of the bus error status, the two that raise counters.
constexpr uint32_t kNak = 1u << 1, kBpTimeout = 1u << 2;

// Follows the record of one channel through several errors. The first call checks field widths,
// the write-back of the status and the log; the later ones check which bits count.
TEST_F(Guards, RfControlErrorRecordsTheChannelAndClearsItsStatus) {
  // Every field word reads all ones: each is kept through its width.
  for (uint32_t off : {0x00u, 0x04u, 0x0cu, 0x10u, 0x14u, 0x18u, 0x20u, 0x24u, 0x34u, 0x5cu, 0x74u, 0x78u, 0x8cu})
    poke(kBus[1] + off, 0xffffffff);
  // The status word at offset 0x08 is missing from the list above because it is set through this
  // call instead.
  phy::rfbus_raise(1, 0xffffffff);
  halphy_rfa_ctrl_device_ErrorHandler(1);
  // A reference to the live record, so the checks in the loop below see the values of the latest
  // call.
  const halphy_rfa_ctrl_err_rec& e = halphy_rfa_ctrl_err[1];
  EXPECT_EQ(0x3ffffffu, e.rf_bus_config);
  EXPECT_EQ(0x7fffffffu, e.rf_bus_error_status);
  EXPECT_EQ(0xffffu, e.arb_status);
  EXPECT_EQ(0xffffffffu, e.perror_count);
  EXPECT_EQ(0xffffffffu, e.dropped_phycmds_count);
  // The record keeps 10 bits of this word, so all ones become 0x3ff. The other fields are cut to
  // their own widths in the same way, such as 30 bits for phy_hw_sm_status and 3 for rfapb_status.
  EXPECT_EQ(0x3ffu, e.rf_bus_status);
  EXPECT_EQ(0x3fffffffu, e.phy_hw_sm_status);
  EXPECT_EQ(0x3fu, e.phy_hw_sm_more_status);
  EXPECT_EQ(7u, e.rfapb_status);
  // Both counted bits were among the ones raised, so a single call adds one to each counter.
  EXPECT_EQ(1u, e.nak_error_count);
  EXPECT_EQ(1u, e.bp_timeout_error_count);
  // Status bits clear when written as 1. The value written back is the recorded 0x7fffffff, so bit
  // 31 stays set.
  EXPECT_EQ(0x80000000u, peek(kBus[1] + 0x08)) << "the 31 status bits read were written back and cleared";
  EXPECT_EQ(0u, halphy_rfa_ctrl_err[0].nak_error_count);
  // One log per call, although two counted errors were present.
  EXPECT_EQ(1u, (uint32_t)pmic_logs);
  EXPECT_TRUE(sim::diag_contains(
      "RFACTRL:: CH1 RF_BUS_ERROR_STATUS 0x7fffffff BP_TIMEOUT_ERROR_COUNT 1 NAK_ERROR_COUNT 1"));
  EXPECT_TRUE(sim::diag_contains("RFACTRL:: CH1 RF_BUS_STATUS 0x000003ff PHY_HW_SM_STATUS 0x3fffffff "
                                 "PHY_HW_SM_MORE_STATUS 0x0000003f RFAPB_STATUS 0x00000007"));

  // Only bits 1 and 2 count, each on its own.
  const struct {
    // The expected counts are totals that include the call above: after it they are 1, 1 and 1,
    // and a lone NAK then makes them 1, 2 and 2. Bits 0 and 3 add nothing and cause no PMIC log.
    uint32_t bits, bp, nak, pmic;
  } cases[] = {{kNak, 1, 2, 2}, {kBpTimeout, 2, 2, 3}, {1u << 0 | 1u << 3, 2, 2, 3}};
  for (const auto& c : cases) {
    phy::rfbus_raise(1, c.bits);
    halphy_rfa_ctrl_device_ErrorHandler(1);
    EXPECT_EQ(c.bp, e.bp_timeout_error_count) << c.bits;
    EXPECT_EQ(c.nak, e.nak_error_count) << c.bits;
    EXPECT_EQ(c.pmic, (uint32_t)pmic_logs) << c.bits;
  }

  // A channel above 1 is refused.
  halphy_rfa_ctrl_device_ErrorHandler(2);
  EXPECT_TRUE(sim::diag_contains("halphyRfaCtrlErrorHandler: Invalid chain 2"));
}

// The handler still fills the record when its reads are refused. The fields then hold 0xdeadbeef
// cut to their widths, which marks such a record for whoever reads it.
TEST_F(Guards, RfControlErrorWhileAccessIsRefusedRecordsPlaceholders) {
  whal_reg_pd_register(&kBlocked);
  halphy_rfa_ctrl_device_ErrorHandler(0);
  const halphy_rfa_ctrl_err_rec& e = halphy_rfa_ctrl_err[0];
  EXPECT_EQ(0xdeadbeefu & 0x3ffffff, e.rf_bus_config);
  EXPECT_EQ(0xdeadbeefu & 0x7fffffff, e.rf_bus_error_status);
  EXPECT_EQ(0xbeefu, e.arb_status);
  EXPECT_EQ(0xdeadbeefu, e.nak_count);
  // 0xdeadbeef & 0x3ff is 0x2ef, or 751; the 6-bit field below gets 0x2f, or 47, and the 3-bit one
  // gets 7.
  EXPECT_EQ(751u, e.rf_bus_status);
  EXPECT_EQ(0x1eadbeefu, e.phy_hw_sm_status);
  EXPECT_EQ(47u, e.phy_hw_sm_more_status);
  EXPECT_EQ(7u, e.rfapb_status);
}

// Ten NAK errors of one channel: fatal when the tenth comes within
// 9 600 000 ticks of the first; spread wider, the burst starts again at the
// tenth; without the system timer the errors are only counted.
TEST_F(Guards, TenErrorBurstIsFatalOnlyInsideTheWindow) {
  // The timer is attached before cmnos_timer_init, after which the handle must be present for the
  // handler to read the time.
  ASSERT_EQ(DAL_SUCCESS, test_boot::system_timer_attach());
  cmnos_timer_init();
  // Kept because the case without a timer sets the global handle to null, and the other cases and
  // the end of the test need it back.
  DalDeviceHandle* const timer = cmnos_timetick_handle;
  ASSERT_NE(nullptr, timer);
  // Ten errors have nine gaps, so a spacing of 1000000 gives 9000000 ticks, inside the limit of
  // 9600000, and 1100000 gives 9900000, outside it. A burst that is too slow restarts at 1 with
  // the tenth error, so twelve errors end at 3. Without a timer the count just runs on to 25.
  const struct {
    const char* name;
    bool timer;
    uint64_t spacing;  // ticks between errors
    uint32_t errors;
    bool fatal;
    uint32_t burst_after;
  } cases[] = {
      {"inside", true, 1000000, 10, true, 10},     // the tenth about 9 000 000 ticks after the first
      {"outside", true, 1100000, 10, false, 1},    // about 9 900 000 ticks
      {"well outside", true, 2000000, 12, false, 3},
      {"no timer", false, 10, 25, false, 25},
  };
  int fatals = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The burst record outlives a call, so it is emptied to keep one case's errors out of the
    // next.
    halphy_rfa_ctrl_bursts[0] = {};
    cmnos_timetick_handle = c.timer ? timer : nullptr;
    uint64_t tenth = 0;
    for (uint32_t i = 0; i < c.errors; ++i) {
      // No step before the first error, so n errors span n - 1 spacings.
      if (i) sim::clock_advance_ticks(c.spacing);
      // Index 9 is the tenth error. Its time is taken before the handler runs, as the lower bound
      // for the restarted burst.
      if (i == 9) tenth = sim::clock_ticks();
      phy::rfbus_raise(0, kNak);
      // Each call gets its own thread because the tenth may end in a fatal assert.
      ASSERT_TRUE(test_boot::run_in_thread([] { halphy_rfa_ctrl_device_ErrorHandler(0); }, "rfactrl"));
    }
    if (c.fatal) ++fatals;
    // The total is compared after each case, so it also shows that the non-fatal cases raised
    // nothing.
    ASSERT_EQ(fatals, sim::fatal_count());
    if (c.fatal) {
      EXPECT_EQ(0u, sim::fatal_records().back().fmt.rfind(
                        "Asserted in kelvra_rfactrl:halphy_rfa_ctrl_device_ErrorHandler:", 0));
    }
    EXPECT_EQ(c.burst_after, halphy_rfa_ctrl_bursts[0].count);
    if (c.timer && !c.fatal) {
      // The tenth error starts the burst (its time is read after the register writes before it).
      EXPECT_GE(halphy_rfa_ctrl_bursts[0].first_ticks, tenth);
      // The eleventh error would come a full spacing later, so a start below this bound belongs to
      // the tenth.
      EXPECT_LT(halphy_rfa_ctrl_bursts[0].first_ticks, tenth + c.spacing);
    }
  }
  cmnos_timetick_handle = timer;
}

// ---- PMM clock and accessibility -------------------------------------------------------

TEST_F(Guards, PmmClockNeedsTheEnableAndNoHold) {
  // Phy 0 uses bit 3 as enable and bit 2 as hold, phy 1 bits 11 and 10. A hold overrides the
  // enable, and the other PHY's bits do not count. Phy 2 gets 0 whatever the status holds.
  const struct {
    uint32_t phy, status, want;
  } cases[] = {
      {0, 1u << 3, 1}, {0, 1u << 3 | 1u << 2, 0}, {0, 1u << 11, 0},
      {1, 1u << 11, 1}, {1, 1u << 11 | 1u << 10, 0}, {1, 1u << 3, 0},
      {2, 0xffffffff, 0}, {2, 1u << 3 | 1u << 11, 0},
  };
  for (const auto& c : cases) {
    poke(hw::mac::kPowerStatus, c.status);
    EXPECT_EQ(c.want, halphy_is_Pmm_Clk_Enabled(c.phy)) << c.phy << " 0x" << std::hex << c.status;
  }
  // This status would give 1 for phy 0, so the 0 below comes from the refusal.
  poke(hw::mac::kPowerStatus, 1u << 3);
  whal_reg_pd_register(&kBlocked);
  EXPECT_EQ(0u, halphy_is_Pmm_Clk_Enabled(0));
}

TEST_F(Guards, AccessibilityTruthTable) {
  // Wake-up enable registers, one per MAC.
  constexpr uint32_t kWakeCtrl[2] = {0x2f0878, 0x2f087c};
  // Accessible means all of these at once: core up, the PHY's own sleep bit clear (24 or 25), its
  // clock on and not held, WMAC not in reset, and a suitable power-manager state. State 1 passes
  // even with the WMAC off. States 0x400 and 0x800 need the wake-up enable, and 0x800 with the
  // WMAC off fails. Most failing rows change one input of a passing one.
  const struct {
    const char* name;
    uint32_t phy;
    bool core_up;
    uint32_t sleep_bits;  // window 0x22068
    uint32_t pmm, wake_enable, wmac, clocks;
    bool blocked;
    uint32_t want;
  } cases[] = {
      {"awake", 0, true, 0, 1, 0, 1, 1u << 3, false, 1},
      {"core in reset", 0, false, 0, 1, 0, 1, 1u << 3, false, 0},
      {"phy 0 asleep", 0, true, 1u << 24, 1, 0, 1, 1u << 3, false, 0},
      {"phy 1 asleep, phy 0 asked", 0, true, 1u << 25, 1, 0, 1, 1u << 3, false, 1},
      {"timed wake, wake-up on", 0, true, 0, 0x800, 1, 1, 1u << 3, false, 1},
      {"restoring, wake-up on", 0, true, 0, 0x400, 1, 3, 1u << 3, false, 1},
      {"restoring, wake-up off", 0, true, 0, 0x400, 0, 1, 1u << 3, false, 0},
      {"timed wake, WMAC off", 0, true, 0, 0x800, 1, 2, 1u << 3, false, 0},
      {"awake, WMAC off", 0, true, 0, 1, 0, 2, 1u << 3, false, 1},
      {"PMM off", 0, true, 0, 32, 1, 1, 1u << 3, false, 0},
      {"WMAC in reset", 0, true, 0, 1, 0, 4, 1u << 3, false, 0},
      {"clock held", 0, true, 0, 1, 0, 1, 1u << 3 | 1u << 2, false, 0},
      {"clock off", 0, true, 0, 1, 0, 1, 1u << 11, false, 0},
      {"phy 1 awake", 1, true, 0, 1, 0, 1, 1u << 11, false, 1},
      {"phy 1 asleep", 1, true, 1u << 25, 1, 0, 1, 1u << 11, false, 0},
      {"access refused", 0, true, 0, 1, 0, 1, 1u << 3, true, 0},
      {"phy 2", 2, true, 0, 1, 0, 1, 0xffffffff, false, 0},
  };
  for (const auto& c : cases) {
    // All inputs are set again for each row, so nothing carries over.
    hw::answer(hw::Answer::WrapperUp, c.core_up);
    poke(0x22068, c.sleep_bits);
    // Keeps the index within the two MACs; phy 2 is set up through MAC 0 but is still asked for by
    // its own number.
    const uint32_t mac = c.phy & 1;
    hw::pmm::hold_state(mac, c.pmm);
    poke(kWakeCtrl[mac], c.wake_enable);
    set_wmac_state(mac, c.wmac);
    poke(hw::mac::kPowerStatus, c.clocks);
    if (c.blocked) whal_reg_pd_register(&kBlocked);
    EXPECT_EQ(c.want, halphy_device_IsPhyAccessible(c.phy)) << c.name;
    whal_reg_pd_register(nullptr);
    // Ends the hold on this MAC's state before the next row sets its own.
    hw::pmm::release(mac);
  }
}

}  // namespace
