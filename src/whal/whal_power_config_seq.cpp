// Power sequences of the MAC (whal_power_config_seq.h).
//
// Flow of one sleep and wake as the recipes drive it:
//   stop the WLAN subsystem (the MAC idles, its interrupts are masked with
//   their restore values handed to the retention engine) -> sleep sequence
//   (clock gate, sleep-prepare and handshakes, for the timed sleep the wake
//   time, lead and retention list starts, then control bit 2: state 1 -> 32)
//   -> partial wake (control bits 3 and 4: 32 -> 1024 while the restore
//   runs, or 2048 -> 1 after a timed wake) -> full wake (configuration bit 7
//   cleared: 1024 -> 1).
// Every poll is lputils_hwio_poll_reg in 100-microsecond steps. While
// register access is blocked nothing is written and every poll runs to its
// limit on the filler.
#include "whal/whal_power_config_seq.h"

#include "halphy/halphy_api.h"
#include "halphy/halphy_regs.h"
#include "os/cmnos_assert.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "rfa/rfa_api.h"
#include "whal/lputils.h"
#include "whal/whal_api.h"
#include "whal/whal_beacon.h"
#include "whal/whal_main.h"
#include "os/whal_reg.h"
#include "whal/whal_regs.h"
#include "whal/whal_wmac_lp_ext.h"
#include "whal/whal_wmac_recipes.h"

// Drives the power state machine of the two MACs: stopping the subsystem, entering sleep and
// waking in two steps. whal_pmm_wlan_pwr_seq selects a sleep or wake by its sequence id, while
// whal_pmm_stop_wlan_ss is a separate step whose result tells the caller whether the MAC was quiet
// enough to go on. Both MACs run the same code, with registers, masks, poll tags and assert lines
// taken from arrays indexed by MAC id. The timed sleep derives its wake time from the beacon
// timers and the configuration set by whal_power_config_defaults. Hardware that does not reach the
// expected state usually ends in an assert after logging.
CMNOS_ASSERT_FILE("whal_power_config_seq");

WLAN_BSS whal_wmac_lp_cfg g_whal_wmac_lp_cfg[2];
WLAN_BSS uint32_t g_whal_wmac_lp_word500;
// Serves the log alone: whal_pmm_get_mac_state prints a state when it differs from the one kept
// here.
WLAN_BSS uint32_t g_whal_pmm_last_state[2];
// Null until whal_pm_ops_register runs; the recorder calls then do nothing.
WLAN_BSS static const whal_pm_ops* g_whal_pm_ops;

