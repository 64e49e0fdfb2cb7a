// PHY-generated frame send and the memory-DPD hand-off.
//
// The PHY calibration asks, from its own thread, for one frame the PHY has
// prepared (most often a DPD training frame): the request goes to the MAC's
// transmit thread as message 63 and the caller waits on the two-party
// barrier until the frame's completion joins it, or until the PHY queue's
// watchdog releases it (the requester then asks for a pdev reset, reason
// 11, and the late completion only clears the watchdog's mark). A type-3
// request holds a clock/voltage vote for the send.
//
// The memory-DPD training runs on "WLAN MEM_DPD0": the request posts
// message 79 there; the training step runs the PHY's computation and its
// post-processing; when nothing is left pending, message 80 tells "WLAN RT".
//
// The request's MAC index is the calibration layer's: an index other than
// 0 or 1, or one without a pdev, fails at once (status 1) instead of leaving
// the requester at a barrier nothing would join. The completion keeps the
// frame's status when it releases the vote.
#include <string.h>

#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "halphy/halphy_api.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "os/wlan_thread.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/zn_wal_phy_dev_param.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wlan/power/wal/wal_css.h"

CMNOS_ASSERT_FILE("zn_wal_tx_halphy_send");

WLAN_BSS uint32_t g_tx_send_halphy_status;
WLAN_BSS uint8_t g_tx_send_halphy_vote[WAL_TX_HALPHY_MACS];
WLAN_BSS uint32_t g_wal_mem_dpd_exchange;
WLAN_BSS uint8_t g_wal_mem_dpd_busy;
WLAN_BSS uint32_t g_wal_mem_dpd_start_us;

namespace {
enum : uint32_t {
  kStatusNotSent = 1,
  kResetReasonPhyFrame = 11,
  kMemDpdPending = 1u << 0,
  kLogMemDpdHdlr = 41376, kLogMemDpdSchedule = 41392, kLogMemDpdDone = 41400, kLogBadMac = 41408,
  kLogModule = 0, kNoThread = 255,
};

// Bodies of messages 63, 79 and 80.
struct halphy_frame_msg {
  uint32_t sender;
  halphy_tx_frame_req* req;
};
struct mem_dpd_msg {
  uint32_t sender;
  wal_pdev* pdev;
};

wal_pdev* mac_pdev(uint32_t mac) {
  return (g_wal_soc && mac < g_wal_soc->num_macs && mac < WAL_TX_HALPHY_MACS) ? g_wal_soc->pdev[mac] : nullptr;
}
wal_tx_pdev* ctx_of(wal_pdev* pdev) { return pdev ? static_cast<wal_tx_pdev*>(pdev->tx_send) : nullptr; }
uint32_t self_index(void) {
  const int32_t s = cmnos_thread_self_id();
  return s < 0 ? kNoThread : (uint32_t)s;
}
const wal_txq* phy_queue(const wal_tx_pdev* ctx) {
  for (const wal_txq& q : ctx->hwq)
    if (q.cls == TX_TXQ_CLASS_PHY) return &q;
  return nullptr;
}

template <class T>
void post(uint32_t thread, uint32_t id, const T& body) {
  cmnos_thread_ctxt* th = wlan_thread_get(thread);
  A_ASSERT(th);
  void* buf = cmnos_thread_msg_buf_alloc(th, id, sizeof body);
  memcpy(buf, &body, sizeof body);
  cmnos_thread_msg_buf_send(th);
}
}  // namespace

