// WMAC low-power context and event recorder of each MAC (mac id 0 or 1).
//
// The context holds what the sleep and wake recipes of a MAC need across a
// sleep: the power state, the sleep kind (DTIM type) chosen by the WAL power
// management, the recipes' progress flags, timer snapshots taken at sleep
// entry and at wake, the chains and channel kept for low-power operation and
// the WMAC lock. The recorder keeps the last 32 recipe events per MAC.
// Both are set up while the pdev is attached (whal_wmac_pdev_attach).
#pragma once
#include <stdint.h>

#include "halphy/halphy_api.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_timer.h"

struct whal_mac_ctx;

enum : uint32_t {
  WHAL_WMAC_MAX_MACS = 2,
  WHAL_WMAC_RECORDER_ENTRIES = 32,
  WHAL_WMAC_SNAPSHOT_SLOTS = 9,  // 0..6 timers, 7 unused, 8 the snapshot's microsecond time
  WHAL_WMAC_PM_REGS = 12,
  WHAL_WMAC_BCN_STATS_BYTES = 40,
};

// Power states.
enum : uint32_t {
  WHAL_WMAC_STATE_WOKEN = 0,
  WHAL_WMAC_STATE_AWAKE = 1,
  WHAL_WMAC_STATE_ASLEEP = 2,
  WHAL_WMAC_STATE_WAKING = 3,
  WHAL_WMAC_STATE_ENTERING_SLEEP = 4,
};

// DTIM types (sleep kinds).
enum : uint32_t { WHAL_WMAC_DTIM_TYPE_2 = 2, WHAL_WMAC_DTIM_TYPE_3 = 3, WHAL_WMAC_DTIM_IMPS = 4 };

// Parameters of whal_wmac_set_param.
enum : uint32_t {
  WHAL_WMAC_PARAM_SLEEP_OPTION = 0,
  WHAL_WMAC_PARAM_DTIM_TYPE = 1,
  WHAL_WMAC_PARAM_RESERVED = 2,
  WHAL_WMAC_PARAM_REDUCED_CHAIN_SLEEP = 3,
  WHAL_WMAC_PARAM_FULL_CHAIN_FORCED = 4,
  WHAL_WMAC_PARAM_CHAIN_MODE_OVERRIDE = 5,
};

// Timer selectors of whal_wmac_get_cur_time64 (also the snapshot slots).
enum : uint32_t {
  WHAL_WMAC_SEL_TSF0 = 0,
  WHAL_WMAC_SEL_TSF_OFFSET0 = 1,
  WHAL_WMAC_SEL_NEXT_TBTT0 = 2,
  WHAL_WMAC_SEL_TSF1 = 3,
  WHAL_WMAC_SEL_TSF_OFFSET1 = 4,
  WHAL_WMAC_SEL_NEXT_TBTT1 = 5,
  WHAL_WMAC_SEL_GLOBAL = 6,
  WHAL_WMAC_SNAP_TIME_US = 8,
};

// Wake-up transitions of whal_wmac_get_wakeup_latency.
enum : uint32_t {
  WHAL_WMAC_TRANSITION_126 = 126,
  WHAL_WMAC_TRANSITION_8064 = 8064,
  WHAL_WMAC_TRANSITION_CONFIGURED = 8192,
};

// Recorder event ids.
enum : uint32_t {
  WHAL_WMAC_EVT_ATTACH = 0,
  WHAL_WMAC_EVT_LP_MODE_SET = 9,     // low-power mode set for a retaining sleep
  WHAL_WMAC_EVT_EXIT_BEGIN = 10,
  WHAL_WMAC_EVT_RRI_PREPARED = 11,   // retention prepared (sleep), power control cleared (exit)
  WHAL_WMAC_EVT_NEAR_TBTT = 13,
  WHAL_WMAC_EVT_VALIDATED = 14,
  WHAL_WMAC_EVT_RET_SAVED = 15,
  WHAL_WMAC_EVT_RET_SAVE_DONE = 16,
  WHAL_WMAC_EVT_SLEEP = 17,
  WHAL_WMAC_EVT_WAKE_SNAPSHOT = 18,
  WHAL_WMAC_EVT_EXIT_DONE = 19,
  WHAL_WMAC_EVT_RESTORE_TRIGGERED = 20,
  WHAL_WMAC_EVT_PRE_AWAKE = 21,
  WHAL_WMAC_EVT_WAKE_NOTIFIED = 22,
  WHAL_WMAC_EVT_GRANT = 23,          // H2S grant, or the hardware found off at wake
  WHAL_WMAC_EVT_WAKE_DONE = 24,
  WHAL_WMAC_EVT_DOZE_WAKE_BITS = 25,
};

