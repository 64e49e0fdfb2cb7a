// Register sequences of the WLAN core power domain.
#include "wlan/power/wal/whal_css_recipe.h"

#include <string.h>

#include "hwio.h"
#include "os/cmnos_assert.h"
#include "err.h"
#include "os/cmnos_plat_if.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/whal_reg_write.h"
#include "os/wlan_log.h"
#include "rfa/rfa_api.h"
#include "wlan/power/wal/wal_css.h"
#include "wlan/power/wal/wal_css_sm.h"
#include "wal/core/obj/wal_soc.h"
#include "whal/lputils.h"
#include "whal/whal_debug.h"
#include "whal/whal_interrupt.h"
#include "whal/whal_main.h"
#include "whal/whal_wmac_recipes.h"

// Powers the WLAN core domain up and down by register sequences, wakes the connectivity subsystem
// it depends on, and programs the activity monitor. whal_css_power_ctrl is the entry for a power
// change: it opens a history entry, runs the up or down sequence, which fills that entry through
// hist_cur, and then advances the ring. Both sequences hand over to registered css_recipe
// callbacks, so copy-engine state is saved before the clocks are switched away and restored after
// they are back. Register access through css_rd and css_wr depends on wal_css_reg_access_allowed:
// a blocked read yields a filler word and a blocked write is dropped without an error. A power-up
// that fails asserts, while a power-off may be refused, leaving the domain up.
CMNOS_ASSERT_FILE("whal_css_recipe.cpp");

// Kept in memory so that whal_css_init_recipe can write the thresholds again when the clock is
// switched back during a power-up.
WLAN_BSS whal_css_activity_thresholds g_whal_css_activity_thresholds[2];
WLAN_BSS whal_css_recipe_hist g_whal_css_recipe_hist;
// Nonzero turns whal_css_power_ctrl into a no-op that reports 0 and records no history entry.
WLAN_BSS uint32_t g_whal_css_recipes_off;
WLAN_BSS whal_css_pf_ring g_whal_css_pf_ring;

