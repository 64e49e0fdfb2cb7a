// TDLS action frames carried in data frames (EtherType 0x890D, payload
// type 2): the receive handler of data slot 12 sorts them between the host
// and the firmware, a received peer traffic indication is answered with a
// peer traffic response.
#include <string.h>

#include "os/cmnos_thread.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/wal_tdls.h"
#include "wlan/conn/frm/wlan_framegen.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/tdls/wlan_tdls.h"
#include "wlan/power/wal/wal_powersave_ap.h"
#include "wlan/power/wal/wal_ps_buf.h"
#include "wlan/power/wlan_powersave_ap.h"
#include "os/cmnos_thread_msg.h"
#include "tovu.h"

namespace {

enum : uint32_t {
  PAYLOAD_TYPE_TDLS = 2,
  CATEGORY_TDLS = 12,
  BODY_MAX = 100,
  ACT_SETUP_REQ = 0, ACT_SETUP_RESP = 1, ACT_SETUP_CONFIRM = 2, ACT_TEARDOWN = 3, ACT_PTI = 4,
  ACT_CS_REQ = 5, ACT_CS_RESP = 6, ACT_PTR = 9, ACT_DISCOVERY_REQ = 10,
  PTI_TOKEN_AT = 2,
  MSG_PTI = 2,
  TOKEN_SHIFT = 16, TOKEN_MASK = 0x1ffu << 16,
  TID_QOS = 5, TID_NON_QOS = 0,
  QOS_PEER = 1u << 31,
  DATA_CLIENT_KIND = 2,
  DATA_MIN_LEN = 88,
  RETRY_SHIFT = 7, RETRY_MASK = 0xffu << 7,
  PS_EV_PAUSED = 0, PS_EV_RESUMED = 1, PS_RETRY_VALUE = 2,
  BUF_PEER_ACTIVE_BIT = 1u << 0,
};
// The access categories of a PTI: the TIDs of each and its U-APSD masks.
struct pti_ac {
  uint32_t tids, lo, hi;
};
constexpr pti_ac kPtiAcs[4] = {
    {0x6, 0x6, 0x600},                  // AC_BK: TIDs 1-2
    {0x9, 0x9, 0x900},                  // AC_BE: TIDs 0 and 3
    {0x30, 0x30, 0x3000},               // AC_VI: TIDs 4-5
    {~0x3fu, 0xc0, 0xc000},             // AC_VO: TIDs 6 and up
};

// The PTI answer check runs on the peer's power-save thread (the receive
// thread must not touch the wait's response timer): the action goes there
// as thread message 42, type 0.
void post_pti_answer(wal_peer* wp, const uint8_t* body, uint32_t n) {
  if (!wp->pdev || n > WLAN_TDLS_ACTION_BODY_MAX) return;
  wlan_tdls_switch_msg m{};
  m.type = 0;
  m.peer = wp;
  m.len = n;
  memcpy(m.body, body, n);
  tdls_post_message_rtthread(wp->pdev->pause_thread, &m, sizeof m);
}

}  // namespace

void wlan_tdls_pti_answer_check(wal_peer* peer, const uint8_t* body, uint32_t len) {
  if (!peer || !body || len > WLAN_TDLS_ACTION_BODY_MAX) return;
  // The check judges an action frame by its kind and by the action code at
  // byte 2 of the body counted from the payload type.
  uint8_t kind[4];
  const uint32_t k = WAL_TDLS_RX_ACTION;
  memcpy(kind, &k, sizeof kind);
  uint8_t action[1 + WLAN_TDLS_ACTION_BODY_MAX];
  action[0] = PAYLOAD_TYPE_TDLS;
  memcpy(action + 1, body, len);
  const wal_tdls_rx_info info = {kind, sizeof kind, action, len + 1};
  (void)wal_tdls_peer_pti_resp_check(peer, &info);
}