namespace {
enum : uint32_t {
  LINE_PARTIAL_VERSION_MAC0 = 725,
  LINE_PARTIAL_VERSION_MAC1 = 790,
  LINE_PARTIAL_OFF_STUCK = 823,
  LINE_PARTIAL_STUCK = 826,
  LINE_PARTIAL_GRANT_STUCK = 846,
  LINE_FULL_STILL_PARTIAL = 887,
  LINE_FULL_STUCK = 890,
  LINE_SLEEP_BAD_SEQ = 1499,
};
// Poll tags (the caller's line in the log) and the assert lines, per MAC.
constexpr uint32_t TAG_PARTIAL_OFF[2] = {751, 817};
constexpr uint32_t TAG_PARTIAL_GRANT[2] = {835, 840};
constexpr uint32_t TAG_FULL[2] = {868, 879};
constexpr uint32_t TAG_SLEEP_PREP[2] = {993, 1255};
constexpr uint32_t LINE_SLEEP_PENDING[2] = {1036, 1300};
constexpr uint32_t TAG_SLEEP_HS[2] = {1064, 1328};
constexpr uint32_t LINE_SLEEP_HS[2] = {1074, 1338};
constexpr uint32_t TAG_SLEEP_HS2[2] = {1091, 1356};
constexpr uint32_t LINE_SLEEP_HS2[2] = {1093, 1358};
constexpr uint32_t TAG_STOP_IDLE[2] = {1593, 1794};
constexpr uint32_t LINE_STOP_IDLE[2] = {1600, 1801};
constexpr uint32_t TAG_STOP_DONE[2] = {1609, 1810};
constexpr uint32_t LINE_STOP_NO_IDLE[2] = {1621, 1822};

// With 100-microsecond steps these limits are 100 ms for a wake or sleep poll and 300 ms for a
// stop poll.
constexpr uint32_t POLLS_WAKE = 1000, POLLS_SLEEP = 1000, POLLS_STOP = 3000;

// Per-MAC values of the power manager's registers.
constexpr uint32_t INT_CLEAR[2] = {0x4000000f, 0x800000f0};
// Each mask is the complement of the other MAC's INT_CLEAR value: ~0x800000f0 is 0x7fffff0f. The
// handshake poll thus ignores the bits that belong to the other MAC, whose activity would
// otherwise hold up this MAC's sleep.
constexpr uint32_t HS_MASK[2] = {0x7fffff0f, 0xbffffff0};
// Both MACs share the sleep-prepare register. The keep mask drops this MAC's own bit and retains
// the other's, so one MAC's request does not disturb the other's.
constexpr uint32_t PREP_KEEP[2] = {0xfe, 0xfd};
constexpr uint32_t PREP_BIT[2] = {1u << 0, 1u << 1};
// The same sharing applies here: MAC 0 owns bit 0 and MAC 1 owns bit 8, and each keep mask retains
// the other MAC's bit.
constexpr uint32_t REG_80168_KEEP[2] = {0x31f1e, 0x31e1f};
constexpr uint32_t REG_80168_SET[2] = {1u << 0, 1u << 8};
constexpr uint32_t HS_REQ_VALUE = 0x300000;
// Covers all bits except 20 and 21, the two that HS_REQ_VALUE sets, so the second handshake poll
// waits for the remaining bits to read zero.
constexpr uint32_t HS_STATUS_MASK = ~((1u << 20) | (1u << 21));
constexpr uint32_t RF_REG_MASK = 0x1ff;
constexpr uint32_t RF_CHIP_4002 = 0x4002, RF_CHIP_4007 = 0x4007;
constexpr uint32_t INTR_PENDING_BITS = 0x7fff;
// Status and enable registers alternate, because log_intr_regs prints them in pairs; an entry
// added alone would shift the pairs after it.
constexpr uint32_t LOGGED_INTR_REGS[8] = {WHAL_INTR_S4_STATUS,  WHAL_INTR_S4_ENABLE, WHAL_INTR_S4B_STATUS, WHAL_INTR_S4B_ENABLE,
                                          MAC_ISR_S2,           WHAL_INTR_S2_ENABLE, WHAL_INTR_S8_STATUS,  WHAL_INTR_S8_ENABLE};
// Wake time and lead.
constexpr uint32_t LEAD_ADD_400D = 608, LEAD_ADD_400B = 512;
constexpr uint32_t LEAD_BOTH_CHAINS = 100, LEAD_OTHER = 8092, LEAD_UNIT_US = 32, LEAD_MAX_UNITS = 0xff;
constexpr int64_t WAKE_MIN_DISTANCE_US = 6000;
constexpr uint64_t PMM_TIMER_MAX = 0xfffff;
constexpr uint32_t kWakeVersions[] = {0x40000000, 0x40010000, 0x40010002, 0x40030000, 0x40030001,
                                      0x40060000, 0x40090000, 0x400b0000, 0x400c0000, 0x400d0000,
                                      0x400e0000, 0x40670000, 0x40680000, 0x40690000};

// Folds the id to 0 or 1 so that it stays within the two-entry arrays.
uint32_t id_of(const whal_mac_ctx* mac) { return mac->mac_id & 1; }
// Joins two registers, low word first in the read order. The high word is widened before the
// shift, since shifting a 32-bit value by 32 is undefined.
uint64_t mpair(const whal_mac_ctx* mac, uint32_t lo) {
  const uint32_t l = whal_rd(mac->mac_regs + lo);
  return (uint64_t)whal_rd(mac->mac_regs + lo + 4) << 32 | l;
}
// The window offset of a MAC register, as the retention lists name it.
uint32_t mac_window_off(const whal_mac_ctx* mac, uint32_t off) { return mac->mac_regs - wlan_hwio_base + off; }
int poll(uint32_t off, uint32_t mask, uint32_t value, uint32_t polls, uint32_t tag, uint32_t fatal) {
  return lputils_hwio_poll_reg(off, mask, value, polls, tag, fatal);
}
void log_intr_regs(const whal_mac_ctx* mac) {
  for (uint32_t i = 0; i < 8; i += 2)
    WLAN_MSG(MSG_LEGACY_ERROR, "pmm: mac intr 0x%x=0x%x 0x%x", LOGGED_INTR_REGS[i], whal_rd(mac->mac_regs + LOGGED_INTR_REGS[i]),
             whal_rd(mac->mac_regs + LOGGED_INTR_REGS[i + 1]));
}
// Needs an exact match of the version word; the wake from the off state asserts on a version that
// is not listed.
bool wake_version_known() {
  for (uint32_t v : kWakeVersions)
    if (v == whal_hw_version) return true;
  return false;
}
// Config bit `bit` follows whether `start` is non-zero; the start goes into `reg`.
void set_list_start(uint32_t mac_id, uint32_t reg, uint32_t start, uint32_t bit) {
  whal_wr(reg, start);
  whal_rmw(WHAL_PMM_CONFIG[mac_id], bit, start ? bit : 0);
  WLAN_MSG(MSG_LEGACY_HIGH, "pmm: mac %u list start 0x%x (config bit 0x%x)", mac_id, start, bit);
}
}  // namespace

// Keeps the pointer rather than a copy, so the table must stay valid for as long as sequences can
// run. A null pointer turns the recorder calls off again.
void whal_pm_ops_register(const whal_pm_ops* ops) { g_whal_pm_ops = ops; }
void whal_pm_smrecorder_dump_if(uint32_t mac_id) {
  if (g_whal_pm_ops && g_whal_pm_ops->smrecorder_dump) g_whal_pm_ops->smrecorder_dump(mac_id);
}
void whal_pm_smrecorder_control_if(uint32_t mac_id, uint32_t op) {
  if (g_whal_pm_ops && g_whal_pm_ops->smrecorder_control) g_whal_pm_ops->smrecorder_control(mac_id, op);
}

// After this, the next non-zero state read of either MAC is logged again.
void whal_power_seq_state_clear(void) {
  g_whal_pmm_last_state[0] = g_whal_pmm_last_state[1] = 0;
}

// Resets both configurations to zero before setting the non-zero defaults, so settings made
// earlier are lost. The hardware version must be known by then, because the lead adjustment of MAC
// 1 depends on it.
void whal_power_config_defaults(void) {
  for (uint32_t m = 0; m < 2; ++m) {
    whal_wmac_lp_cfg& c = g_whal_wmac_lp_cfg[m];
    c = whal_wmac_lp_cfg{};
    c.timed_sleep_opt = 1;
    c.timed_sleep_val = 900;
    c.wake_timer = 200;
    c.lp_mode = WHAL_WMAC_LP_MODE_AWAKE;
    // whal_wmac_log_timers adds this to the computed lead, so 3000 moves the wake time of MAC 1
    // earlier by that amount.
    c.tbtt_lead_adjust = (m == 1 && whal_hw_version == 0x40000000) ? 3000 : 0;
  }
  g_whal_wmac_lp_word500 = 500;
}