namespace {
// The filler lets a caller choose what a blocked read looks like. Callers that mask or compare the
// result work on the filler as if it were register content.
uint32_t css_rd(uint32_t off, uint32_t filler = WHAL_CSS_BLOCKED_WORD) {
  return wal_css_reg_access_allowed() ? hwio_read32(off) : filler;
}
// The 1 µs pause after a write is left out when whal_reg_nowait is set. The caller is not told
// about a dropped write.
void css_wr(uint32_t off, uint32_t v) {
  if (!wal_css_reg_access_allowed()) return;
  hwio_write32(off, v);
  if (!whal_reg_nowait) cmnos_delay_us(1);
}
// Polls `off` until (value & mask) == want; 0 on success, 3 on time-out.
uint32_t css_poll(uint32_t off, uint32_t mask, uint32_t want, uint32_t delay_us) {
  for (uint32_t i = 0; i < WHAL_CSS_POLL_COUNT; ++i) {
    // Lost access ends the poll at once as a time-out, so the full count is not spent comparing
    // filler words. With delay_us 0 the reads follow each other without a pause.
    if (!wal_css_reg_access_allowed()) return WHAL_CSS_POLL_TIMEOUT;
    if ((css_rd(off) & mask) == want) return 0;
    if (delay_us) cmnos_delay_us(delay_us);
  }
  return WHAL_CSS_POLL_TIMEOUT;
}
constexpr uint32_t kGdscPwrOn = 1u << 31;
// Clears bits 0, 1 and 24 to 26. Bit 0 is the collapse request, so writing the register back
// through this mask asks for power, and adding kGdscCollapse asks for the collapse.
constexpr uint32_t kGdscKeepMask = ~0x07000003u;
constexpr uint32_t kGdscCollapse = 1u;
constexpr uint32_t kCfgGdscDone = 1u << 15;
constexpr uint32_t kPwrBusy = 0x1D1014, kPwrRetain = 0x8000C;

// Clock branch words the switch back writes, and the activity monitor.
constexpr uint32_t kClkCfg0 = 0x180008, kClkCfg1 = 0x180208, kClkGate = 0x180210, kClkDiv = 0x180250;
constexpr uint32_t kAmCtrl = 0x183808, kAmEnable = 0x18380C, kAmPulse = 1u << 3;
// The counters lie 20 bytes apart, five to a MAC: 0x183940 + 5 * 20 = 0x1839A4, where those of MAC
// 1 begin. The ten control words use the same stride, each 8 bytes below its counter.
constexpr uint32_t kAmCounterCtl = 0x183938, kAmCounter[2] = {0x183940, 0x1839A4}, kAmStride = 20;
constexpr uint32_t kAmCounters = 5, kAmCounterCtls = 10;
constexpr uint32_t kAmThreshold[2] = {0x183C2C, 0x183C3C};
constexpr uint32_t kAmDefaults[4] = {600, 800, 1100, 2000};
// Fits in 16 bits, so it passes the counter mask unchanged and a blocked read shows up as 0xBEEF.
constexpr uint32_t kAmBlocked = 0xBEEF;
constexpr uint32_t kMacMonitor[2] = {0x182408, 0x183408};

uint32_t whal_css_clock_switch(uint32_t op);

// The chips whose power options (0x80194, 0x80198) the recipes tune.
constexpr uint32_t kPwrOptChips[] = {0x40000000, 0x40010000, 0x40010002, 0x40030000, 0x40030001, 0x40050000,
                                     0x40060000, 0x40070000, 0x40090000, 0x400B0000, 0x400D0000, 0x400E0000,
                                     0x40640000, 0x40670000, 0x40680000, 0x40690000};
constexpr uint32_t kPwrOptChipNoVariants = 0x40060000;
constexpr uint32_t kPwrOpt[2] = {0x80194, 0x80198};
constexpr uint32_t kSeqCfg = 0x80080, kSeqWake = 0x80090, kSeqDelay = 0x80094;
constexpr uint32_t kSeqSrc = 0x800C0, kSeqSrcCfg = 0x800D8, kSeqMode = 0x80160;
constexpr uint32_t kMacGdsc[2] = {0x1D70B0, 0x1D71AC};
constexpr uint32_t kDtimTypeTestbus = 4;

// Chip 0x40060000 is decided by its hardware variant before the list is searched: variants 1 and
// 21 get no tuning although the chip is listed.
bool pwr_opt_chip(void) {
  const uint32_t chip = whal_hw_version;
  if (chip == kPwrOptChipNoVariants) {
    const uint32_t variant = cmnos_plat_hw_variant();
    return variant != 1 && variant != 21;
  }
  for (uint32_t c : kPwrOptChips)
    if (c == chip) return true;
  return false;
}
// Power options for a chip in the list: (old & keep) | set.
void pwr_opt_tune(uint32_t keep, uint32_t set) {
  if (!pwr_opt_chip()) return;
  for (uint32_t off : kPwrOpt) css_wr(off, (css_rd(off) & keep) | set);
}
// The power sequencer's wake-up source configuration and mode.
void seq_wake_source(void) {
  css_wr(kSeqSrc, css_rd(kSeqSrcCfg) & 0x30);
  css_wr(kSeqMode, whal_hw_version == 0x40000000 ? 1 : 3);
}

// Runs the "css_recipe" callbacks of one client id: the last result (0
// when nobody registered).
uint32_t css_notify(uint32_t id) {
  if (!g_lputils_domains) return 0;
  return lputils_notify_clients(LPUTILS_DOMAIN_CORE, LPUTILS_MODULE_CSS_RECIPE, id);
}
// A callback that must succeed: a failure lets the logs drain and asserts.
void css_notify_or_die(uint32_t id) {
  // Used where the domain is being brought back and cannot go on without the callback's work. The
  // 100 ms delay comes before the assert, since nothing after it can be relied on to run.
  const uint32_t rc = css_notify(id);
  if (rc == 0) return;
  WLAN_ERR("WHAL-CSS: css_recipe callback %u failed %u", id, rc);
  cmnos_delay_us(100000);
  A_ASSERT_FAIL();
}

// The history entry of the run in progress.
whal_css_recipe_hist_entry* hist_cur(void) {
  // The index moves on at the end of whal_css_power_ctrl, so snapshots taken anywhere within a run
  // land in the same entry.
  return &g_whal_css_recipe_hist.entries[g_whal_css_recipe_hist.next % WHAL_CSS_HIST_ENTRIES];
}
void snapshot_status(void) {
  static constexpr uint32_t kRegs[WHAL_CSS_HIST_STATUS] = {WHAL_CSS_REG_CSS_STATUS,   WHAL_CSS_REG_BUSY,
                                                          WHAL_CSS_REG_CONN_STATUS1, WHAL_CSS_REG_CONN_STATUS2,
                                                          WHAL_CSS_REG_CONN_STATE,   WHAL_CSS_REG_CONN_STATUS0};
  whal_css_recipe_hist_entry* e = hist_cur();
  for (uint32_t i = 0; i < WHAL_CSS_HIST_STATUS; ++i) e->status[i] = css_rd(kRegs[i]);
}
void snapshot_seq(void) {
  whal_css_recipe_hist_entry* e = hist_cur();
  for (uint32_t i = 0; i < WHAL_CSS_HIST_SEQ; ++i) e->seq[i] = css_rd(0x80080 + 4 * i);
}

// With last 0 a time-out goes back to the caller, which can collapse and try again. With last 1 it
// dumps the status and asserts.
uint32_t whal_css_poll_power_on(uint32_t last) {
  if (css_poll(WHAL_CSS_REG_GDSCR, kGdscPwrOn, kGdscPwrOn, 10) == 0) {
    WLAN_LOG("poll TORQ_CLK_CTRL_REG_TORQ_CSS_GDSCR PWR_ON success");
    return 0;
  }
  if (last) {
    whal_css_dump_status(5, 100);
    WLAN_ERR("poll TORQ_CLK_CTRL_REG_TORQ_CSS_GDSCR PWR_ON failed");
    cmnos_delay_us(100000);
    A_ASSERT_FAIL();
  }
  return WHAL_CSS_POLL_TIMEOUT;
}

void __whal_css_power_up(void) {
  snapshot_status();
  cmnos_delay_us(100);
  (void)css_poll(WHAL_CSS_REG_CSS_STATUS, 1u << 3, 1u << 3, 0);
  // The poll above may time out unnoticed; this test decides. Both bits 2 and 3 must be set, so a
  // value ending in 0x8 or 0x4 asserts before the domain's power is touched.
  const uint32_t ready = css_rd(WHAL_CSS_REG_CONN_STATUS1);
  if ((ready & 0xC) != 0xC) {
    WLAN_ERR("WHAL-CSS: connectivity not ready 0x%x", ready);
    cmnos_delay_us(100000);
    A_ASSERT_FAIL();
  }
  css_wr(WHAL_CSS_REG_CLK_SWITCH, (css_rd(WHAL_CSS_REG_CLK_SWITCH) & 0x0E010002) | 0x20000);
  // Releases the collapse request, after which the poll waits for bit 31 to report power.
  css_wr(WHAL_CSS_REG_GDSCR, css_rd(WHAL_CSS_REG_GDSCR) & kGdscKeepMask);
  if (whal_css_poll_power_on(0) != 0) {
    WLAN_ERR("TORQ_CLK_CTRL_REG_TORQ_CSS_CFG_GDSCR GDSC_POWER_UP_COMPLETE %x", css_rd(WHAL_CSS_REG_CFG_GDSCR));
    // Collapse once more and power up again.
    css_wr(WHAL_CSS_REG_GDSCR, (css_rd(WHAL_CSS_REG_GDSCR) & ~0x07000001u) | kGdscCollapse);
    cmnos_delay_us(200);
    // A collapse that does not complete is logged but not fatal here. The second power-up still
    // follows, and its poll with last 1 asserts on failure.
    if (css_poll(WHAL_CSS_REG_CFG_GDSCR, kCfgGdscDone, kCfgGdscDone, 10) != 0) {
      whal_css_dump_status(5, 100);
      WLAN_ERR("poll TORQ_CLK_CTRL_REG_TORQ_CSS_GDSCR GDSC_POWER_DOWN_COMPLETE FAILED");
    }
    css_wr(WHAL_CSS_REG_GDSCR, css_rd(WHAL_CSS_REG_GDSCR) & ~0x07000001u);
    (void)whal_css_poll_power_on(1);
  }
  (void)css_poll(kPwrBusy, 1u << 31, 0, 0);
  (void)whal_css_clock_switch(1);
  // Drops bit 3, which the power-off sets just before it switches the clock, and keeps bits 0 to
  // 2.
  css_wr(kPwrRetain, css_rd(kPwrRetain) & 7);
  // Comes after the clock switch and the retain change, as the reverse of the power-off, which
  // saves the copy engines before either.
  css_notify_or_die(LPUTILS_CSS_CE_RESTORE);
  css_notify_or_die(LPUTILS_CSS_COEX_PWR_ON);
  css_wr(WHAL_CSS_REG_UP_DONE, 1);
  snapshot_seq();
  // The same keep mask as ~0x7CC8FCCF in the power-off. Its lowest four bits are zero, so the 7
  // set for the collapse is replaced by 4 rather than merged with it.
  pwr_opt_tune(0x83370330, 4);
}

// Clock switch away from (op 0) or back to (op 1) the domain's clock.
uint32_t whal_css_clock_switch(uint32_t op) {
  if (op == 0) {
    // Leaving the clock sets bit 16 and waits for bits 26 and 27 to rise in that order. Coming
    // back sets bit 17 and waits for 27 and then 26 to fall.
    css_wr(WHAL_CSS_REG_CLK_SWITCH, (css_rd(WHAL_CSS_REG_CLK_SWITCH) & 0x0E020002) | 0x10000);
    if (css_poll(WHAL_CSS_REG_CLK_SWITCH, 1u << 26, 1u << 26, 0) == 0 &&
        css_poll(WHAL_CSS_REG_CLK_SWITCH, 1u << 27, 1u << 27, 10) == 0) {
      cmnos_delay_us(50);
      return 0;
    }
    WLAN_ERR("WHAL-CSS: clock switch not acknowledged");
    (void)whal_css_clock_switch(1);
    // The switch back has already run by now, so a caller that sees this time-out finds the
    // domain's clock reselected. The recursion ends there because op 1 does not call itself.
    return WHAL_CSS_POLL_TIMEOUT;
  }
  css_wr(WHAL_CSS_REG_CLK_SWITCH, (css_rd(WHAL_CSS_REG_CLK_SWITCH) & 0x0E010002) | 0x20000);
  (void)css_poll(WHAL_CSS_REG_CLK_SWITCH, 1u << 27, 0, 0);
  (void)css_poll(WHAL_CSS_REG_CLK_SWITCH, 1u << 26, 0, 0);
  css_wr(kClkCfg0, 1);
  css_wr(kClkCfg1, 1);
  css_wr(kClkGate, 0x7FF);
  css_wr(kClkDiv, 48);
  // Programs the activity monitor again with each switch back, including the one that undoes a
  // failed switch away.
  whal_css_init_recipe();
  return 0;
}

uint32_t __whal_css_power_off(void) {
  const uint32_t gdsc0 = css_rd(kMacGdsc[0]), gdsc1 = css_rd(kMacGdsc[1]);
  WLAN_LOG("WHAL-CSS: __whal_css_power_off: wlan1_gdscr:0x%x wlan2_gdscr:%x\n", gdsc0 & ~0x07000000u,
           gdsc1 & ~0x07000000u);
  // A MAC still powered while it should sleep in its own power collapse.
  if ((gdsc0 & kGdscPwrOn) && g_whal_wmac_mac_ctxt[0].dtim_type == kDtimTypeTestbus) {
    whal_debug_testbus_pmm_dump(1);
    if (g_wal_soc && g_wal_soc->num_macs == 2) whal_debug_testbus_pmm_dump(2);
  }
  pwr_opt_tune(~0x7CC8FCCFu, 7);
  // Program the power sequencer for the collapse.
  css_wr(kSeqWake, (css_rd(kSeqWake) & 0xFFFF0000u) | 5);
  // Removes a pending wake-up on bit 1 before the sequencer is enabled below. Bit 8 is not in this
  // mask, so the wake source has to be set by the separate call that follows.
  whal_css_wakeup_irq_clear(1u << 1);
  seq_wake_source();
  css_wr(kSeqDelay, (css_rd(kSeqDelay) & 0xFFFF0000u) | 12);
  css_wr(kSeqCfg, (css_rd(kSeqCfg) & 0x1FFF03FE) | 1);
  uint32_t st = 0;
  whal_css_get_wakeup_irq_status(&st);
  WLAN_LOG("WHAL-CSS: power off 0x20080 0x%x wakeup 0x%x status 0x%x", css_rd(0x20080) & 0xFFFFFF, st,
           css_rd(WHAL_CSS_REG_CSS_STATUS));
  // Copy engines that could not be saved would come back empty (and their
  // restore asserts): the domain stays up instead.
  if (const uint32_t rc = css_notify(LPUTILS_CSS_CE_SAVE)) {
    WLAN_ERR("WHAL-CSS: css_recipe callback %u failed %u, power-off refused", LPUTILS_CSS_CE_SAVE, rc);
    // At this point the retain bit and the clock are untouched, so marking the domain as up and
    // putting the power options back to 4 is enough on this path.
    css_wr(WHAL_CSS_REG_UP_DONE, 1);
    pwr_opt_tune(~0x7CC8FCCFu, 4);
    return WHAL_CSS_POWER_OFF_REFUSED;
  }
  // Unlike a failed copy-engine save, a failure here is logged and the power-off carries on.
  if (const uint32_t rc = css_notify(LPUTILS_CSS_COEX_PWR_OFF))
    WLAN_ERR("WHAL-CSS: css_recipe callback %u failed %u", LPUTILS_CSS_COEX_PWR_OFF, rc);
  css_wr(kPwrRetain, (css_rd(kPwrRetain) & 7) | 8);
  if (whal_css_clock_switch(0) == 0) {
    // Keeps the other settings of the register and requests the collapse. The check after it waits
    // up to 52 rounds for the subsystem to sleep, but its result does not change the return value.
    css_wr(WHAL_CSS_REG_GDSCR, (css_rd(WHAL_CSS_REG_GDSCR) & kGdscKeepMask) | kGdscCollapse);
    (void)whal_css_check_torq_state(0, 1);
    snapshot_status();
    return 0;
  }
  // Undo: the domain stays up.
  css_wr(kPwrRetain, css_rd(kPwrRetain) & 7);
  css_notify_or_die(LPUTILS_CSS_CE_RESTORE);
  css_wr(WHAL_CSS_REG_UP_DONE, 1);
  pwr_opt_tune(~0x7CC8FCCFu, 4);
  return WHAL_CSS_POWER_OFF_REFUSED;
}
}  // namespace