uint32_t wlan_tdls_rx_data_handler(void*, uint32_t vdev_id, uint32_t peer_idx, uint32_t, uint8_t* frame, uint32_t len,
                                   offldmgr_classify_rec* rec) {
  wal_peer* wp = wal_peer_get_by_id(peer_idx);
  const wlan_peer* p = wp ? static_cast<const wlan_peer*>(wp->upper) : nullptr;
  const wlan_tdls_peer_entry* r = p ? wlan_tdls_peer_row(p) : nullptr;
  if (!r || !frame || !rec) {
    WLAN_MSG(MSG_LEGACY_MED, "tdls rx: vdev %u frame of no TDLS peer (%u)", vdev_id, peer_idx);
    return OFFLDMGR_NOT_MINE;
  }
  const uint32_t at = rec->net_off;  // the payload type, right after the LLC/SNAP header
  if (at >= len || frame[at] != PAYLOAD_TYPE_TDLS) return OFFLDMGR_CONSUMED;
  const uint8_t* body = frame + at + 1;
  const uint32_t n = len - at - 1;
  if (n >= 1 && body[0] != CATEGORY_TDLS) return OFFLDMGR_CONSUMED;
  if (n > BODY_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls rx: vdev %u action body of %u bytes to the host", vdev_id, n);
    return OFFLDMGR_NOT_MINE;
  }
  if (n < 2) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls rx: vdev %u action body of %u bytes without action", vdev_id, n);
    return OFFLDMGR_CONSUMED;
  }
  const uint8_t action = body[1];
  switch (action) {
    case ACT_SETUP_REQ:
    case ACT_SETUP_RESP:
    case ACT_SETUP_CONFIRM:
    case ACT_TEARDOWN:
    case ACT_DISCOVERY_REQ:
      return OFFLDMGR_NOT_MINE;
    case ACT_PTI: {
      // The dialog token must be there.
      if (n <= PTI_TOKEN_AT) {
        WLAN_MSG(MSG_LEGACY_ERROR, "tdls rx: vdev %u PTI of %u bytes without dialog token", vdev_id, n);
        return OFFLDMGR_CONSUMED;
      }
      // The peer is awake: its buffered-peer machine of the lower MAC hears so.
      const wal_tdls_peer_ctx* c = wp->vdev ? wal_tdls_get_peer_ctxt(wp) : nullptr;
      if (c && (c->state & BUF_PEER_ACTIVE_BIT)) {
        if (wal_ps_buf_peer* bp = wal_ps_buf_peer_of(wp)) {
          const uint32_t awake = 0;
          wal_ps_buf_peer_sm_dispatch(bp, WAL_PS_BUF_PEER_EV_PM, &awake, sizeof awake);
        }
      }
      if (!r->inst || (r->inst->options & WLAN_TDLS_OPT_SLEEP_STA)) {
        const wal_tdls_msg_peer m{MSG_PTI, wp, body[PTI_TOKEN_AT]};
        tdls_post_message_rtthread(WLAN_THREAD_RT, &m, sizeof m);
      }
      WLAN_MSG(MSG_LEGACY_MED, "tdls rx: vdev %u action %u", vdev_id, action);
      post_pti_answer(wp, body, n);
      return OFFLDMGR_CONSUMED;
    }
    case ACT_CS_REQ:
    case ACT_CS_RESP: {
      wlan_tdls_switch_msg m{};
      m.type = 0;
      m.peer = wp;
      m.len = n;
      memcpy(m.body, body, n);
      tdls_post_message_rtthread(WLAN_THREAD_RT, &m, sizeof m);
      return OFFLDMGR_CONSUMED;
    }
    case ACT_PTR:
      WLAN_MSG(MSG_LEGACY_MED, "tdls rx: vdev %u peer traffic response", vdev_id);
      post_pti_answer(wp, body, n);
      return OFFLDMGR_CONSUMED;
    default:
      return OFFLDMGR_CONSUMED;
  }
}

void wlan_tdls_rx_register(wlan_vdev* v, uint32_t on) {
  if (!v) return;
  if (!on) {
    _offldmgr_deregister_data_offload(WLAN_TDLS_DATA_SLOT, v->id);
    return;
  }
  offldmgr_data_client_cfg cfg = {};
  cfg.frame_mask = OFFLDMGR_PT_TDLS;
  cfg.trunc_mode = 1;
  cfg.awake = 1;
  cfg.min_len = DATA_MIN_LEN;
  cfg.vdev_id = v->id;
  cfg.cast_mask = OFFLDMGR_CAST_UNICAST | OFFLDMGR_CAST_MULTICAST | OFFLDMGR_CAST_BROADCAST;
  if (_offldmgr_register_data_offload(DATA_CLIENT_KIND, WLAN_TDLS_DATA_SLOT, wlan_tdls_rx_data_handler, nullptr,
                                      nullptr, &cfg) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u data client not registered", v->id);
}

void wlan_tdls_send_ptr(wlan_peer* p) {
  wlan_tdls_peer_entry* r = wlan_tdls_peer_row(p);
  if (!r || !r->inst || (r->flags & WLAN_TDLS_ROW_PTR_IN_FLIGHT)) return;
  wlan_vdev* v = r->inst->vdev;
  const wlan_peer* bss = static_cast<const wlan_peer*>(v->bss_peer);
  if (!bss) return;
  const uint8_t token = (uint8_t)((r->token & TOKEN_MASK) >> TOKEN_SHIFT);
  wlan_buf_desc* b = wlan_frmgen_get_tdls_action_ptr(v, p, bss->mac_addr, v->mac_addr,
                                                     (r->flags & WLAN_TDLS_ROW_RESPONDER) ? 1 : 0, token);
  if (!b) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u: no peer traffic response built", v->id);
    return;
  }
  r->flags |= WLAN_TDLS_ROW_PTR_IN_FLIGHT;
  const uint32_t tid = p->wal && (p->wal->param_word & QOS_PEER) ? TID_QOS : TID_NON_QOS;
  const int rc = wlan_tdls_send_frame(v, p, tid, b);
  // The local send takes the frame over: the response is no longer in
  // flight for this station once it is handed on; a refusal leaves the PTI pending.
  r->flags &= ~WLAN_TDLS_ROW_PTR_IN_FLIGHT;
  if (rc != 0) {
    r->flags &= ~WLAN_TDLS_ROW_PS_PENDING;
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u peer traffic response not sent (%d)", v->id, rc);
  }
}

