// The authentication exchange of a roam candidate's session: the frame and
// its transmit completion, the response, and the retry timer that resends
// on silence or a failed transmission.
#include <string.h>

#include "os/cmnos_timer.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_dbsmgr.h"
#include "wlan/conn/frm/wlan_framegen.h"
#include "wlan/conn/wlan_mlme_assoc_req.h"
#include "wlan/conn/wlan_mlme_exch.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_frm_ops.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {

constexpr uint32_t kHdr = 24, kFcs = 4, kAuthFixed = 6;
constexpr uint32_t kTidNoPeer = 19;  // the local send chooses the peer
constexpr uint32_t kTxFailRetry = 1, kTxNotSent = 3;
enum : uint32_t { kStatsAuthTx = 0, kStatsAuthRx = 1 };


void report_auth(wlan_mlme_session* s, uint32_t code) {
  const uint16_t st = (uint16_t)code;
  if (s->auth_cb) s->auth_cb(&st, s->auth_arg, code);
}

void auth_tx_done_cb(void* arg, uint32_t status) { wlan_mlme_auth_tx_done(static_cast<wlan_mlme_session*>(arg), status); }

// The fields of a session its authentication frame carries (the frame builder's record).
int auth_session(const void* session, wlan_frm_auth_session* out) {
  const auto* s = static_cast<const wlan_mlme_session*>(session);
  if (!s || !s->in_use || !out) return -1;
  memcpy(out->ap, s->peer_addr, 6);
  memcpy(out->bssid, s->bssid, 6);
  out->caps = wlan_mlme_session_caps(s);
  memcpy(out->auth, s->auth_fixed, sizeof out->auth);
  return 0;
}
const wlan_frm_mlme_ops kFrmOps = {auth_session, nullptr};

}  // namespace

void wlan_mlme_frm_register(void) { wlan_frm_mlme_register(&kFrmOps); }

uint32_t wlan_mlme_auth_send(wlan_mlme_session* s) {
  wlan_vdev* v = s ? s->vdev : nullptr;
  if (!v) return WLAN_MLME_NO_ARG;
  if (wlan_vdev_is_free(v)) return WLAN_MLME_NO_VDEV;
  // Open system, transaction 1, status 0 unless the exchange set its own.
  if (!s->auth_fixed[2] && !s->auth_fixed[0] && !s->auth_fixed[1]) s->auth_fixed[2] = 1;
  wlan_buf_desc* b = wlan_frmgen_get_auth(v, s);
  if (!b) return WLAN_MLME_NO_SESSION_FREE;
  resmgr_ctxt* rm = resmgr_get_ctxt();
  const uint32_t mac = rm ? resmgr_dbsmgr_chan_to_mac_id(rm, s->chan.mhz) : 0;
  wal_pdev* pdev = g_wlan_dev && mac < WAL_MAX_MACS ? g_wlan_dev->wal_devs[mac] : nullptr;
  s->tx_seq = (uint16_t)((b->data[22] | b->data[23] << 8) >> 4);
  s->tx_done = {auth_tx_done_cb, s};
  if (!wlan_conn_send_registered()) {
    wlan_buf_recycle_buffers(b);
    return WLAN_MLME_SEND_REFUSED;
  }
  if (wlan_conn_send_by_mac(v, nullptr, kTidNoPeer, b, wlan_mlme_tx_word(s, pdev), &s->tx_done, mac) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: vdev %u: authentication frame refused", v->id);
    return WLAN_MLME_SEND_REFUSED;
  }
  return WLAN_MLME_OK;
}

uint32_t wlan_mlme_auth_start(wlan_vdev* vdev, const uint8_t* peer, wlan_mlme_auth_cb cb, void* arg) {
  if (!vdev || !peer || !vdev->mlme) return WLAN_MLME_NO_ARG;
  wlan_mlme_session* s = wlan_mlme_session_find(vdev, peer, vdev->mlme, vdev->mlme->session_count);
  if (!s) return WLAN_MLME_NO_SESSION;
  s->auth_cb = cb;
  s->auth_arg = arg;
  const uint32_t rc = wlan_mlme_auth_send(s);
  if (rc == WLAN_MLME_OK) wlan_mlme_retry_arm(s, wlan_mlme_rsp_timeout_ms(s));
  return rc;
}