// Reads the state field and logs changes only, which keeps repeated calls quiet. An id above 1
// yields 0 here, whereas the other functions fold it with id_of.
uint32_t whal_pmm_get_mac_state(whal_mac_ctx* mac) {
  if (mac->mac_id > 1) return 0;
  const uint32_t id = mac->mac_id;
  const uint32_t st = whal_rd(WHAL_PMM_STATUS[id]) & WHAL_PMM_STATE_MASK;
  if (st != g_whal_pmm_last_state[id]) {
    WLAN_MSG(MSG_LEGACY_HIGH, "pmm: mac %u state 0x%x", id, st);
    g_whal_pmm_last_state[id] = st;
  }
  return st;
}

// Prints the retention engine's registers for just the two states tested here and returns silently
// for others, so callers can pass whatever state they are stuck in.
void whal_pmm_failure_dump(whal_mac_ctx* mac, uint32_t state) {
  if (state != WHAL_PMM_STATE_PARTIAL && state != WHAL_PMM_STATE_8) return;
  WLAN_MSG(MSG_LEGACY_ERROR, "pmm: mac %u state 0x%x rri status 0x%x", id_of(mac), state,
           whal_rd(mac->mac_regs + WHAL_RRI_STATUS) & 0xff);
  WLAN_MSG(MSG_LEGACY_ERROR, "pmm: rri current 0x%x active %u state 0x%x", whal_rd(mac->mac_regs + WHAL_RRI_ERR0),
           whal_rd(mac->mac_regs + MAC_RRI_ACTIVE) & 1, whal_rd(mac->mac_regs + MAC_RRI_STATE));
}

// Acts in two states, off and waiting for the grant after a timed sleep. In any other state it
// returns that state and writes nothing, so a call on a MAC that is already awake is harmless.
// After a successful poll the state is read afresh, and that reading is the result.
uint32_t __whal_pmm_wlan_pwr_seq_partial_wake(whal_mac_ctx* mac) {
  const uint32_t id = id_of(mac);
  const uint32_t st = whal_pmm_get_mac_state(mac);
  const uint32_t ctrl = WHAL_PMM_CTRL[id], cfg = WHAL_PMM_CONFIG[id], status = WHAL_PMM_STATUS[id];
  if (st == WHAL_PMM_STATE_OFF) {
    whal_wr_keep(wlan_hwio_base + WHAL_PMM_CLOCK_GATE[id], WHAL_PMM_CLOCK_GATE_B1.mask(), 0);
    if (!wake_version_known())
      cmnos_assert(cmnos_assert_file_, __func__, id ? LINE_PARTIAL_VERSION_MAC1 : LINE_PARTIAL_VERSION_MAC0);
    whal_wr_keep(wlan_hwio_base + PMM_CLK_STATUS, REG_80168_KEEP[id], REG_80168_SET[id]);
    // Drops bits 6 and 7 and sets the hold flag before the wake bits are raised. The poll below
    // expects the MAC to pause in the partial state, where __whal_pmm_wlan_pwr_seq_full_wake picks
    // it up.
    whal_wr_keep(wlan_hwio_base + cfg, 0x3ffff3f, WHAL_PMM_CFG_HOLD);
    WLAN_MSG(MSG_LEGACY_HIGH, id ? "mac1: dbg_reg1: 0x%x, dbg_reg2: 0x%x, pmm_sm:0x%x\n"
                                 : "mac0: dbg_reg1: 0x%x, dbg_reg2: 0x%x, pmm_sm:0x%x\n",
             whal_rd(cfg) & 0x3ffffff, whal_rd(ctrl) & ~WHAL_PMM_CTRL_FIELD, st);
    // Both wake bits go up in one write; the full wake later takes the second one down.
    whal_rmw(ctrl, WHAL_PMM_CTRL_WAKE | WHAL_PMM_CTRL_WAKE_FULL | WHAL_PMM_CTRL_FIELD, WHAL_PMM_CTRL_WAKE | WHAL_PMM_CTRL_WAKE_FULL);
    if (poll(status, WHAL_PMM_STATE_MASK, WHAL_PMM_STATE_PARTIAL, POLLS_WAKE, TAG_PARTIAL_OFF[id], 0) != 0) {
      const uint32_t now = whal_pmm_get_mac_state(mac);
      WLAN_MSG(MSG_LEGACY_ERROR, "pmm: mac %u partial wake stuck in 0x%x", id, now);
      // A MAC that did not leave the off state, or sits in state 128, asserts under its own line.
      // Other states get the retention dump first.
      if (now == WHAL_PMM_STATE_128 || now == WHAL_PMM_STATE_OFF)
        cmnos_assert(cmnos_assert_file_, __func__, LINE_PARTIAL_OFF_STUCK);
      whal_pmm_failure_dump(mac, now);
      cmnos_assert(cmnos_assert_file_, __func__, LINE_PARTIAL_STUCK);
    }
  } else if (st == WHAL_PMM_STATE_WAIT_GRANT) {
    // After a timed sleep one wake bit is enough and the target is the awake state itself. A full
    // wake requested afterwards finds the MAC awake and returns without a write.
    whal_rmw(ctrl, WHAL_PMM_CTRL_WAKE | WHAL_PMM_CTRL_FIELD, WHAL_PMM_CTRL_WAKE);
    if (poll(status, WHAL_PMM_STATE_MASK, WHAL_PMM_STATE_AWAKE, POLLS_WAKE, TAG_PARTIAL_GRANT[id], 0) != 0) {
      const uint32_t now = whal_pmm_get_mac_state(mac);
      WLAN_MSG(MSG_LEGACY_ERROR, "pmm: mac %u timed wake stuck in 0x%x", id, now);
      whal_pmm_failure_dump(mac, now);
      cmnos_assert(cmnos_assert_file_, __func__, LINE_PARTIAL_GRANT_STUCK);
    }
  } else {
    return st;
  }
  return whal_pmm_get_mac_state(mac);
}

