// The transmit scheduler: per transmit queue class, which TID sends next.
//
// A pick takes a scheduling record from the context's pool, fills its
// limits and deadline and hands the TID to the sequence builder
// (tx_send_seq_alloc, tx_send_seq_post_sched_cmd), which builds and posts
// one transmit sequence or drops the pick. The TID lists, the queues'
// counters and the TIDs' scheduler fields belong to the pdev's transmit
// thread; the TID's queued count and descriptor list are the enqueue's
// (read under the TID lock), and the TID's post state is shared with the
// posting threads through atomics.
#include "wal/datapath/tx/tx_sched.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/cmnos_time.h"
#include "os/cmnos_timer.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog.h"
#include "os/wlan_log.h"
#include "os/wlan_thread.h"
#include "wal/core/obj/wal_core_ops.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_connection_pause.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_send.h"
#include "wal/datapath/tx/zn_wal_tx_seq.h"
#include "whal/whal_wmac_recipes.h"

CMNOS_ASSERT_FILE("tx_sched_wifi_ip02");

namespace {
enum : uint32_t {
  LOG_ID_POST = 9731,
  LOG_ID_DELAY = 9810,
  LOG_MODULE = 18,
  POST_MARK = 0x89898014,     // marks the scheduler's posts in the log
  POST_WORD_TAG = 0xff0000,
  TID_QUEUE_SHIFT = 5,
  TID_QUEUE_MASK = 0xf,
  TID_FLAG_BIT7 = 1u << 7,
  TID_CONN_PAUSE = 1u << 9,   // the TID word's connection-pause mark
  NOTIF_CMD_DONE = 0x3,       // data-notification flags that want the command-done hook
  NOTIF_WAITING = 1u << 2,
  SEND_N_MAX = 255,
  SEND_N_IMMED = 0x8000,
  ABORT_PAUSE = 3,
  FLUSH_FULL_MODE = 0,
  FLUSH_TRIED_MODE = 1,
  KIND_MGMT_PS = 0x80,        // the frame kind of TID 18
  KIND_ANY = 0xff,
  KIND_CTS_A = 0xc4,
  KIND_CTS_B = 0xe4,
  KIND_NULL = 0x48,
  KIND_QOS_NULL = 0xc8,
  LIFETIME_SHORT = 30000,
  LIFETIME_LONG = 100000,
  KIND_ACTION = 0xd0,
  ACTION_CODE_OFFSET = 25,    // category at byte 24, action code at 25
  ACTION_CAT_A = 21, ACTION_A = 2, ACTION_CAT_B = 7, ACTION_B = 1,
  DROPS_PER_RUN = 64,         // picks a run may drop before it leaves the rest to the retry timer
};

// Delayed scheduling: off by default; the TID delay value (4 bits) 2.
WLAN_DATA uint32_t g_delay_sched = 0;
WLAN_DATA uint32_t g_tid_delay = 2;
// Posts to the transmit threads, numbered for the log (any thread).
WLAN_BSS uint16_t g_post_count;
// The TID the last pause check found running (diagnostics).
WLAN_BSS wal_peer_tid* g_running_tid;

uint32_t tid_num(const wal_peer_tid* t) { return wal_peer_tid_num(t); }
uint32_t queue_index(const wal_peer_tid* t) { return wal_peer_tid_word(t) >> TID_QUEUE_SHIFT & TID_QUEUE_MASK; }
bool paused(const wal_peer_tid* t) { return (t->sched_flags & TX_SCHED_TID_PAUSED) != 0; }
wal_pdev* pdev_of(const wal_peer_tid* t) { return t->peer ? t->peer->pdev : nullptr; }
tx_sched_ctx* ctx_of(const tx_sched_queue* q) { return static_cast<tx_sched_ctx*>(q->pdev->tx_sched); }
// The TID's scheduler queue (null: the pdev has no scheduler).
tx_sched_queue* queue_or_null(const wal_peer_tid* t) {
  auto* c = pdev_of(t) ? static_cast<tx_sched_ctx*>(pdev_of(t)->tx_sched) : nullptr;
  const uint32_t i = queue_index(t);
  return c && i < TX_SEND_LOGICAL_QUEUES ? &c->queue[i] : nullptr;
}

// The queued frames and whether a descriptor is queued: the enqueue's, read
// under the TID lock.
struct queued_state {
  int32_t frames;
  bool has_desc;
};
queued_state queued_of(wal_peer_tid* t) {
  cmnos_rmutex_lock(&t->lock);
  const queued_state s = {(int16_t)t->queued, t->q_head != 0};
  cmnos_rmutex_unlock(&t->lock);
  return s;
}

// ---- the TID list of a queue ------------------------------------------------------------
void list_append(tx_sched_queue* q, wal_peer_tid* t) {
  t->sched_next = nullptr;
  t->sched_prev = q->tail;
  *q->tail = t;
  q->tail = &t->sched_next;
}
void list_remove(tx_sched_queue* q, wal_peer_tid* t) {
  if (t->sched_next)
    t->sched_next->sched_prev = t->sched_prev;
  else
    q->tail = t->sched_prev;
  *t->sched_prev = t->sched_next;
  t->sched_next = nullptr;
  t->sched_prev = nullptr;
}
// A side list, joined to the queue's tail after a walk.
struct side_list {
  wal_peer_tid* head;
  wal_peer_tid** tail;
};
void side_append(side_list& s, wal_peer_tid* t) {
  t->sched_next = nullptr;
  t->sched_prev = s.tail;
  *s.tail = t;
  s.tail = &t->sched_next;
}
void side_join(tx_sched_queue* q, side_list& s) {
  if (!s.head) return;
  s.head->sched_prev = q->tail;
  *q->tail = s.head;
  q->tail = s.tail;
}
// Off the list: unlinked when on it, bit 0 cleared.
void take_off(wal_peer_tid* t) {
  if (!(t->sched_flags & TX_SCHED_TID_ON_LIST)) return;
  if (t->sched_prev) list_remove(tx_sched_queue_of(t), t);
  t->sched_flags &= ~TX_SCHED_TID_ON_LIST;
}

void retry_set(tx_sched_ctx* c, uint32_t index) {
  const bool was_empty = c->retry_mask == 0;
  c->retry_mask |= 1u << index;
  if (was_empty) cmnos_timer_arm(&c->retry_timer, TX_SCHED_RETRY_US, 1);
}

bool delay_applies(const tx_sched_queue* q, const wal_peer_tid* t, int32_t frames) {
  return (t->sched_flags & TX_SCHED_TID_AGGR) && !(t->sched_flags & TX_SCHED_TID_NO_DELAY) && t->send_n_reason == 0 &&
         !(t->delay_cnt & TX_SCHED_DELAY_EXPIRED) && (q->flags & TX_SCHED_Q_DELAY_OK) && frames >= 0 &&
         frames <= (int32_t)TX_SCHED_DELAY_MAX_FRAMES;
}

// The first queued frame as the lifetime query sees it: the kind asked
// about (0x80 for TID 18; for TIDs 17 and 19 the frame-control byte of a
// local frame whose descriptor holds its frame; else 0xff), an action
// frame's category and action code, and whether the frame is a local one
// of the host's management path.
// The head is read (under the TID lock) for TIDs 17 and 19, and for any
// TID when `any_tid`: a data pick with a lifetime never needs it.
struct head_frame {
  uint8_t kind = KIND_ANY;
  int32_t category = -1, action = -1;
  bool host_mgmt = false;
  bool read = false;
};
head_frame first_frame(wal_peer_tid* t, bool any_tid) {
  head_frame h;
  const uint32_t n = tid_num(t);
  if (n == WAL_TID_18) h.kind = KIND_MGMT_PS;
  const wal_tx_desc_pool* pool = wal_tx_desc_pool_get();
  if (!pool || (!any_tid && n != WAL_TID_MGMT && n != WAL_TID_19)) return h;
  h.read = true;
  cmnos_rmutex_lock(&t->lock);
  if (t->q_head && t->q_head <= pool->total) {
    const wal_tx_desc* d = wal_tx_desc_at(pool, t->q_head);
    const uint32_t li = wal_tx_desc_msdu_id(d);
    if ((d->word[4] & WAL_TX_DESC_W4_LOCAL) && li >= 1 && li <= pool->local_count) {
      const wal_local_frag_desc* l = wal_local_frag_desc_at(pool, li);
      const uint32_t len = l->len_word >> 16;
      h.host_mgmt = l->by_ref != 0;
      if ((n == WAL_TID_MGMT || n == WAL_TID_19) && l->frame && len >= 1) {
        h.kind = l->frame[0];
        if (h.kind == KIND_ACTION && len >= ACTION_CODE_OFFSET + 1) {
          h.category = l->frame[ACTION_CODE_OFFSET - 1];
          h.action = l->frame[ACTION_CODE_OFFSET];
        }
      }
    }
  }
  cmnos_rmutex_unlock(&t->lock);
  return h;
}

// The default lifetime of a frame the query gave none for (0: none).
uint32_t default_lifetime(const head_frame& h) {
  if (h.kind == KIND_CTS_A || h.kind == KIND_CTS_B) return LIFETIME_SHORT;
  if (h.kind == KIND_NULL || h.kind == KIND_QOS_NULL) return LIFETIME_LONG;
  if (h.kind == KIND_ACTION && ((h.category == ACTION_CAT_A && h.action == ACTION_A) ||
                                (h.category == ACTION_CAT_B && h.action == ACTION_B)))
    return LIFETIME_LONG;
  return 0;
}

void set_deadline(tx_sched_ctx* c, wal_peer_tid* t, tx_sched_cmd* cmd) {
  cmd->deadline = 0;
  cmd->deadline_kind = TX_SCHED_DEADLINE_COMPUTED;
  // A paused TID of the BSS peer marked for the vdev's deadline takes the
  // beacon deadline.
  wal_vdev* vdev = t->peer ? t->peer->vdev : nullptr;
  if ((t->sched_flags & TX_SCHED_TID_PAUSED) && (t->sched_flags & TX_SCHED_TID_VDEV_DEADLINE) && vdev &&
      vdev->bss_peer == t->peer) {
    cmd->deadline = vdev->beacon_deadline;
    cmd->deadline_kind = vdev->deadline_kind_flag ? 1u : 0u;
    return;
  }
  if (!c->lifetime_cb) return;
  head_frame h = first_frame(t, false);
  uint32_t life = c->lifetime_cb(t->peer, h.kind);
  if (!life) life = default_lifetime(h);
  if (!life) {
    // The host's management frames keep to the vdev's management deadline.
    if (!h.read) h = first_frame(t, true);
    if (h.host_mgmt && vdev) {
      cmd->deadline = vdev->mgmt_deadline;
      cmd->deadline_kind = vdev->deadline_kind_flag ? 1u : 0u;
    }
    return;
  }
  if (t->deadline_hold) {
    cmd->deadline = t->deadline;
    return;
  }
  const uint64_t now = whal_wmac_get_cur_time64(c->pdev->mac_ctx, WHAL_WMAC_SEL_GLOBAL);
  const uint32_t l = tid_num(t) > WAL_TID_NON_QOS || life < TX_SCHED_DATA_DEADLINE_MAX ? life : TX_SCHED_DATA_DEADLINE_MAX;
  t->deadline = cmd->deadline = now + l;
}

// One walk of the queue's list: the selected TID, or null.
wal_peer_tid* tx_sched_algo(tx_sched_queue* q) {
  side_list side = {nullptr, nullptr};
  side.tail = &side.head;
  wal_peer_tid* sel = nullptr;
  while (wal_peer_tid* t = q->head) {
    list_remove(q, t);
    if ((int8_t)t->cnt8 > 1 || t->init_255 == 0) {
      side_append(side, t);
      continue;
    }
    if (t->sched_flags & TX_SCHED_TID_SUBSEQ) {
      if ((int8_t)t->cnt8 <= 0) cmnos_assert(cmnos_assert_file_, "tx_sched_algo", __LINE__);
      side_append(side, t);
      continue;
    }
    const queued_state qs = queued_of(t);
    if (qs.frames == 0) {
      t->delay_cnt = 0;
      t->sched_flags &= ~TX_SCHED_TID_ON_LIST;
      continue;
    }
    if ((t->delay_cnt & TX_SCHED_DELAY_TICKS) && delay_applies(q, t, qs.frames)) {
      tx_sched_trigger_waitq_timer(q);
      side_append(side, t);
      continue;
    }
    t->delay_cnt = 0;
    if (!paused(t) || (t->send_n_reason != 0 && t->send_n_count != 0)) {
      sel = t;
      break;
    }
    t->sched_flags &= ~TX_SCHED_TID_ON_LIST;
  }
  if (sel) side_append(side, sel);
  side_join(q, side);
  return sel;
}

// The posts a full ring kept: done now, on the transmit thread.
void recover_missed(tx_sched_ctx* c);

void run_msg(void* obj, uint32_t reason);
}  // namespace

