// WMAC low-power context and event recorder (whal_wmac_recipes.h).
//
// The attach sets each MAC's context to its starting values (awake, sleep
// option 1, reset time freeze and RSSI compensation on, full chains
// forced), declares the MAC's power-domain module with its five events and
// records event 0. While a MAC sleeps (states 2 and 3) or its time is frozen
// around a reset, its timers are not read: the sleep snapshot plus the
// microseconds elapsed since it stand in. The recorder is a ring of 32
// entries written without a lock by the recipes' thread.
#include "whal/whal_wmac_recipes.h"

#include "coex/whal/whal_coex.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "halphy/halphy_api.h"
#include "whal/whal_regs.h"
#include "rfa/rfa_api.h"
#include "whal/lputils.h"
#include "whal/whal_beacon.h"
#include "whal/whal_main.h"
#include "whal/whal_power_dbg.h"
#include "os/whal_reg.h"

CMNOS_ASSERT_FILE("whal_wmac_recipes");

WLAN_BSS whal_wmac_mac_ctxt g_whal_wmac_mac_ctxt[WHAL_WMAC_MAX_MACS];
WLAN_BSS whal_wmac_recorder g_whal_wmac_recorder[WHAL_WMAC_MAX_MACS];
// Kept apart from the context's own flags field, which is what the recorder stores. The attach
// does not reset these words, so bits set earlier outlive a re-attach.
WLAN_BSS uint32_t g_whal_wmac_lp_flags[WHAL_WMAC_MAX_MACS];
WLAN_BSS uint32_t g_whal_wmac_cfg_latency_us;
WLAN_BSS uint32_t g_whal_wmac_rf_delay_rounded;

namespace {
enum : uint32_t {
  WMAC_LINE_NULL_MAC = 140,
  WMAC_LINE_BAD_MAC_ID = 141,
  WMAC_LINE_BAD_SELECTOR = 2361,
};
// Attach values.
constexpr uint16_t WMAC_DBG_TIMER_U16_INIT = 4;
constexpr uint32_t WMAC_DBG_TIMER_PERIOD_MS = 1;
// Wake-up latencies (microseconds).
constexpr uint32_t WMAC_LATENCY_126_US = 20000;
constexpr uint32_t WMAC_LATENCY_8064_US = 15000;
// RF wake delay: the minimum programmed value, the fixed part added to the
// chip's delay, the delay of chip 0x4007 and of the listed revisions.
constexpr uint32_t WMAC_RF_WAKE_MIN = 70;
// Added to the chip's delay before programming: 22 gives 80, while 12 gives exactly the minimum of
// 70.
constexpr uint32_t WMAC_RF_WAKE_ADD = 58;
constexpr uint32_t WMAC_RF_DELAY_4007 = 22;
constexpr uint32_t WMAC_RF_DELAY_FIXED_REV = 12;
constexpr uint32_t WMAC_RF_CHIP_4007 = 0x4007;
constexpr uint32_t WMAC_ROUNDED_LONG = 2300;
constexpr uint32_t WMAC_LATENCY_LONG_ADD = 1960;
// Equals 2300 + 1960, so the latency does not jump at the threshold: a rounded delay of 2300 gives
// 4260 and 2400 gives 4360.
constexpr uint32_t WMAC_LATENCY_SHORT = 4260;
constexpr uint32_t kFixedDelayRevisions[] = {0x40090000, 0x400B0000, 0x400C0000, 0x400D0000,
                                             0x400E0000, 0x40670000, 0x40680000, 0x40690000};
// Debug timer: the register logged while asleep, the read before it and
// the MAC's bit in it.
constexpr uint32_t WMAC_DBG_BIT_MAC0 = 24;
// Chain modes and frequencies.
constexpr uint32_t WMAC_CHAINS_BOTH = 3;
constexpr uint32_t WMAC_CHAIN_MODE_2G = 1;
constexpr uint32_t WMAC_CHAIN_MODE_5G = 2;
constexpr uint32_t WMAC_FREQ_2G_MAX_MHZ = 2999;
constexpr uint32_t WMAC_FREQ_5G_MIN_MHZ = 4900;

// The five events of the MAC recipes' module.
constexpr lputils_event_decl kWmacEvents[] = {
    {WHAL_PMAC_PRE_SLEEP_EVENT, "WHAL_PMAC_PRE_SLEEP_EVENT"},
    {WHAL_PMAC_POST_SLEEP_EVENT, "WHAL_PMAC_POST_SLEEP_EVENT"},
    {WHAL_PMAC_PRE_AWAKE_EVENT, "WHAL_PMAC_PRE_AWAKE_EVENT"},
    {WHAL_PMAC_POST_AWAKE_EVENT, "WHAL_PMAC_POST_AWAKE_EVENT"},
    {WHAL_PMAC_SLEEP_ABORT_EVENT, "WHAL_PMAC_SLEEP_ABORT_EVENT"},
};

// Checks the id itself because the callback functions below pass a bare MAC id that has not gone
// through whal_wmac_get_mac_ctxt.
uint32_t wmac_domain_of(uint32_t mac_id) {
  if (mac_id >= WHAL_WMAC_MAX_MACS) cmnos_assert(cmnos_assert_file_, __func__, __LINE__);
  return mac_id == 0 ? LPUTILS_DOMAIN_MAC0 : LPUTILS_DOMAIN_MAC1;
}

}  // namespace