uint32_t __whal_pmm_wlan_pwr_seq_full_wake(whal_mac_ctx* mac) {
  const uint32_t id = id_of(mac);
  const uint32_t st = whal_pmm_get_mac_state(mac);
  // The partial state is the one valid starting point; otherwise the current state is returned for
  // the caller to judge.
  if (st != WHAL_PMM_STATE_PARTIAL) return st;
  // The keep mask lacks bit 7, so this write releases the MAC from the partial state.
  whal_wr_keep(wlan_hwio_base + WHAL_PMM_CONFIG[id], 0x3ffff7f, 0);
  const int r = poll(WHAL_PMM_STATUS[id], WHAL_PMM_STATE_MASK, WHAL_PMM_STATE_AWAKE, POLLS_WAKE, TAG_FULL[id], 0);
  // Runs whether or not the poll succeeded, hence the saved result: the control register is
  // cleaned up before a failure is handled.
  whal_rmw(WHAL_PMM_CTRL[id], WHAL_PMM_CTRL_WAKE_FULL | WHAL_PMM_CTRL_FIELD, 0);
  if (r != 0) {
    const uint32_t now = whal_pmm_get_mac_state(mac);
    WLAN_MSG(MSG_LEGACY_ERROR, "pmm: mac %u full wake stuck in 0x%x", id, now);
    if (now == WHAL_PMM_STATE_PARTIAL) cmnos_assert(cmnos_assert_file_, __func__, LINE_FULL_STILL_PARTIAL);
    whal_pmm_failure_dump(mac, now);
    cmnos_assert(cmnos_assert_file_, __func__, LINE_FULL_STUCK);
  }
  return whal_pmm_get_mac_state(mac);
}

// Logs the beacon timers and returns the next beacon time less the leads selected by `mask`: bit 0
// subtracts the 64-bit offset pair, bit 1 the computed lead. With a next time of 1000000, a pair
// of 200000 and a lead of 800 the result is 799200. The pending-interrupt path of the sleep calls
// it for the log and drops the result.
uint64_t whal_wmac_log_timers(whal_mac_ctx* mac, uint32_t mask) {
  const uint32_t id = id_of(mac);
  const uint64_t next = whalGetNextTbtt(mac, 0), tsf = whalGetTsf(mac, 0), period = mpair(mac, MAC_PERIOD0);
  const uint64_t lead_pair = (mask & 1) ? mpair(mac, MAC_TSF_OFFSET0_LO) : 0;
  uint32_t lead = 0;
  if (mask & 2) {
    const uint32_t f = whal_rd(mac->mac_regs + MAC_DTIM_TIMER), n = whal_rd(mac->mac_regs + MAC_DTIM_CTRL) & 0x3ff;
    // Sum of the configured adjustment, the timer value and `n` timer periods, cut to 16 bits. An
    // adjustment of 0, a value of 500 and three periods of 100 give 800.
    lead = (g_whal_wmac_lp_cfg[id].tbtt_lead_adjust + MAC_DTIM_TIMER_VALUE.get(f) + MAC_DTIM_TIMER_PERIOD.get(f) * n) &
           0xffff;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "timers: mac %u next_tbtt 0x%x%08x", id, (uint32_t)(next >> 32), (uint32_t)next);
  WLAN_MSG(MSG_LEGACY_HIGH, "timers: tsf 0x%x%08x period 0x%x", (uint32_t)(tsf >> 32), (uint32_t)tsf,
           (uint32_t)period);
  WLAN_MSG(MSG_LEGACY_HIGH, "timers: tbtt lead 0x%x computed lead %u", (uint32_t)lead_pair, lead);
  return next - lead_pair - lead;
}

// Computes when the timed sleep must end and how much lead the hardware gets. The time comes from
// whal_wmac_log_timers with both leads subtracted and is checked against the global count. The
// lead is the wake-up latency plus a margin, in 32-microsecond units: 1000 + 100 gives 34, while
// 1000 + 8092 would give 284 and is cut to 255.
void whal_pmm_wake_time_and_lead(whal_mac_ctx* mac, uint64_t* wake_time, uint8_t* lead) {
  const uint32_t id = id_of(mac);
  uint32_t latency = whal_wmac_get_wakeup_latency(WHAL_WMAC_TRANSITION_CONFIGURED);
  if (whal_hw_version == 0x400d0000) latency += LEAD_ADD_400D;
  else if (whal_hw_version == 0x400b0000) latency += LEAD_ADD_400B;
  const uint32_t add = whal_wmac_get_lp_chain_mode(mac) == 3 ? LEAD_BOTH_CHAINS : LEAD_OTHER;
  uint64_t t = whal_wmac_log_timers(mac, 3);
  const uint64_t g = whalGetGlobalCount(mac);
  const uint64_t period = mpair(mac, MAC_PERIOD0);
  // Signed: a wake time already past gives a negative distance and moves
  // one period on, like one that is too close.
  const int64_t d = (int64_t)(t - g);
  WLAN_MSG(MSG_LEGACY_HIGH, "pmm: mac %u wake distance %d", id, (uint32_t)d);
  // A wake time too far ahead is logged but kept. One nearer than 6000 moves by one period: a
  // distance of 2000 with a period of 102400 becomes 104400.
  if (d > (int64_t)(2 * period)) {
    WLAN_MSG(MSG_LEGACY_HIGH, "pmm: mac %u wake distance beyond two periods (0x%x)", id, (uint32_t)period);
  } else if (d < WAKE_MIN_DISTANCE_US) {
    t += period;
  }
  *wake_time = t;
  // The lead register holds one byte of 32-microsecond units: a longer lead
  // is cut to the longest it can hold rather than wrapped to a short one.
  const uint32_t units = (latency + add) / LEAD_UNIT_US;
  *lead = (uint8_t)(units > LEAD_MAX_UNITS ? LEAD_MAX_UNITS : units);
}