uint32_t tx_send_halphy_frame_request(halphy_tx_frame_req* req) {
  if (!req) return kStatusNotSent;
  // 1. The transmit thread of the MAC.
  const uint32_t mac = req->mac_index;
  wal_pdev* pdev = mac_pdev(mac);
  if (mac > 1 || !ctx_of(pdev)) {
    wlan_log_write(kLogBadMac, wlan_log_ctl(kLogModule, WLAN_LOG_LEVEL_ALWAYS, 1), mac);
    WLAN_MSG(MSG_LEGACY_ERROR, "tx_send_halphy_frame_request: MAC index %u has no transmit path, refused", mac);
    g_tx_send_halphy_status = kStatusNotSent;
    return kStatusNotSent;
  }
  const uint32_t thread = mac == 0 ? WLAN_THREAD_TAC0 : WLAN_THREAD_TAC1;
  // 2. The vote for a type-3 request.
  if (req->type == HALPHY_TX_FRAME_REQ_VOTE && !g_tx_send_halphy_vote[mac]) {
    wal_wdcvs_client_acquire(WAL_WDCVS_CLIENT_PHY_FRAME);
    g_tx_send_halphy_vote[mac] = 1;
  }
  // 3. The send on the transmit thread; the completion or the watchdog joins the barrier.
  post(thread, WAL_TX_HALPHY_FRAME_MSG, halphy_frame_msg{self_index(), req});
  _wlan_thread_barrier_wait_pair();
  // 4. Released by the watchdog: the PHY queue is stuck.
  if (__atomic_load_n(&ctx_of(pdev)->phy_wait_released, __ATOMIC_ACQUIRE) == 1)
    wal_pdev_reset_request(pdev, kResetReasonPhyFrame);
  return 0;
}

uint32_t tx_send_halphy_training_frame(void* request, uint32_t) {
  A_ASSERT(request);
  halphy_paprd_train_req t;
  memcpy(&t, request, sizeof t);
  halphy_tx_frame_req req{t.kind, t.phyId, t.tableIdx, t.chain};
  const uint32_t rc = tx_send_halphy_frame_request(&req);
  // A request refused at once never reaches the completion: the training
  // is reported failed through the same word.
  if (rc != 0) halphy_paprd_SetTrainError(rc);
  return 0;
}

void _tx_send_halphy_dpd_frame_internal(halphy_tx_frame_req* req) {
  static const char fn[] = "_tx_send_halphy_dpd_frame_internal";
  A_ASSERT(req);
  wal_pdev* pdev = mac_pdev(req->mac_index);
  wal_tx_pdev* ctx = ctx_of(pdev);
  if (!ctx) cmnos_assert(cmnos_assert_file_, fn, __LINE__);
  const wal_txq* q = phy_queue(ctx);
  if (q && q->outstanding > 0) cmnos_assert(cmnos_assert_file_, fn, __LINE__);
  // A request the send refuses (fields out of range) finishes at once,
  // failed, as a held pdev does: the requester never waits for a PPDU
  // that was not posted.
  const wal_tx_halphy_ppdu_req ppdu{req->stream, req->chain, req->type, 0, 0, 0};
  if (pdev->ps_hold_word != 0 || wal_tx_send_halphy_ppdu(pdev, ctx->halphy_rec, &ppdu) != WAL_TX_HALPHY_POSTED)
    tx_send_halphy_frame_done(pdev, kStatusNotSent);
}

void tx_send_halphy_frame_done(wal_pdev* pdev, uint32_t status) {
  wal_tx_pdev* ctx = ctx_of(pdev);
  A_ASSERT(ctx);
  const uint32_t mac = pdev->pdev_id & 1;
  g_tx_send_halphy_status = status;
  halphy_paprd_SetTrainError(status);
  // The vote goes; the frame's status stays what the completion reported.
  if (g_tx_send_halphy_vote[mac]) {
    wal_wdcvs_client_release(WAL_WDCVS_CLIENT_PHY_FRAME);
    g_tx_send_halphy_vote[mac] = 0;
  }
  if (!__atomic_load_n(&ctx->phy_wait_released, __ATOMIC_ACQUIRE))
    _wlan_thread_barrier_wait_pair();
  else
    __atomic_store_n(&ctx->phy_wait_released, 0, __ATOMIC_RELEASE);
}

uint32_t wal_mem_dpd_is_busy(void) { return __atomic_load_n(&g_wal_mem_dpd_busy, __ATOMIC_ACQUIRE); }

