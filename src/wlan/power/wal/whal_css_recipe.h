// Register sequences of the WLAN core power domain: power-up and power-off,
// the wake-up interrupt's status, acknowledge and clear, the busy bit, the
// control word and the status dump. Every access goes through the core
// domain's register-access guard (wal_css_sm.h).
#pragma once
#include <stdint.h>

#include "whal/lputils.h"

enum : uint32_t {
  WHAL_CSS_REG_STATUS = 0x20000,
  WHAL_CSS_REG_UP_DONE = 0x20004,
  WHAL_CSS_REG_CSS_STATUS = 0x20008,
  WHAL_CSS_REG_WAKEUP_STATUS = 0x2000C,
  WHAL_CSS_REG_WAKEUP_ACK = 0x20010,
  WHAL_CSS_REG_WAKEUP_CLEAR = 0x20014,
  WHAL_CSS_REG_BUSY = 0x22060,
  WHAL_CSS_REG_CTRL = 0x22064,
  WHAL_CSS_REG_CONN_STATE = 0x22068,
  WHAL_CSS_REG_CONN_STATUS0 = 0x2206C,
  WHAL_CSS_REG_CONN_STATUS1 = 0x22070,
  WHAL_CSS_REG_CONN_STATUS2 = 0x22074,
  WHAL_CSS_REG_CLK_SWITCH = 0x80120,
  WHAL_CSS_REG_GDSCR = 0x1D7098,
  WHAL_CSS_REG_CFG_GDSCR = 0x1D709C,
  WHAL_CSS_WAKEUP_ALL = 0x7FF,
  WHAL_CSS_BLOCKED_WORD = 0xDEADBEEF,
  WHAL_CSS_BLOCKED_WAKEUP_STATUS = 0x6EF,
  WHAL_CSS_BLOCKED_BUSY = 1,
  WHAL_CSS_POWER_OFF_REFUSED = 17,
  WHAL_CSS_POLL_TIMEOUT = 3,
  WHAL_CSS_POLL_COUNT = 10000,
};

// op 1 powers the domain up (0), op 0 powers it off (0 done, 17 refused);
// with the configuration switch g_whal_css_recipes_off set nothing runs (0).
// Every run is recorded in the history.
uint32_t whal_css_power_ctrl(uint32_t op);
extern uint32_t g_whal_css_recipes_off;

// The recipe history: 32 runs, the write index wrapping from 31 to 0. Each
// run: its op (1 up, 0 down), start and end cycle counts (0: no cycle
// profiling), the six status registers (0x20008, 0x22060, 0x22070, 0x22074,
// 0x22068, 0x2206C: before the power-up, after the power-off) and the five
// power-sequencer words 0x80080-0x80090 after the power-up.
enum : uint32_t { WHAL_CSS_HIST_ENTRIES = 32, WHAL_CSS_HIST_STATUS = 6, WHAL_CSS_HIST_SEQ = 5 };
struct whal_css_recipe_hist_entry {
  uint32_t op;
  uint64_t start_cycles, end_cycles;
  uint32_t status[WHAL_CSS_HIST_STATUS];
  uint32_t seq[WHAL_CSS_HIST_SEQ];
};
struct whal_css_recipe_hist {
  whal_css_recipe_hist_entry entries[WHAL_CSS_HIST_ENTRIES];
  uint32_t next;
};
extern whal_css_recipe_hist g_whal_css_recipe_hist;
// The "css_recipe" client set of the core power domain (domain 3, module 1)
// with its six ids: 0 "CE save", 1 "CE restore", 2 "coex pwr off", 3 "coex
// pwr on", 4 "DBG save", 5 "DBG restore". The power-off runs 0 and 2 (a
// failure is logged), the power-up 1 and 3 and the refused power-off 1 (a
// failure there asserts).
void whal_css_recipe_callbacks_init(void);
// Registers `callback` for one of the six ids; the client index.
uint32_t whal_css_recipe_callback_register(lputils_event_cb callback, uint32_t id, uint32_t arg);
// The power switch configured for the platform power device (present:
// 0x800C8 and 0x800D4 bit 5; missing: 0x800D0 and 0x800D4 bit 4), every
// wake-up source cleared, bits 11-15 of 0x2F00E8 set.
void whal_css_power_switch_config(uint32_t pd_missing);
void whal_css_wakeup_irq_clear(uint32_t mask);
void whal_css_wakeup_irq_ack(uint32_t value);
void whal_css_get_wakeup_irq_status(uint32_t* out);
uint32_t whal_css_busy(void);
uint32_t whal_css_ctrl_read(void);
void whal_css_ctrl_write(uint32_t value);

// The activity monitor. Counter `index` (0-4) of MAC `mac` (0 or 1), its
// low 16 bits (0xBEEF while access is blocked, 0 for another MAC or index).
uint32_t whal_css_activity_counter_read(uint32_t mac, uint32_t index);
// Restarts the counters of both MACs.
void whal_css_activity_monitor_pulse(void);
// The monitor's one-time programming (clock and power bring-up, the clock
// switch back): counters, their controls and the thresholds of each MAC,
// its recorded ones once its pdev attached, else the defaults.
void whal_css_init_recipe(void);
// The thresholds a pdev attach programs and records for its MAC (enable
// word 1).
void whal_css_activity_thresholds_set(uint32_t mac, const uint32_t thresholds[4]);
struct whal_css_activity_thresholds {
  uint32_t thresholds[4];
  uint32_t enable;
};
extern whal_css_activity_thresholds g_whal_css_activity_thresholds[2];
// Back to the state at start: no thresholds recorded.
void whal_css_recipe_state_clear(void);

// The connectivity subsystem that hosts the domain. Its state check: op 1
// passes while it is awake and ready, any other op while it sleeps; 0 on a
// pass, 15 when it fails (at once with retry 0, after 52 tests with retry 1).
uint32_t whal_css_check_torq_state(uint32_t op, uint32_t retry);
// Waits (a few 100 µs rounds at most) for its state to settle.
void whal_css_wait_torq_state(void);
// Wakes (op 1) or releases (op 0) it: `pd_missing` 1 without the platform
// power device (through the wake-request register), 0 with it (through the
// always-on power manager). The result of the last check (0 for op 0).
uint32_t _whal_css_wakeup_torq(uint32_t pd_missing, uint32_t op);
enum : uint32_t { WHAL_CSS_TORQ_FAILED = 15, WHAL_CSS_TORQ_WAKE_ADDR = 0xEB108000u };

// The power-failure watch: while the connectivity power state reads 1024 or
// 2048 (three reads 100 µs apart), snapshots of the power controllers go
// into a 10-entry ring; 2048 is a platform fatal error, 1024 takes the next
// snapshot, any other state ends the watch, and so does a full ring.
enum : uint32_t { WHAL_CSS_PF_ENTRIES = 10, WHAL_CSS_PF_WORDS = 35 };
struct whal_css_pf_ring {
  uint32_t words[WHAL_CSS_PF_ENTRIES][WHAL_CSS_PF_WORDS];
  uint32_t next;
  uint32_t snapshots;
};
extern whal_css_pf_ring g_whal_css_pf_ring;
void whal_css_power_failure_dump(void);

// min(count, 5) - 1 rounds of status logging, `delay_us` apart.
// Returns the rounds logged.
uint32_t whal_css_dump_status(uint32_t count, uint32_t delay_us);
