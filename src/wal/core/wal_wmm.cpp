// WMM admission control.
//
// A station whose access point makes admission mandatory for video or voice
// may use, per category, the medium time the access point admitted in each
// period of one second. Updates from the upper MAC (thread message 61 to
// "WLAN BE") set the admitted time and the category's mode; every transmit
// completion of an admitted TID (4 and 5 video, 6 and 7 voice, on scheduler
// queue 2 or 3) adds its air time. When the used time reaches the admitted
// time the category is exceeded:
//
//   block (1)      its TIDs are blocked (module 37) until a period starts
//                  with time left
//   downgrade (0)  its TIDs move to a lower hardware queue: blocked first,
//                  moved in the block's completion, then unblocked; a new
//                  period with time left moves them back the same way
//
// A period carries its overrun into the next: used = max(used, admitted) -
// admitted. The context is made with the peer (QoS peers of station vdevs)
// and freed with it; an update for a peer without one does nothing.
//
// Updates travel as thread messages; with no WLAN thread running (a device
// driven from a test or a fuzz target) nothing would drain them, so the
// update is applied in place.
#include "wal/core/wal_wmm.h"

#include <string.h>

#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_connection_pause.h"
#include "wal/core/zn_wal_vdev.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "wal/datapath/tx/zn_wal_tx_flush.h"

CMNOS_ASSERT_FILE("wal_wmm");

