// The MLME context, its session table and the management frames that reach
// a session; the operations of the host's association.
#include "wlan/conn/wlan_mlme_if.h"

#include <string.h>

#include "os/cmnos_allocram.h"
#include "os/cmnos_thread.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_chan_freq.h"
#include "os/wlan_log.h"
#include "wlan/conn/wlan_mlme_bss_ies.h"
#include "wlan/conn/wlan_mlme_msg.h"
#include "wlan/conn/conn_api.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {

constexpr uint32_t kArena = CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT;
constexpr uint32_t kSyncBcnBytes = WLAN_MLME_CAND_FRAME_MAX, kSyncReassocBytes = WLAN_MLME_REASSOC_REQ_MAX;
constexpr uint32_t kSyncEventBase = WLAN_MLME_SYNC_AREA_BASE, kSyncPerVdev = WLAN_MLME_SYNC_AREA_PER_VDEV;
constexpr uint32_t kSyncFrameEvOffset = 703, kSyncFrameEvGap = WLAN_MLME_SYNC_FRAME_AREA_1;

bool addr_eq(const uint8_t* a, const uint8_t* b) { return memcmp(a, b, 6) == 0; }

bool seq_deleting(const wlan_mlme_session* s) { return wlan_mlme_seq_runs(s, WLAN_MLME_SEQ_KIND_DELETE); }

// The diag records of a received frame of a session.
void report_rx(const wlan_mlme_session* s, const uint8_t* frame, uint32_t len) {
  const wlan_vdev* v = s->vdev;
  const uint8_t fc0 = frame[0];
  uint8_t rec[WLAN_MLME_DIAG_RX_FRAME_BYTES] = {};
  rec[0] = (uint8_t)(v->id + 1);
  rec[1] = v->id;
  rec[2] = s->chan_num;
  rec[3] = frame[0];
  rec[4] = frame[1];
  rec[5] = (uint8_t)((v->type & 0xf) | (v->subtype & 0xf) << 4);
  rec[6] = s->index;
  rec[7] = frame[22];  // sequence control
  rec[8] = frame[23];
  const uint8_t* st = wlan_frmparse_get_status_or_reason(nullptr, frame, fc0 & 0xfc, len, WLAN_FRMPARSE_STATUS_CODE);
  const uint8_t* rs = wlan_frmparse_get_status_or_reason(nullptr, frame, fc0 & 0xfc, len, WLAN_FRMPARSE_REASON_CODE);
  rec[9] = st ? st[0] : 0;
  rec[10] = rs ? rs[0] : 0;
  memcpy(rec + 11, frame + 10, 6);
  memcpy(rec + 17, frame + 16, 6);
  wdiag_event_payload(WLAN_MLME_DIAG_RX_FRAME, sizeof(rec), rec);
  if (fc0 >= 64) return;
  const uint8_t* ssid = wlan_frmparse_find_ie(frame, fc0 & 0xfc, len, 0);
  if (!ssid) return;
  uint8_t srec[WLAN_MLME_DIAG_RX_SSID_BYTES] = {};
  const uint8_t n = ssid[1] > 32 ? 32 : ssid[1];
  memcpy(srec, ssid + 2, n);
  srec[32] = n;
  srec[33] = (uint8_t)(fc0 >> 4);
  srec[34] = 2;
  wdiag_event_payload(WLAN_MLME_DIAG_RX_SSID, sizeof(srec), srec);
}

wlan_mlme_session* host_session(wlan_vdev* vdev, const uint8_t* peer) {
  if (!vdev || !peer || !vdev->mlme) return nullptr;
  wlan_mlme_ctx* ctx = vdev->mlme;
  return wlan_mlme_session_find(vdev, peer, ctx, ctx->session_count);
}

}  // namespace