// ---- lookups --------------------------------------------------------------------------------
tx_sched_ctx* tx_sched_ctx_of(const wal_pdev* pdev) { return pdev ? static_cast<tx_sched_ctx*>(pdev->tx_sched) : nullptr; }

void wal_tx_sched_set_cfg_word(wal_pdev* pdev, uint32_t value) {
  if (tx_sched_ctx* c = tx_sched_ctx_of(pdev)) c->cfg_word_t = value;
}

// The transmit-path setting that pdev parameter 61 gives every pdev: kept;
// no transmit sequence of this build reads it.
WLAN_BSS uint32_t g_wal_tx_shared_cfg;
void wal_tx_set_shared_cfg(uint32_t value) { g_wal_tx_shared_cfg = value; }

tx_sched_queue* tx_sched_queue_of(wal_peer_tid* t) {
  tx_sched_queue* q = queue_or_null(t);
  A_ASSERT(q);
  return q;
}

uint16_t tx_sched_post_count(void) { return __atomic_load_n(&g_post_count, __ATOMIC_RELAXED); }

// ---- posts ----------------------------------------------------------------------------------
namespace {
void log_post(uint32_t reason) {
  const uint32_t word = POST_WORD_TAG | __atomic_fetch_add(&g_post_count, 1, __ATOMIC_RELAXED);
  wlan_log_write(LOG_ID_POST, wlan_log_ctl(LOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 3), (uint32_t)POST_MARK, word, reason);
  WLAN_MSG(MSG_LEGACY_LOW, "%x %x %x", (uint32_t)POST_MARK, word, reason);
}

// Posts {obj, reason} to the pdev's transmit thread; runs it in place before
// the threads run. false when the ring had no room.
bool post(wal_pdev* pdev, void* obj, uint32_t reason) {
  cmnos_thread_ctxt* th = cmnos_thread_started_count() ? wlan_thread_get(pdev->pause_thread) : nullptr;
  if (!th) {
    run_msg(obj, reason);
    return true;
  }
  void* body = cmnos_thread_msg_buf_try_alloc(th, TX_SCHED_MSG, sizeof(tx_sched_msg));
  if (!body) return false;
  const tx_sched_msg m = {obj, reason};
  memcpy(body, &m, sizeof m);
  cmnos_thread_msg_buf_send(th);
  return true;
}
}  // namespace

