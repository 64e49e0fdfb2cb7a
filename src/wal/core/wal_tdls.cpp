// TDLS glue of the lower MAC.
//
// The TDLS module of the upper MAC keeps the protocol; here are its lower
// pieces. A station vdev gets a context from the SoC's pool at attach; the
// host's four parameters go through wal_tdls_set_vdev_state, which mirrors
// the enable and the option bits into the vdev flag word the data paths
// test. Work for the TDLS module is posted as thread message 42 to the
// control thread of the pdev. The power-save code sends a peer traffic
// indication through the TDLS module's callback with the next dialog token
// and waits for the answer with a response timer; the receive path ends
// the wait with a frame that answers it, the timer (owned by the TDLS
// module) otherwise.
#include "wal/core/wal_tdls.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/zn_wal_peer_notif.h"
#include "wal/core/wal_timer.h"

CMNOS_ASSERT_FILE("wal_tdls");

namespace {
constexpr uint32_t POOL_FLAGS = 1;
constexpr uint64_t US_PER_S = 1000000;

wal_tdls_soc_ctx* soc_ctx() { return g_wal_soc ? static_cast<wal_tdls_soc_ctx*>(g_wal_soc->tdls) : nullptr; }
void set_flag(wal_vdev* v, uint32_t bit, bool on) {
  if (on) v->flags |= bit;
  else v->flags &= ~bit;
}
}  // namespace

wal_tdls_soc_ctx* wal_tdls_psoc_init(uint32_t count, uint32_t limit) {
  auto* b = static_cast<wal_tdls_soc_ctx*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL, sizeof(wal_tdls_soc_ctx)));
  A_ASSERT(b);
  b->pool = nullptr;
  if (count) {
    b->pool = pool_init_proxy_base(sizeof(wal_tdls_vdev_ctx), count, POOL_FLAGS);
    A_ASSERT(b->pool);
  }
  WLAN_LOG("wal_tdls_psoc_init: block %p count %u limit %u pool %p", (void*)b, count, limit, (void*)b->pool);
  return b;
}

uint32_t wal_tdls_vattach(wal_vdev* v) {
  A_ASSERT(v);
  if (v->type != WAL_VDEV_TYPE_STA) return WAL_TDLS_OK;
  v->flags &= ~(uint32_t)WAL_VDEV_F_TDLS_ATTACH_CLEAR;
  wal_tdls_soc_ctx* s = soc_ctx();
  if (!s || !s->pool) return WAL_TDLS_OK;
  auto* c = static_cast<wal_tdls_vdev_ctx*>(_pool_alloc(s->pool));
  if (!c) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_tdls_vattach: vdev %u: no context left", v->vdev_id);
    return WAL_TDLS_NO_CTX;
  }
  memset(c, 0, sizeof *c);
  c->vdev = v;
  v->tdls = c;
  return WAL_TDLS_OK;
}

void wal_tdls_vdetach(wal_vdev* v) {
  if (!v || v->type != WAL_VDEV_TYPE_STA || !v->tdls) return;
  wal_tdls_soc_ctx* s = soc_ctx();
  if (s && s->pool) _pool_free(s->pool, v->tdls);
  v->tdls = nullptr;
}

uint32_t wal_tdls_set_vdev_state(wal_vdev* v, uint32_t param, uint32_t value) {
  if (!v) return WAL_TDLS_BAD_PARAM;
  WLAN_MSG(MSG_LEGACY_MED, "wal_tdls_set_vdev_state: vdev %u param %u value %u", v->vdev_id, param, value);
  wal_tdls_vdev_ctx* c = v->tdls;
  if (!c) return WAL_TDLS_NO_CTX;
  switch (param) {
    case WAL_TDLS_PARAM_ENABLE:
      if (value > 1) return WAL_TDLS_BAD_PARAM;
      if (value == c->enable) return WAL_TDLS_OK;
      c->enable = value;
      if (value) {
        v->flags |= WAL_VDEV_F_TDLS;
        v->flags &= ~(uint32_t)WAL_VDEV_F_TDLS_STATE;
      } else {
        v->flags &= ~(uint32_t)(WAL_VDEV_F_TDLS | WAL_VDEV_F_TDLS_OPT1 | WAL_VDEV_F_TDLS_OPT2 | WAL_VDEV_F_TDLS_OPT0 |
                                WAL_VDEV_F_TDLS_STATE);
      }
      return WAL_TDLS_OK;
    case WAL_TDLS_PARAM_MODULE:
      c->module_value = value;
      return WAL_TDLS_OK;
    case WAL_TDLS_PARAM_OPTIONS:
      c->options = value;
      set_flag(v, WAL_VDEV_F_TDLS_OPT1, value & 0x2);
      set_flag(v, WAL_VDEV_F_TDLS_OPT2, value & 0x4);
      set_flag(v, WAL_VDEV_F_TDLS_OPT0, value & 0x1);
      return WAL_TDLS_OK;
    case WAL_TDLS_PARAM_PTI_TIMEOUT:
      // Seconds the response timer runs in microseconds: a longer one would
      // wrap to a short wait.
      if (value > WAL_TDLS_PTI_TIMEOUT_MAX_S) {
        WLAN_MSG(MSG_LEGACY_ERROR, "wal_tdls_set_vdev_state: PTI time-out %u s above %u s: refused", value,
                 WAL_TDLS_PTI_TIMEOUT_MAX_S);
        return WAL_TDLS_BAD_PARAM;
      }
      c->pti_timeout_s = value;
      return WAL_TDLS_OK;
    default:
      WLAN_MSG(MSG_LEGACY_ERROR, "wal_tdls_set_vdev_state: unknown parameter %u", param);
      return WAL_TDLS_BAD_PARAM;
  }
}