void wlan_mlme_auth_tx_done(wlan_mlme_session* s, uint32_t status) {
  if (!s || !s->in_use) return;
  if (s->vdev) wlan_conn_roam_stats_record_event(s->vdev->roam_ctx, kStatsAuthTx, s->tx_seq, status);
  if (!status || s->phase != WLAN_MLME_PH_AUTHENTICATING) return;
  if (status == kTxNotSent) {
    wlan_mlme_timer_stop(&s->retry_timer);
    report_auth(s, WLAN_MLME_OUTCOME_NOT_SENT);
  } else if (status == kTxFailRetry) {
    wlan_mlme_retry_arm(s, wlan_mlme_txfail_retry_ms(s));
  }
}

uint32_t wlan_mlme_rx_auth(wlan_mlme_ctx*, wlan_mlme_session* s, const uint8_t* frame, uint32_t len, uint32_t,
                           uint32_t) {
  if (!s || !frame) return 0;
  if (s->phase > WLAN_MLME_PH_AUTHENTICATING) return WLAN_MLME_RX_OTHER_PHASE;
  wlan_mlme_timer_stop(&s->retry_timer);
  s->retries_left = (uint8_t)wlan_mlme_max_retries(s);
  const uint32_t body_len = len > kHdr + kFcs ? len - kHdr - kFcs : 0;
  const uint8_t* body = frame + kHdr;
  bool error = false;
  uint32_t status = 0;
  if (body_len < kAuthFixed) {
    error = true;
  } else {
    status = (uint32_t)(body[4] | body[5] << 8);
    if (!status) {
      const uint8_t* ies = body + kAuthFixed;
      const uint32_t n = body_len - kAuthFixed;
      if (wlan_mlme_ft_in_use(wlan_mlme_session_caps(s))) {
        // The RIC the reassociation will ask for goes into the FT check.
        wlan_frmgen_ric_ie(s);
        if (wlan_conn_ft_auth_check(s->vdev, s->peer_addr, ies, n, s->ric, s->ric_len) != 0) error = true;
      }
      if (!error && (wlan_mlme_session_caps(s) & WLAN_MLME_CAP_FILS) &&
          wlan_conn_fils_auth_rx(s->vdev, s->peer_addr, ies, n) != 0)
        error = true;
    }
  }
  const uint32_t seq = len >= kHdr ? (uint32_t)((frame[22] | frame[23] << 8) >> 4) : 0;
  if (s->vdev) wlan_conn_roam_stats_record_event(s->vdev->roam_ctx, kStatsAuthRx, seq, status);
  if (error) {
    WLAN_MSG(MSG_LEGACY_HIGH, "mlme: authentication response of %u bytes not processed", body_len);
    status = WLAN_MLME_OUTCOME_FAILED;
  } else if (!status) {
    s->phase = WLAN_MLME_PH_REASSOCIATING;
  }
  report_auth(s, status);
  return 0;
}

void wlan_mlme_retry_timeout(cmnos_timer*, void* arg) {
  auto* s = static_cast<wlan_mlme_session*>(arg);
  if (!s || !s->in_use) return;
  wlan_mlme_timer_stop(&s->retry_timer);
  if (s->retries_left) --s->retries_left;
  if (s->phase == WLAN_MLME_PH_AUTHENTICATING) {
    if (s->retries_left) {
      (void)wlan_mlme_auth_start(s->vdev, s->peer_addr, s->auth_cb, s->auth_arg);
      return;
    }
    report_auth(s, WLAN_MLME_OUTCOME_NO_RESPONSE);
  } else if (s->phase == WLAN_MLME_PH_REASSOCIATING) {
    if (s->retries_left) {
      (void)wlan_mlme_reassoc_start(s->vdev, s->peer_addr, s->reassoc_cb, s->reassoc_arg, s->extra_ies,
                                    s->extra_ies_len);
      return;
    }
    const wlan_mlme_reassoc_result r = {(uint16_t)WLAN_MLME_OUTCOME_NO_RESPONSE, 0, 0, nullptr};
    if (s->reassoc_cb) s->reassoc_cb(&r, s->reassoc_arg);
  }
}

// ---- deauthentication and disassociation sent ------------------------------------------