void wlan_tdls_pti_received(wlan_peer* p, uint32_t token) {
  wlan_tdls_peer_entry* r = wlan_tdls_peer_row(p);
  if (!r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: PTI of a peer without row");
    return;
  }
  const uint32_t t = (token << TOKEN_SHIFT) & TOKEN_MASK;
  if ((r->flags & WLAN_TDLS_ROW_PTR_IN_FLIGHT) && (r->token & TOKEN_MASK) == t) return;
  r->flags &= ~WLAN_TDLS_ROW_PTR_IN_FLIGHT;
  r->token = (r->token & ~TOKEN_MASK) | t;
  if ((r->flags & WLAN_TDLS_ROW_LINK_PAUSED) || !r->sleep_sta) {
    r->flags |= WLAN_TDLS_ROW_PS_PENDING;
    return;
  }
  wlan_tdls_send_ptr(p);
}

uint32_t wlan_tdls_peer_ps_pending(const wlan_peer* p) {
  const wlan_tdls_peer_entry* r = wlan_tdls_peer_row(p);
  return r && r->sleep_sta && (r->flags & WLAN_TDLS_ROW_PS_PENDING) ? 1 : 0;
}

uint32_t wlan_tdls_pti_ac_bits(uint32_t pending, uint32_t uapsd) {
  uint32_t bits = 0;
  for (uint32_t ac = 0; ac < 4; ++ac) {
    const pti_ac& a = kPtiAcs[ac];
    if ((pending & a.tids) && (uapsd & a.lo) && (uapsd & a.hi)) bits |= 1u << ac;
  }
  return bits;
}

int wlan_frmgen_get_tdls_action_pti(wal_peer* wp, uint8_t token) {
  wlan_peer* p = wp ? static_cast<wlan_peer*>(wp->upper) : nullptr;
  const wlan_tdls_peer_entry* r = p ? wlan_tdls_peer_row(p) : nullptr;
  wlan_vdev* v = r && r->inst ? r->inst->vdev : nullptr;
  const wlan_peer* bss = v ? static_cast<const wlan_peer*>(v->bss_peer) : nullptr;
  if (!bss) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: PTI for a peer without TDLS row or BSS");
    return -1;
  }
  const wal_ps_buf_peer* bp = wal_ps_buf_peer_of(wp);
  const uint32_t bits = wlan_tdls_pti_ac_bits(wal_peer_tid_mask_with_pending(wp, 0xffffffffu, 0), bp ? bp->uapsd : 0);
  if (!bits) {
    WLAN_MSG(MSG_LEGACY_MED, "tdls: vdev %u nothing buffered for a delivery-enabled category, no PTI", v->id);
    return -1;
  }
  wlan_buf_desc* b = wlan_frmgen_tdls_action_pti_build(p, bss->mac_addr, v->mac_addr,
                                                       (r->flags & WLAN_TDLS_ROW_RESPONDER) ? 1 : 0, token, (uint8_t)bits);
  if (!b) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u: no PTI built", v->id);
    return -1;
  }
  // The sleeping peer's own queues are held: the indication goes to the
  // access point, which relays it.
  wlan_peer* ap = const_cast<wlan_peer*>(bss);
  const uint32_t tid = ap->wal && (ap->wal->param_word & QOS_PEER) ? TID_QOS : TID_NON_QOS;
  const int rc = wlan_tdls_send_frame(v, ap, tid, b);
  WLAN_MSG(MSG_LEGACY_MED, "tdls: vdev %u PTI token %u AC bits 0x%x sent (%d)", v->id, token, bits, rc);
  return rc == 0 ? 0 : -1;
}