int wlan_mlme_init(wlan_dev* dev) {
  if (!dev) return -1;
  auto* ctx = static_cast<wlan_mlme_ctx*>(cmnos_allocram_base(kArena, sizeof(wlan_mlme_ctx)));
  if (!ctx) return -1;
  memset(ctx, 0, sizeof(*ctx));
  ctx->sessions =
      static_cast<wlan_mlme_session*>(cmnos_allocram_base(kArena, WLAN_MLME_SESSIONS * sizeof(wlan_mlme_session)));
  if (!ctx->sessions) return -1;
  memset(ctx->sessions, 0, WLAN_MLME_SESSIONS * sizeof(wlan_mlme_session));
  ctx->session_count = WLAN_MLME_SESSIONS;
  for (uint32_t i = 0; i < WLAN_MLME_SESSIONS; ++i) ctx->sessions[i].index = (uint8_t)WLAN_MLME_SESSIONS;
  ctx->cfg.reset_pending = 1;
  ctx->cfg.rsp_timeout_ms = WLAN_MLME_RSP_TIMEOUT_MS;
  ctx->cfg.txfail_retry_ms = WLAN_MLME_TXFAIL_RETRY_MS;
  ctx->cfg.max_retries = WLAN_MLME_MAX_RETRIES;
  // The host-synchronisation buffers: the beacon/probe copy, the
  // reassociation-request copy and the sync event area, which also holds
  // the two frame-event areas.
  const uint32_t n = dev->vdev_count;
  ctx->sync_buf[0] = static_cast<uint8_t*>(cmnos_allocram_base(kArena, kSyncBcnBytes));
  ctx->sync_buf[1] = static_cast<uint8_t*>(cmnos_allocram_base(kArena, kSyncReassocBytes));
  ctx->sync_buf[2] = static_cast<uint8_t*>(cmnos_allocram_base(kArena, kSyncEventBase + kSyncPerVdev * n));
  if (!ctx->sync_buf[0] || !ctx->sync_buf[1] || !ctx->sync_buf[2]) return -1;
  ctx->sync_buf[3] = ctx->sync_buf[2] + ((kSyncPerVdev * n + kSyncFrameEvOffset) & ~3u);
  ctx->sync_buf[4] = ctx->sync_buf[3] + kSyncFrameEvGap;
  ctx->rx_auth = wlan_mlme_rx_auth;
  ctx->rx_assoc_rsp = wlan_mlme_rx_assoc_rsp;
  ctx->rx_disassoc = wlan_mlme_rx_disassoc;
  ctx->rx_deauth = wlan_mlme_rx_deauth;
  ctx->dev = dev;
  dev->mlme = ctx;
  wlan_mlme_frm_register();
  wlan_mlme_msg_init();
  return 0;
}

wlan_mlme_session* wlan_mlme_session_find(wlan_vdev* vdev, const uint8_t* peer, wlan_mlme_ctx* ctx, uint32_t count) {
  if (!vdev || !peer || !ctx || !count || !ctx->sessions) return nullptr;
  if (count > ctx->session_count) count = ctx->session_count;
  for (uint32_t i = 0; i < count; ++i) {
    wlan_mlme_session* s = &ctx->sessions[i];
    if (s->in_use && s->vdev == vdev && addr_eq(s->peer_addr, peer)) return s;
  }
  return nullptr;
}

uint32_t wlan_mlme_session_slot_of_mac(const uint8_t* peer, wlan_mlme_ctx* ctx, uint32_t count) {
  if (!peer || !ctx || !ctx->sessions) return count;
  const uint32_t n = count > ctx->session_count ? ctx->session_count : count;
  for (uint32_t i = 0; i < n; ++i)
    if (ctx->sessions[i].in_use && addr_eq(ctx->sessions[i].peer_addr, peer)) return i;
  return count;
}

wlan_mlme_session* wlan_mlme_session_alloc(wlan_mlme_ctx* ctx, uint32_t count, const uint8_t* peer) {
  if (!ctx || !peer || !count || !ctx->sessions) return nullptr;
  if (count > ctx->session_count) count = ctx->session_count;
  if (wlan_mlme_session_slot_of_mac(peer, ctx, count) != count) {
    WLAN_MSG(MSG_LEGACY_HIGH, "mlme: a session for %02x:..:%02x exists", peer[0], peer[5]);
    return nullptr;
  }
  for (uint32_t i = 0; i < count; ++i) {
    wlan_mlme_session* s = &ctx->sessions[i];
    if (s->in_use) continue;
    s->index = (uint8_t)i;
    s->ctx = ctx;
    s->ctx2 = ctx;
    return s;
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "mlme: no free session (%u)", count);
  return nullptr;
}