// Op 1 powers up and any other value powers off. A power-up returns 0 or asserts, so a nonzero
// result means a refused power-off, after which the domain is still on.
uint32_t whal_css_power_ctrl(uint32_t op) {
  WLAN_LOG("WHAL-CSS: power ctrl op %u", op);
  if (g_whal_css_recipes_off) return 0;
  whal_css_recipe_hist_entry* e = hist_cur();
  // Clears the slot's previous run. A refused power-off takes no status snapshot, so its status
  // words stay zero.
  memset(e, 0, sizeof *e);
  e->op = op == 1;
  const uint32_t rc = op == 1 ? (__whal_css_power_up(), 0u) : __whal_css_power_off();
  g_whal_css_recipe_hist.next = (g_whal_css_recipe_hist.next + 1) % WHAL_CSS_HIST_ENTRIES;
  return rc;
}

void whal_css_wakeup_irq_clear(uint32_t mask) {
  if (mask == 0) return;
  uint32_t status = 0;
  whal_css_get_wakeup_irq_status(&status);
  if (mask & (1u << 8)) seq_wake_source();
  // Writes back the bits that are both pending and asked for, within the low ten. With status
  // 0x102 and mask 0x2 it writes 0x2, and bit 8 stays pending.
  css_wr(WHAL_CSS_REG_WAKEUP_CLEAR, status & mask & 0x3FF);
}
namespace {
// The six events of the WLAN core power domain's recipe module.
constexpr lputils_event_decl kCssEvents[] = {
    {LPUTILS_CSS_CE_SAVE, "CE save"},         {LPUTILS_CSS_CE_RESTORE, "CE restore"},
    {LPUTILS_CSS_COEX_PWR_OFF, "coex pwr off"}, {LPUTILS_CSS_COEX_PWR_ON, "coex pwr on"},
    {LPUTILS_CSS_DBG_SAVE, "DBG save"},       {LPUTILS_CSS_DBG_RESTORE, "DBG restore"},
};
}  // namespace

