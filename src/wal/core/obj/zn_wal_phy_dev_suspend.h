// Pdev suspend and resume, and the two halves of the asynchronous MAC reset
// (zn_wal_phy_dev_suspend.cpp; the claim, a records operation, is
// zn_wal_phy_dev_obj.cpp).
#pragma once
#include <stdint.h>

struct wal_pdev;

enum : uint32_t {
  WAL_PDEV_STATE_SUSPENDED = 1u << 0,     // state_bits bit 0
  WAL_PDEV_EVT_SUSPEND = 0x4000000,       // pdev event, payload wal_pdev_suspend_event
  WAL_PDEV_SUSPEND_REASON_ANT = 2,        // the suspend also hands the antenna switch back
  WAL_PDEV_DATAPATH_REQUESTER = 5,        // requester of the abort, the receive suspend and resume
  WAL_PDEV_RESET_SUSPEND_FAILED = 8,      // reset cause of a suspend whose abort or stop failed
  WAL_PDEV_RESET_EXECUTE_CAUSE = 2,       // reset cause of an executed reset
  WAL_PDEV_PKT_EV_RESET = 6,              // packet-info event of an executed reset
};

// Payload of pdev event 0x4000000 (8 bytes).
struct wal_pdev_suspend_event {
  uint32_t requester;
  uint8_t reason;          // 0 on resume
  uint8_t resumed;         // 0 suspend, 1 resume
  uint8_t pad[2];
};
static_assert(sizeof(wal_pdev_suspend_event) == 8, "the suspend event carries 8 bytes");

// Claims a reset for `reason` under the reset lock: 4 resets disabled, 5 a
// reset pending or running, else 0 with reset_pending = 1 << reason.
uint32_t wal_pdev_reset_claim(wal_pdev* pdev, uint32_t reason);