wlan_mlme_session* wlan_mlme_session_init(wlan_mlme_session* s, const uint8_t* own, const uint8_t* peer,
                                          uint32_t is_roam) {
  const uint8_t index = s->index;
  memset(&s->in_use, 0, sizeof(*s) - offsetof(wlan_mlme_session, in_use));
  s->index = index;
  s->in_use = 1;
  memcpy(s->own_addr, own, 6);
  memcpy(s->peer_addr, peer, 6);
  memcpy(s->bssid, peer, 6);
  cmnos_timer_setfn(&s->seq_timer, wlan_mlme_seq_step_timeout, s);
  cmnos_timer_setfn(&s->sync_timer, wlan_mlme_sync_timeout, s);
  if (is_roam) {
    s->state = WLAN_MLME_ST_ROAM_AUTH;
    s->phase = WLAN_MLME_PH_AUTHENTICATING;
  } else {
    s->state = WLAN_MLME_ST_HOST_OWNED;
    s->phase = WLAN_MLME_PH_CONNECTED;
    s->internal_setup = 1;
    s->internal_peer = 0;
    s->host_synced = 1;
  }
  wlan_mlme_session_init_caps(s);
  return s;
}

void wlan_mlme_session_free(wlan_mlme_session* s) {
  if (!s || !s->in_use) return;
  if (seq_deleting(s)) return;  // the delete sequence frees it when it ends
  wlan_vdev* vdev = s->vdev;
  wlan_mlme_ctx* ctx = s->ctx;
  wlan_mlme_timer_stop(&s->seq_timer);
  wlan_mlme_timer_stop(&s->sync_timer);
  wlan_mlme_timer_stop(&s->retry_timer);
  wlan_mlme_session_listen(s, 0);
  const uint8_t count = ctx ? (uint8_t)ctx->session_count : (uint8_t)WLAN_MLME_SESSIONS;
  memset(s, 0, sizeof(*s));
  s->index = count;
  s->ctx = ctx;
  s->ctx2 = ctx;
  if (ctx && ctx->cfg.reset_pending && vdev) wlan_mlme_vdev_ctx_reset(vdev);
}

void wlan_mlme_session_set_state(wlan_mlme_session* s, uint32_t status) {
  if (!s) return;
  if (status == WLAN_MLME_ST_KEYS_DONE) {
    s->session_flags |= WLAN_MLME_SF_KEYS_BY_FW;
    return;
  }
  s->state = status;
  if (status == WLAN_MLME_ST_KEYS_INSTALLED) s->phase = WLAN_MLME_PH_CONNECTED;
  if (status == WLAN_MLME_ST_AUTHENTICATED) s->phase = WLAN_MLME_PH_REASSOCIATING;
}

wlan_mlme_session* wlan_mlme_find_live_session(wlan_mlme_ctx* ctx, uint32_t count) {
  if (!ctx || !ctx->sessions) return nullptr;
  if (count > ctx->session_count) count = ctx->session_count;
  for (uint32_t i = 0; i < count; ++i) {
    wlan_mlme_session* s = &ctx->sessions[i];
    if (!s->in_use || seq_deleting(s)) continue;
    if (s->state == WLAN_MLME_ST_KEYS_INSTALLED) return s;
    const uint32_t caps = wlan_mlme_session_caps(s);
    if (s->state == WLAN_MLME_ST_ASSOCIATED &&
        ((s->session_flags & WLAN_MLME_SF_KEYS_BY_FW) ||
         (caps & (WLAN_MLME_CAP_OWE | WLAN_MLME_CAP_SAE | WLAN_MLME_CAP_SYNC_AT_ASSOC))))
      return s;
  }
  return nullptr;
}

wlan_mlme_session* wlan_mlme_get_connected_session(wlan_vdev* vdev) {
  if (!vdev || !vdev->mlme) return nullptr;
  wlan_mlme_session* s = wlan_mlme_find_live_session(vdev->mlme, vdev->mlme->session_count);
  return s && s->vdev == vdev ? s : nullptr;
}

