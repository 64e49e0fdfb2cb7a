// Local-frame completion: a frame the firmware built (a management,
// control or null frame, a beacon, a host management frame given by
// reference) finishes as one MPDU whose transmit descriptor names its
// local descriptor. On the TID's thread the completion tells the frame's
// owner (its callback through the owner's thread, or the host through the
// management completion by descriptor id), logs it, counts it in the
// vdev's statistics and returns the local descriptor to its list.
//
// The owner hears of a frame exactly once. When the message to the owner's
// thread finds no buffer, the local descriptor keeps the record's fields
// and waits on its thread's list; a timer of that thread posts the waiting
// records again until they go.
#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_timer.h"
#include "os/wlan_chan_freq.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_local.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"

CMNOS_ASSERT_FILE("zn_wal_local_frames_wifi_ip02");

namespace {
enum : uint32_t {
  kThreadNone = 0xff,
  kTidBeacon = 18,
  kStatusOk = 0,
  kStatusFailed = 1,
  kStatusNotSent = 2,            // the status a completion record carries when the frame never went
  kCodeOk = 0, kCodeFailed = 1, kCodeNoAck = 2,
  kRetryUs = 2000,               // the waiting records are posted again after this
  kLogMarker = 0x89898003,
  kStatsOther = 4,               // the access category of the firmware's own TIDs
  kDiagMgmtTxFail = 2749,        // a host management frame that did not go
};
// A vdev's per-access-category transmit statistics: the local frames
// completed, and of them the successes and failures.
enum : uint32_t { kStatLocalDone = 24, kStatLocalOk = 25, kStatLocalFail = 26 };
static_assert((uint32_t)kStatLocalFail < (uint32_t)WAL_VDEV_TX_AC_COUNTERS, "local-frame counters of the vdev's statistics block");

// Completions of all pdevs, numbered for the log.
WLAN_BSS uint32_t g_local_compl_count;

uint32_t ac_of_tid(uint32_t tid) {
  return tid <= (uint32_t)WAL_TID_NON_QOS ? wal_tid_to_ac(tid) : (uint32_t)kStatsOther;
}

uint32_t self_thread() {
  const int32_t t = cmnos_thread_self_id();
  return t < 0 ? kThreadNone : (uint32_t)t;
}

wal_local_completion_rec record_of(const wal_local_frag_desc* l, uint32_t status) {
  wal_local_completion_rec r{};
  r.pdev = l->pdev;
  r.peer = l->peer && !l->peer->delete_pending ? l->peer : nullptr;
  r.buf = l->buf;
  r.tx_options = l->tx_options;
  r.completion_arg = l->completion_arg;
  r.completion_fn = l->completion_fn;
  r.status = status;
  r.tid = l->tid;
  return r;
}

// The local descriptor goes back to the list it came from.
void give_back(wal_local_frag_desc* l) {
  wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  l->in_use = 0;
  if (l->kind == WAL_TX_DESC_KIND_MGMT)
    tx_send_free_mgmt_frag_desc(pool, l);
  else
    tx_send_free_local_frag_desc(pool, l);
}

tx_send_local_wait* wait_of(wal_pdev* pdev, uint32_t thread) {
  auto* ctx = pdev ? static_cast<wal_tx_pdev*>(pdev->tx_send) : nullptr;
  return ctx ? &ctx->local_wait[thread == WAL_TX_THREAD_RT ? 0 : 1] : nullptr;
}

void retry_timer_cb(cmnos_timer*, void* arg);

void arm_retry(tx_send_local_wait* w) {
  if (!w->timer_ready) {
    cmnos_timer_setfn(&w->timer, retry_timer_cb, w);
    w->timer_ready = 1;
  }
  if (w->armed) return;
  w->armed = 1;
  cmnos_timer_arm(&w->timer, kRetryUs, 0);
}

// Posts the waiting records in their order; once one still finds no
// buffer, it and those behind it keep waiting. The list belongs to the
// thread that runs this.
void post_waiting(tx_send_local_wait* w) {
  wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  while (wal_local_frag_desc* l = w->head) {
    const wal_local_completion_rec r = record_of(l, l->rate);
    if (wal_tx_local_completion_post(&r) != 0) break;
    w->head = l->link ? wal_local_frag_desc_at(pool, l->link) : nullptr;
    give_back(l);
  }
  if (w->head) arm_retry(w);
}

// Puts descriptor `index` at the end of the waiting list.
void wait_append(tx_send_local_wait* w, wal_local_frag_desc* l, uint32_t index) {
  l->link = 0;
  if (!w->head) {
    w->head = l;
  } else {
    wal_local_frag_desc* x = w->head;
    while (x->link) x = wal_local_frag_desc_at(wal_tx_desc_pool_get(), x->link);
    x->link = index;
  }
  arm_retry(w);
}

void retry_timer_cb(cmnos_timer*, void* arg) {
  auto* w = static_cast<tx_send_local_wait*>(arg);
  w->armed = 0;
  post_waiting(w);
}

// The owner's completion, on its thread: at once when that is the calling
// thread, else as a message behind those already waiting; false when the
// message found no buffer.
bool tell_owner(const wal_local_completion_rec& r, tx_send_local_wait* w) {
  const uint32_t self = self_thread();
  const uint32_t owner = r.buf && r.buf->owner_thread != kThreadNone ? r.buf->owner_thread : self;
  if (owner == self || !cmnos_thread_count()) {
    wal_tx_local_completion_handle(&r);
    return true;
  }
  if (w && w->head) post_waiting(w);
  if (w && w->head) return false;
  return wal_tx_local_completion_post(&r) == 0;
}

uint32_t completion_code(uint32_t status) {
  return status == kStatusOk ? kCodeOk : status == kStatusFailed ? kCodeNoAck : kCodeFailed;
}
}  // namespace