namespace {
constexpr uint32_t kTidNormal = 17;
constexpr uint32_t kRateDefault = 0xffffffffu;
// The candidate path only logs its completion.
void peer_tx_done_log(void*, uint32_t status) {
  WLAN_MSG(MSG_LEGACY_MED, "LOCAL MGMT DEAUTH-DISASSOC tx compl. status 0x%x", status);
}
}  // namespace

void wlan_mlme_deauth_tx_done(void* arg, uint32_t status) {
  wlan_mlme_session* s = arg ? static_cast<wlan_mlme_session*>(arg) : nullptr;
  if (!s || !s->in_use || !s->phase) return;
  WLAN_MSG(MSG_LEGACY_MED, "MLME_DEAUTH_DISASSOC_SEND_HNDL comp_status=0x%x, mlme_state=%d", status, s->state);
  uint32_t rec[1] = {status};
  if (s->deauth_cb) s->deauth_cb(rec, s->deauth_arg);
}

uint32_t wlan_mlme_deauth_disassoc_send(wlan_mlme_session* s, uint32_t deauth, uint16_t reason) {
  uint32_t rc = WLAN_MLME_OK;
  wlan_vdev* v = s ? s->vdev : nullptr;
  if (!v) {
    rc = WLAN_MLME_NO_ARG;
  } else if (!(v->state_flags & WLAN_VDEV_ST_UP) || wlan_vdev_is_free(v)) {
    rc = WLAN_MLME_NO_VDEV;
  } else {
    const wlan_peer* bss = static_cast<const wlan_peer*>(v->bss_peer);
    const bool current = v->type == WLAN_VDEV_TYPE_STA && bss && memcmp(bss->mac_addr, s->peer_addr, 6) == 0;
    resmgr_ctxt* rm = resmgr_get_ctxt();
    const uint32_t mac = rm ? resmgr_dbsmgr_chan_to_mac_id(rm, s->chan.mhz) : 0;
    wlan_frmgen_deauth_req r = {};
    r.vdev = v;
    r.da = s->bssid;
    r.sa = v->mac_addr;
    r.bssid = s->peer_addr;
    r.deauth = deauth;
    r.reason = reason;
    r.mac_index = (uint8_t)mac;
    r.use_mac_peer = current ? 0 : 1;
    wal_pdev* pdev = g_wlan_dev && mac < WAL_MAX_MACS ? g_wlan_dev->wal_devs[mac] : nullptr;
    if (!current && (!pdev || pdev->cur_chan.mhz != s->chan.mhz)) {
      rc = WLAN_MLME_NO_VDEV;
    } else if (wlan_buf_desc* b = wlan_frmgen_get_deauth_disassoc(&r); !b) {
      rc = WLAN_MLME_NO_SESSION_FREE;
    } else if (current) {
      s->tx_done = {wlan_mlme_deauth_tx_done, s};
      if (wlan_conn_local_send(v, const_cast<wlan_peer*>(bss), kTidNormal, b, kRateDefault, &s->tx_done) != 0)
        rc = WLAN_MLME_SEND_REFUSED;
    } else {
      s->tx_done = {peer_tx_done_log, nullptr};
      if (wlan_conn_send_by_mac(v, nullptr, kTidNoPeer, b, wlan_mlme_tx_word(s, pdev), &s->tx_done, mac) != 0)
        rc = WLAN_MLME_SEND_REFUSED;
    }
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "MLME_DEAUTH_DISASSOC_SEND ec = %d", rc);
  return rc;
}

uint32_t wlan_mlme_send_deauth(wlan_vdev* vdev, const uint8_t* peer, uint16_t reason, wlan_mlme_cb cb, void* arg) {
  uint32_t rc;
  wlan_mlme_session* s =
      vdev && peer && vdev->mlme ? wlan_mlme_session_find(vdev, peer, vdev->mlme, vdev->mlme->session_count) : nullptr;
  if (!vdev || !peer || !vdev->mlme) {
    rc = WLAN_MLME_NO_ARG;
  } else if (!s) {
    rc = WLAN_MLME_NO_SESSION;
  } else {
    s->deauth_cb = cb;
    s->deauth_arg = arg;
    rc = wlan_mlme_deauth_disassoc_send(s, 1, reason);
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "MLME_SEND_DEAUTH ec = %d", rc);
  return rc;
}