wlan_mlme_session* wlan_mlme_session_by_index(wlan_mlme_ctx* ctx, uint32_t index) {
  if (!ctx || !ctx->sessions) return nullptr;
  for (uint32_t i = 0; i < ctx->session_count; ++i)
    if (ctx->sessions[i].in_use && ctx->sessions[i].index == index) return &ctx->sessions[i];
  return nullptr;
}

void wlan_mlme_vdev_ctx_reset(wlan_vdev* vdev) {
  if (!vdev || !vdev->mlme) return;
  wlan_mlme_ctx* ctx = vdev->mlme;
  for (uint32_t i = 0; i < ctx->session_count; ++i)
    if (ctx->sessions[i].in_use) {
      ctx->cfg.reset_pending = 1;
      return;
    }
  memset(&ctx->cfg, 0, sizeof(ctx->cfg));
}

void wlan_mlme_session_listen(wlan_mlme_session* s, uint32_t mask) {
  if (!s || !s->ctx) return;
  wlan_mlme_ctx* ctx = s->ctx;
  s->listen_mask = mask;
  uint32_t all = 0;
  for (uint32_t i = 0; i < ctx->session_count; ++i)
    if (ctx->sessions[i].in_use) all |= ctx->sessions[i].listen_mask;
  if (all == ctx->listen_mask) return;
  if (ctx->listen_mask) wlan_resmgr_deregister_nondata(WLAN_MLME_OFFLDMGR_CLIENT);
  if (all && wlan_resmgr_register_nondata(
                 WLAN_MLME_OFFLDMGR_CLIENT,
                 [](void* c, wal_peer*, offldmgr_mgmt_buf* b) -> uint32_t {
                   return wlan_mlme_mgmt_rx_handler(c, b->frame, b->len, b->rx_mhz, b->rssi) ? OFFLDMGR_CONSUMED
                                                                                            : OFFLDMGR_NOT_MINE;
                 },
                 ctx, all) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: frame client %u not registered (mask 0x%x)", WLAN_MLME_OFFLDMGR_CLIENT, all);
  ctx->listen_mask = all;
}

int wlan_mlme_mgmt_rx_handler(void* arg, const uint8_t* frame, uint32_t len, uint32_t rx_mhz, uint32_t rssi) {
  auto* ctx = static_cast<wlan_mlme_ctx*>(arg);
  if (!ctx || !ctx->listen_mask || !frame || len < 24) return 0;
  if ((frame[0] & 0x0c) != 0) return 0;  // management frames only
  wlan_vdev* v = ctx->dev ? wlan_find_vdev_by_mac(ctx->dev, frame + 4) : nullptr;
  wlan_mlme_session* s = v ? wlan_mlme_session_find(v, frame + 10, ctx, ctx->session_count) : nullptr;
  if (!s) {
    WLAN_MSG(MSG_LEGACY_MED, "mlme: frame 0x%02x from %02x:..:%02x: no session", frame[0], frame[10], frame[15]);
    return 0;
  }
  wlan_mlme_rx_fn fn = nullptr;
  switch (frame[0] & 0xfc) {
    case WLAN_FC0_AUTH: fn = ctx->rx_auth; break;
    case WLAN_FC0_ASSOC_RESP:
    case WLAN_FC0_REASSOC_RESP: fn = ctx->rx_assoc_rsp; break;
    case WLAN_FC0_DISASSOC: fn = ctx->rx_disassoc; break;
    case WLAN_FC0_DEAUTH: fn = ctx->rx_deauth; break;
    default: return 0;
  }
  report_rx(s, frame, len);
  if (!fn) return 0;
  return fn(ctx, s, frame, len, rx_mhz, rssi) == WLAN_MLME_RX_NOT_CONSUMED ? 0 : 1;
}

// ---- the host's association -----------------------------------------------------------

uint32_t wlan_mlme_peer_assoc_session(wlan_vdev* vdev, const uint8_t* peer, uint32_t mode) {
  if (mode != 1) return WLAN_MLME_NOT_APPLICABLE;
  if (!vdev || !peer || !vdev->mlme) return WLAN_MLME_NO_ARG;
  wlan_mlme_ctx* ctx = vdev->mlme;
  wlan_mlme_session* s = wlan_mlme_session_alloc(ctx, ctx->session_count, peer);
  if (!s) return WLAN_MLME_NO_SESSION_FREE;
  s->vdev = vdev;
  wlan_mlme_session_init(s, vdev->mac_addr, peer, 0);
  if (vdev->chan) {
    s->chan.mhz = vdev->chan->mhz;
    s->chan.center1 = vdev->chan->band_center1;
    s->chan.center2 = vdev->chan->band_center2;
    s->chan.phy_mode = vdev->chan->phy_mode;
  }
  cmnos_timer_setfn(&s->retry_timer, wlan_mlme_retry_timeout, s);
  wlan_mlme_session_listen(s, WLAN_MLME_LISTEN_HOST);
  return WLAN_MLME_OK;
}

uint32_t wlan_mlme_peer_delete_session(wlan_vdev* vdev, const uint8_t* peer) {
  wlan_mlme_session* s = host_session(vdev, peer);
  if (!s) return WLAN_MLME_NO_SESSION;
  wlan_mlme_timer_stop(&s->retry_timer);
  wlan_mlme_session_free(s);
  return WLAN_MLME_OK;
}

void wlan_mlme_session_stop_listen(wlan_vdev* vdev, const uint8_t* peer) {
  wlan_mlme_session* s = host_session(vdev, peer);
  if (!s) {
    WLAN_MSG(MSG_LEGACY_MED, "mlme: stop listen: no session on vdev %u", vdev ? vdev->id : 0xffu);
    return;
  }
  wlan_mlme_session_listen(s, 0);
}

void wlan_mlme_session_host_handover(wlan_vdev* vdev, const uint8_t* peer) {
  wlan_mlme_session* s = host_session(vdev, peer);
  if (!s) {
    WLAN_MSG(MSG_LEGACY_MED, "mlme: hand-over: no session on vdev %u", vdev ? vdev->id : 0xffu);
    return;
  }
  s->state = WLAN_MLME_ST_HOST_OWNED;
  wlan_mlme_session_listen(s, WLAN_MLME_LISTEN_HOST);
  wlan_mlme_timer_stop(&s->sync_timer);
}

// ---- roam candidates -------------------------------------------------------------------

void _wlan_mlme_add_bcn_prb_for_host_sync_cnd(wlan_mlme_ctx* ctx, uint32_t len, const uint8_t* frame, uint32_t kind) {
  if (!ctx || !ctx->sync_buf[0] || !frame) return;
  ctx->sync_words[WLAN_MLME_SYNC_W_CAND_KIND] = kind;
  // A cut frame would mislead the host: none is kept, so no host sync follows.
  if (len > WLAN_MLME_CAND_FRAME_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: candidate frame of %u bytes not kept for the host sync (at most %u)", len,
             WLAN_MLME_CAND_FRAME_MAX);
    ctx->sync_len[WLAN_MLME_SYNC_BCN] = 0;
    return;
  }
  memcpy(ctx->sync_buf[0], frame, len);
  ctx->sync_len[WLAN_MLME_SYNC_BCN] = (uint16_t)len;
}