WLAN_BSS const wal_tx_local_ops* g_wal_tx_local_ops;
void wal_tx_register_local_ops(const wal_tx_local_ops* ops) { g_wal_tx_local_ops = ops; }

uint32_t local_frame_handle_completion(wal_pdev* pdev, wal_peer_tid* tid, const tx_send_sw_status* status_rec,
                                       uint32_t word, wal_tx_desc* mpdu, uint32_t status) {
  // Only local frames are completed here.
  if (!mpdu || !(mpdu->word[4] & WAL_TX_DESC_W4_LOCAL)) return 0;
  // The frame's local descriptor from its MSDU id.
  wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  const uint32_t index = wal_tx_desc_msdu_id(mpdu);
  A_ASSERT(pool && index >= 1 && index <= pool->local_count);
  wal_local_frag_desc* l = wal_local_frag_desc_at(pool, index);
  const uint32_t tid_num = tid ? wal_peer_tid_num(tid) : l->tid;
  const uint32_t self = self_thread();
  wal_pdev* p = l->pdev ? l->pdev : pdev;
  WLAN_PRINTF(MSG_LEGACY_LOW, "local_frame_handle_completion: thread %u TID %u local %u status %u (0x%x 0x%x)", self,
           tid_num, index, status, status_rec ? status_rec->isr_values[0] : 0u, word);
  const uint32_t st_word = status_rec ? status_rec->isr_values[0] : 0u;
  wal_tx_local_trace(p, WAL_TX_LOCAL_TRACE_COMPL, self, tid_num, l->buf, index, st_word, word, status);
  wal_peer* peer = l->peer;
  wal_vdev* vdev = peer ? peer->vdev : nullptr;
  const uint32_t vdev_id = vdev ? vdev->vdev_id : 0;
  const uint16_t fc = l->frame_control;
  const uint32_t seq = l->flag_word >> 16;
  bool waiting = false;
  if (l->buf || l->completion_fn) {
    // A frame with an owner: its callback, on the owner's thread.
    const uint32_t owner = l->buf && l->buf->owner_thread != kThreadNone ? l->buf->owner_thread : self;
    WLAN_PRINTF(MSG_LEGACY_LOW, "LOCAL_FRAME_COMP: type=0x%x thread=%d/%d status=%d sta_mon_mode=%d sw_status->tsRssi=%d",
             fc, (int)owner, (int)self, (int)status, 0, 0);
    const wal_local_completion_rec r = record_of(l, status);
    tx_send_local_wait* w = wait_of(p, wal_tx_tid_thread(tid));
    if (!tell_owner(r, w)) {
      // No message buffer: the descriptor keeps the record and waits.
      A_ASSERT(w);
      ++w->waited;
      WLAN_MSG(MSG_LEGACY_ERROR, "local_frame_handle_completion: no message to thread %u, frame 0x%x waits", owner, fc);
      l->rate = status;
      wait_append(w, l, index);
      waiting = true;
    }
  } else if (tid_num != kTidBeacon) {
    // A host management frame: completed to the host by its descriptor id.
    const uint32_t code = completion_code(status);
    WLAN_PRINTF(MSG_LEGACY_LOW,
             "WAL_DBGID_TX_MGMT_WMI_FROM_HOST_COMP vdev_id=%d mac_id=%d desc_id=0x%x tx_status=0x%x tid=0x%x "
             "sta_mon_mode=0x%x sw_status->tsRssi=%d",
             (int)vdev_id, p ? (int)p->pdev_id : 0, l->host_desc_id, code, tid_num, 0, 0);
    if (status != kStatusOk) {
      // The host hears of the failure on the diag path too: pdev id + 1,
      // vdev, channel, the completion code and the descriptor id.
      const int32_t chan = p ? wlan_freq_to_chan(p->cur_chan.mhz) : 0;
      const uint8_t ev[8] = {(uint8_t)(p ? p->pdev_id + 1 : 0), (uint8_t)vdev_id, (uint8_t)(chan > 0 ? chan : 0), 0,
                             (uint8_t)code, 0, (uint8_t)l->host_desc_id, (uint8_t)(l->host_desc_id >> 8)};
      wdiag_event_payload(kDiagMgmtTxFail, sizeof ev, ev);
    }
    wal_tx_local_mgmt_completion(p, l->host_desc_id, code, 0, 0, 0);
  }
  // Log the completion with its sequence number and status.
  const uint32_t n = __atomic_fetch_add(&g_local_compl_count, 1, __ATOMIC_RELAXED);
  WLAN_MSG(MSG_LEGACY_LOW, "%x %x %x", kLogMarker, vdev_id | n, (uint32_t)fc << 16 | (seq & 0xfff) << 4 | (status & 0xf));
  // A local frame is one MPDU of one MSDU.
  A_ASSERT((mpdu->word[0] & WAL_TX_DESC_W0_NEXT_MASK) == 0);
  // Count the completion in the vdev's access-category statistics.
  if (vdev) {
    uint32_t* st = vdev->tx_ac_stats[ac_of_tid(tid_num)];
    ++st[kStatLocalDone];
    ++st[status == kStatusOk ? kStatLocalOk : kStatLocalFail];
  }
  // Nobody waits: give the descriptor back and trace the return.
  if (!waiting) {
    wlan_buf_desc* buf = l->buf;
    give_back(l);
    wal_tx_local_trace(p, WAL_TX_LOCAL_TRACE_RETURNED, self, tid_num, buf, index, 0, 0, 0);
  }
  return 1;
}