void tx_sched_post_sched_msg(wal_peer_tid* t, uint32_t reason) {
  A_ASSERT(t && reason < TX_SCHED_REASON_RESUME_QUEUES);
  wal_pdev* pdev = pdev_of(t);
  tx_sched_ctx* c = tx_sched_ctx_of(pdev);
  A_ASSERT(c);
  if (reason == TX_SCHED_REASON_TRIGGER &&
      (__atomic_fetch_or(&t->sched_post, TX_SCHED_POST_WAKE, __ATOMIC_ACQ_REL) & TX_SCHED_POST_WAKE)) {
    __atomic_fetch_add(&c->wakes_merged, 1, __ATOMIC_RELAXED);
    return;  // the wake-up on its way covers this one
  }
  log_post(reason);
  if (post(pdev, t, reason)) return;
  // The ring is full: the transmit thread finds the post on the TID at its
  // next run (the TID's wake bit stays set, so no second wake is posted).
  __atomic_fetch_add(&c->posts_failed, 1, __ATOMIC_RELAXED);
  if (reason == TX_SCHED_REASON_TRIGGER) {
    __atomic_fetch_or(&t->sched_post, TX_SCHED_POST_WAKE_MISSED, __ATOMIC_ACQ_REL);
  } else {
    uint8_t old = __atomic_load_n(&t->sched_post, __ATOMIC_RELAXED);
    uint8_t nv;
    do {
      nv = (uint8_t)((old & ((1u << TX_SCHED_POST_REASON_SHIFT) - 1)) | TX_SCHED_POST_OTHER_MISSED |
                     reason << TX_SCHED_POST_REASON_SHIFT);
    } while (!__atomic_compare_exchange_n(&t->sched_post, &old, nv, true, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED));
  }
  __atomic_fetch_or(&c->missed, TX_SCHED_MISSED_TID, __ATOMIC_RELEASE);
  WLAN_MSG(MSG_LEGACY_ERROR, "tx_sched_post_sched_msg: ring full, TID %u reason %u kept", tid_num(t), reason);
}