uint32_t wlan_mlme_roam_create_session(wlan_vdev* vdev, const wlan_mlme_roam_cand* c) {
  if (!vdev || !c || !vdev->mlme || !c->peer || !c->frame) return WLAN_MLME_NO_ARG;
  wlan_mlme_ctx* ctx = vdev->mlme;
  wlan_mlme_session* s = wlan_mlme_session_alloc(ctx, ctx->session_count, c->peer);
  if (!s) return WLAN_MLME_ROAM_NO_SESSION_FREE;
  s->vdev = vdev;
  s->roam_reason = c->roam_reason;
  wlan_mlme_session_init(s, vdev->mac_addr, c->peer, 1);
  if (c->chan) s->chan = *c->chan;
  const int32_t chan = wlan_freq_to_chan(s->chan.mhz);
  s->chan_num = chan > 0 && chan < 256 ? (uint8_t)chan : 0;
  s->tsf_local_us = c->tsf_local_us;
  s->smps = c->smps;
  s->cand_flags = c->cand_flags;
  s->reported = c->reported;
  s->session_flags = (uint8_t)((s->session_flags & ~WLAN_MLME_SF_SYNC_SPLIT) |
                               ((c->sync_flags & 2) ? WLAN_MLME_SF_SYNC_SPLIT : 0));
  // The candidate's elements.
  constexpr uint32_t kHdr = 24;
  const uint32_t st = c->frame_len > kHdr
                          ? wlan_frmparse_bss_ies(c->frame + kHdr, c->frame_len - kHdr, 1, s)
                          : (uint32_t)WLAN_MLME_BSS_SHORT;
  if (st & 0x80000000u) {
    WLAN_MSG(MSG_LEGACY_HIGH, "mlme: candidate %02x:..:%02x: elements refused (0x%x)", c->peer[0], c->peer[5], st);
    wlan_mlme_session_free(s);
    return WLAN_MLME_REFUSED;
  }
  if (c->frame_len > WLAN_MLME_CAND_FRAME_MAX) {
    WLAN_MSG(MSG_LEGACY_HIGH, "mlme: candidate frame of %u bytes, above %u", c->frame_len, WLAN_MLME_CAND_FRAME_MAX);
    return WLAN_MLME_REFUSED;
  }
  if (wlan_conn_roam_get_param(vdev->roam_ctx, WLAN_MLME_ROAM_PARAM_AUTHMODE) & WLAN_MLME_AUTH_WPA_ANY)
    s->rsn_cur = s->rsn_alt;
  _wlan_mlme_add_bcn_prb_for_host_sync_cnd(ctx, c->frame_len, c->frame, c->frame_kind);
  uint32_t caps = wlan_mlme_session_caps(s);
  if ((c->sync_flags & 1) || (caps & WLAN_MLME_CAP_FT_INITIAL)) caps |= WLAN_MLME_CAP_SYNC_AT_ASSOC;
  s->cand_byte = c->cand_byte;
  wlan_beacon_get_dtim_values(vdev, s->dtim);
  WLAN_MSG(MSG_LEGACY_MED, "mlme_ft_add_ss moddtim_cnt=%d max_li_of_moddtim=%d dyndtim_cnt=%d", s->dtim[0],
           s->dtim[1], s->dtim[2]);
  cmnos_timer_setfn(&s->retry_timer, wlan_mlme_retry_timeout, s);
  // MBO/OCE off for an RSN access point when either side is not management-frame-protection capable.
  if ((caps & (WLAN_MLME_CAP_MBO_AP | WLAN_MLME_CAP_OCE_AP)) && !(caps & WLAN_MLME_CAP_OCE_BIT3) &&
      s->rsn_cur.kind == WLAN_RSN_KIND_RSN &&
      (!(s->rsn_cur.caps & WLAN_RSN_CAP_MFPC) || !(s->pmf_cfg & WLAN_RSN_CAP_MFPC)))
    caps |= WLAN_MLME_CAP_MBO_OCE_OFF;
  wlan_mlme_session_set_caps(s, caps);
  wlan_mlme_session_listen(s, WLAN_MLME_LISTEN_ROAM);
  return WLAN_MLME_OK;
}