namespace {
// Common body of the sleep sequences. Its steps are ordered: prepare, check that no interrupt is
// pending, shake hands, program the configuration, and finally raise the sleep bit. The sleep
// request comes last because the wake time, list starts and configuration must be in place by
// then. It does not wait for the sleep state to be reached.
void pwr_seq_sleep(whal_mac_ctx* mac, uint32_t s) {
  const uint32_t id = id_of(mac);
  // Subsystem, clock gate and sleep preparation.
  whal_rmw(WHAL_PMM_SUBSYS[id], WHAL_PMM_SUBSYS_B1.mask() | WHAL_PMM_SUBSYS_F24.mask(), WHAL_PMM_SUBSYS_B1.mask());
  whal_wr_keep(wlan_hwio_base + WHAL_PMM_CLOCK_GATE[id], WHAL_PMM_CLOCK_GATE_B0.mask(), WHAL_PMM_CLOCK_GATE_B1.mask());
  whal_wr_keep(wlan_hwio_base + WHAL_PMM_SLEEP_PREP, PREP_KEEP[id], PREP_BIT[id]);
  // Wait for the sleep preparation to finish.
  poll(WHAL_PMM_SLEEP_PREP_DONE, PREP_BIT[id], 0, POLLS_SLEEP, TAG_SLEEP_PREP[id], 1);
  // MAC 1: read the PHY watchdog status under the PHY lock.
  if (id == 1) {
    // Without a PHY handle the MAC id serves as the lock number; lock and unlock use the same
    // local value.
    const uint32_t phy_id = mac->phy ? mac->phy->phy_id : id;
    halphy_lock_phy(phy_id);
    uint32_t wdog_status[4] = {};
    halphy_reset_device_GetBBWDogStatus(mac->phy, wdog_status);
    halphy_unlock_phy(phy_id);
  }
  // Pending power-manager interrupts of this MAC.
  const uint32_t pmm_int = whal_rd(WHAL_PMM_INT_STATUS) & whal_rd(WHAL_PMM_INT_ENABLE);
  WLAN_MSG(MSG_LEGACY_HIGH, "pmm: mac %u pmm interrupts 0x%x", id, pmm_int);
  // A pending power-manager bit is not fatal by itself, as the INT_CLEAR write below deals with
  // it. It becomes fatal when the MAC also has an enabled primary interrupt pending, meaning there
  // is still work to handle before sleeping.
  if (pmm_int & WHAL_PMM_INT_BITS[id]) {
    const uint32_t pending = whal_rd(mac->mac_regs + WHAL_INTR_PRIMARY_STATUS) & INTR_PENDING_BITS & whal_rd(mac->mac_regs + WHAL_INTR_PRIMARY_ENABLE);
    WLAN_MSG(MSG_LEGACY_HIGH, "pmm: mac %u pending mac interrupts 0x%x", id, pending);
    if (pending) {
      log_intr_regs(mac);
      whal_wmac_log_timers(mac, 1);
      cmnos_assert(cmnos_assert_file_, __func__, LINE_SLEEP_PENDING[id]);
    }
  }
  // Clear the interrupts and hand-shake the sleep.
  whal_wr(WHAL_PMM_INT_STATUS, INT_CLEAR[id]);
  whal_wr(WHAL_PMM_HS_REQ, HS_REQ_VALUE);
  // The ordinary failure return is used instead of a fatal poll so that the interrupt and idle
  // registers can be logged before the assert.
  if (poll(WHAL_PMM_HS_ACK, HS_MASK[id], 0, POLLS_SLEEP, TAG_SLEEP_HS[id], 0) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pmm: sleep handshake: 0x2f00fc 0x%x intr 0x%x idle 0x%x", whal_rd(WHAL_PMM_INT_STATUS),
             whal_rd(mac->mac_regs + WHAL_INTR_PRIMARY_STATUS) & INTR_PENDING_BITS, whal_rd(mac->mac_regs + WHAL_INTR_RX_STATUS) & 0x7f87);
    WLAN_MSG(MSG_LEGACY_ERROR, "pmm: sleep handshake failed on mac %u", id);
    cmnos_assert(cmnos_assert_file_, __func__, LINE_SLEEP_HS[id]);
  }
  if (poll(WHAL_PMM_HS_STATUS, HS_STATUS_MASK, 0, POLLS_SLEEP, TAG_SLEEP_HS2[id], 0) != 0)
    cmnos_assert(cmnos_assert_file_, __func__, LINE_SLEEP_HS2[id]);
  // Program the sleep configuration (timed sleep with its wake time).
  const uint32_t cfg = WHAL_PMM_CONFIG[id], ctrl = WHAL_PMM_CTRL[id];
  if (s == WHAL_PMM_SEQ_TIMED_SLEEP) {
    // The time, split into high and low words, and the lead are written before the timed flag goes
    // into the control register, so the flag does not refer to an old wake time.
    uint64_t t = 0;
    uint8_t lead = 0;
    whal_pmm_wake_time_and_lead(mac, &t, &lead);
    whal_wr_keep(wlan_hwio_base + WHAL_PMM_WAKEUP_CTRL[id], 0x7fe, 0);
    whal_wr(WHAL_PMM_WAKEUP_TIME_HI[id], (uint32_t)(t >> 32));
    whal_wr(WHAL_PMM_WAKEUP_TIME_LO[id], (uint32_t)t);
    whal_wr(WHAL_PMM_WAKEUP_LEAD[id], lead);
    for (uint32_t i = 0; i < 3; ++i) whal_wr_keep(wlan_hwio_base + ctrl, 0xf00037ff, WHAL_PMM_CTRL_TIMED);
    whal_wr_keep(wlan_hwio_base + WHAL_PMM_CLOCK_GATE[id], WHAL_PMM_CLOCK_GATE_B1.mask(), WHAL_PMM_CLOCK_GATE_B0.mask());
    // A timed sleep drops the hold flag, matching its wake, which runs to the awake state without
    // a stop at partial. The other sleeps set the flag.
    whal_rmw(cfg, WHAL_PMM_CFG_HOLD | WHAL_PMM_CFG_WAKE8, 0);
    set_list_start(id, WHAL_PMM_KIND4_START[id], whal_mac_rri_get_kind4_start(mac), WHAL_PMM_CFG_SAVE_EN);
    // The restore list is programmed for the timed sleep alone; the other branch clears its enable
    // bit and leaves the start register as it was.
    set_list_start(id, WHAL_PMM_RESTORE_START[id], whal_mac_rri_get_restore_start(mac), WHAL_PMM_CFG_RESTORE_EN);
  } else {
    whal_wr_keep(wlan_hwio_base + WHAL_PMM_CLOCK_GATE[id], WHAL_PMM_CLOCK_GATE_B1.mask(), 0);
    whal_rmw(cfg, WHAL_PMM_CFG_RESTORE_EN | WHAL_PMM_CFG_HOLD | WHAL_PMM_CFG_WAKE8, WHAL_PMM_CFG_HOLD);
    set_list_start(id, WHAL_PMM_KIND4_START[id], whal_mac_rri_get_kind4_start(mac), WHAL_PMM_CFG_SAVE_EN);
  }
  // Log the RF registers.
  const uint32_t chip = halphy_rfa_config_device_GetChipId();
  WLAN_MSG(MSG_LEGACY_HIGH, "pmm: rf 0x2c0060 0x%x", whal_rd(RF_BUS_CH0 + RF_BUS_ARB) & RF_REG_MASK);
  // The second channel's register is not read on these two chips.
  if (chip != RF_CHIP_4002 && chip != RF_CHIP_4007)
    WLAN_MSG(MSG_LEGACY_HIGH, "pmm: rf 0x2c1060 0x%x", whal_rd(RF_BUS_CH1 + RF_BUS_ARB) & RF_REG_MASK);
  // Request the sleep.
  whal_rmw(ctrl, WHAL_PMM_CTRL_SLEEP | WHAL_PMM_CTRL_FIELD, WHAL_PMM_CTRL_SLEEP);
}
}  // namespace