namespace {
enum : uint32_t { NO_THREAD = 0xff, VI_MASK = 0x30, VO_MASK = 0xc0, TID_LO = 4, TID_HI = 7, TID_MAX_QOS = 15 };
// Fixed lines the admission-control checks report (crash reports and tests match them).
enum : uint32_t {
  LINE_NO_UPDATE_THREAD = 176,  // an update posted while the threads run but none was registered for it
  LINE_UPDATE_NO_PEER = 92,     // an update message without its peer or the peer's vdev
  LINE_TX_COMPLETE_THREAD = 330, // transmit completions counted off the BE thread
  LINE_EXCEEDED_FLAG = 203,     // a category's exceeded flag other than 0 or 1
  LINE_REMAP_NO_TID = 298,      // a blocked TID's queue moved without the TID
};

// The update message: 16 bytes on the target ({category, medium time,
// action, peer}); the peer is pointer-wide here.
struct update_msg {
  uint32_t ac;
  uint32_t medium;
  uint32_t action;
  wal_peer* peer;
};

struct wmm_state {
  uint32_t thread;   // the thread of the updates (NO_THREAD: none registered)
  wal_wmmac_ctx ctx[WAL_WMMAC_PEERS];
  uint8_t in_use[WAL_WMMAC_PEERS];
};
WLAN_DATA wmm_state g_wmm = {NO_THREAD, {}, {}};

bool managed(uint32_t ac) { return ac == WAL_WMM_AC_VI || ac == WAL_WMM_AC_VO; }
uint32_t ac_mask(uint32_t ac) { return ac == WAL_WMM_AC_VO ? (uint32_t)VO_MASK : (uint32_t)VI_MASK; }
uint32_t ac_of_tid(uint32_t tid) { return tid >= 6 ? (uint32_t)WAL_WMM_AC_VO : (uint32_t)WAL_WMM_AC_VI; }
wal_wmmac_ac_rec& rec_of(wal_wmmac_ctx* c, uint32_t ac) { return c->ac[ac - WAL_WMM_AC_VI]; }
bool acm(const wal_vdev* v, uint32_t ac) {
  const wal_vdev_cfg* cfg = v ? wal_vdev_cfg_of(v) : nullptr;
  return cfg && ac < 4 && cfg->acm[ac];
}
uint32_t tid_queue(const wal_peer_tid* t) { return (wal_peer_tid_word(t) & WAL_TID_WORD_QUEUE_MASK) >> WAL_TID_WORD_QUEUE_SHIFT; }
void set_tid_queue(wal_peer_tid* t, uint32_t q) {
  wal_peer_tid_word_update(t, WAL_TID_WORD_QUEUE_MASK, (uint16_t)(q << WAL_TID_WORD_QUEUE_SHIFT & WAL_TID_WORD_QUEUE_MASK));
}

// The TID's admitted flag, written only when it changes: the transmit
// thread reads the TID's flag word while completions run here.
void set_admitted(wal_peer_tid* t, bool on) {
  if (((t->flags & WAL_TID_F_ADMITTED) != 0) != on) t->flags ^= WAL_TID_F_ADMITTED;
}
bool threads_running() { return cmnos_thread_started_count() != 0 && cmnos_thread_self() != nullptr; }

wal_wmmac_ctx* ctx_alloc(wal_peer* p) {
  for (uint32_t i = 0; i < WAL_WMMAC_PEERS; ++i) {
    if (g_wmm.in_use[i]) continue;
    g_wmm.in_use[i] = 1;
    wal_wmmac_ctx* c = &g_wmm.ctx[i];
    *c = {};
    c->peer = p;
    cmnos_timer_setfn(&c->timer, wal_wmmac_timer_handler, p);
    p->wmm_ac = c;
    return c;
  }
  WLAN_MSG(MSG_LEGACY_ERROR, "wal_wmmac: no admission-control context left for peer %u", p->peer_id);
  return nullptr;
}

void block(wal_peer* p, wal_wmmac_ctx* c, uint32_t mask) {
  c->blocked |= mask;
  wal_connection_block_enable(p, WAL_WMMAC_MODULE, mask, 1, wal_wmmac_block_done, p);
}
void unblock(wal_peer* p, wal_wmmac_ctx* c, uint32_t mask) {
  c->blocked &= ~mask;
  wal_connection_block_disable(p, WAL_WMMAC_MODULE, mask, nullptr, nullptr);
}

void arm_period(wal_wmmac_ctx* c) {
  cmnos_timer_disarm(&c->timer);
  cmnos_timer_arm(&c->timer, WAL_WMMAC_PERIOD_US, 0);
}

// A new period for one category.
void period_update(wal_peer* p, wal_wmmac_ctx* c, uint32_t ac) {
  wal_wmmac_ac_rec& r = rec_of(c, ac);
  A_ASSERT(r.exceeded <= 1);
  if (!r.admitted) return;
  r.used = (r.used > r.admitted ? r.used : r.admitted) - r.admitted;
  const uint8_t now = r.used >= r.admitted ? 1 : 0;
  if (r.exceeded && !now) {
    if (r.mode == WAL_WMMAC_MODE_BLOCK) {
      unblock(p, c, ac_mask(ac));
    } else if (r.mode == WAL_WMMAC_MODE_DOWNGRADE) {
      // Back to the category's own queue: blocked, moved in the completion.
      r.hwq = ac == WAL_WMM_AC_VO ? 3 : 2;
      block(p, c, ac_mask(ac));
    }
  }
  if (r.exceeded != now)
    WLAN_MSG(MSG_LEGACY_HIGH, "wal_wmmac: peer %u category %u exceeded %u", p->peer_id, ac, now);
  r.exceeded = now;
}
}  // namespace

void wal_wmmac_thread_register(void) {
  g_wmm.thread = WLAN_THREAD_BE;
  wlan_thread_msg_handler_register_var_len_buf(WAL_WMMAC_MSG_UPDATE, wal_wmmac_update_hdlr);
  // The transmit completion's thread stage counts each PPDU's air time here.
  static const wal_tx_wmmac_ops ops = {wal_wmmac_process_tx_complete};
  wal_tx_register_wmmac_ops(&ops);
}

wal_wmmac_ctx* wal_wmmac_ctx_of(const wal_peer* p) { return p ? static_cast<wal_wmmac_ctx*>(p->wmm_ac) : nullptr; }

wal_wmmac_ctx* wal_wmm_params_peer_handle_alloc(wal_peer* p) {
  A_ASSERT(p && !p->wmm_ac);
  return ctx_alloc(p);
}

void wal_wmm_params_peer_handle_free(wal_peer* p) {
  wal_wmmac_ctx* c = wal_wmmac_ctx_of(p);
  if (!c) return;
  A_ASSERT(c >= g_wmm.ctx && c < g_wmm.ctx + WAL_WMMAC_PEERS);
  cmnos_timer_disarm(&c->timer);
  cmnos_timer_done(&c->timer);
  g_wmm.in_use[c - g_wmm.ctx] = 0;
  p->wmm_ac = nullptr;
}