uint32_t wlan_mlme_session_host_update(wlan_vdev* vdev, const uint8_t* peer, wlan_mlme_seq_cb cb, void* arg) {
  if (!vdev || !peer) return WLAN_MLME_NO_ARG;
  wlan_mlme_session* s = host_session(vdev, peer);
  if (!s) return WLAN_MLME_NO_SESSION;
  if (wlan_mlme_seq_runs(s, WLAN_MLME_SEQ_KIND_DELETE)) return WLAN_MLME_REFUSED;
  if (wlan_mlme_seq_runs(s, WLAN_MLME_SEQ_KIND_UPDATE)) {
    WLAN_MSG(MSG_LEGACY_MED, "mlme: vdev %u: an update sequence runs already", vdev->id);
    return WLAN_MLME_OK;
  }
  s->update_cb = cb;
  s->update_arg = arg;
  _wlan_mlme_update_session_host_seq(s);
  return WLAN_MLME_STARTED;
}

uint32_t wlan_mlme_session_delete(wlan_vdev* vdev, const uint8_t* peer, uint32_t flags, wlan_mlme_seq_cb cb,
                                  void* arg) {
  if (!peer) return WLAN_MLME_NO_ARG;
  wlan_mlme_session* s = host_session(vdev, peer);
  if (!s) return WLAN_MLME_NO_SESSION;
  if (wlan_mlme_seq_runs(s, WLAN_MLME_SEQ_KIND_DELETE)) {
    WLAN_MSG(MSG_LEGACY_MED, "mlme: vdev %u: a delete sequence runs already", vdev->id);
    return WLAN_MLME_OK;
  }
  bool teardown = s->internal_setup != 0;
  if (wlan_mlme_seq_runs(s, WLAN_MLME_SEQ_KIND_UPDATE)) {
    wlan_mlme_host_seq_abort(s);
    s->internal_setup = 1;
    teardown = true;
  }
  wlan_mlme_timer_stop(&s->retry_timer);
  if (!(flags & WLAN_MLME_DELETE_NOW) && teardown) {
    s->delete_cb = cb;
    s->delete_arg = arg;
    _wlan_mlme_del_session_host_seq(s);
    return WLAN_MLME_STARTED;
  }
  if ((flags & WLAN_MLME_DELETE_NOW) && s->internal_peer) wlan_mlme_post_internal_peer_delete(s);
  wlan_mlme_session_free(s);
  if (cb) cb(arg, 0);
  return WLAN_MLME_OK;
}

