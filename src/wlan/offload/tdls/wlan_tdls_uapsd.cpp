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
#include "wlan/device/obj/wlan_suppl_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offldmgr_api.h"
#include "wlan/offload/tdls/wlan_tdls.h"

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
};

}  // namespace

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
  wal_tdls_rx_info info = {nullptr, 0, body, n};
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
      if (!r->inst || (r->inst->options & WLAN_TDLS_OPT_SLEEP_STA)) {
        const wal_tdls_msg_peer m{MSG_PTI, wp, body[PTI_TOKEN_AT]};
        tdls_post_message_rtthread(WLAN_THREAD_RT, &m, sizeof m);
      }
      WLAN_MSG(MSG_LEGACY_MED, "tdls rx: vdev %u action %u", vdev_id, action);
      (void)wal_tdls_peer_pti_resp_check(wp, &info);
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
      (void)wal_tdls_peer_pti_resp_check(wp, &info);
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
  const int rc = wlan_suppl_data_send(v, p, tid, b, 0, 0, nullptr);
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