void __whal_pmm_wlan_pwr_seq_sleep_mac0(whal_mac_ctx* mac, uint32_t seq_id) { pwr_seq_sleep(mac, seq_id); }
void __whal_pmm_wlan_pwr_seq_sleep_mac1(whal_mac_ctx* mac, uint32_t seq_id) { pwr_seq_sleep(mac, seq_id); }

// The range check relies on the id of WHAL_PMM_SEQ_SLEEP_DTIM2 lying between the other two. The
// dispatcher passes just these three ids, so the assert matters to direct callers.
void __whal_pmm_wlan_pwr_seq_sleep(whal_mac_ctx* mac, uint32_t seq_id) {
  if (seq_id < WHAL_PMM_SEQ_TIMED_SLEEP || seq_id > WHAL_PMM_SEQ_SLEEP_IMPS)
    cmnos_assert(cmnos_assert_file_, __func__, LINE_SLEEP_BAD_SEQ);
  if (id_of(mac) == 0) __whal_pmm_wlan_pwr_seq_sleep_mac0(mac, seq_id);
  else __whal_pmm_wlan_pwr_seq_sleep_mac1(mac, seq_id);
}

// A wake returns the state reached, which the caller should compare with the one it needs. Sleeps
// return 0, and so does an unknown id, so 0 does not confirm that a sleep was requested.
uint32_t whal_pmm_wlan_pwr_seq(whal_mac_ctx* mac, uint32_t seq_id) {
  WLAN_MSG(MSG_LEGACY_HIGH, "pmm: mac %u sequence %u", id_of(mac), seq_id);
  switch (seq_id) {
    case WHAL_PMM_SEQ_PARTIAL_WAKE:
      return __whal_pmm_wlan_pwr_seq_partial_wake(mac);
    case WHAL_PMM_SEQ_FULL_WAKE:
      return __whal_pmm_wlan_pwr_seq_full_wake(mac);
    case WHAL_PMM_SEQ_TIMED_SLEEP:
    case WHAL_PMM_SEQ_SLEEP_DTIM2:
    case WHAL_PMM_SEQ_SLEEP_IMPS:
      __whal_pmm_wlan_pwr_seq_sleep(mac, seq_id);
      return 0;
    default:
      return 0;
  }
}