void _wlan_mlme_add_reassoc_req_for_host_sync_cnd(wlan_mlme_ctx* ctx, uint32_t len, const uint8_t* frame) {
  if (!ctx || !ctx->sync_buf[1] || !frame) return;
  if (len > WLAN_MLME_REASSOC_REQ_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: request of %u bytes not kept for the host sync (at most %u)", len,
             WLAN_MLME_REASSOC_REQ_MAX);
    ctx->sync_len[WLAN_MLME_SYNC_REQ] = 0;
    return;
  }
  memcpy(ctx->sync_buf[1], frame, len);
  ctx->sync_len[WLAN_MLME_SYNC_REQ] = (uint16_t)len;
}

// ---- the host's wake-up, GTK offload and peer unmaps ----------------------------------

uint32_t wlan_mlme_wow_host_sync(wlan_dev* dev) {
  if (!dev || !dev->mlme) return WLAN_MLME_NO_ARG;
  wlan_mlme_ctx* ctx = dev->mlme;
  constexpr uint32_t kHoAbort = 7;
  for (uint32_t i = 0; i < ctx->session_count; ++i) {
    wlan_mlme_session* s = &ctx->sessions[i];
    if (s->in_use && s->state >= WLAN_MLME_ST_ROAM_AUTH && s->state <= WLAN_MLME_ST_KEYS_INSTALLED) {
      if (s->vdev) wlan_conn_roam_ho_update_status(s->vdev->roam_ctx, kHoAbort);
      break;
    }
  }
  if (wlan_mlme_session* s = wlan_mlme_find_live_session(ctx, ctx->session_count)) {
    const uint32_t kind = s->state == WLAN_MLME_ST_KEYS_INSTALLED ? 2 : 1;
    _wlan_mlme_send_host_sync_event(s, kind, s->roam_reason, &s->chan, &s->key_valid);
    s->state = WLAN_MLME_ST_HOST_SYNCED;
  }
  return WLAN_MLME_OK;
}

void wlan_mlme_set_gtk_offload(wlan_vdev* vdev, const uint8_t* peer, uint32_t enable) {
  wlan_mlme_session* s = host_session(vdev, peer);
  if (!s || !s->key_valid || seq_deleting(s)) {
    WLAN_MSG(MSG_LEGACY_MED, "mlme: GTK offload %u: no session with valid keys", enable);
    return;
  }
  wlan_mlme_gtk_offload_cmd(s, enable);
}

uint32_t wlan_mlme_peer_unmap_resp(uint32_t count, const uint16_t* peer_ids) {
  const wlan_dev* d = g_wlan_dev;
  if (!d || !d->peer_unmap_resp) return WLAN_MLME_NOT_APPLICABLE;
  if (!count || !peer_ids) return WLAN_MLME_NO_ARG;
  wlan_mlme_send_peer_unmap_resp_cmd(count, peer_ids);
  return WLAN_MLME_OK;
}
