// Interim definitions of the reset claim, the PHY notification relay and a
// reset path from the request to an executed MAC reset, until the pdev
// helpers and the pdev reset execution land.
#include "wal/core/interim_fatal.h"

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/wal_phy_dev.h"
#include "wal/core/wal_phy_dev_err_hw.h"
#include "whal/whal_reset.h"

CMNOS_ASSERT_FILE("wal_interim_fatal");

WLAN_BSS interim_wal_fatal_state interim_wal_fatal;

namespace {
enum : uint32_t { RESET_MSG = 36, RESET_FLAGS = 2, RESET_CAUSE = 2 };

// Stands in for the reset execution: the MAC reset, event 0x8000, the count.
void interim_reset_execute(wal_pdev* p, uint32_t reason) {
  whalReset(p->mac_ctx, nullptr, p->chan_reset_opt, RESET_FLAGS, RESET_CAUSE);
  wal_pdev_event ev{};
  zn_wal_phy_dev_deliver_event(p, &ev, WAL_PDEV_EVT_RESET_DONE);
  if (reason < WAL_RESET_REASONS) ++p->reset_count[reason];
  ++interim_wal_fatal.executes;
  interim_wal_fatal.last_execute_reason = reason;
  cmnos_rmutex_lock(&p->lock[WAL_PDEV_LOCK_RESET]);
  p->reset_pending = 0;
  cmnos_rmutex_unlock(&p->lock[WAL_PDEV_LOCK_RESET]);
}
// Stands in for the handler of message 36.
void interim_reset_msg_hdlr(void*, uint32_t, uint64_t reason, void* ptr1, void*) {
  if (reason == WAL_RESET_REASON_RF) {
    ++interim_wal_fatal.rf_resets;
    wal_soc_rf_reset(RESET_CAUSE);
    return;
  }
  auto* p = static_cast<wal_pdev*>(ptr1);
  A_ASSERT(p != nullptr);
  if (p->word_one == 1) interim_reset_execute(p, (uint32_t)reason);
}
}  // namespace

// Stands in for the reset claim as the reset execution gives it.
uint32_t wal_pdev_reset_claim(wal_pdev* p, uint32_t reason) {
  cmnos_rmutex_lock(&p->lock[WAL_PDEV_LOCK_RESET]);
  uint32_t r = 0;
  if (p->reset_disabled)
    r = 4;
  else if (p->reset_pending)
    r = 5;
  else
    p->reset_pending = 1u << (reason & 31);
  cmnos_rmutex_unlock(&p->lock[WAL_PDEV_LOCK_RESET]);
  return r;
}

// Stands in for the PHY notification relay: counted.
void wal_pdev_register_phy_notify(wal_pdev*) { ++interim_wal_fatal.phy_notify_regs; }

void interim_wal_reset_post(wal_pdev* p, uint32_t reason) {
  if (!p) return;
  if (reason != WAL_RESET_REASON_RF && wal_pdev_reset_claim(p, reason) != 0) return;
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(RESET_MSG, interim_reset_msg_hdlr);
  if (!cmnos_thread_started_count()) {
    interim_reset_msg_hdlr(nullptr, RESET_MSG, reason, p, nullptr);
    return;
  }
  cmnos_thread_msg_send_by_any(wlan_thread_get(p->ctrl_thread), RESET_MSG, (uint32_t)cmnos_thread_self_id(), reason,
                               p, nullptr);
}