namespace {
// Takes the MAC to a point where it may sleep, or reports it busy. It waits for idle, then for
// stopped, looks for pending work, narrows the interrupt masks and checks once more for pending
// interrupts. A missing idle asserts, while most later findings return WHAL_PMM_STOP_BUSY so that
// the caller can refrain from sleeping.
uint32_t stop_wlan_ss(whal_mac_ctx* mac) {
  const uint32_t id = id_of(mac), ctrl = WHAL_PMM_CTRL[id];
  // Stop the PHY and log the MAC.
  whal_rmw((id ? WIN_PHY1_BLOCK : WIN_PHY0_BLOCK) + PHY_CHAN_FLAGS2, PHY_CHAN_FLAGS2_BIT4.mask() | PHY_CHAN_FLAGS2_BIT31.mask(),
           PHY_CHAN_FLAGS2_BIT18.mask());
  WLAN_MSG(MSG_LEGACY_HIGH, "stop wlan_ss: mac %u stopped %u busy 0x%x", id, (whal_rd(ctrl) & WHAL_PMM_CTRL_STOPPED) ? 1u : 0u,
           whal_rd(mac->mac_regs + WHAL_TX_IDLE) & 0x1ffff);
  // Leaves the two wake bits as whal_pmm_config_wake_bits does with `enable` 0.
  whal_rmw(WHAL_PMM_CONFIG[id], 0, WHAL_PMM_CFG_WAKE8);
  whal_rmw(WHAL_PMM_CONFIG[id], WHAL_PMM_CFG_WAKE9, 0);
  // Wait for the MAC to go idle.
  if (poll(ctrl, WHAL_PMM_CTRL_IDLE, WHAL_PMM_CTRL_IDLE, POLLS_STOP, TAG_STOP_IDLE[id], 0) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "stop wlan_ss failed due MAC not going idle\n");
    // The recorder is dumped before the assert, and on the good path it is disabled just below,
    // once the MAC is idle.
    whal_pm_smrecorder_dump_if(id);
    cmnos_assert(cmnos_assert_file_, __func__, LINE_STOP_IDLE[id]);
  }
  whal_pm_smrecorder_control_if(id, WHAL_PM_SMRECORDER_DISABLE);
  // The result is kept rather than acted on at once, so the state is logged for both outcomes.
  const int stopped = poll(ctrl, WHAL_PMM_CTRL_STOPPED, WHAL_PMM_CTRL_STOPPED, POLLS_STOP, TAG_STOP_DONE[id], 0);
  WLAN_MSG(MSG_LEGACY_HIGH, "stop wlan_ss: mac %u stopped %u busy 0x%x", id, (whal_rd(ctrl) & WHAL_PMM_CTRL_STOPPED) ? 1u : 0u,
           whal_rd(mac->mac_regs + WHAL_TX_IDLE) & 0x1ffff);
  // A MAC that did not stop must show an idle field.
  if (stopped != 0) {
    const uint32_t idle = (whal_rd(mac->mac_regs + WHAL_INTR_RX_STATUS) >> 7) & 0xff;
    // The field is bits 7 to 14 of the receive status. Zero there contradicts the idle seen above
    // and asserts; a non-zero field is treated as merely busy.
    if (idle == 0) cmnos_assert(cmnos_assert_file_, __func__, LINE_STOP_NO_IDLE[id]);
    WLAN_MSG(MSG_LEGACY_HIGH, "stop wlan_ss: mac %u not stopped, idle field 0x%x", id, idle);
    return WHAL_PMM_STOP_BUSY;
  }
  // Busy, receive or transmit still pending.
  const uint32_t busy = whal_rd(mac->mac_regs + WHAL_INTR_RX_STATUS) & whal_rd(mac->mac_regs + WHAL_INTR_RX_MODE) & 0x7f87;
  const uint32_t rx = whal_rd(mac->mac_regs + MAC_RX_PEND) & whal_rd(mac->mac_regs + MAC_RX_PEND_EN) & 0x1f;
  const uint32_t tx = whal_rd(mac->mac_regs + WHAL_INTR_TX_ACK) & whal_rd(mac->mac_regs + WHAL_INTR_TX_ENABLE) & 3;
  if (busy | rx | tx) {
    WLAN_MSG(MSG_LEGACY_HIGH, "stop wlan_ss: mac busy 0x%x rx 0x%x tx 0x%x", busy, rx, tx);
    return WHAL_PMM_STOP_BUSY;
  }
  // The retention restore brings back the masks without the bits that
  // only the sleep itself clears.
  const uint32_t m4 = whal_rd(mac->mac_regs + WHAL_INTR_S4_ENABLE), m4b = whal_rd(mac->mac_regs + WHAL_INTR_S4B_ENABLE);
  whal_mac_rri_update_restore_value(mac, mac_window_off(mac, WHAL_INTR_S4_ENABLE), m4 & ~WHAL_INTR_S4_BIT12.mask());
  whal_wr(mac->mac_regs + WHAL_INTR_S4_ENABLE,
          m4 & ~(WHAL_INTR_S4_BIT0.mask() | WHAL_INTR_S4_BIT1.mask() | WHAL_INTR_S4_BIT12.mask()));
  whal_mac_rri_update_restore_value(mac, mac_window_off(mac, WHAL_INTR_S4B_ENABLE), m4b & ~(WHAL_INTR_S4B_BIT3.mask() | WHAL_INTR_S4B_BIT4.mask()));
  // Keeps bits 0, 1, 2 and 5. With `m4b` 0x7f the live mask is 0x27 and the restore value 0x67.
  whal_wr(mac->mac_regs + WHAL_INTR_S4B_ENABLE, m4b & 0x27);
  // Interrupts still pending: mask them.
  const uint32_t pending = whal_rd(mac->mac_regs + WHAL_INTR_PRIMARY_STATUS) & whal_rd(mac->mac_regs + WHAL_INTR_PRIMARY_ENABLE) & INTR_PENDING_BITS;
  if (pending) {
    // The saved enables go back into the registers, since the MAC stays awake after a busy result
    // and needs these interrupts.
    whal_wr(mac->mac_regs + WHAL_INTR_S4_ENABLE, m4);
    whal_wr(mac->mac_regs + WHAL_INTR_S4B_ENABLE, m4b);
    WLAN_MSG(MSG_LEGACY_HIGH, "stop wlan_ss: mac %u interrupt pending 0x%x", id, pending);
    log_intr_regs(mac);
    return WHAL_PMM_STOP_BUSY;
  }
  // Log the stop status words.
  const uint32_t w0 = whal_rd(WHAL_PMM_STOP_STATUS[0]), w1 = whal_rd(WHAL_PMM_STOP_STATUS[1]) & 0xff;
  const uint32_t w2 = whal_rd(WHAL_PMM_STOP_STATUS[2]), w3 = whal_rd(WHAL_PMM_STOP_STATUS[3]) & 0xff;
  if (w0 | w1 | w2 | w3) {
    WLAN_MSG(MSG_LEGACY_HIGH, "stop wlan_ss: status 0x%x 0x%x", w0, w1);
    WLAN_MSG(MSG_LEGACY_HIGH, "stop wlan_ss: status 0x%x 0x%x", w2, w3);
  }
  return WHAL_PMM_STOP_OK;
}
}  // namespace