void wal_wmmac_update(wal_peer* p, uint32_t ac, uint32_t medium, uint32_t action) {
  if (!p || !p->vdev || p->vdev->type != WAL_VDEV_TYPE_STA) return;
  const update_msg u = {ac, medium, action, p};
  if (!threads_running()) {
    update_msg copy = u;
    wal_wmmac_update_hdlr(nullptr, &copy, sizeof copy);
    return;
  }
  A_ASSERT_LINE(g_wmm.thread != NO_THREAD, LINE_NO_UPDATE_THREAD);
  cmnos_thread_ctxt* t = wlan_thread_get(g_wmm.thread);
  auto* m = static_cast<update_msg*>(cmnos_thread_msg_buf_try_alloc(t, WAL_WMMAC_MSG_UPDATE, sizeof(update_msg)));
  if (!m) {
    // The host's admission commands can outrun the thread's message
    // buffers: the update is dropped rather than stopping the firmware.
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_wmmac_update: no message buffer, update of category %u dropped", ac);
    return;
  }
  memcpy(m, &u, sizeof u);
  cmnos_thread_msg_buf_send(t);
}

void wal_wmmac_update_hdlr(void*, void* buf, uint16_t len) {
  if (!buf || len < sizeof(update_msg)) return;
  update_msg u;
  memcpy(&u, buf, sizeof u);
  wal_peer* p = u.peer;
  A_ASSERT_LINE(p && p->vdev, LINE_UPDATE_NO_PEER);
  wal_wmmac_ctx* c = wal_wmmac_ctx_of(p);
  if (!managed(u.ac) || !c) return;
  wal_wmmac_ac_rec& r = rec_of(c, u.ac);
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_wmmac_update: category %u medium %u action %u", u.ac, u.medium, u.action);
  const uint32_t mask = ac_mask(u.ac);
  if (u.action == WAL_WMMAC_ACTION_RELEASE && r.mode == WAL_WMMAC_MODE_BLOCK && acm(p->vdev, u.ac)) {
    if ((c->blocked & mask) != mask) block(p, c, mask);
    wal_peer_flush_tids(p, mask, 0);
  } else if (c->blocked & mask) {
    unblock(p, c, mask);
  }
  r.admitted = r.medium = u.medium;
  if (u.action <= WAL_WMMAC_MODE_BLOCK) r.mode = (uint8_t)u.action;
  arm_period(c);
}

void wal_wmmac_process_tx_complete(wal_peer_tid* t, uint32_t airtime, uint32_t status) {
  A_ASSERT_LINE(cmnos_thread_self_id() == (int32_t)WLAN_THREAD_BE, LINE_TX_COMPLETE_THREAD);
  if (!t || !t->peer) return;
  wal_peer* p = t->peer;
  wal_wmmac_ctx* c = wal_wmmac_ctx_of(p);
  if (!c) return;
  wal_vdev* v = p->vdev;
  // Without admission control on video or voice nothing is admitted.
  if (!acm(v, WAL_WMM_AC_VI) && !acm(v, WAL_WMM_AC_VO)) {
    set_admitted(t, false);
    return;
  }
  // Only the TIDs of the admitted queues are admitted.
  const uint32_t tid = wal_peer_tid_word(t) & 0x1f, q = tid_queue(t);
  if ((q == 2 || q == 3) && tid > TID_MAX_QOS) return;
  if ((q != 2 && q != 3) || tid < TID_LO || tid > TID_HI) {
    set_admitted(t, false);
    return;
  }
  const uint32_t ac = ac_of_tid(tid);
  if (!acm(v, ac)) {
    set_admitted(t, false);
    return;
  }
  set_admitted(t, true);
  // The category's record; nothing to count once exceeded.
  wal_wmmac_ac_rec& r = rec_of(c, ac);
  A_ASSERT_LINE(r.exceeded <= 1, LINE_EXCEEDED_FLAG);
  if (status > 1 || r.exceeded) return;
  // Add the airtime; done while within the admitted time.
  r.used += airtime;
  if (r.used < r.admitted) return;
  // Exceeded: log it and act as the category's mode says.
  WLAN_MSG(MSG_LEGACY_HIGH, "wal_wmmac: peer %u category %u used %u us", p->peer_id, ac, r.used);
  r.exceeded = 1;
  if (r.mode == WAL_WMMAC_MODE_BLOCK) {
    block(p, c, ac_mask(ac));
  } else if (r.mode == WAL_WMMAC_MODE_DOWNGRADE) {
    const uint32_t to = q == 3 && !acm(v, WAL_WMM_AC_VI) ? 2u : 1u;
    const uint32_t hi = ac == WAL_WMM_AC_VO ? 7 : 5;
    wal_wmmac_remap_txq(p, hi, to);
    wal_wmmac_remap_txq(p, hi - 1, to);
  }
}