void tx_sched_post_resume_msg(wal_pdev* pdev) {
  tx_sched_ctx* c = tx_sched_ctx_of(pdev);
  A_ASSERT(c);
  log_post(TX_SCHED_REASON_RESUME_QUEUES);
  if (post(pdev, pdev, TX_SCHED_REASON_RESUME_QUEUES)) return;
  __atomic_fetch_add(&c->posts_failed, 1, __ATOMIC_RELAXED);
  __atomic_fetch_or(&c->missed, TX_SCHED_MISSED_RESUME, __ATOMIC_RELEASE);
  WLAN_MSG(MSG_LEGACY_ERROR, "tx_sched_post_resume_msg: ring full, resume kept");
}

namespace {
void run_tid_reason(wal_peer_tid* t, uint32_t reason) {
  switch (reason) {
    case TX_SCHED_REASON_RESUME_TID: tx_sch_evt_proc_register(t); return;
    case TX_SCHED_REASON_PAUSE_TID: tx_sched_pause_tid(t); return;
    case TX_SCHED_REASON_TRIGGER:
      __atomic_fetch_and(&t->sched_post, (uint8_t)~TX_SCHED_POST_WAKE, __ATOMIC_ACQ_REL);
      if (!paused(t)) tx_sched_trigger(t);
      return;
    case TX_SCHED_REASON_INSERT: tx_sch_evt_proc_insert(t); return;
    case TX_SCHED_REASON_NOP4: case TX_SCHED_REASON_NOP5: return;
    case TX_SCHED_REASON_CONN6: case TX_SCHED_REASON_CONN7:
      cmnos_assert(cmnos_assert_file_, "tx_sched_trigger_conn", __LINE__);
      return;
    default: cmnos_assert(cmnos_assert_file_, "tx_sched_msg_handler", __LINE__);
  }
}

void run_msg(void* obj, uint32_t reason) {
  if (reason > TX_SCHED_REASON_RESUME_QUEUES) cmnos_assert(cmnos_assert_file_, "tx_sched_msg_handler", __LINE__);
  if (reason == TX_SCHED_REASON_RESUME_QUEUES) {
    auto* pdev = static_cast<wal_pdev*>(obj);
    if (tx_sched_ctx* c = tx_sched_ctx_of(pdev)) recover_missed(c);
    tx_sched_resume_queues(pdev, TX_SCHED_DATA_CLASSES, TX_SCHED_STOP_STATUS_RING);
    return;
  }
  auto* t = static_cast<wal_peer_tid*>(obj);
  if (tx_sched_ctx* c = tx_sched_ctx_of(pdev_of(t))) recover_missed(c);
  run_tid_reason(t, reason);
}

void recover_tid(wal_peer_tid* t) {
  const uint8_t s = __atomic_load_n(&t->sched_post, __ATOMIC_ACQUIRE);
  if (!(s & (TX_SCHED_POST_WAKE_MISSED | TX_SCHED_POST_OTHER_MISSED))) return;
  const uint8_t was = __atomic_fetch_and(&t->sched_post, (uint8_t)TX_SCHED_POST_WAKE, __ATOMIC_ACQ_REL);
  if (was & TX_SCHED_POST_OTHER_MISSED) run_tid_reason(t, was >> TX_SCHED_POST_REASON_SHIFT);
  if (was & TX_SCHED_POST_WAKE_MISSED) run_tid_reason(t, TX_SCHED_REASON_TRIGGER);
}

void recover_missed(tx_sched_ctx* c) {
  if (!__atomic_load_n(&c->missed, __ATOMIC_ACQUIRE)) return;
  CMNOS_ASSERT_THREAD_WHEN_RUN(c->pdev->pause_thread);
  const uint32_t m = __atomic_exchange_n(&c->missed, 0u, __ATOMIC_ACQ_REL);
  if (m & TX_SCHED_MISSED_TID) {
    for (wal_vdev* v = c->pdev->vdev_head; v; v = v->next_on_pdev)
      for (wal_peer* p = wal_peer_list_load(&v->peer_head); p; p = wal_peer_list_load(&p->next))
        for (wal_peer_tid* t = p->active_head; t; t = t->next) recover_tid(t);
  }
  if (m & TX_SCHED_MISSED_RESUME) tx_sched_resume_queues(c->pdev, TX_SCHED_DATA_CLASSES, TX_SCHED_STOP_STATUS_RING);
}
}  // namespace

