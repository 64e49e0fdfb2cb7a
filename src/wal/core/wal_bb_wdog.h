// The baseband watchdog handler and the hardware tracing arbiter of the
// pdev's hardware glue.
//
// The watchdog handler reads and classifies the PHY's watchdog status and
// either re-arms the watchdog or asks for a MAC reset. The tracing arbiter
// shares MAC 0's hardware tracer between a MAC trace configuration (from the
// host or the default event tracing) and a PHY trace (ranging, power
// debugging): a PHY trace stops MAC tracing, a MAC configuration that comes
// during a PHY trace is kept and applied by the restore timer one second
// after the PHY trace ends, and both captures stop while the MAC sleeps.
#pragma once
#include <stdint.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_timer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "whal/whal_tracer.h"

enum : uint32_t {
  WAL_BB_WDOG_STATUS_WORDS = 4,
  WAL_BB_WDOG_REARM_MS = 5,          // a second cause within this resets the MAC
  WAL_BB_WDOG_SW_EVENT = 5,          // the tracer's software event of the first watchdog
  WAL_BB_WDOG_REARM_OP = 4,
  WAL_BB_WDOG_CTRL_2_BITS = 0xf0f,
  WAL_HW_TRACING_MSG = 81,
  WAL_HW_TRACING_RESTORE_MS = 1000,
  WAL_HW_TRACING_BUF_BYTES = 10368,
  WAL_HW_TRC_REQ_DEFAULT = 0,        // requester 0: default tracing, end of a PHY trace
  WAL_HW_TRC_REQ_MAC = 1,            // requester 1: MAC configuration (op 0), PHY trace start (op 1)
  WAL_HW_TRC_OP_MAX = 3,
  WAL_HW_TRC_TYPE_DEFAULT = 1,
  WAL_HW_TRC_KIND_EVENT = 1,         // configuration kind 1: event capture, else test-bus capture
};

// A MAC trace configuration as the arbiter takes it.
struct wal_hw_tracing_cfg {
  uint32_t type;
  uint32_t kind;
  whal_tracer_event_cfg event;
  whal_tracer_capture_cfg capture;
  uint32_t extra;
};
// The PHY trace parameters: the mode and, with mode 0, two further values
// (the fourth word is carried, not compared).
struct wal_hw_trc_phy_params {
  uint32_t mode;
  uint32_t value[3];
};
// The tracing state of MAC 0. Its head is the record the tracer reads:
// word 0 mac_trc_active, the tracer type, word 2 the configuration kind, the
// event and test-bus configurations, the further configuration word.
struct wal_hw_tracing_state {
  whal_tracer_record rec;
  uint32_t phy_trc_active;
  wal_hw_trc_phy_params phy;
  cmnos_timer restore_timer;
  uint8_t* trace_buf;
  wal_pdev* pdev;
};
// Per-pdev watchdog bookkeeping.
struct wal_bb_wdog_pdev {
  uint32_t last_action_ms;
  uint8_t acted;             // a watchdog action was taken (last_action_ms holds its time)
  uint8_t tracer_logged;     // the first watchdog event went to the hardware tracer
  uint32_t ignored, rearms, resets;
  uint32_t stall_deferred;   // events the stall monitor's reason-6 cool-down took
};

extern wal_hw_tracing_state g_wal_hw_tracing;
extern wal_bb_wdog_pdev g_wal_bb_wdog[WAL_SOC_MAX_PDEVS];
// Watchdog interrupts of every pdev.
extern uint32_t g_wal_bb_wdog_count;
// A debugger hook: while nonzero and equal to status word 0 the handler spins.
extern volatile uint32_t g_wal_bb_wdog_debug_hold;

// DSR of the pdev's hardware-glue interrupt. Returns 0.
int wal_bb_wdog_dsr(void* pdev);
void wal_bb_wdog_handler(wal_pdev* pdev);

// Pdev 0's attach: the state, its restore timer, the trace buffer, the
// default event tracing and the SoC's tracing mutex; other pdevs: nothing.
void wal_hw_tracing_init(wal_pdev* pdev);
// Events 0x200 and 0x400: captures stopped around MAC sleep, restarted awake.
void wal_hw_tracing_pdev_event_handler(void* pdev, wal_pdev_event* ev, void* arg);
void wal_hw_tracing_mac_trc_apply(wal_pdev* pdev, const wal_hw_tracing_cfg* cfg);
void wal_hw_tracing_arbiter(wal_pdev* pdev, uint32_t requester, uint32_t operation, const wal_hw_tracing_cfg* cfg,
                            const wal_hw_trc_phy_params* params);
// Posts message 81 {pdev, requester, operation} to "WLAN RT"; an operation
// above 3 is refused (logged).
void wal_hw_tracing_arbiter_wrapper(wal_pdev* pdev, uint32_t requester, uint32_t operation);
void wal_hw_tracing_arbiter_msg_hdlr(void* arg, void* buf, uint16_t len);
// 1 when the PHY trace started, 0 while ranging holds the tracer or on another pdev.
uint32_t wal_hw_tracing_phy_trc_start(wal_pdev* pdev, const wal_hw_trc_phy_params* params);
void wal_hw_tracing_phy_trc_stop(wal_pdev* pdev, uint32_t dump);
// Registers message 81's handler (the SoC's WLAN start).
void wal_hw_tracing_thread_register(void);