void* wlan_tdls_peer_get_ps_handle(const wlan_peer* p) {
  const wlan_tdls_peer_entry* r = wlan_tdls_peer_row(p);
  if (!r || !r->inst || !r->inst->sleep_sta_count) {
    WLAN_MSG(MSG_LEGACY_MED, "tdls: power-save handle asked of a peer without sleep station");
    return nullptr;
  }
  return r->sleep_sta;
}

void wlan_tdls_sleep_sta_ps_event_handler(wlan_peer* p, uint32_t kind, uint32_t value) {
  wlan_tdls_peer_entry* r = wlan_tdls_peer_row(p);
  if (!r || !r->inst || !r->sleep_sta) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: sleep-station event %u of a peer without row or sleep station", kind);
    return;
  }
  wlan_vdev* v = r->inst->vdev;
  switch (kind) {
    case PS_EV_RESUMED:
      if (value && (r->flags & WLAN_TDLS_ROW_LINK_PAUSED))
        WLAN_MSG(MSG_LEGACY_MED, "tdls: vdev %u sleep-station resume %u while paused", v->id, value);
      if (r->pending2_cb) r->pending2_cb(v, r->pending2_arg, 0);
      return;
    case PS_EV_PAUSED: {
      r->flags |= WLAN_TDLS_ROW_LINK_PAUSED;
      const wlan_tdls_done_fn fn = r->pending_cb;
      void* arg = r->pending_arg;
      r->pending_cb = nullptr;
      r->pending_arg = nullptr;
      if (fn) fn(v, arg, r->flags);
      const uint32_t count = (r->flags & RETRY_MASK) >> RETRY_SHIFT;
      const uint32_t next = value == PS_RETRY_VALUE ? (count + 1) & 0xff : 0;
      r->flags = (r->flags & ~RETRY_MASK) | next << RETRY_SHIFT;
      if (value) WLAN_MSG(MSG_LEGACY_MED, "tdls: vdev %u sleep-station pause %u, retries %u", v->id, value, next);
      return;
    }
    default:
      WLAN_MSG(MSG_LEGACY_MED, "tdls: vdev %u sleep-station event %u", v->id, kind);
      return;
  }
}

namespace {
// Message 5 to the vdev's power-save thread; false (logged) when no message is free.
bool post_ps(wlan_vdev* v, const void* m, uint32_t len, uint32_t subtype) {
  cmnos_thread_ctxt* th = wlan_ps_get_thread(v);
  void* buf = th ? cmnos_thread_msg_buf_try_alloc(th, WAL_PS_MSG, len) : nullptr;
  if (!buf) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u buffer-station message %u not sent (no message)", v->id, subtype);
    return false;
  }
  memcpy(buf, m, len);
  cmnos_thread_msg_buf_send(th);
  return true;
}
}  // namespace

bool wlan_tdls_buf_sta_create_instance(wlan_tdls_instance* in, wlan_tdls_peer_entry* r, uint32_t qos) {
  wlan_vdev* v = in ? in->vdev : nullptr;
  wal_peer* wp = r && r->peer ? r->peer->wal : nullptr;
  if (!v || !v->wal || !wp) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: buffer station for a peer without lower-MAC peer refused");
    return false;
  }
  wal_ps_tdls_create_msg m = {};
  m.m.subtype = WAL_PS_MSG_TDLS_BUF_CREATE;
  m.m.arg = qos & 0xff;
  m.m.vdev = v->wal;
  m.m.peer = wp;
  m.send_pti = wlan_frmgen_get_tdls_action_pti;
  if (!post_ps(v, &m, sizeof m, WAL_PS_MSG_TDLS_BUF_CREATE)) return false;
  r->buf_sta = wp;
  return true;
}

void wlan_tdls_buf_sta_delete_instance(wlan_tdls_instance* in, wlan_tdls_peer_entry* r) {
  wlan_vdev* v = in ? in->vdev : nullptr;
  if (!v || !r || !r->buf_sta) return;
  wal_ps_msg m = {};
  m.subtype = WAL_PS_MSG_TDLS_BUF_DELETE;
  m.vdev = v->wal;
  m.peer = static_cast<wal_peer*>(r->buf_sta);
  r->buf_sta = nullptr;
  // The peer may be freed right after: the delete is done before this
  // returns (in place on the power-save thread or without the WLAN
  // threads, else that thread runs it while this one waits).
  wlan_ps_msg_run_sync(v, &m);
}