// Reads the timers directly, so it has to run while they still count: before the sleep or reset on
// the way in, and after it on the way out. The caller picks the destination, sleep_snap or
// wake_snap.
void whal_wmac_snapshot(whal_mac_ctx* mac, uint64_t* snap) {
  snap[WHAL_WMAC_SEL_GLOBAL] = whalGetGlobalCount(mac);
  for (uint32_t slot = 0; slot < WHAL_TSF_SLOTS; ++slot) {
    // The distance between two slots is the TSF1 selector, so slot 0 starts at 0 and slot 1 at
    // WHAL_WMAC_SEL_TSF1. Selectors thereby double as snapshot indices, which
    // whal_wmac_get_cur_time64 relies on.
    const uint32_t base = slot * WHAL_WMAC_SEL_TSF1;
    snap[base + WHAL_WMAC_SEL_TSF0] = whalGetTsf(mac, slot);
    snap[base + WHAL_WMAC_SEL_TSF_OFFSET0] = whalGetTsfOffset(mac, slot);
    snap[base + WHAL_WMAC_SEL_NEXT_TBTT0] = whalGetNextTbtt(mac, slot);
  }
  // Reference point for the elapsed time. It must come from the same clock that
  // whal_wmac_get_cur_time64 subtracts it from.
  snap[WHAL_WMAC_SNAP_TIME_US] = cmnos_get_time_us64();
}

namespace {

void wmac_debug_log(whal_wmac_mac_ctxt* c) {
  // The waking state is left out too: once an interrupt has been noted, the timer keeps running
  // but logs nothing.
  if (c->state != WHAL_WMAC_STATE_ASLEEP) return;
  (void)whal_reg_read_offset(WMAC_DBG_REG_PRE);
  // One status bit per MAC: bit 24 for MAC 0 and bit 25 for MAC 1.
  const uint32_t v = whal_reg_read_offset(WLAN_CORE_SLEEP_STATUS);
  WLAN_MSG(MSG_LEGACY_HIGH, "wmac dbg: mac %u reg 0x%x bit %u", c->mac_id, v,
           (v >> (WMAC_DBG_BIT_MAC0 + c->mac_id)) & 1u);
}

// The timer re-arms itself on each run, with the period converted from milliseconds to
// microseconds (1 becomes 1000). Clearing dbg_timer_enable therefore takes effect at the next
// expiry, which still logs once.
void wmac_debug_timer_fn(cmnos_timer* t, void* arg) {
  whal_wmac_mac_ctxt* c = whal_wmac_get_mac_ctxt(static_cast<whal_mac_ctx*>(arg));
  wmac_debug_log(c);
  if (c->dbg_timer_enable) cmnos_timer_arm(t, (uint64_t)c->dbg_timer_period_ms * 1000u, 0);
}
}  // namespace

// Single entry point to the per-MAC context. Its two checks also bound mac_id for callers that go
// on to index the recorder or the flag words with it.
whal_wmac_mac_ctxt* whal_wmac_get_mac_ctxt(whal_mac_ctx* mac) {
  if (!mac) cmnos_assert(cmnos_assert_file_, __func__, WMAC_LINE_NULL_MAC);
  if (mac->mac_id >= WHAL_WMAC_MAX_MACS) cmnos_assert(cmnos_assert_file_, __func__, WMAC_LINE_BAD_MAC_ID);
  return &g_whal_wmac_mac_ctxt[mac->mac_id];
}