void whal_css_recipe_callbacks_init(void) {
  // The domain table must exist before a module can be added to it, so it is created here if
  // nobody has done so yet.
  if (!g_lputils_domains) lputils_callback_util_init();
  lputils_callback_instance_init(LPUTILS_DOMAIN_CORE, LPUTILS_MODULE_CSS_RECIPE, "css_recipe", kCssEvents,
                                 sizeof(kCssEvents) / sizeof(kCssEvents[0]));
}

void whal_css_power_switch_config(uint32_t pd_missing) {
  static constexpr uint32_t kWithDevice[2] = {0x800C8, 0x800D4}, kWithoutDevice[2] = {0x800D0, 0x800D4};
  // Sets bit 4 when the power device is missing and bit 5 otherwise, keeping the other low eight
  // bits and clearing those above. A register holding 0x123 becomes 0x33 in the first case and
  // 0x23 in the second.
  for (uint32_t off : pd_missing ? kWithoutDevice : kWithDevice)
    css_wr(off, pd_missing ? (css_rd(off) & 0xEF) | 0x10 : (css_rd(off) & 0xDF) | 0x20);
  whal_css_wakeup_irq_clear(WHAL_CSS_WAKEUP_ALL);
  css_wr(0x2F00E8, (css_rd(0x2F00E8) & 0x0FFF07FF) | 0xF800);
}

