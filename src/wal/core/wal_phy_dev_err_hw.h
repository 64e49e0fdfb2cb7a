// MAC fatal errors, hang recovery and the RF reset of the SoC.
//
// A MAC unit that reports an error sets its bit in the MAC's pending-cause
// mask and its cause word (whal_intr_state: the secondaries seen and their
// accumulated status); the fatal-error handler of logical interrupt bit 9
// counts it per unit, captures the unit's debug trace (logged in full at most
// once a second), records it in the packet-info stream, clears it and tells
// the pdev's event handlers (event 0x20000). Two hang conditions recover
// here: a transmit-PCU watchdog (abort and resume, a MAC reset after five
// recoveries within 30 ms) and a receive-OLE unit stuck at push attention (a
// MAC reset). The RF reset stops every active MAC, resets the RF companion
// chip and resets and restarts every MAC.
#pragma once
#include <stdint.h>

#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/zn_wal_phy_dev_caps.h"
#include "wal/core/obj/zn_wal_phy_dev_suspend.h"
#include "wal/core/obj/wal_pdev_cfg.h"

enum : uint32_t {
  WAL_DEV_ERR_UNITS = 15,              // cause bits 0x1 to 0x4000; the error id is the bit number
  WAL_DEV_ERR_EVENT = 0x20000,         // pdev event, payload u32 the cause bit
  WAL_DEV_ERR_FULL_CAPTURE_MS = 1000,  // a unit's full capture at most this often
  WAL_DEV_ERR_CAPTURE_MAX = 640,       // bytes of one unit's capture in its record
  WAL_INTR_MAC_FATAL = 0x200,          // the logical interrupt bit of the handler
  // Transmit-PCU watchdog recovery.
  WAL_TXPCU_WDOG_CAUSE = 0x10,
  WAL_TXPCU_WINDOW_MS = 30,
  WAL_TXPCU_WINDOW_RECOVERIES = 4,     // more than this in one window resets the MAC
  WAL_TXPCU_ABORT_REASON = 7,
  // Receive-OLE push-attention check (its registers in the MAC's map:
  // MAC_RXOLE_SM, MAC_CCE_DBG_SELECT, MAC_CCE_TRACE).
  WAL_RXOLE_STUCK_PUSH_ATTN = 17,
  WAL_RXOLE_STATE_CHECK_TRACE = 6,
  WAL_RXOLE_TRACE_SELECT = 9,
  WAL_RXOLE_TRACE_PUSH_DONE = 0x20,
  // Reset reasons of the requests made here.
  WAL_RESET_REASON_TX = 0,
  WAL_RESET_REASON_RX = 2,
  WAL_RESET_REASON_RF = 10,
  WAL_RESET_REASONS = 11,
  // Packet-info records of this module (type 10).
  WAL_PKT_INFO_EV_RESET = 6,
  WAL_PKT_INFO_EV_FATAL = 23,
  // RF-control bus error interrupts (multiplexer sources 36 and 37).
  WAL_RFACTRL_ERR_ID_MAC0 = 0xff001424,
  WAL_RFACTRL_ERR_ID_MAC1 = 0xff001425,
  // The host suspend hook's thread messages and trace points.
  WAL_SOC_SUSPEND_NOTIFY_MSG = 76,
  WAL_SOC_SUSPEND_DONE_MSG = 77,
  WAL_SOC_SUSPEND_TRACE_NOTIFY = 0x89898047,
  WAL_SOC_SUSPEND_TRACE_HOOK_DONE = 0x89898048,
  // Words of the attach configuration that describe the glue's copy-engine ring.
  WAL_GLUE_RING_WORD = 29,
  WAL_GLUE_RING_WORDS = 10,
  WAL_GLUE_RING_MODE_WORD = 32,
  WAL_GLUE_RING_MODE = 3,
};

// The per-pdev error record: a counter per unit and the time (ms, low word)
// of each unit's last full capture (0: none yet).
struct wal_dev_err_stats {
  uint32_t count[WAL_DEV_ERR_UNITS];
  uint32_t last_capture_ms[WAL_DEV_ERR_UNITS];
};
// The per-MAC transmit-PCU hang record (24 bytes).
struct txpcu_hang_stats {
  uint32_t abort_failures;
  uint32_t reset_requests;
  uint32_t window_recoveries;
  uint64_t last_recovery_ms;    // 0: no recovery in the current window
};
static_assert(sizeof(txpcu_hang_stats) == 24, "the transmit-PCU hang record is 24 bytes");

// The fixed part of a fatal error's packet-info record; the unit's capture
// follows (pairs {debug select, value} for the test-bus units, values for
// the tracer units).
struct wal_dev_fatal_err_rec {
  uint16_t err_id;
  uint16_t pdev_id;
  uint32_t count;
  uint32_t cause;
  uint32_t mac_id;
};
static_assert(sizeof(wal_dev_fatal_err_rec) == 16, "a fatal error's record header is 16 bytes");

extern wal_dev_err_stats g_wal_dev_err_stats[WAL_SOC_MAX_PDEVS];
extern txpcu_hang_stats g_txpcu_hang_stats[WAL_SOC_MAX_PDEVS];

// Interrupt callback of logical bit 0x200: handles every pending unit error
// of the pdev's MAC. Returns 0.
uint32_t wal_dev_fatal_int_handler(wal_pdev* pdev);
// Appends the packet-info record of one fatal error when type 0x400 is
// enabled; a capture longer than WAL_DEV_ERR_CAPTURE_MAX is cut there.
void wal_dev_fatal_err_record(uint32_t err_id, wal_pdev* pdev, uint32_t count, uint32_t cause, uint32_t unit_bit,
                              const void* capture, uint32_t capture_bytes);
// Resets the RF companion chip and every active MAC (see the file comment).
void wal_soc_rf_reset(uint32_t reason);
// 1 when no active pdev has its reset disabled or pending, else 0 (logged).
int wal_soc_rf_reset_allowed(void);
// DSR of the RF-control bus error interrupts: the record holds the id.
// Returns 1.
int wal_rfactrl_err_hdlr(void* id_record);
// The host suspend hook: after every MAC is suspended, message 76 with the
// value; its handler runs the SoC suspend hook and sends message 77.
void wal_soc_suspend_notify(uint32_t value);
void wal_soc_suspend_notify_msg_hdlr(void* arg, uint32_t msg_id, uint64_t value, void* ptr1, void* ptr2);
// The SoC hardware-glue set-up (the SoC attach): MSDU banks, the glue's
// copy-engine ring, its history buffer, board-data slot 5, the PHY relays,
// the RF-control error DSRs, the crash dump, the always-on kind-3 bit.
void wal_soc_hw_glue_init(wal_soc* soc, const wal_attach_cfg* cfg);
// Registers this module's thread messages (the SoC's WLAN start).
void wal_phy_dev_err_thread_register(void);

// ---- what this module uses of the pdev's other modules -------------------------------
// The reset claim (zn_wal_phy_dev_suspend.h) and the PHY notification
// relay (zn_wal_phy_dev_caps.h).

// The lower MAC's step after the addressed MACs are suspended.
void wal_pdev_suspend_complete(uint32_t option);