void tx_sched_msg_handler(void*, void* buf, uint16_t len) {
  if (!buf || len != sizeof(tx_sched_msg)) cmnos_assert(cmnos_assert_file_, "tx_sched_msg_handler", __LINE__);
  tx_sched_msg m;
  memcpy(&m, buf, sizeof m);
  run_msg(m.obj, m.reason);
}

// ---- TID states -----------------------------------------------------------------------------
uint32_t tx_sch_evt_proc_register(wal_peer_tid* t) {
  A_ASSERT(t);
  if (const wal_pdev* pdev = pdev_of(t)) CMNOS_ASSERT_THREAD_WHEN_RUN(pdev->pause_thread);
  if (paused(t)) {
    tx_sched_hist_record(queue_or_null(t), TX_SCHED_HIST_RESUME, t, t->send_n_count, (uint32_t)t->cnt8);
    t->sched_flags &= ~TX_SCHED_TID_PAUSED;
    t->pause_ts_ms = 0;
    if ((int8_t)t->cnt8 == 0)
      t->send_n_count = 0;
    else if (t->send_n_count == 0 && t->seq_users == 0)
      cmnos_assert(cmnos_assert_file_, "tx_sch_evt_proc_register", __LINE__);
  }
  if (queued_of(t).frames == 0) return 0;
  if (!(t->sched_flags & TX_SCHED_TID_ON_LIST)) {
    list_append(tx_sched_queue_of(t), t);
    t->sched_flags |= TX_SCHED_TID_ON_LIST;
  }
  if ((int8_t)t->cnt8 <= 1) return tx_sched_trigger(t);
  return 0;
}

void tx_sched_pause_tid(wal_peer_tid* t) {
  A_ASSERT(t);
  tx_sched_hist_record(queue_or_null(t), TX_SCHED_HIST_PAUSE, t, t->sched_flags, (uint32_t)t->cnt8);
  take_off(t);
  t->delay_cnt = 0;
  t->sched_flags |= TX_SCHED_TID_PAUSED;
  t->pause_ts_ms = cmnos_timetick_get_time(0);
}

void tx_sched_hold_tid(wal_peer_tid* t) { tx_sched_pause_tid(t); }

void tx_sched_add_tid(wal_peer_tid* t) {
  A_ASSERT(t);
  take_off(t);
  t->delay_cnt = 0;
}

void tx_sch_evt_proc_insert(wal_peer_tid* t) {
  tx_sched_queue* q = tx_sched_queue_of(t);
  if (q->pdev != pdev_of(t)) cmnos_assert(cmnos_assert_file_, "tx_sch_evt_proc_insert", __LINE__);
  if (!(t->sched_flags & TX_SCHED_TID_ON_LIST)) list_append(q, t);
  t->sched_flags |= TX_SCHED_TID_ON_LIST;
}

uint32_t tx_sched_trigger(wal_peer_tid* t) {
  if (tx_sched_try_delay(t)) return 1;
  return tx_sch_run_sched(tx_sched_queue_of(t));
}