uint32_t whal_css_recipe_callback_register(lputils_event_cb callback, uint32_t id, uint32_t arg) {
  A_ASSERT(callback != nullptr && id <= LPUTILS_CSS_DBG_RESTORE);
  return lputils_callback_register(LPUTILS_DOMAIN_CORE, LPUTILS_MODULE_CSS_RECIPE, id, callback, arg, "css_recipe");
}

void whal_css_wakeup_irq_ack(uint32_t value) {
  if (value == 0) return;
  css_wr(WHAL_CSS_REG_WAKEUP_ACK, value & WHAL_CSS_WAKEUP_ALL);
}
void whal_css_get_wakeup_irq_status(uint32_t* out) {
  *out = css_rd(WHAL_CSS_REG_WAKEUP_STATUS, WHAL_CSS_BLOCKED_WAKEUP_STATUS) & WHAL_CSS_WAKEUP_ALL;
}
uint32_t whal_css_busy(void) { return css_rd(WHAL_CSS_REG_BUSY, WHAL_CSS_BLOCKED_BUSY) & 1u; }
uint32_t whal_css_ctrl_read(void) { return css_rd(WHAL_CSS_REG_CTRL); }
void whal_css_ctrl_write(uint32_t value) { css_wr(WHAL_CSS_REG_CTRL, value); }

