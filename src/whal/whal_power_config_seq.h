// Power sequences of the MAC: the firmware side of the conversation with the
// power-management module (PMM) of each MAC.
//
// The PMM is a small hardware state machine per MAC: it takes requests in its
// control register, reports its state in its status register, can wake the
// MAC by itself at a programmed time and drives the register-retention (RRI)
// engine around a sleep. This unit holds the fixed register sequences (partial
// wake, full wake, the three sleeps, stopping the WLAN subsystem), the state
// query, the wake-time computation, the PMM wake timer and the timing log, and
// the per-MAC low-power record the recipes keep (whal_wmac_lp_cfg). Only the
// WMAC recipes run the sequences, under the MAC's WMAC lock; a hand-shake
// that does not complete within its poll limit ends in an assert after the
// state has been logged. The one non-fatal refusal is the stop sequence's 17.
#pragma once
#include <stdint.h>

#include "whal/whal_regs.h"

struct whal_mac_ctx;

// PMM states (the status register's low 15 bits).
enum : uint32_t {
  WHAL_PMM_STATE_AWAKE = 1,
  WHAL_PMM_STATE_8 = 8,
  WHAL_PMM_STATE_OFF = 32,          // the WLAN-off state, in which the MAC sleeps
  WHAL_PMM_STATE_128 = 128,
  WHAL_PMM_STATE_PARTIAL = 1024,    // partially awake: the retention restore runs
  WHAL_PMM_STATE_WAIT_GRANT = 2048, // awake, waiting for the H2S grant
  WHAL_PMM_STATE_MASK = 0x7fff,
  WHAL_PMM_STATE_BLOCKED = 0x3eef,  // what the state reads while access is blocked
};

// Sequence ids of the dispatcher.
enum : uint32_t {
  WHAL_PMM_SEQ_PARTIAL_WAKE = 0,
  WHAL_PMM_SEQ_FULL_WAKE = 1,
  WHAL_PMM_SEQ_TIMED_SLEEP = 2,  // DTIM type 3, the PMM wakes the MAC itself
  WHAL_PMM_SEQ_SLEEP_DTIM2 = 3,
  WHAL_PMM_SEQ_SLEEP_IMPS = 4,
};

// Results of the stop sequence.
enum : uint32_t { WHAL_PMM_STOP_OK = 0, WHAL_PMM_STOP_BUSY = 17 };

// The H2S grant's bit of each MAC (bit 6 for MAC 0, 7 for MAC 1).
constexpr uint32_t WHAL_PMM_H2S_BIT[2] = {0x40, 0x80};
// The PMM interrupt bits of each MAC (bits 0 to 3 for MAC 0, 4 to 7 for MAC 1).
constexpr uint32_t WHAL_PMM_INT_BITS[2] = {0x0f, 0xf0};

// Control and configuration bits.
enum : uint32_t {
  WHAL_PMM_CTRL_SLEEP = 1u << 2,
  WHAL_PMM_CTRL_WAKE = 1u << 3,
  WHAL_PMM_CTRL_WAKE_FULL = 1u << 4,
  WHAL_PMM_CTRL_TIMED = 1u << 11,
  WHAL_PMM_CTRL_FIELD = 0x0fffc000,  // bits 14 to 27
  WHAL_PMM_CTRL_IDLE = 1u << 28,
  WHAL_PMM_CTRL_STOPPED = 1u << 29,
  WHAL_PMM_CFG_SAVE_EN = 1u << 5,
  WHAL_PMM_CFG_RESTORE_EN = 1u << 6,
  WHAL_PMM_CFG_HOLD = 1u << 7,
  WHAL_PMM_CFG_WAKE8 = 1u << 8,
  WHAL_PMM_CFG_WAKE9 = 1u << 9,
  WHAL_PMM_WAKEUP_EN = 1u << 0,
};

// The low-power record of a MAC (64 bytes, two of them): the power
// configuration the sleep and wake recipes apply. Set by whalAttach
// (whal_power_config_defaults).
struct whal_wmac_lp_cfg {
  uint32_t timed_sleep_opt;       // enables bits 22 and 23 of the timed-sleep register
  uint16_t timed_sleep_val;       // 11 bits of the timed-sleep register
  uint32_t saved_intr_mask;       // enabled interrupt sources when leaving the awake mode
  uint16_t wake_timer;            // programmed into the PMM wake-up control at wake
  uint32_t saved_tx_pause[9];     // MAC 0x12088 to 0x120A8, saved when leaving the awake mode
  uint32_t saved_rx_filter;       // receive filter when leaving the awake mode
  uint32_t lp_mode;               // WHAL_WMAC_LP_MODE_*
  uint32_t tbtt_lead_adjust;      // microseconds taken from the next-TBTT timer during a timed sleep
};
static_assert(sizeof(whal_wmac_lp_cfg) == 64, "the low-power record is 64 bytes");