void whal_wmac_pdev_attach(whal_mac_ctx* mac) {
  whal_wmac_mac_ctxt* c = whal_wmac_get_mac_ctxt(mac);
  const uint8_t id = mac->mac_id;
  // The context is zeroed as a whole below, mutex included, so an existing mutex is carried across
  // in this copy. Nobody may hold or wait for it during a re-attach.
  cmnos_rmutex_t lock = c->lock;
  const bool lock_made = c->dbg_timer_u16 != 0;  // a re-attach keeps the mutex it made
  *c = whal_wmac_mac_ctxt{};
  c->mac_id = id;
  c->sleep_option = 1;
  c->state = WHAL_WMAC_STATE_AWAKE;
  // Also the mark of an earlier attach, tested above as lock_made. It must stay nonzero, or a
  // re-attach would initialise the mutex a second time.
  c->dbg_timer_u16 = WMAC_DBG_TIMER_U16_INIT;
  c->dbg_timer_period_ms = WMAC_DBG_TIMER_PERIOD_MS;
  c->full_chain_forced = 1;
  c->reset_time_freeze = 1;
  c->rssi_comp_enabled = 1;
  if (lock_made) c->lock = lock;
  else cmnos_rmutex_init(&c->lock);
  // The timer lies inside the context that was just zeroed, so its function and argument have to
  // be set again on every attach. It is not armed here.
  cmnos_timer_setfn(&c->dbg_timer, wmac_debug_timer_fn, mac);

  whal_wmac_recorder* r = &g_whal_wmac_recorder[id];
  r->cleared = 0;
  r->write_idx = 0;
  for (whal_wmac_recorder_entry& e : r->entries) e = {};
  // Without the domain table the module is not declared, but the attach still completes and
  // records its event.
  if (g_lputils_domains)
    lputils_callback_instance_init(wmac_domain_of(id), LPUTILS_MODULE_WMAC_RECIPES, "LPUTILS_WMAC_RECIPES_ID",
                                   kWmacEvents, sizeof(kWmacEvents) / sizeof(kWmacEvents[0]));
  // Comes after the recorder reset, so the attach event lands in entry 0.
  whal_wmac_smrecorder_log(mac, WHAL_WMAC_EVT_ATTACH);
}

// Fills the entry at write_idx and returns the time stamp stored in it. After entry 31 the index
// returns to 0, so the 33rd event replaces the first.
uint64_t whal_wmac_smrecorder_log(whal_mac_ctx* mac, uint32_t event_id) {
  whal_wmac_mac_ctxt* c = whal_wmac_get_mac_ctxt(mac);
  whal_wmac_recorder* r = &g_whal_wmac_recorder[mac->mac_id];
  whal_wmac_recorder_entry* e = &r->entries[r->write_idx % WHAL_WMAC_RECORDER_ENTRIES];
  e->event_id = event_id;
  e->flags = c->flags;
  const uint64_t now = cmnos_timetick_get_time(1);
  r->write_idx = (uint8_t)((r->write_idx + 1) % WHAL_WMAC_RECORDER_ENTRIES);
  e->time_us = now;
  return now;
}

void whal_wmac_set_param(whal_mac_ctx* mac, uint32_t param, uint32_t value) {
  whal_wmac_mac_ctxt* c = whal_wmac_get_mac_ctxt(mac);
  switch (param) {
    case WHAL_WMAC_PARAM_SLEEP_OPTION:
      c->sleep_option = value;
      break;
    case WHAL_WMAC_PARAM_DTIM_TYPE:
      c->dtim_type = value;
      break;
    case WHAL_WMAC_PARAM_RESERVED:
      break;
    case WHAL_WMAC_PARAM_REDUCED_CHAIN_SLEEP:
      // Reduced to 0 or 1, and copied back into value so that the log line shows what was stored
      // rather than what was passed.
      c->reduced_chain_allowed = value != 0;
      value = c->reduced_chain_allowed;
      break;
    case WHAL_WMAC_PARAM_FULL_CHAIN_FORCED:
      c->full_chain_forced = (uint8_t)value;
      break;
    case WHAL_WMAC_PARAM_CHAIN_MODE_OVERRIDE:
      c->chain_mode_override = (uint8_t)value;
      // Returns instead of breaking, so an override change is not logged, unlike the other known
      // parameters.
      return;
    default:
      return;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "whal_wmac_set_param: mac %u param %u value %u", c->mac_id, param, value);
}

uint32_t whal_wmac_get_state(whal_mac_ctx* mac) { return whal_wmac_get_mac_ctxt(mac)->state; }