// Progress and result bits of the context's flags word.
enum : uint32_t {
  WHAL_WMAC_FLAG_REDUCED_CHAIN = 0x1,
  WHAL_WMAC_FLAG_VALIDATED = 0x4,
  WHAL_WMAC_FLAG_WAKE_DONE = 0x8,
  WHAL_WMAC_FLAG_EXIT_DONE = 0x10,
  WHAL_WMAC_FLAG_WAKE_NOTIFIED = 0x20,
  WHAL_WMAC_FLAG_GRANT = 0x40,
  WHAL_WMAC_FLAG_RRI_SAVED = 0x80,
  WHAL_WMAC_FLAG_RESTORE_TRIGGERED = 0x100,
  WHAL_WMAC_FLAG_RESTORE_DONE = 0x200,
  WHAL_WMAC_FLAG_EXIT_STARTED = 0x400,
  WHAL_WMAC_FLAG_PRE_AWAKE = 0x800,
  WHAL_WMAC_FLAG_DOZE_WAKE_BITS = 0x1000,
  WHAL_WMAC_FLAG_WAS_OFF = 0x2000,
  WHAL_WMAC_FLAG_NEAR_TBTT = 0x4000,
  WHAL_WMAC_FLAG_NOT_STOPPED = 0x10000,
  // What a completed sleep clears.
  WHAL_WMAC_FLAGS_SLEEP_CLEARS = 0x8 | 0x10 | 0x20 | 0x40 | 0x100 | 0x200 | 0x1000 | 0x2000,
};

// Results of the sleep recipe.
enum : uint32_t { WHAL_WMAC_SLEEP_OK = 0, WHAL_WMAC_SLEEP_BAD_TYPE = 12 };

// Power-domain events of the MAC recipes (module 2 of domain 1 or 2).
enum : uint32_t {
  WHAL_PMAC_PRE_SLEEP_EVENT = 0,
  WHAL_PMAC_POST_SLEEP_EVENT = 1,
  WHAL_PMAC_PRE_AWAKE_EVENT = 2,
  WHAL_PMAC_POST_AWAKE_EVENT = 3,
  WHAL_PMAC_SLEEP_ABORT_EVENT = 4,
};

struct whal_wmac_mac_ctxt {
  uint8_t mac_id;
  uint8_t chn_mask;         // low-power chain mode: 0, 1, 2, 3 or the override
  uint16_t rf_wake_delay;
  uint32_t sleep_option;    // parameter 0
  uint32_t state;           // WHAL_WMAC_STATE_*
  uint32_t dtim_type;       // parameter 1
  uint32_t dtim_type_at_sleep;
  uint32_t flags;
  uint8_t bcn_stats_sleep[WHAL_WMAC_BCN_STATS_BYTES];
  uint8_t bcn_stats_wake[WHAL_WMAC_BCN_STATS_BYTES];
  uint32_t pm_regs[WHAL_WMAC_PM_REGS];
  uint64_t sleep_snap[WHAL_WMAC_SNAPSHOT_SLOTS];
  uint64_t wake_snap[WHAL_WMAC_SNAPSHOT_SLOTS];
  cmnos_timer dbg_timer;
  uint16_t dbg_timer_u16;   // 4 at attach
  uint32_t dbg_timer_period_ms;
  uint32_t dbg_timer_enable;
  cmnos_rmutex_t lock;      // the WMAC lock
  halphy_channel full_chan;
  halphy_channel lp_chan;
  uint8_t sleep_tx_chainmask;
  uint8_t sleep_rx_chainmask;
  uint32_t reduced_chain_allowed;  // parameter 3
  uint8_t full_chain_forced;       // parameter 4
  uint32_t reset_time_freeze;
  uint32_t time_frozen;            // u8 in a u32
  uint32_t bb_wdog_was_on;
  uint32_t rssi_comp;
  uint32_t rssi_comp_enabled;
  uint8_t chain_mode_override;     // parameter 5
  uint16_t ebt_cnt_thres;          // the early-beacon-termination count threshold (power debug)
};

struct whal_wmac_recorder_entry {
  uint32_t event_id;
  uint32_t flags;
  uint64_t time_us;
};
struct whal_wmac_recorder {
  uint8_t cleared;
  uint8_t write_idx;
  whal_wmac_recorder_entry entries[WHAL_WMAC_RECORDER_ENTRIES];
};