void wal_wmmac_remap_txq(wal_peer* p, uint32_t tid, uint32_t queue) {
  A_ASSERT(tid >= TID_LO && tid <= TID_HI);
  wal_wmmac_ctx* c = wal_wmmac_ctx_of(p);
  if (!c) return;
  rec_of(c, ac_of_tid(tid)).hwq = (uint8_t)queue;
  const uint32_t bit = 1u << tid;
  wal_peer_tid* t = wal_peer_get_tid_ctxt(p, tid);
  if (!t || wal_tid_pause_state(t) != WAL_PAUSE_ST_BLOCKED) {
    // The move happens once the TID is blocked (wal_wmmac_block_done).
    block(p, c, bit);
    return;
  }
  A_ASSERT_LINE(t, LINE_REMAP_NO_TID);
  if (tid_queue(t) != queue) set_tid_queue(t, queue);
}

void wal_wmmac_block_done(const wal_pause_rsp* rsp) {
  auto* p = rsp ? static_cast<wal_peer*>(rsp->arg) : nullptr;
  wal_wmmac_ctx* c = wal_wmmac_ctx_of(p);
  if (!c || rsp->kind != WAL_PAUSE_REQ_PEER_BLOCK) return;
  for (uint32_t tid = TID_LO; tid <= TID_HI; ++tid) {
    const uint32_t bit = 1u << tid;
    if (!(rsp->w6 & bit) || rec_of(c, ac_of_tid(tid)).mode != WAL_WMMAC_MODE_DOWNGRADE) continue;
    wal_peer_tid* t = wal_peer_get_tid_ctxt(p, tid);
    if (!t) continue;
    const uint32_t q = rec_of(c, ac_of_tid(tid)).hwq;
    if (c->blocked & bit) {
      if (tid_queue(t) != q) set_tid_queue(t, q);
    }
    WLAN_MSG(MSG_LEGACY_HIGH, "wal_wmmac: peer %u TID %u on queue %u", p->peer_id, tid, q);
    unblock(p, c, bit);
  }
}

void wal_wmmac_timer_handler(cmnos_timer*, void* arg) {
  auto* p = static_cast<wal_peer*>(arg);
  wal_wmmac_ctx* c = wal_wmmac_ctx_of(p);
  if (!p || !p->vdev || !c) return;
  WLAN_MSG(MSG_LEGACY_LOW, "wal_wmmac period: peer %u used %u/%u", p->peer_id, c->ac[0].used, c->ac[1].used);
  for (uint32_t ac = WAL_WMM_AC_VI; ac <= WAL_WMM_AC_VO; ++ac) {
    const uint32_t mask = ac_mask(ac) & c->blocked;
    if (rec_of(c, ac).mode != WAL_WMMAC_MODE_RELEASE || !mask) continue;
    c->blocked &= ~mask;
    wal_peer_flush_tids(p, mask, 0);
    wal_connection_block_disable(p, WAL_WMMAC_MODULE, mask, nullptr, nullptr);
  }
  bool any = false;
  static constexpr uint32_t kVoiceFirst[2] = {WAL_WMM_AC_VO, WAL_WMM_AC_VI};
  for (uint32_t ac : kVoiceFirst) {
    if (!acm(p->vdev, ac)) continue;
    any = true;
    period_update(p, c, ac);
  }
  if (any) cmnos_timer_arm(&c->timer, WAL_WMMAC_PERIOD_US, 0);
}