// Answers through a untyped pointer that must point to a uint32_t. The id arrives without a MAC
// handle, so it is checked here before it indexes the contexts.
void whal_wmac_periodic_check_query(void* answer, uintptr_t, uint32_t phy_id) {
  if (phy_id >= WHAL_WMAC_MAX_MACS) cmnos_assert(cmnos_assert_file_, __func__, WMAC_LINE_BAD_MAC_ID);
  const whal_wmac_mac_ctxt& c = g_whal_wmac_mac_ctxt[phy_id];
  *static_cast<uint32_t*>(answer) = c.sleep_option == WHAL_WMAC_PERIODIC_CHECK_OPTION ? 1u : 0u;
}
bool whal_wmac_is_state_awake(whal_mac_ctx* mac) { return whal_wmac_get_state(mac) == WHAL_WMAC_STATE_AWAKE; }

void whal_wmac_note_interrupt(whal_mac_ctx* mac) {
  whal_wmac_mac_ctxt* c = whal_wmac_get_mac_ctxt(mac);
  // Only a sleeping MAC moves to waking; in other states the interrupt changes nothing. Time still
  // comes from the snapshot while waking, until the state is set to something else.
  if (c->state == WHAL_WMAC_STATE_ASLEEP) c->state = WHAL_WMAC_STATE_WAKING;
}

// The value returned is the time-frozen mark set around a reset, not the flag word kept by
// whal_wmac_set_flags.
uint8_t whal_wmac_get_lp_flag(whal_mac_ctx* mac) { return (uint8_t)whal_wmac_get_mac_ctxt(mac)->time_frozen; }
uint8_t whal_wmac_get_lp_chain_mode(whal_mac_ctx* mac) { return whal_wmac_get_mac_ctxt(mac)->chn_mask; }

void whal_wmac_set_flags(whal_mac_ctx* mac, uint32_t bits) {
  whal_wmac_mac_ctxt* c = whal_wmac_get_mac_ctxt(mac);
  g_whal_wmac_lp_flags[c->mac_id] |= bits;
  WLAN_MSG(MSG_LEGACY_HIGH, "whal_wmac_set_flags: mac %u lp flags 0x%x", c->mac_id, g_whal_wmac_lp_flags[c->mac_id]);
}

void whal_wmac_clear_flags(whal_mac_ctx* mac, uint32_t bits) {
  whal_wmac_mac_ctxt* c = whal_wmac_get_mac_ctxt(mac);
  g_whal_wmac_lp_flags[c->mac_id] &= ~bits;
  WLAN_MSG(MSG_LEGACY_HIGH, "whal_wmac_clear_flags: mac %u lp flags 0x%x", c->mac_id,
           g_whal_wmac_lp_flags[c->mac_id]);
}

uint64_t whal_wmac_get_cur_time64(whal_mac_ctx* mac, uint32_t selector) {
  whal_wmac_mac_ctxt* c = whal_wmac_get_mac_ctxt(mac);
  // whal_wmac_reset_time_freeze changes the frozen mark and the snapshot under this same lock, so
  // a reader never combines the mark with a half-written snapshot.
  cmnos_rmutex_lock(&c->lock);
  uint64_t t;
  const bool sleeping = c->state == WHAL_WMAC_STATE_ASLEEP || c->state == WHAL_WMAC_STATE_WAKING;
  if (!sleeping && !c->time_frozen) {
    switch (selector) {
      case WHAL_WMAC_SEL_TSF0:
        t = whalGetTsf(mac, 0);
        break;
      case WHAL_WMAC_SEL_TSF1:
        t = whalGetTsf(mac, 1);
        break;
      case WHAL_WMAC_SEL_GLOBAL:
        t = whalGetGlobalCount(mac);
        break;
      default:
        // The lock is released before the assert so that the failure path does not leave it held.
        // The assert must not return, since t has no value here.
        cmnos_rmutex_unlock(&c->lock);
        cmnos_assert(cmnos_assert_file_, __func__, WMAC_LINE_BAD_SELECTOR);
    }
  } else {
    // The snapshot has slots 0 to 6 for the timers; a selector past them
    // is the firmware's own mistake.
    if (selector > WHAL_WMAC_SEL_GLOBAL) {
      cmnos_rmutex_unlock(&c->lock);
      cmnos_assert(cmnos_assert_file_, __func__, WMAC_LINE_BAD_SELECTOR);
    }
    // Example: a TSF saved as 5000000 at time 1000000 and read at time 1030000 gives 5030000. This
    // assumes the timer advances by one per microsecond.
    t = c->sleep_snap[selector] + (cmnos_get_time_us64() - c->sleep_snap[WHAL_WMAC_SNAP_TIME_US]);
    WLAN_MSG(MSG_LEGACY_MED, "whal_wmac_get_cur_time64: sel %u state %u frozen %u", selector, c->state,
             c->time_frozen);
    WLAN_MSG(MSG_LEGACY_MED, "whal_wmac_get_cur_time64: 0x%x%08x", (uint32_t)(t >> 32), (uint32_t)t);
  }
  cmnos_rmutex_unlock(&c->lock);
  return t;
}

