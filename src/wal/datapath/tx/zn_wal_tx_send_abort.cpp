// Transmit abort and resume, caller side: the request travels as thread
// message 33 to the pdev's transmit thread, which owns the abort state and
// runs the work there, and the caller waits on the pdev's two-party barrier
// until the handler has passed it. Because the transmit thread drains its
// messages in order, everything posted to it before the abort (pause
// requests, flushes) has been handled when the caller goes on: the callers
// (channel change, suspend, migration, reset) rely on that.
#include <stddef.h>
#include <stdint.h>

#include "coex/whal/whal_coex.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "os/wlan_thread.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/datapath/tx/wal_tx_api.h"

CMNOS_ASSERT_FILE("zn_wal_tx_send");

namespace {
enum : uint32_t {
  ABORT_RESUME_MSG = 33,
  EMPTY_MSG = 32,
  KIND_ABORT = 0,
  KIND_RESUME = 1,
  MARK_ABORT_CALL = 0x89898049,
  MARK_RESUME_CALL = 0x8989804A,
  LOG_ID_POST = 9731,
  LOG_MODULE = 18,
  COEX_HIST_ABORT = 10,
  COEX_HIST_RESUME = 11,
  COEX_HIST_ARG = 6,
  NO_THREAD = 0xFFFFFFFFu,
  STATUS_POSTED = 1,
};

// The request on the caller's stack, passed by address.
struct abort_resume_msg {
  uint32_t caller;   // return address of the caller of the abort or resume
  uint32_t caller2;  // one level further up
  uint32_t reason;   // bits 0-7
  uint32_t status;   // 1 when posted; the handler writes the result
};
static_assert(sizeof(abort_resume_msg) == 16, "the request is 16 bytes");

WLAN_BSS uint16_t g_abort_resume_seq;  // numbers the debug-log records

uint32_t low_word(const void* p) { return (uint32_t)(uintptr_t)p; }

// The pdev's transmit thread, or null when the work runs in place (no
// thread runs yet, it has none, or the caller is that thread).
cmnos_thread_ctxt* transmit_thread(const wal_pdev* pdev) {
  if (!cmnos_thread_started_count()) return nullptr;
  cmnos_thread_ctxt* th = wlan_thread_get(pdev->pause_thread);
  return th == cmnos_thread_self() ? nullptr : th;
}

// The work of a request on the transmit thread; its result in the request.
void work(wal_pdev* pdev, uint32_t kind, abort_resume_msg* m) {
  if (!pdev || !m || kind > KIND_RESUME)
    cmnos_assert(cmnos_assert_file_, "tx_send_abort_resume_tx_msg_hdlr", __LINE__);
  m->status = kind == KIND_ABORT ? tx_send_abort_tx_internal(pdev, (uint8_t)m->reason)
                                 : tx_send_resume_tx_internal(pdev, (uint8_t)m->reason);
}

uint32_t run(wal_pdev* pdev, uint32_t kind, uint32_t flag, uint8_t reason, uint32_t caller, uint32_t caller2) {
  A_ASSERT(pdev);
  abort_resume_msg m = {caller, caller2, reason, STATUS_POSTED};
  const uint32_t mark = kind == KIND_ABORT ? MARK_ABORT_CALL : MARK_RESUME_CALL;
  const uint32_t word = (pdev->pdev_id & 0xffff) << 16 | g_abort_resume_seq++;
  wlan_log_write(LOG_ID_POST, wlan_log_ctl(LOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 3), mark, word, (uint32_t)reason);
  WLAN_MSG(MSG_LEGACY_LOW, "%x %x %x", mark, word, (uint32_t)reason);
  cmnos_thread_ctxt* th = transmit_thread(pdev);
  if (!th) {
    work(pdev, kind, &m);
  } else {
    const int32_t self = cmnos_thread_self_id();
    cmnos_thread_msg_send_by_any(th, ABORT_RESUME_MSG, self < 0 ? NO_THREAD : (uint32_t)self, kind, pdev, &m);
    _wlan_thread_barrier_pdev_wait_pair(pdev->pdev_id);
  }
  if (kind == KIND_ABORT)
    whal_coex_debug_history_add(COEX_HIST_ABORT, COEX_HIST_ARG, pdev->pdev_id, m.status, reason, 0);
  else
    whal_coex_debug_history_add(COEX_HIST_RESUME, COEX_HIST_ARG, pdev->pdev_id, flag, reason, 0);
  return m.status;
}
}  // namespace

uint32_t tx_send_abort_tx(wal_pdev* pdev, uint8_t reason) {
  return run(pdev, KIND_ABORT, 0, reason, low_word(__builtin_return_address(0)), 0);
}

uint32_t tx_send_resume_tx(wal_pdev* pdev, uint32_t flag, uint8_t reason) {
  return run(pdev, KIND_RESUME, flag, reason, low_word(__builtin_return_address(0)), 0);
}

void tx_send_abort_resume_tx_msg_hdlr(void*, uint32_t, uint64_t val, void* pdev_arg, void* msg_arg) {
  auto* pdev = static_cast<wal_pdev*>(pdev_arg);
  work(pdev, (uint32_t)val, static_cast<abort_resume_msg*>(msg_arg));
  _wlan_thread_barrier_pdev_wait_pair(pdev->pdev_id);
}

void tx_send_abort_resume_register(void) {
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(EMPTY_MSG, [](void*, uint32_t, uint64_t, void*, void*) {});
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(ABORT_RESUME_MSG, tx_send_abort_resume_tx_msg_hdlr);
}