uint32_t tx_sched_try_delay(wal_peer_tid* t) {
  tx_sched_queue* q = tx_sched_queue_of(t);
  if (!g_delay_sched || !(q->flags & TX_SCHED_Q_DELAY_OK)) {
    tx_sch_evt_proc_insert(t);
    return 0;
  }
  if (!delay_applies(q, t, queued_of(t).frames)) {
    tx_sch_evt_proc_insert(t);
    return 0;
  }
  // Held: on the list with its wait ticks loaded, the wait-queue timer armed.
  tx_sch_evt_proc_insert(t);
  if (!(t->delay_cnt & TX_SCHED_DELAY_TICKS))
    t->delay_cnt = (uint8_t)((t->delay_cnt & ~TX_SCHED_DELAY_TICKS) | (g_tid_delay & TX_SCHED_DELAY_TICKS));
  tx_sched_trigger_waitq_timer(q);
  return 1;
}

void tx_sched_trigger_waitq_timer(tx_sched_queue* q) {
  const uint32_t th = q->pdev->pause_thread;
  if (th != WLAN_THREAD_TAC0 && th != WLAN_THREAD_TAC1)
    cmnos_assert(cmnos_assert_file_, "tx_sched_trigger_waitq_timer", __LINE__);
  if (!(q->wait_state & TX_SCHED_Q_WAIT_ARMED)) cmnos_timer_arm(&q->waitq_timer, TX_SCHED_WAITQ_US, 1);
  q->wait_state |= TX_SCHED_Q_WAIT_ARMED;
}

void tx_sched_waitq_timer_cb(cmnos_timer*, void* arg) {
  auto* q = static_cast<tx_sched_queue*>(arg);
  recover_missed(ctx_of(q));
  uint32_t running = 0;
  for (wal_peer_tid* t = q->head; t; t = t->sched_next) {
    const uint8_t ticks = t->delay_cnt & TX_SCHED_DELAY_TICKS;
    if (!ticks) continue;
    if (ticks == 1) {
      t->delay_cnt = TX_SCHED_DELAY_EXPIRED;
    } else {
      t->delay_cnt = (uint8_t)(t->delay_cnt - 1);
      ++running;
    }
  }
  if (running)
    q->wait_state |= TX_SCHED_Q_WAIT_ARMED;
  else
    q->wait_state &= ~TX_SCHED_Q_WAIT_ARMED;
  tx_sch_run_sched(q);
  if (!(q->wait_state & TX_SCHED_Q_WAIT_ARMED)) cmnos_timer_disarm(&q->waitq_timer);
}

void tx_sched_enable_delay_sched(uint32_t value) {
  if (value) {
    g_delay_sched = 1;
    g_tid_delay = value & TX_SCHED_DELAY_TICKS;
  } else {
    g_delay_sched = 0;
  }
  wlan_log_write(LOG_ID_DELAY, wlan_log_ctl(LOG_MODULE, WLAN_LOG_LEVEL_ALWAYS, 2), g_delay_sched, g_tid_delay);
  WLAN_MSG(MSG_LEGACY_HIGH, "tx_sched_enable_delay_sched: delay_sched=%d, tid_delay=%d", (int)g_delay_sched,
           (int)g_tid_delay);
}

void tx_sched_set_delay_sched(uint32_t on) {
  g_delay_sched = on ? 1 : 0;
  WLAN_MSG(MSG_LEGACY_HIGH, "tx_sched_set_delay_sched: delay_sched=%d, tid_delay=%d", (int)g_delay_sched,
           (int)g_tid_delay);
}

// ---- the run --------------------------------------------------------------------------------
uint32_t tx_sch_run_sched(tx_sched_queue* q) {
  if (q->outstanding > q->limit) cmnos_assert(cmnos_assert_file_, "tx_sch_run_sched", __LINE__);
  tx_sched_ctx* c = ctx_of(q);
  uint32_t budget = (uint32_t)(q->limit - q->outstanding);
  uint32_t drops = 0;
  while (budget && !(q->flags & TX_SCHED_Q_STOPPED)) {
    wal_peer_tid* t = tx_sched_algo(q);
    if (!t) break;
    // A TID that counts frames but has no descriptor queued cannot send:
    // it leaves the list (counted) instead of being picked again and again.
    const queued_state qs = queued_of(t);
    if (!qs.has_desc) {
      take_off(t);
      ++c->no_desc_drops;
      WLAN_MSG(MSG_LEGACY_ERROR, "tx_sch_run_sched: TID %u counts %d frames without a descriptor, taken off",
               tid_num(t), (int)qs.frames);
      continue;
    }
    auto* cmd = static_cast<tx_sched_cmd*>(_pool_alloc(c->cmd_pool));
    A_ASSERT(cmd);
    memset(cmd, 0, TX_SCHED_CMD_NODE_BYTES);
    cmd->byte_limit = TX_SCHED_CMD_BYTE_LIMIT;
    if (paused(t)) {
      cmd->send_n_count = t->send_n_count;
      cmd->send_n_reason = (uint16_t)t->send_n_reason;
      cmd->ppdu_limit = 1;
    } else {
      cmd->send_n_count = TX_SCHED_CMD_NO_SEND_N;
      cmd->send_n_reason = 0;
      cmd->ppdu_limit = (uint16_t)c->ppdu_limit;
    }
    cmd->n_users = 1;
    cmd->mu = 0;
    if (t->flags & TID_FLAG_BIT7) cmd->flags |= TX_SCHED_CMD_F_TID_BIT7;
    set_deadline(c, t, cmd);
    tx_send_seq* seq = tx_send_seq_alloc(static_cast<wal_tx_pdev*>(c->pdev->tx_send), t, cmd);
    if (tx_send_seq_post_sched_cmd(c->pdev, q->txq, seq, t) == 0) {
      ++q->outstanding;
      t->cnt8 = (uint8_t)(t->cnt8 + 1);
      --budget;
      tx_sched_hist_record(q, TX_SCHED_HIST_RUN, t, budget, cmd->send_n_count);
      continue;
    }
    // Dropped: the sequence builder retired the sequence; the record goes
    // back, and a queue with nothing outstanding waits for the retry timer.
    _pool_free(c->cmd_pool, cmd);
    ++c->dropped_picks;
    if (q->outstanding == 0) retry_set(c, (uint32_t)(q - c->queue));
    if (++drops >= DROPS_PER_RUN) {
      if (!c->retry_mask) retry_set(c, (uint32_t)(q - c->queue));
      break;
    }
  }
  if (q->outstanding > q->limit) cmnos_assert(cmnos_assert_file_, "tx_sch_run_sched", __LINE__);
  return (q->flags & TX_SCHED_Q_STOPPED) ? (uint32_t)TX_SCHED_RUN_STOPPED : budget;
}