void wal_tdls_get_vdev_param(wal_vdev* v, uint32_t param, uint32_t* value) {
  if (!value) return;
  wal_tdls_vdev_ctx* c = v ? v->tdls : nullptr;
  if (param > WAL_TDLS_PARAM_PTI_TIMEOUT) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_tdls_get_vdev_param: unknown parameter %u", param);
    return;
  }
  if (!c) {
    *value = 0;
    return;
  }
  const uint32_t p[] = {c->enable, c->module_value, c->options, c->pti_timeout_s};
  *value = p[param];
}

void wal_tdls_set_coex_cb(wal_vdev* v, wal_tdls_coex_cb cb, void* ctx) {
  if (!v || !v->tdls) return;
  v->tdls->coex_cb = cb;
  v->tdls->coex_ctx = ctx;
}

void wal_tdls_coex_cb_invoke(wal_vdev* v, uint32_t value) {
  WLAN_MSG(MSG_LEGACY_LOW, "wal_tdls_coex_cb_invoke: value %u", value);
  if (v && v->tdls && v->tdls->coex_cb) v->tdls->coex_cb(v, value, v->tdls->coex_ctx);
}

void tdls_post_message_rtthread(uint32_t thread, const void* msg, uint32_t len) {
  cmnos_thread_ctxt* t = wlan_thread_get(thread);
  void* buf = cmnos_thread_msg_buf_alloc(t, WAL_TDLS_MSG, len);
  A_ASSERT(buf);
  memcpy(buf, msg, len);
  cmnos_thread_msg_buf_send(t);
}

void wal_tdls_post_vdev_msg(wal_peer* peer, uint32_t value) {
  if (!peer || !peer->pdev) return;
  const wal_tdls_msg_vdev m{WAL_TDLS_MSG_VDEV, peer, value};
  tdls_post_message_rtthread(peer->pdev->ctrl_thread, &m, sizeof m);
}

void wal_tdls_post_peer_msg(wal_tdls_peer_ctx* c) {
  if (!c || !c->peer || !c->peer->pdev) return;
  if ((c->state & (WAL_TDLS_PEER_ACTIVE | WAL_TDLS_PEER_PTI_WAIT)) != (WAL_TDLS_PEER_ACTIVE | WAL_TDLS_PEER_PTI_WAIT))
    return;
  const wal_tdls_msg_peer m{WAL_TDLS_MSG_PEER, c->peer, (uint8_t)WAL_TDLS_MSG_PEER_VALUE};
  tdls_post_message_rtthread(c->peer->pdev->ctrl_thread, &m, sizeof m);
}

void wal_tdls_post_peer_traffic_msg(wal_vdev* v) {
  if (!v || !v->pdev) return;
  const wal_tdls_msg_traffic m{WAL_TDLS_MSG_PEER_TRAFFIC, v};
  tdls_post_message_rtthread(v->pdev->ctrl_thread, &m, sizeof m);
}

wal_tdls_peer_ctx* wal_tdls_get_peer_ctxt(wal_peer* peer) {
  if (!peer || !peer->tdls || !(peer->peer_flags & WAL_PEER_F_23)) return nullptr;
  auto* c = static_cast<wal_tdls_peer_ctx*>(peer->tdls);
  return (c->state & WAL_TDLS_PEER_ACTIVE) ? c : nullptr;
}