void wal_mem_dpd_request(void) {
  __atomic_fetch_or(&g_wal_mem_dpd_exchange, kMemDpdPending, __ATOMIC_ACQ_REL);
  __atomic_store_n(&g_wal_mem_dpd_busy, 1, __ATOMIC_RELEASE);
  g_wal_mem_dpd_start_us = (uint32_t)cmnos_get_time_us();
  post(WLAN_THREAD_MEM_DPD0, WAL_TX_MEM_DPD_MSG, mem_dpd_msg{self_index(), mac_pdev(0)});
}

void wal_mem_dpd_process(uint32_t thread) {
  const uint32_t index = thread == WLAN_THREAD_MEM_DPD0 ? 0 : 1;
  wlan_log_write(kLogMemDpdSchedule, wlan_log_ctl(kLogModule, WLAN_LOG_LEVEL_ALWAYS, 2), g_wal_mem_dpd_start_us,
                 index);
  WLAN_MSG(MSG_LEGACY_HIGH, "Schedule Mem DPD timestamp %d, thread %d", g_wal_mem_dpd_start_us, index);
  halphy_paprd_ProcessMemDpdTraining(index);
  mem_dpd_post_processing_signal_complete();
}

void mem_dpd_post_processing_signal_complete(void) {
  const uint32_t left = __atomic_and_fetch(&g_wal_mem_dpd_exchange, ~(uint32_t)kMemDpdPending, __ATOMIC_ACQ_REL);
  wal_pdev* pdev = mac_pdev(0);
  halphy_paprd_MemDpdPostProcessDone(pdev ? pdev->phy : nullptr);
  if (left == 0) post(WLAN_THREAD_RT, WAL_TX_MEM_DPD_DONE_MSG, mem_dpd_msg{self_index(), pdev});
  __atomic_store_n(&g_wal_mem_dpd_busy, 0, __ATOMIC_RELEASE);
  const uint32_t elapsed = (uint32_t)cmnos_get_time_us() - g_wal_mem_dpd_start_us;
  wlan_log_write(kLogMemDpdDone, wlan_log_ctl(kLogModule, WLAN_LOG_LEVEL_ALWAYS, 1), elapsed);
  WLAN_MSG(MSG_LEGACY_HIGH, "mem_dpd_post_processing_signal_complete  time %d", elapsed);
}

void wal_mem_dpd_thread_hdlr(void*, void* buf, uint16_t len) {
  mem_dpd_msg m{};
  if (!buf || len != sizeof m) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_mem_dpd_thread_hdlr: body of %u bytes dropped", len);
    return;
  }
  memcpy(&m, buf, sizeof m);
  const uint32_t self = self_index();
  wlan_log_write(kLogMemDpdHdlr, wlan_log_ctl(kLogModule, WLAN_LOG_LEVEL_ALWAYS, 2), m.sender, self);
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_mem_dpd_thread_hdlr data_value %d, thread_id %d", m.sender, self);
  wal_mem_dpd_process(self);
}

void wal_mem_dpd_rt_exchange(void*, void* buf, uint16_t len) {
  if (!buf || len != sizeof(mem_dpd_msg)) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_mem_dpd_rt_exchange, received MEM_DPD processing is done ");
}

namespace {
void halphy_frame_msg_hdlr(void*, void* buf, uint16_t len) {
  halphy_frame_msg m{};
  if (!buf || len != sizeof m) {
    WLAN_MSG(MSG_LEGACY_ERROR, "_tx_send_halphy_dpd_frame_internal: body of %u bytes dropped", len);
    return;
  }
  memcpy(&m, buf, sizeof m);
  _tx_send_halphy_dpd_frame_internal(m.req);
}
}  // namespace

void tx_send_halphy_msgs_register(void) {
  wlan_thread_msg_handler_register_var_len_buf(WAL_TX_HALPHY_FRAME_MSG, halphy_frame_msg_hdlr);
  wlan_thread_msg_handler_register_var_len_buf(WAL_TX_MEM_DPD_MSG, wal_mem_dpd_thread_hdlr);
  wlan_thread_msg_handler_register_var_len_buf(WAL_TX_MEM_DPD_DONE_MSG, wal_mem_dpd_rt_exchange);
  halphy_tx_frame_request_hook = tx_send_halphy_frame_request;
  halphy_mem_dpd_busy_hook = wal_mem_dpd_is_busy;
}