// ---- stop and resume ------------------------------------------------------------------------
void tx_sched_stop_queues(wal_pdev* pdev, uint32_t class_mask, uint32_t requester) {
  tx_sched_ctx* c = tx_sched_ctx_of(pdev);
  A_ASSERT(c && requester < 32);
  if (c->stop_mask == 0) {
    for (uint32_t i = 0; i < TX_SEND_LOGICAL_QUEUES; ++i)
      if (class_mask & (1u << c->queue[i].txq->cls)) {
        c->queue[i].flags |= TX_SCHED_Q_STOPPED;
        tx_sched_hist_record(&c->queue[i], TX_SCHED_HIST_STOP, nullptr, class_mask, requester);
      }
    c->stop_time = cmnos_timetick_get_time(1);
  }
  // The completion's water-mark check reads the mask from "WLAN BE".
  __atomic_fetch_or(&c->stop_mask, 1u << requester, __ATOMIC_RELEASE);
}

uint32_t tx_sched_resume_queues(wal_pdev* pdev, uint32_t class_mask, uint32_t requester) {
  tx_sched_ctx* c = tx_sched_ctx_of(pdev);
  A_ASSERT(c && requester < 32);
  if (__atomic_and_fetch(&c->stop_mask, ~(1u << requester), __ATOMIC_RELEASE)) return 0;
  for (uint32_t i = 0; i < TX_SEND_LOGICAL_QUEUES; ++i) {
    tx_sched_queue& q = c->queue[i];
    if (!(class_mask & (1u << q.txq->cls)) || !(q.flags & TX_SCHED_Q_STOPPED)) continue;
    q.flags &= ~TX_SCHED_Q_STOPPED;
    tx_sched_hist_record(&q, TX_SCHED_HIST_QUEUE_RESUME, nullptr, class_mask, requester);
    if (tx_sch_run_sched(&q) == TX_SCHED_RUN_STOPPED) return TX_SCHED_RUN_STOPPED;
  }
  c->resume_time = cmnos_timetick_get_time(1);
  return 0;
}

void tx_sched_retry_timer_cb(cmnos_timer*, void* arg) {
  auto* c = static_cast<tx_sched_ctx*>(arg);
  ++c->retry_ticks;
  recover_missed(c);
  for (uint32_t i = 0; i < TX_SEND_LOGICAL_QUEUES; ++i) {
    if (!(c->retry_mask & (1u << i))) continue;
    c->retry_mask &= ~(1u << i);
    tx_sch_run_sched(&c->queue[i]);
  }
  if (!c->retry_mask) cmnos_timer_disarm(&c->retry_timer);
}

// ---- immediate dispatch and completion --------------------------------------------------
void zn_wal_tx_sched_dispatch_conn_immed(wal_peer_tid* t, uint32_t count, uint32_t reason) {
  if (!t || !paused(t) || t->send_n_count != 0 || t->hold_count != 0 || (int8_t)t->cnt8 != 0)
    cmnos_assert(cmnos_assert_file_, "zn_wal_tx_sched_dispatch_conn_immed", __LINE__);
  const uint16_t n = (uint16_t)(count < SEND_N_MAX ? count : SEND_N_MAX);
  tx_sched_queue* q = tx_sched_queue_of(t);
  q->immed_granted = (uint16_t)(q->immed_granted + n);
  t->send_n_count = n;
  t->send_n_reason = (int16_t)(uint16_t)(reason | SEND_N_IMMED);
  tx_sched_trigger(t);
}