uint32_t whal_wmac_get_wakeup_latency(uint32_t transition) {
  // An unknown transition keeps this 0. The configured one returns what
  // whal_wmac_program_rf_wake_delay last computed, so the delay has to be programmed first.
  uint32_t us = 0;
  if (transition == WHAL_WMAC_TRANSITION_126) us = WMAC_LATENCY_126_US;
  else if (transition == WHAL_WMAC_TRANSITION_8064) us = WMAC_LATENCY_8064_US;
  else if (transition == WHAL_WMAC_TRANSITION_CONFIGURED) us = g_whal_wmac_cfg_latency_us;
  WLAN_MSG(MSG_LEGACY_MED, "whal_wmac_get_wakeup_latency: transition %u latency %u", transition, us);
  return us;
}

uint32_t whal_wmac_program_rf_wake_delay(uint32_t value) {
  const uint32_t p = value > WMAC_RF_WAKE_MIN ? value : WMAC_RF_WAKE_MIN;
  // Multiplies by 32 and rounds up to the next hundred: 70 gives 2240 and then 2300, 80 gives 2560
  // and then 2600. As p is at least 70, the result is never below 2300.
  const uint32_t rounded = ((32u * p + 99u) / 100u) * 100u;
  // Both globals are updated even when the register write below is skipped, so they describe the
  // requested delay and not necessarily the one in the hardware.
  g_whal_wmac_rf_delay_rounded = rounded;
  g_whal_wmac_cfg_latency_us = rounded > WMAC_ROUNDED_LONG ? rounded + WMAC_LATENCY_LONG_ADD : WMAC_LATENCY_SHORT;
  whal_wr(wlan_hwio_base + WMAC_PMM_WAKE_DELAY_REG, p);  // skipped while access is blocked
  WLAN_MSG(MSG_LEGACY_HIGH, "rf wake delay: programmed %u rounded %u latency %u", p, rounded,
           g_whal_wmac_cfg_latency_us);
  return p;
}

void whal_wmac_update_rf_wake_delay(whal_mac_ctx* mac) {
  whal_wmac_mac_ctxt* c = whal_wmac_get_mac_ctxt(mac);
  // With no chain selected, the earlier delay, register value and latency all stay as they are.
  if (c->chn_mask == 0) return;
  uint32_t d = 0;
  if (halphy_rfa_config_device_GetChipId() == WMAC_RF_CHIP_4007) {
    d = WMAC_RF_DELAY_4007;
  } else {
    uint32_t part = 0, chip = 0, rev = 0;
    halphy_rfa_GetChipInfo(&part, &chip, &rev);
    // Revisions are compared as whole 32-bit values, so one that differs in its low half does not
    // match and falls through to the general case.
    for (uint32_t r : kFixedDelayRevisions) {
      if (r != rev) continue;
      c->rf_wake_delay = WMAC_RF_DELAY_FIXED_REV;
      whal_wmac_program_rf_wake_delay(WMAC_RF_WAKE_MIN);
      return;
    }
    // The RF chip's configuration operations offer no wake-delay query here:
    // an absent operation gives a delay of 0.
  }
  c->rf_wake_delay = (uint16_t)d;
  // Chip 0x4007 gives 22 + 58 = 80 and so a latency of 4560. A delay of 0 gives 58, which the
  // callee raises to 70, for a latency of 4260.
  whal_wmac_program_rf_wake_delay(d + WMAC_RF_WAKE_ADD);
}