// Low-power modes of the record.
enum : uint32_t {
  WHAL_WMAC_LP_MODE_TIMED = 0,   // timed DTIM sleep (DTIM type 3)
  WHAL_WMAC_LP_MODE_DTIM2 = 1,
  WHAL_WMAC_LP_MODE_AWAKE = 2,
  WHAL_WMAC_LP_MODE_IMPS = 3,
};

extern whal_wmac_lp_cfg g_whal_wmac_lp_cfg[2];
// The word set to 500 at attach (no reader in this unit) and the last PMM
// state each MAC reported (for change logging).
extern uint32_t g_whal_wmac_lp_word500;
extern uint32_t g_whal_pmm_last_state[2];

// The calls up into the WAL power management (its PHY state recorder),
// registered by their owner; nothing happens while nobody registered.
struct whal_pm_ops {
  void (*smrecorder_dump)(uint32_t mac_id);
  void (*smrecorder_control)(uint32_t mac_id, uint32_t op);
};
void whal_pm_ops_register(const whal_pm_ops* ops);
// The PHY state recorder's dump and its control (operation 2 disables it).
void whal_pm_smrecorder_dump_if(uint32_t mac_id);
void whal_pm_smrecorder_control_if(uint32_t mac_id, uint32_t op);
enum : uint32_t { WHAL_PM_SMRECORDER_DISABLE = 2 };

// whalAttach's set-up: the last reported states cleared; the low-power
// records to their defaults.
void whal_power_seq_state_clear(void);
void whal_power_config_defaults(void);

// The MAC's 15-bit PMM state (0 for a mac id above 1); logs a change.
uint32_t whal_pmm_get_mac_state(whal_mac_ctx* mac);
// Runs sequence `seq_id` (ids above 4 do nothing); returns the sequence's
// result (the state for the wakes, 0 for the sleeps).
uint32_t whal_pmm_wlan_pwr_seq(whal_mac_ctx* mac, uint32_t seq_id);
uint32_t __whal_pmm_wlan_pwr_seq_partial_wake(whal_mac_ctx* mac);
uint32_t __whal_pmm_wlan_pwr_seq_full_wake(whal_mac_ctx* mac);
// Sleeps 2 to 4; another id asserts.
void __whal_pmm_wlan_pwr_seq_sleep(whal_mac_ctx* mac, uint32_t seq_id);
void __whal_pmm_wlan_pwr_seq_sleep_mac0(whal_mac_ctx* mac, uint32_t seq_id);
void __whal_pmm_wlan_pwr_seq_sleep_mac1(whal_mac_ctx* mac, uint32_t seq_id);
// Stops the MAC's WLAN subsystem: 0 stopped, 17 the MAC is busy.
uint32_t whal_pmm_stop_wlan_ss(whal_mac_ctx* mac);
uint32_t __whal_stop_wlan_ss_seq_mac0(whal_mac_ctx* mac);
uint32_t __whal_stop_wlan_ss_seq_mac1(whal_mac_ctx* mac);
// Arms (1) or stops (0) the PMM wake timer at three beacon periods.
void whal_pmm_wake_timer(whal_mac_ctx* mac, uint32_t enable);
// 1 when the MAC's PMM timer is enabled.
uint32_t whal_pmm_wake_timer_check(uint32_t mac_id);
// PMM configuration: sets bit 8, then sets (1) or clears (0) bit 9.
void whal_pmm_config_wake_bits(uint32_t mac_id, uint32_t enable);
// Logs the MAC's timers and returns the usable wake time: next TBTT 0, less
// the TBTT-lead pair (mask bit 0) and the computed lead (mask bit 1).
uint64_t whal_wmac_log_timers(whal_mac_ctx* mac, uint32_t mask);
// The timed sleep's wake time and its one-byte lead (in units of 32
// microseconds, at most 255); a wake time closer than 6 ms, or already
// past, moves one beacon period on.
void whal_pmm_wake_time_and_lead(whal_mac_ctx* mac, uint64_t* wake_time, uint8_t* lead);
// Logs the retention engine's status when `state` is 1024 or 8.
void whal_pmm_failure_dump(whal_mac_ctx* mac, uint32_t state);