void tx_sch_sched_cmd_done(wal_pdev* pdev, wal_txq* txq, tx_sched_cmd* cmd, wal_peer_tid* t) {
  tx_sched_ctx* c = tx_sched_ctx_of(pdev);
  A_ASSERT(c && txq && txq->cls < TX_SEND_LOGICAL_QUEUES);
  tx_sched_queue* q = &c->queue[txq->cls];
  if (q->outstanding == 0) cmnos_assert(cmnos_assert_file_, "tx_sch_sched_cmd_done", __LINE__);
  --q->outstanding;
  tx_sched_hist_record(q, TX_SCHED_HIST_DONE, t, cmd ? cmd->send_n_count : 0u, 0);
  if (cmd) _pool_free(c->cmd_pool, cmd);
  for (;;) {
    // The next queued sequence posts, or one that cannot is dropped (its
    // record comes back) and the next is tried.
    tx_sched_cmd* dropped = nullptr;
    if (tx_send_seq_post_next_sched_cmd(pdev, txq, &dropped) || !dropped) break;
    if (q->outstanding == 0) cmnos_assert(cmnos_assert_file_, "tx_sch_sched_cmd_done", __LINE__);
    --q->outstanding;
    _pool_free(c->cmd_pool, dropped);
  }
  recover_missed(c);
  if (t && !paused(t)) tx_sched_try_delay(t);
  tx_sch_run_sched(q);
}

void tx_sch_sched_cmd_done_user(tx_send_seq* seq, uint32_t user, uint32_t abort_state) {
  wal_peer_tid* t = seq && user < TX_SEQ_USERS ? seq->user[user].tid : nullptr;
  if (!t || (int8_t)t->cnt8 <= 0) cmnos_assert(cmnos_assert_file_, "tx_sch_sched_cmd_done_user", __LINE__);
  t->cnt8 = (uint8_t)(t->cnt8 - 1);
  if (t->cnt8) return;
  t->sched_flags &= ~TX_SCHED_TID_SUBSEQ;
  if (t->hold_count) return;
  if (abort_state == ABORT_PAUSE && (t->sched_flags & TX_SCHED_TID_ON_LIST)) tx_sched_pause_tid(t);
  const auto limit_to_queued = [t] {
    const int32_t frames = queued_of(t).frames;
    if ((int32_t)t->send_n_count > frames) t->send_n_count = (uint16_t)(frames > 0 ? frames : 0);
  };
  wal_pdev* pdev = pdev_of(t);
  if (t->sched_flags & TX_SCHED_TID_EXPIRED) {
    tx_send_flush_expired(pdev, t);
    t->sched_flags &= ~TX_SCHED_TID_EXPIRED;
    limit_to_queued();
  }
  if (t->sched_flags & TX_SCHED_TID_FLUSH_FULL) {
    t->send_n_count = 0;
    tx_send_flush_tid(pdev, t, FLUSH_FULL_MODE, 0, nullptr, nullptr);
    t->sched_flags &= ~(TX_SCHED_TID_FLUSH_TRIED | TX_SCHED_TID_FLUSH_FULL);
  } else if (t->sched_flags & TX_SCHED_TID_FLUSH_TRIED) {
    tx_send_flush_tid(pdev, t, FLUSH_TRIED_MODE, 0, nullptr, nullptr);
    t->sched_flags &= ~TX_SCHED_TID_FLUSH_TRIED;
    limit_to_queued();
  }
  if (t->send_n_reason == 0)
    t->send_n_count = 0;
  else if (t->send_n_count == 0)
    t->send_n_reason = 0;
  if ((t->sched_flags & TX_SCHED_TID_FLUSH_WAIT) || (t->list_flags & NOTIF_CMD_DONE) ||
      (wal_peer_tid_word(t) & TID_CONN_PAUSE)) {
    t->sched_flags &= ~TX_SCHED_TID_FLUSH_WAIT;
    wal_core_peer_tid_sched_cmd_done(t);
  }
}

// ---- queries --------------------------------------------------------------------------------
uint32_t tx_send_get_num_pending_in_hwq(wal_pdev* pdev) {
  tx_sched_ctx* c = tx_sched_ctx_of(pdev);
  if (!c) return 0;
  uint32_t n = 0;
  for (const tx_sched_queue& q : c->queue) n += q.outstanding;
  return n;
}

// Nothing pauses a vdev's data TIDs before its migration yet: a TID with
// no frame queued and no sequence in flight has nothing to lose in the
// move and counts as stopped, so that the migration's check does not stop
// the firmware for idle TIDs.
uint32_t tx_sched_peers_all_paused(wal_peer* first) {
  for (wal_peer* p = first; p; p = wal_peer_list_load(&p->next))
    for (wal_peer_tid* t = p->active_head; t; t = t->next) {
      if (tid_num(t) > WAL_TID_NON_QOS) continue;
      const bool off = (t->sched_flags & (TX_SCHED_TID_PAUSED | TX_SCHED_TID_ON_LIST)) == TX_SCHED_TID_PAUSED;
      const bool idle = (int8_t)t->cnt8 == 0 && queued_of(t).frames == 0;
      if (!off && !idle && !(t->list_flags & NOTIF_WAITING)) {
        g_running_tid = t;
        return 0;
      }
    }
  return 1;
}