void wal_tdls_peer_send_pti(wal_peer* peer) {
  wal_tdls_peer_ctx* c = wal_tdls_get_peer_ctxt(peer);
  if (!c) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_tdls_peer_send_pti: %u 0x%x", 0u, 0xdeadu);
    return;
  }
  if (c->state & WAL_TDLS_PEER_PTI_WAIT) {
    WLAN_MSG(MSG_LEGACY_MED, "wal_tdls_peer_send_pti: a PTI is already waiting for its answer");
    return;
  }
  wal_vdev* v = peer->vdev;
  if (!c->send_pti || !v || !v->tdls) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_tdls_peer_send_pti: no callback or vdev context");
    return;
  }
  const uint32_t token = (((c->state & WAL_TDLS_PEER_TOKEN_MASK) >> WAL_TDLS_PEER_TOKEN_SHIFT) + 1) & 0xff;
  c->state = (c->state & ~(uint32_t)WAL_TDLS_PEER_TOKEN_MASK) | token << WAL_TDLS_PEER_TOKEN_SHIFT;
  const int rc = c->send_pti(peer, (uint8_t)token);
  if (rc != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "wal_tdls_peer_send_pti: send failed (%d), token %u", rc, token);
    return;
  }
  cmnos_timer_disarm(&c->pti_timer.timer);
  uint32_t timeout_s = 0;
  wal_tdls_get_vdev_param(v, WAL_TDLS_PARAM_PTI_TIMEOUT, &timeout_s);
  c->state |= WAL_TDLS_PEER_PTI_WAIT;
  const uint64_t us = uint64_t{timeout_s} * US_PER_S;
  wal_timer_start(&c->pti_timer, us > 0xffffffffu ? 0xffffffffu : (uint32_t)us, 0);
}

int wal_tdls_peer_pti_resp_check(wal_peer* peer, const wal_tdls_rx_info* info) {
  wal_tdls_peer_ctx* c = wal_tdls_get_peer_ctxt(peer);
  if (!c || !info || !info->rec || info->rec_len < 4 || !(c->state & WAL_TDLS_PEER_PTI_WAIT)) return -1;
  uint32_t kind;
  memcpy(&kind, info->rec, 4);
  bool answered = false;
  switch (kind) {
    case WAL_TDLS_RX_DATA:
      if (info->rec_len <= WAL_TDLS_RX_DATA_STATUS_BYTE) break;
      answered = !(info->rec[WAL_TDLS_RX_DATA_STATUS_BYTE] & WAL_TDLS_RX_STATUS_BIT);
      break;
    case WAL_TDLS_RX_NULL:
      if (info->rec_len <= WAL_TDLS_RX_NULL_FLAG_BYTE) break;
      answered = !(info->rec[4] & 0x1) || !(info->rec[WAL_TDLS_RX_NULL_FLAG_BYTE] & WAL_TDLS_RX_STATUS_BIT);
      break;
    case WAL_TDLS_RX_ACTION: {
      // The action code is byte 2 of the body, its log carries byte 3.
      if (!info->action || info->action_len < 4) {
        WLAN_MSG(MSG_LEGACY_ERROR, "wal_tdls_peer_pti_resp_check: action body of %u bytes ignored",
                 info->action ? info->action_len : 0u);
        break;
      }
      const uint8_t code = info->action[2];
      answered = code == WAL_TDLS_ACTION_PTI_RESP || code == WAL_TDLS_ACTION_SETUP_CONFIRM;
      if (answered)
        WLAN_MSG(MSG_LEGACY_MED, "wal_tdls_peer_pti_resp_check: action %u, byte 3 %u", code, info->action[3]);
      break;
    }
    default:
      break;
  }
  if (!answered) return -1;
  cmnos_timer_disarm(&c->pti_timer.timer);
  c->state &= ~(uint32_t)WAL_TDLS_PEER_PTI_WAIT;
  return 0;
}

void wal_ps_tdls_rx_notify(wal_peer* peer, const uint32_t* record) {
  if (!peer || !record) return;
  // The record holds the kind word and that kind's payload, no more.
  const uint32_t kind = record[0];
  const wal_tdls_rx_info info = {reinterpret_cast<const uint8_t*>(record),
                                 4 + zn_wal_peer_data_event_payload_bytes(kind), nullptr, 0};
  (void)wal_tdls_peer_pti_resp_check(peer, &info);
}