extern whal_wmac_mac_ctxt g_whal_wmac_mac_ctxt[WHAL_WMAC_MAX_MACS];
extern whal_wmac_recorder g_whal_wmac_recorder[WHAL_WMAC_MAX_MACS];
// The per-MAC low-power flag words (whal_wmac_set_flags / clear_flags).
extern uint32_t g_whal_wmac_lp_flags[WHAL_WMAC_MAX_MACS];
// The configured wake-up latency (transition 8192) and the rounded RF delay.
extern uint32_t g_whal_wmac_cfg_latency_us;
extern uint32_t g_whal_wmac_rf_delay_rounded;

// The MAC's context; asserts on a null handle or a mac id above 1.
whal_wmac_mac_ctxt* whal_wmac_get_mac_ctxt(whal_mac_ctx* mac);
// Sets the context and recorder to their attach values, declares the MAC's
// power-domain module and records event 0.
void whal_wmac_pdev_attach(whal_mac_ctx* mac);
// Appends (event, flags, now) to the recorder; returns the time stored.
uint64_t whal_wmac_smrecorder_log(whal_mac_ctx* mac, uint32_t event_id);
// Parameters 0 to 5 (see WHAL_WMAC_PARAM_*); others are ignored.
void whal_wmac_set_param(whal_mac_ctx* mac, uint32_t param, uint32_t value);
uint32_t whal_wmac_get_state(whal_mac_ctx* mac);
// Notify slot 4 of the PHY state (may the periodic calibration check run):
// writes 1 to the u32 at `answer` when MAC `phy_id`'s sleep option (the
// context's second word) is 4, else 0; an id above 1 is fatal.
enum : uint32_t { WHAL_WMAC_PERIODIC_CHECK_OPTION = 4 };
void whal_wmac_periodic_check_query(void* answer, uintptr_t unused, uint32_t phy_id);
bool whal_wmac_is_state_awake(whal_mac_ctx* mac);
// A MAC interrupt: asleep (2) becomes waking (3); any other state stays.
void whal_wmac_note_interrupt(whal_mac_ctx* mac);
// The time-frozen byte.
uint8_t whal_wmac_get_lp_flag(whal_mac_ctx* mac);
// The low-power chain mode byte.
uint8_t whal_wmac_get_lp_chain_mode(whal_mac_ctx* mac);
void whal_wmac_set_flags(whal_mac_ctx* mac, uint32_t bits);
void whal_wmac_clear_flags(whal_mac_ctx* mac, uint32_t bits);
// 64-bit time of selector 0 (TSF 0), 3 (TSF 1) or 6 (global counter); while
// the MAC sleeps or its time is frozen, the sleep snapshot plus the time
// elapsed since it. Any other selector asserts while the hardware is read.
uint64_t whal_wmac_get_cur_time64(whal_mac_ctx* mac, uint32_t selector);
// Microseconds of wake-up latency for a transition id (0 for unknown ids).
uint32_t whal_wmac_get_wakeup_latency(uint32_t transition);
// Low-power chain mode for the current PHY chains and channel (logged).
uint32_t whal_wmac_get_chain_mode(whal_mac_ctx* mac);
// RF retention configuration 0, 1 or 2 for the retention tables.
uint32_t whal_wmac_rfa_rri_config(whal_mac_ctx* mac);
// Around a MAC reset: entering 1 freezes the MAC's time (sleep snapshot),
// 0 resumes it (wake snapshot); nothing while the freeze word is 0.
void whal_wmac_reset_time_freeze(whal_mac_ctx* mac, uint32_t entering);
// The RF wake-delay update run by the wake recipe.
void whal_wmac_update_rf_wake_delay(whal_mac_ctx* mac);
// Programs a wake delay of `value`: stores the rounded delay and the
// configured latency and writes the PMM wake-delay register; returns the
// programmed value (at least 70).
uint32_t whal_wmac_program_rf_wake_delay(uint32_t value);
// The MAC power domain's clients (domain 1 for MAC 0, 2 for MAC 1, module 2).
uint32_t whal_wmac_lp_callback_register(uint32_t mac_id, uint32_t (*fn)(uint32_t, uint32_t, uint32_t), uint32_t arg,
                                        uint32_t event_id, const char* client_name);
uint32_t whal_wmac_lp_notify(uint32_t mac_id, uint32_t event_id);

// Takes a timer snapshot into `snap` (WHAL_WMAC_SNAPSHOT_SLOTS words):
// global counter, TSF, offset and next TBTT of both slots, then the time.
void whal_wmac_snapshot(whal_mac_ctx* mac, uint64_t* snap);