uint32_t whal_wmac_get_chain_mode(whal_mac_ctx* mac) {
  whal_wmac_mac_ctxt* c = whal_wmac_get_mac_ctxt(mac);
  // Before a PHY is bound to the MAC, the MAC id stands in as the PHY id for both the chain masks
  // and the channel lookup.
  const uint32_t phy_id = mac->phy ? mac->phy->phy_id : c->mac_id;
  uint32_t tx = 0, rx = 0;
  halphy_reset_GetChainMasks(phy_id, &tx, &rx);
  uint32_t mode;
  // The order of the cases matters: this one wins even when full chains are forced. It applies to
  // MAC 1 only, and only if its transmit and receive masks together cover both chains.
  if (c->dtim_type == WHAL_WMAC_DTIM_IMPS && c->mac_id == 1 && (tx | rx) == WMAC_CHAINS_BOTH) {
    mode = 0;
  } else if (c->full_chain_forced == 0 && rx == WMAC_CHAINS_BOTH) {
    // An override beats the band choice. Without one, 2437 MHz gives mode 1 and 5180 MHz gives
    // mode 2; 2999 MHz itself still counts as the lower band.
    if (c->chain_mode_override) mode = c->chain_mode_override;
    else mode = halphy_phy_state[phy_id].cur_chan.mhz > WMAC_FREQ_2G_MAX_MHZ ? WMAC_CHAIN_MODE_5G : WMAC_CHAIN_MODE_2G;
  } else {
    // Full chains are forced, or fewer than both receive chains are available: the receive mask
    // itself is the mode.
    mode = rx;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "whal_wmac_get_chain_mode: mac %u chn_mask %u", c->mac_id, mode);
  return mode;
}

// Yields 0 for every DTIM type other than 2 and 3.
uint32_t whal_wmac_rfa_rri_config(whal_mac_ctx* mac) {
  whal_wmac_mac_ctxt* c = whal_wmac_get_mac_ctxt(mac);
  uint32_t config = 0;
  if (c->dtim_type == WHAL_WMAC_DTIM_TYPE_2 || c->dtim_type == WHAL_WMAC_DTIM_TYPE_3) {
    const uint8_t* mci = whal_mci_gpm_state;
    const uint32_t byte = whal_coex_rf_chip_is_dorvana() ? WHAL_MCI_STATE_MAC_RF_4007 : WHAL_MCI_STATE_MAC_OTHER_RF;
    // The state block may be absent, hence the null test. The byte compared with the MAC id sits
    // at an offset that depends on the RF chip.
    if (mci && mci[byte] == c->mac_id) config = 1;
    // Tested last so that 2 replaces a 1 from the line above. The comparison is strict: 4900 MHz
    // exactly does not qualify.
    if (c->full_chan.mhz > WMAC_FREQ_5G_MIN_MHZ && c->chn_mask == WMAC_CHAINS_BOTH) config = 2;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "In whal_wmac_rfa_rri_config - Config: %d  mac_info->dtim_type: %d mac_info->chn_mask: %x\n",
           config, c->dtim_type, c->chn_mask);
  return config;
}

// Call with a nonzero argument before the reset and with 0 after it. In between,
// whal_wmac_get_cur_time64 extrapolates from sleep_snap instead of reading timers that the reset
// disturbs.
void whal_wmac_reset_time_freeze(whal_mac_ctx* mac, uint32_t entering) {
  whal_wmac_mac_ctxt* c = whal_wmac_get_mac_ctxt(mac);
  if (!c->reset_time_freeze) return;
  whal_wmac_debug_dump_rxpcu_reg(mac, 0);
  cmnos_rmutex_lock(&c->lock);
  // Entering overwrites sleep_snap, the same snapshot that the hardware-DTIM save uses. Leaving
  // writes wake_snap instead, so the values from before the reset remain available.
  if (entering) {
    c->time_frozen = 1;
    whal_wmac_snapshot(mac, c->sleep_snap);
  } else {
    c->time_frozen = 0;
    whal_wmac_snapshot(mac, c->wake_snap);
  }
  cmnos_rmutex_unlock(&c->lock);
}

// Registers under the domain and module that whal_wmac_lp_notify uses, so the callback belongs to
// the events of this one MAC. The result of the registration is passed on unchanged.
uint32_t whal_wmac_lp_callback_register(uint32_t mac_id, uint32_t (*fn)(uint32_t, uint32_t, uint32_t), uint32_t arg,
                                        uint32_t event_id, const char* client_name) {
  return lputils_callback_register(wmac_domain_of(mac_id), LPUTILS_MODULE_WMAC_RECIPES, event_id, fn, arg,
                                   client_name);
}

uint32_t whal_wmac_lp_notify(uint32_t mac_id, uint32_t event_id) {
  return lputils_notify_clients(wmac_domain_of(mac_id), LPUTILS_MODULE_WMAC_RECIPES, event_id);
}