uint32_t __whal_stop_wlan_ss_seq_mac0(whal_mac_ctx* mac) { return stop_wlan_ss(mac); }
uint32_t __whal_stop_wlan_ss_seq_mac1(whal_mac_ctx* mac) { return stop_wlan_ss(mac); }

uint32_t whal_pmm_stop_wlan_ss(whal_mac_ctx* mac) {
  WLAN_MSG(MSG_LEGACY_HIGH, "stop wlan_ss: mac %u", id_of(mac));
  return id_of(mac) == 0 ? __whal_stop_wlan_ss_seq_mac0(mac) : __whal_stop_wlan_ss_seq_mac1(mac);
}

// Arms a timer for three beacon periods, converted to timer ticks with the clock ratio, or stops
// it when `enable` is 0. The start register is written last, after the value it is to use.
void whal_pmm_wake_timer(whal_mac_ctx* mac, uint32_t enable) {
  const uint32_t id = id_of(mac);
  if (!enable) {
    whal_wr(WHAL_PMM_TIMER_START[id], 0);
    return;
  }
  const uint64_t period = mpair(mac, MAC_PERIOD0);
  const uint64_t x = 3 * period;
  const uint32_t ratio = whal_rd(WHAL_PMM_CLOCK_RATIO);
  const uint32_t frac = WHAL_PMM_CLOCK_RATIO_FRAC.get(ratio);
  uint64_t scaled = x * WHAL_PMM_CLOCK_RATIO_INT.get(ratio);
  // Adds the fraction bit by bit in integer arithmetic: the top bit contributes a half of `x`, the
  // next a quarter. A period of 1000, an integer part of 2 and just the top bit set give 6000 +
  // 1500 = 7500. Each shift rounds down, so the result can fall slightly short.
  for (uint32_t k = 0; k < WHAL_PMM_CLOCK_RATIO_FRAC.width; ++k)
    if (frac & (1u << k)) scaled += x >> (WHAL_PMM_CLOCK_RATIO_FRAC.width - k);
  // The value field has 20 bits, and masking a larger number would arm a much shorter timer. Such
  // a value is logged and the timer registers are left as they were.
  if (scaled > PMM_TIMER_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "pmm timer: mac %u value 0x%x too large (period 0x%x)", id, (uint32_t)scaled,
             (uint32_t)period);
    return;
  }
  whal_wr_keep(wlan_hwio_base + WHAL_PMM_TIMER_CTRL[id], 0x801ffffe, WHAL_PMM_TIMER_CTRL_START.mask());
  whal_wr(WHAL_PMM_TIMER_TRIGGER[id], 1);
  whal_wr(WHAL_PMM_TIMER_VALUE[id], (uint32_t)scaled & 0xfffff);
  whal_wr(WHAL_PMM_TIMER_START[id], 1);
}

// Returns bit 0 as it was before the write, which clears bits 21 to 30 and puts the others back as
// read.
uint32_t whal_pmm_wake_timer_check(uint32_t mac_id) {
  const uint32_t id = mac_id & 1;
  const uint32_t v = whal_rd(WHAL_PMM_TIMER_CTRL[id]);
  whal_wr(WHAL_PMM_TIMER_CTRL[id], v & ~0x7fe00000u);
  return v & 1;
}

// Bit WAKE8 is set in either case; `enable` decides WAKE9 alone.
void whal_pmm_config_wake_bits(uint32_t mac_id, uint32_t enable) {
  const uint32_t cfg = WHAL_PMM_CONFIG[mac_id & 1];
  whal_rmw(cfg, 0, WHAL_PMM_CFG_WAKE8);
  whal_rmw(cfg, WHAL_PMM_CFG_WAKE9, enable ? (uint32_t)WHAL_PMM_CFG_WAKE9 : 0u);
}