// ---- WMAC power control ----------------------------------------------------------
// MAC power-control register (MAC 0x16064): operation 0 writes 1, 1 sets
// bit 1 (keeping bit 0), 2 clears it; other operations write nothing.
void whal_wmac_set_power_ctrl(whal_mac_ctx* mac, uint32_t op);
// The twelve MAC power registers from MAC 0x17034 on, read with the power
// control bit cleared.
void whal_wmac_save_pm_regs(whal_mac_ctx* mac, uint32_t out[WHAL_WMAC_PM_REGS]);

// ---- sleep entry ----------------------------------------------------------------------
// True when the MAC may sleep now (PRE_SLEEP has then been notified); a
// sleep too close to the next TBTT (flag 0x4000) or a MAC that does not
// stop (flag 0x10000) is refused.
bool whal_wmac_validate_sleep(whal_mac_ctx* mac, uint32_t from_dtim);
// 1 when the MAC may enter IMPS.
uint32_t whal_wmac_validate_imps(whal_mac_ctx* mac);
// Puts the MAC to sleep for its DTIM type (2, 3 or 4) and returns 0 once the
// PMM reports it off; 12 for another DTIM type. `save`: keep register state.
uint32_t whal_wmac_fw_assisted_sleep(whal_mac_ctx* mac, uint32_t save);
// Applies low-power mode 0 to 3 (WHAL_WMAC_LP_MODE_*): receive filter,
// interrupts, TBTT lead and transmit pause; the awake settings are saved only
// when leaving the awake mode.
void whal_wmac_lp_mode_config(whal_mac_ctx* mac, uint32_t mode);
void _whal_wmac_int_config(whal_mac_ctx* mac, uint32_t mode);
// Lowers the beacon RSSI thresholds by the RSSI difference of the
// low-power chains (byte 0 of the compensation word); the amounts taken go
// into bytes 1 to 3.
void whal_wmac_apply_rssi_comp(whal_mac_ctx* mac);

// ---- wake ------------------------------------------------------------------------------
// Once per wake: programs the PMM wake-up control (flag 0x20).
void whal_wmac_wake_notify(whal_mac_ctx* mac);
// Waits until the hardware hands the woken MAC back (the H2S grant); the
// off-state limit of MAC 0 is tolerated, every other time-out is fatal.
void whal_wmac_h2s_grant_check(whal_mac_ctx* mac);
// Partial and full PMM wake with the retention restore and the wake
// snapshot; true when the MAC had been fully off.
bool whal_wmac_pmm_wake(whal_mac_ctx* mac);
// Restores the awake configuration and tells the clients; the MAC is awake
// (state 1) after it.
void whal_wmac_exit_sleep(whal_mac_ctx* mac, uint32_t after_doze);
[[noreturn]] void whal_wmac_lp_err_handler(whal_mac_ctx* mac);

// ---- hardware DTIM -------------------------------------------------------------------------
enum : uint32_t { WHAL_WMAC_HW_DTIM_RESTORE = 0, WHAL_WMAC_HW_DTIM_SAVE = 1 };
// The MAC timers around a sleep: the save phase takes the sleep snapshot of
// TSF, next TBTT and global count; the restore phase runs the PMM wake with
// its retention restore and wake snapshot. 1 on success, 0 when the restore
// cannot reach the MAC (register access blocked).
uint32_t whal_wmac_hw_dtim_sleep(whal_mac_ctx* mac, uint32_t phase);
// The hardware-DTIM beacon receive window (µs) and its value word, kept for
// the next sleep's programming and logged.
struct whal_wmac_bcn_window {
  uint32_t window_us;
  uint32_t value;
  uint32_t writes;
};
extern whal_wmac_bcn_window g_whal_wmac_bcn_window[WHAL_WMAC_MAX_MACS];
void whal_wmac_set_hw_dtim_bcn_window(whal_mac_ctx* mac, uint32_t window_us, uint32_t value);
// True (and logged) while the MAC's watchdog event bit (MAC 0x8094 bit 0) is set.
enum : uint32_t { WHAL_WMAC_WDOG_STATUS = 0x8094, WHAL_WMAC_WDOG_PENDING = 1u << 0 };
bool whal_wmac_wdog_pending(whal_mac_ctx* mac);
// The power-debug register dumps around sleep and wake, while power debug
// is on (g_whal_power_debug_regs non-zero). The wake dump returns 22 or 23
// for the two wake failures the debug registers show; this MAC reports none
// of them, so it returns 0.
extern uint32_t g_whal_power_debug_regs;
uint32_t whal_power_debug_dump_wake_regs(whal_mac_ctx* mac);
void whal_power_debug_dump_sleep_regs(whal_mac_ctx* mac);
// Grant time-outs per MAC at which the next TBTT lay more than two beacon
// intervals ahead.
extern uint8_t g_whal_wmac_grant_far_tbtt[WHAL_WMAC_MAX_MACS];