// Prints one round fewer than the count, which is capped at 5: a count of 5 gives 4 rounds and
// returns 4, while 0 or 1 prints nothing. The delay follows each round, so a call with 5 and 100
// waits about 400 µs in all.
uint32_t whal_css_dump_status(uint32_t count, uint32_t delay_us) {
  constexpr uint32_t kCodeOff = 1, kCodeSleep = 64, kStatusPending = 1u << 16;
  const uint32_t n = count < 5 ? count : 5;
  if (n <= 1) return 0;
  uint32_t code = 0;
  for (uint32_t r = 0; r + 1 < n; ++r) {
    uint32_t st = 0;
    whal_css_get_wakeup_irq_status(&st);
    const uint32_t state = css_rd(WHAL_CSS_REG_CONN_STATE), s1 = css_rd(WHAL_CSS_REG_CONN_STATUS1);
    code = state & 0x1FFF;
    WLAN_LOG("WHAL-CSS: state 0x%x status 0x%x 0x%x 0x%x", state, s1, css_rd(WHAL_CSS_REG_CONN_STATUS2),
             css_rd(WHAL_CSS_REG_CONN_STATUS0));
    WLAN_LOG("WHAL-CSS: wakeup 0x%x ack 0x%x css 0x%x", st, css_rd(WHAL_CSS_REG_WAKEUP_ACK),
             css_rd(WHAL_CSS_REG_CSS_STATUS) & 0xF);
    WLAN_LOG("WHAL-CSS: 0x22078 0x%x status 0x%x busy %u", css_rd(0x22078) & 0x3FFFF, css_rd(WHAL_CSS_REG_STATUS) & 0x1F,
             whal_css_busy());
    if (code == kCodeOff || code == kCodeSleep || (s1 & kStatusPending)) platform_power_debug_dump_if();
    cmnos_delay_us(delay_us);  // a busy wait up to 200 µs, a sleep above
  }
  // Looks at the code of the last round, not at whether an earlier one saw it.
  if (code == kCodeOff) WLAN_LOG("WHAL-CSS: 0x2F0804 0x%x", css_rd(0x2F0804) & ~0x0FFFC000u);
  return n - 1;
}

// ---- the activity monitor ----------------------------------------------------------------

uint32_t whal_css_activity_counter_read(uint32_t mac, uint32_t index) {
  if (mac > 1 || index >= kAmCounters) return 0;
  return css_rd(kAmCounter[mac] + kAmStride * index, kAmBlocked) & 0xFFFF;
}

void whal_css_activity_monitor_pulse(void) {
  // Clearing the bit before setting it gives a rising edge whatever level it had.
  css_wr(kAmCtrl, css_rd(kAmCtrl) & ~kAmPulse);
  css_wr(kAmCtrl, css_rd(kAmCtrl) | kAmPulse);
}

// Stores the four values as well as writing them. If access is blocked now, the stored copy still
// reaches the registers when whal_css_init_recipe next runs with access allowed.
void whal_css_activity_thresholds_set(uint32_t mac, const uint32_t thresholds[4]) {
  if (mac > 1 || !thresholds) return;
  whal_css_activity_thresholds& t = g_whal_css_activity_thresholds[mac];
  for (uint32_t i = 0; i < 4; ++i) {
    t.thresholds[i] = thresholds[i];
    css_wr(kAmThreshold[mac] + 4 * i, thresholds[i]);
  }
  t.enable = 1;
}

void whal_css_init_recipe(void) {
  css_wr(kClkCfg0, 1);
  css_wr(kClkCfg1, 1);
  // Clears bit 0, the monitor's enable, while the counters are set up. It is set again after the
  // last counter control, and bit 1 is preserved throughout.
  css_wr(kAmEnable, css_rd(kAmEnable) & 2);
  css_wr(0x18383C, 0);
  css_wr(0x183824, 0);
  css_wr(0x183828, 1);
  css_wr(kAmCtrl, (css_rd(kAmCtrl) & 0xE6) | 0x19);
  for (uint32_t k = 0; k < kAmCounterCtls; ++k) {
    const uint32_t ctl = kAmCounterCtl + kAmStride * k;
    // Puts the counter's index in the low five bits and sets bit 5. A control word that reads 0
    // becomes 35 for k = 3.
    css_wr(ctl, ((css_rd(ctl) | k) & 31) | 32);
    css_wr(ctl + 4, 0);
  }
  css_wr(kAmEnable, (css_rd(kAmEnable) & 2) | 1);
  css_wr(0x183C08, 0);
  css_wr(0x183C10, 3);
  css_wr(0x183C14, 4);
  css_wr(0x183C20, 2);
  css_wr(0x183C0C, 0);
  for (uint32_t mac = 0; mac < 2; ++mac) {
    const whal_css_activity_thresholds& t = g_whal_css_activity_thresholds[mac];
    // Without stored thresholds, or after whal_css_recipe_state_clear, the MAC gets the defaults
    // 600, 800, 1100 and 2000.
    const uint32_t* v = t.enable == 1 ? t.thresholds : kAmDefaults;
    for (uint32_t i = 0; i < 4; ++i) css_wr(kAmThreshold[mac] + 4 * i, v[i]);
  }
  css_wr(0x183C78, 255);
  css_wr(0x183C08, 1);
  for (uint32_t base : kMacMonitor) {
    css_wr(base, 1);
    css_wr(base + 0x18, 3);
    css_wr(base + 0x0C, 47);
  }
}

void whal_css_recipe_state_clear(void) {
  memset(g_whal_css_activity_thresholds, 0, sizeof g_whal_css_activity_thresholds);
  memset(&g_whal_css_recipe_hist, 0, sizeof g_whal_css_recipe_hist);
}

