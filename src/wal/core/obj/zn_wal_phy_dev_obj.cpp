// The pdev record's own operations: an interrupt slot's handler, and the
// reset request, which claims the reset (one pending reason at a time),
// traces it and posts thread message 36 to the pdev's control thread. The
// handler that runs the reset is the WAL core's (zn_wal_phy_dev_param.cpp,
// zn_wal_phy_dev_suspend.cpp); with no WLAN thread running the request runs
// it in place through the core's registration (wal_core_ops.h).
#include <stdint.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "os/wlan_thread.h"
#include "wal/core/obj/wal_core_ops.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/zn_wal_phy_dev_param.h"
#include "wal/core/obj/zn_wal_phy_dev_suspend.h"

CMNOS_ASSERT_FILE("zn_wal_phy_dev_obj");

namespace {
enum : uint32_t { LOG_MODULE = 18, LOG_ID_TRACE = 48, RESET_REASON_BITS = 32 };

void reset_trace(wal_pdev* pdev, uint32_t reason) {
  const uint32_t word = pdev->pdev_id << 16 | wal_event_trace_next();
  wlan_log_write(LOG_ID_TRACE, wlan_log_ctl(LOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 3), (uint32_t)WAL_PDEV_RESET_TRACE, word,
                 reason);
  WLAN_MSG(MSG_LEGACY_LOW, "%x %x %x", (uint32_t)WAL_PDEV_RESET_TRACE, word, reason);
}
bool threads_running() { return cmnos_thread_started_count() != 0 && cmnos_thread_self() != nullptr; }
}  // namespace

// ---- interrupt slots --------------------------------------------------------------------
void wal_pdev_set_intr_callback(wal_pdev* pdev, uint32_t mask, wal_pdev_intr_fn fn) {
  wal_pdev_intr_ctx* c = pdev->intr;
  if (!mask) return;
  const uint32_t n = (uint32_t)__builtin_ctz(mask);
  if (n >= c->count) return;
  c->handler[n] = fn;
}

// ---- the reset request ------------------------------------------------------------------
uint32_t wal_pdev_reset_claim(wal_pdev* pdev, uint32_t reason) {
  A_ASSERT(pdev != nullptr && reason < 32);
  wal_pdev_svc& s = pdev->svc;
  uint32_t r = WAL_STATUS_OK;
  cmnos_rmutex_lock(&s.reset_lock);
  if (s.reset_disabled)
    r = WAL_PDEV_RESET_DISABLED;
  else if (s.reset_pending)
    r = WAL_PDEV_RESET_BUSY;
  else
    s.reset_pending = 1u << reason;
  cmnos_rmutex_unlock(&s.reset_lock);
  return r;
}

uint32_t wal_pdev_reset_request(wal_pdev* pdev, uint32_t reason) {
  if (!pdev || reason >= RESET_REASON_BITS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_pdev_reset_request: reason %u refused", reason);
    return WAL_STATUS_BAD_ARG;
  }
  ++pdev->svc.reset_requests;
  // Every reason but the whole RF reset claims the reset first.
  if (reason != WAL_PDEV_RESET_RF) {
    const uint32_t claim = wal_pdev_reset_claim(pdev, reason);
    WLAN_MSG(MSG_LEGACY_HIGH, "wal_pdev_reset_request: pdev %u reason %u claim %u", pdev->pdev_id, reason, claim);
    WLAN_MSG(MSG_LEGACY_HIGH, "wal_pdev_reset_request: caller %#x disabled %u pending %#x",
             (uint32_t)reinterpret_cast<uintptr_t>(__builtin_return_address(0)), pdev->svc.reset_disabled,
             pdev->svc.reset_pending);
    if (claim != WAL_STATUS_OK) return claim;
  }
  // Trace the reset; run it in place when no WLAN thread runs.
  reset_trace(pdev, reason);
  const uint32_t self = threads_running() ? (uint32_t)cmnos_thread_self_id() : (uint32_t)WLAN_THREAD_RT;
  if (!threads_running()) {
    // No WLAN thread runs (a sizing pass or a test without threads): in place.
    wal_core_pdev_reset_in_place(pdev, self, reason);
    return WAL_STATUS_OK;
  }
  cmnos_thread_msg_send_by_any(wlan_thread_get(pdev->ctrl_thread), WAL_PDEV_RESET_MSG, self, reason, nullptr, pdev);
  return WAL_STATUS_OK;
}

uint32_t wal_pdev_reset_request_0(wal_pdev* pdev) { return wal_pdev_reset_request(pdev, 0); }
