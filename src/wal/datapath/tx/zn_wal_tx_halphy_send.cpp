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
#include "wal/datapath/tx/wal_mem_dpd.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wlan/power/wal/wal_css.h"
#include "wlan/power/wal/wal_wdcvs.h"

CMNOS_ASSERT_FILE("zn_wal_tx_halphy_send");

WLAN_BSS uint32_t g_tx_send_halphy_status;
WLAN_BSS uint8_t g_tx_send_halphy_vote[WAL_TX_HALPHY_MACS];

namespace {
enum : uint32_t {
  kStatusNotSent = 1,
  kResetReasonPhyFrame = 11,
  kLogBadMac = 41408,
  kLogModule = 0, kNoThread = 255,
};

// Body of message 63.
struct halphy_frame_msg {
  uint32_t sender;
  halphy_tx_frame_req* req;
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
  // The transmit thread of the MAC.
  const uint32_t mac = req->mac_index;
  wal_pdev* pdev = mac_pdev(mac);
  if (mac > 1 || !ctx_of(pdev)) {
    wlan_log_write(kLogBadMac, wlan_log_ctl(kLogModule, WLAN_LOG_LEVEL_ALWAYS, 1), mac);
    WLAN_MSG(MSG_LEGACY_ERROR, "tx_send_halphy_frame_request: MAC index %u has no transmit path, refused", mac);
    g_tx_send_halphy_status = kStatusNotSent;
    return kStatusNotSent;
  }
  const uint32_t thread = mac == 0 ? WLAN_THREAD_TAC0 : WLAN_THREAD_TAC1;
  // The vote for a type-3 request.
  if (req->type == HALPHY_TX_FRAME_REQ_VOTE && !g_tx_send_halphy_vote[mac]) {
    wal_wdcvs_client_acquire(pdev, WAL_WDCVS_CLIENT_PHY_FRAME);
    g_tx_send_halphy_vote[mac] = 1;
  }
  // The send on the transmit thread; the completion or the watchdog joins the barrier.
  post(thread, WAL_TX_HALPHY_FRAME_MSG, halphy_frame_msg{self_index(), req});
  _wlan_thread_barrier_wait_pair();
  // Released by the watchdog: the PHY queue is stuck.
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
  CMNOS_ASSERT_THREAD_WHEN_RUN(pdev->pause_thread);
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
    wal_wdcvs_client_release(pdev, WAL_WDCVS_CLIENT_PHY_FRAME);
    g_tx_send_halphy_vote[mac] = 0;
  }
  if (!__atomic_load_n(&ctx->phy_wait_released, __ATOMIC_ACQUIRE))
    _wlan_thread_barrier_wait_pair();
  else
    __atomic_store_n(&ctx->phy_wait_released, 0, __ATOMIC_RELEASE);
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
  halphy_tx_frame_request_hook = tx_send_halphy_frame_request;
  wal_mem_dpd_register();
}