// ---- the connectivity subsystem ----------------------------------------------------------

namespace {
constexpr uint32_t kTorqAwake = 1u << 3;      // 0x20008: the subsystem is awake
constexpr uint32_t kTorqReady = 0xC;          // 0x22070 bits 2-3
constexpr uint32_t kTorqRounds = 52;
constexpr uint32_t kTorqRoundUs = 100;
constexpr uint32_t kStateCode = 0x1FFF;
WLAN_BSS uint32_t g_torq_asleep_looks;

bool torq_settled(uint32_t code) { return code == 0 || code == 2 || code == 64 || code == 128 || code == 256 || code == 512; }
}  // namespace

// Op 1 passes when the subsystem is awake and both ready bits are set; any other op passes when
// the awake bit is clear. Without retry it takes one look, and with retry up to 52 looks 100 µs
// apart, about 5.2 ms, before it fails.
uint32_t whal_css_check_torq_state(uint32_t op, uint32_t retry) {
  WLAN_LOG("WHAL-CSS: torq state check op %u", op);
  const uint32_t first = css_rd(WHAL_CSS_REG_CSS_STATUS);
  if (!(first & kTorqAwake)) ++g_torq_asleep_looks;
  uint32_t st = 0;
  whal_css_get_wakeup_irq_status(&st);
  WLAN_LOG("WHAL-CSS: torq awake %u status 0x%x state 0x%x wakeup 0x%x", (first & kTorqAwake) != 0,
           css_rd(WHAL_CSS_REG_CONN_STATUS1), css_rd(WHAL_CSS_REG_CONN_STATE), st);
  WLAN_LOG("WHAL-CSS: torq asleep looks %u", g_torq_asleep_looks);
  for (uint32_t round = 0; round < kTorqRounds; ++round) {
    const uint32_t awake = css_rd(WHAL_CSS_REG_CSS_STATUS) & kTorqAwake;
    const uint32_t s1 = css_rd(WHAL_CSS_REG_CONN_STATUS1);
    const bool pass = op == 1 ? (awake && (s1 & kTorqReady) == kTorqReady) : !awake;
    WLAN_MSG(MSG_LEGACY_MED, "WHAL-CSS: torq round %u awake %u 0x%x 0x%x", round, awake != 0, s1,
             css_rd(WHAL_CSS_REG_CONN_STATUS2));
    WLAN_MSG(MSG_LEGACY_MED, "WHAL-CSS: torq round %u 0x%x 0x%x", round, css_rd(WHAL_CSS_REG_CONN_STATE),
             css_rd(WHAL_CSS_REG_CONN_STATUS0));
    if (pass) {
      WLAN_LOG("WHAL-CSS: torq state op %u reached", op);
      return 0;
    }
    cmnos_delay_us(kTorqRoundUs);
    // The pause comes first, so even a single failed look costs 100 µs. This exit skips the
    // power-failure dump, which is run after the full set of rounds.
    if (!retry) return WHAL_CSS_TORQ_FAILED;
  }
  WLAN_ERR("WHAL-CSS: torq state op %u not reached after %u rounds, state 0x%x", op, kTorqRounds,
           css_rd(WHAL_CSS_REG_CONN_STATE));
  whal_css_power_failure_dump();
  return WHAL_CSS_TORQ_FAILED;
}

// Gives a subsystem in transition up to 600 µs to settle and reports nothing; the caller has to
// check the state itself.
void whal_css_wait_torq_state(void) {
  const uint32_t state = css_rd(WHAL_CSS_REG_CONN_STATE);
  uint32_t s1 = css_rd(WHAL_CSS_REG_CONN_STATUS1);
  WLAN_LOG("WHAL-CSS: torq wait 0x%x 0x%x", s1, state);
  if (torq_settled(state & kStateCode)) return;
  // Two waits of at most three rounds each. The low 13 bits must reach 0 or 32, then the upper
  // half 64, 128 or 512; 0x00400020 meets both and passes without a pause.
  for (uint32_t i = 0; i < 3 && (s1 & kStateCode) != 0 && (s1 & kStateCode) != 32; ++i) {
    cmnos_delay_us(kTorqRoundUs);
    s1 = css_rd(WHAL_CSS_REG_CONN_STATUS1);
  }
  auto high_ok = [](uint32_t v) { return (v >> 16) == 64 || (v >> 16) == 128 || (v >> 16) == 512; };
  for (uint32_t i = 0; i < 3 && !high_ok(s1); ++i) {
    cmnos_delay_us(kTorqRoundUs);
    s1 = css_rd(WHAL_CSS_REG_CONN_STATUS1);
  }
}

// Op 0 withdraws the wake request and any other op raises it. With pd_missing set the request goes
// through the domain's own wake request, otherwise through the platform's always-on configuration.
// Waking returns the result of one look at the state, so a subsystem that needs longer is reported
// as failed.
uint32_t _whal_css_wakeup_torq(uint32_t pd_missing, uint32_t op) {
  A_ASSERT(pd_missing <= 1);
  if (op == 0) {
    if (pd_missing)
      whal_css_set_wake_req(0);
    else
      platform_mpm_aon_config_set_if(1, 0);
    return 0;
  }
  (void)whal_css_check_torq_state(1, 0);
  whal_css_wait_torq_state();
  if (pd_missing) {
    whal_css_set_wake_req(1);
  } else {
    platform_mpm_aon_config_set_if(1, 1);
    cmnos_delay_us(200);
    // This write does not go through css_wr, so it needs its own access check.
    if (wal_css_reg_access_allowed()) hwio_abs_write32(WHAL_CSS_TORQ_WAKE_ADDR, 0x10000);
  }
  return whal_css_check_torq_state(1, 0);
}

// ---- the power-failure watch ---------------------------------------------------------------

namespace {
constexpr uint32_t kPfBlock[2] = {0x2C0000, 0x2C1000};
constexpr struct {
  uint32_t off, mask;
} kPfCtl[7] = {{0x04, 0x3FF}, {0x08, 0x7FFFFFFF}, {0x5C, 0xFFFF}, {0x58, 0xFFFFF},
               {0x74, 0x3FFFFFFF}, {0x78, 0x3F}, {0x8C, 0x7}};
constexpr uint32_t kPfLow[7] = {0x98, 0x9C, 0xA0, 0xA4, 0xA8, 0xAC, 0xB0};
constexpr uint32_t kPfOn = 1024, kPfFatal = 2048;
constexpr err_const_type kPfFatalConst = {__LINE__, "whal_css_recipe.cpp", "WHAL-CSS: connectivity power failure"};

bool pf_state(uint32_t s) { return s == kPfOn || s == kPfFatal; }

// Fills 35 words in a fixed order: the state, 14 control words, six single registers and 14 low
// words. Chips 0x4002 and 0x4007 store zeros for the second block, so positions do not shift. Word
// 0 must stay the state, because the caller decides from it.
void pf_snapshot(uint32_t* w) {
  const uint32_t chip = halphy_rfa_config_device_GetChipId();
  const bool second = chip != 0x4002 && chip != 0x4007;
  uint32_t n = 0;
  w[n++] = css_rd(WHAL_CSS_REG_CONN_STATE);
  for (uint32_t b = 0; b < 2; ++b)
    for (const auto& r : kPfCtl) w[n++] = b == 0 || second ? css_rd(kPfBlock[b] + r.off) & r.mask : 0;
  w[n++] = css_rd(WHAL_CSS_REG_CLK_SWITCH) & 0x0E030002;
  w[n++] = css_rd(0x80144);
  w[n++] = css_rd(0x80164) & 0x06030002;
  w[n++] = css_rd(0x1D60E0);
  w[n++] = css_rd(0x1D3050);
  w[n++] = css_rd(0x1D4050);
  for (uint32_t b = 0; b < 2; ++b)
    for (uint32_t off : kPfLow) w[n++] = b == 0 || second ? css_rd(kPfBlock[b] + off) & 0xFFFF : 0;
}
}  // namespace

void whal_css_power_failure_dump(void) {
  // Asks for three looks in a row, 100 µs apart, that show state 1024 or 2048. One look at another
  // state, or lost access, ends the call with nothing recorded, so a brief passage through these
  // states is ignored.
  for (uint32_t seen = 0; seen < 3;) {
    cmnos_delay_us(100);
    if (!wal_css_reg_access_allowed()) return;
    const uint32_t s = css_rd(WHAL_CSS_REG_CONN_STATE) & kStateCode;
    if (!pf_state(s)) return;
    ++seen;
  }
  whal_css_pf_ring& r = g_whal_css_pf_ring;
  // A new failure overwrites the ring from its first entry, while the snapshot count keeps adding
  // up across calls.
  r.next = 0;
  // A state stuck at 1024 ends the watch once the ring is full.
  for (uint32_t i = 0; i < WHAL_CSS_PF_ENTRIES; ++i) {
    uint32_t* w = r.words[r.next];
    pf_snapshot(w);
    r.next = (r.next + 1) % WHAL_CSS_PF_ENTRIES;
    ++r.snapshots;
    const uint32_t s = w[0] & kStateCode;
    WLAN_ERR("WHAL-CSS: power failure snapshot %u state %u", i, s);
    // State 2048 is fatal, but its snapshot is already in the ring by then. State 1024 is sampled
    // again after 100 µs, and any other state means the failure has passed.
    if (s == kPfFatal) err_Fatal_internal0(&kPfFatalConst);
    if (s != kPfOn) return;
    cmnos_delay_us(100);
  }
  WLAN_ERR("WHAL-CSS: connectivity power state still %u after %u snapshots", kPfOn, WHAL_CSS_PF_ENTRIES);
}
