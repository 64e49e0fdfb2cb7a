// The reassociation exchange of a roam candidate's session: the request
// with its negotiated capabilities, its transmit completion and the
// (re)association response.
#include <string.h>

#include "os/cmnos_timer.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_dbsmgr.h"
#include "wlan/conn/conn_api.h"
#include "wlan/conn/frm/wlan_framegen.h"
#include "wlan/conn/wlan_mlme_assoc_req.h"
#include "wlan/conn/wlan_mlme_bss_ies.h"
#include "wlan/conn/wlan_mlme_exch.h"
#include "wlan/conn/wlan_mlme_if.h"
#include "wlan/conn/wlan_mlme_suppl.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {

constexpr uint32_t kHdr = 24, kFcs = 4, kRspFixed = 6;
constexpr uint32_t kTidNoPeer = 19;
constexpr uint32_t kTxFailRetry = 1, kTxNotSent = 3;
constexpr uint32_t kStatusTryLater = 30, kStatusOceReject = 34;
constexpr uint8_t kMboOceAttrRssiReject = 0x66;
enum : uint32_t { kStatsReassocTx = 2, kStatsReassocRx = 3 };

// Capability information bits.
constexpr uint16_t kCapEssIbss = 0x3, kCapPrivacy = 1u << 4, kCapShortPreamble = 1u << 5, kCapSpectrum = 1u << 8,
                   kCapQos = 1u << 9, kCapShortSlot = 1u << 10, kCapFromCfg = (1u << 11) | (1u << 14) | (1u << 15),
                   kCapRadioMeas = 1u << 12;


constexpr uint8_t kExtFilsHlp = 5, kExtFilsSession = 4;
constexpr uint32_t kSivTag = 16;
// The largest FILS response taken: the elements before the protected part and
// its 528 bytes.
constexpr uint32_t kFilsRspMax = 1536;
WLAN_BSS uint8_t g_fils_rsp[kFilsRspMax];
constexpr uint32_t kWakeReasonRoam = 24;

void report(wlan_mlme_session* s, const wlan_mlme_reassoc_result& r) {
  if (s->reassoc_cb) s->reassoc_cb(&r, s->reassoc_arg);
}

void reassoc_tx_done_cb(void* arg, uint32_t status) {
  auto* s = static_cast<wlan_mlme_session*>(arg);
  if (!s || !s->in_use) return;
  if (s->vdev) wlan_conn_roam_stats_record_event(s->vdev->roam_ctx, kStatsReassocTx, s->tx_seq, status);
  if (!status || s->phase != WLAN_MLME_PH_REASSOCIATING) return;
  if (status == kTxNotSent) {
    wlan_mlme_timer_stop(&s->retry_timer);
    report(s, {(uint16_t)WLAN_MLME_OUTCOME_NOT_SENT, 0, 0, nullptr});
  } else if (status == kTxFailRetry) {
    wlan_mlme_retry_arm(s, wlan_mlme_txfail_retry_ms(s));
  }
}

// The capability information of the request from the BSS's and the configured.
uint16_t request_cap_info(const wlan_mlme_session* s) {
  const uint16_t bss = s->bss_cap, cfg = s->ctx ? s->ctx->cfg.cap_info : 0;
  uint16_t c = (uint16_t)(bss & (kCapEssIbss | kCapPrivacy));
  if ((bss & kCapQos) && s->ctx && (s->ctx->cfg.flags & WLAN_MLME_CFG_APPLIED)) c |= kCapQos;
  c |= (uint16_t)(cfg & kCapFromCfg);
  c |= (uint16_t)(cfg & bss & (kCapShortPreamble | kCapSpectrum | kCapRadioMeas));
  if (s->chan.mhz < 3000) c |= (uint16_t)(cfg & kCapShortSlot);
  return c;
}

// The own HT and VHT capabilities the request carries.
void negotiate(wlan_mlme_session* s) {
  wlan_vdev* v = s->vdev;
  const uint32_t band = s->chan.mhz > 2999 ? 1 : 0;
  memset(&s->neg_ht, 0, sizeof s->neg_ht);
  memset(&s->neg_vht, 0, sizeof s->neg_vht);
  wlan_frmparse_get_ht_caps(v, band, &s->neg_ht);
  if (s->neg_ht.present) {
    wlan_mlme_ht_caps_intersect(&s->neg_ht, &s->ht_cap);
    if (s->smps != 8) s->neg_ht.cap_info = (uint16_t)((s->neg_ht.cap_info & ~0x000cu) | ((s->smps & 3u) << 2));
    wlan_frmparse_get_vht_caps(v, band, &s->neg_vht);
    if (s->neg_vht.present) {
      wlan_mlme_vht_160_adjust(&s->neg_vht.cap_info, &s->vht_op, band);
      wlan_mlme_vht_caps_intersect(&s->neg_vht, &s->vht_cap, &s->vht_op);
    }
  }
  // One spatial stream asked for by roaming.
  if (s->cand_flags & 1) {
    if (s->neg_ht.present && s->ht_cap.present) {
      memset(s->neg_ht.mcs_set + 1, 0, 15);
      s->neg_ht.cap_info = (uint16_t)((s->neg_ht.cap_info & ~0x038cu) | 0x000c);
    }
    if (s->neg_vht.present && s->vht_cap.present) {
      s->neg_vht.rx_mcs_map |= 0xfffc;
      s->neg_vht.tx_mcs_map |= 0xfffc;
      s->neg_vht.cap_info &= ~(0xfu << 7);
    }
  }
  if (s->cand_flags & 0x10) s->neg_vht.present = 0;
}

// The FILS Session element among the elements of `body` from `from`: the
// position after it, or null.
const uint8_t* fils_session_end(const uint8_t* body, uint32_t from, uint32_t len) {
  uint32_t off = from;
  while (off + 2 <= len && off + 2u + body[off + 1] <= len) {
    if (body[off] == WLAN_EID_EXTENSION && body[off + 1] >= 1 && body[off + 2] == kExtFilsSession)
      return body + off + 2 + body[off + 1];
    off += 2u + body[off + 1];
  }
  return nullptr;
}

// Encrypts the request after its FILS Session element (the frame grows by
// 16 bytes). The associated data is the body from the capability field to
// the FILS Session element, as the access point sees it: the header is
// left out, since the transmit path may still change it. A request without the element, without room or with more than
// the supplicant can protect is not sent.
bool fils_protect(wlan_mlme_session* s, wlan_buf_desc* b) {
  wlan_vdev* v = s->vdev;
  const uint32_t fixed = (s->assoc_flags & 2) ? 4u : 10u;
  const uint8_t* end = b->length > kHdr ? fils_session_end(b->data + kHdr, fixed, b->length - kHdr) : nullptr;
  if (!end) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: vdev %u: FILS request without its FILS Session element", v->id);
    return false;
  }
  // The capacity counts from the body; the header went in front of it.
  if ((uint32_t)b->length + kSivTag > b->capacity + kHdr ||
      wlan_conn_fils_encrypt(b->data + kHdr, const_cast<uint8_t*>(end), b->length - kHdr, v->mac_addr, s->peer_addr) !=
          0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: vdev %u: FILS request of %u bytes not protected: a frame was too long", v->id,
             b->length);
    return false;
  }
  b->length = (uint16_t)(b->length + kSivTag);
  return true;
}

}  // namespace

uint32_t _wlan_mlme_reassoc_send(wlan_mlme_session* s, const uint8_t* extra, uint32_t extra_len) {
  wlan_vdev* v = s ? s->vdev : nullptr;
  if (!v) return WLAN_MLME_NO_ARG;
  if (wlan_vdev_is_free(v)) return WLAN_MLME_NO_VDEV;
  s->listen_interval = (uint16_t)wlan_beacon_get_listen_interval(v);
  s->cap_info = request_cap_info(s);
  wlan_mlme_select_security(s);
  negotiate(s);
  wlan_buf_desc* b = wlan_frmgen_get_reassoc(v, s, extra, extra_len);
  if (!b) return WLAN_MLME_NO_SESSION_FREE;
  // The request as the host synchronisation reports it.
  _wlan_mlme_add_reassoc_req_for_host_sync_cnd(s->ctx, b->length, b->data);
  if ((wlan_mlme_session_caps(s) & WLAN_MLME_CAP_FILS) && !fils_protect(s, b)) {
    wlan_buf_recycle_buffers(b);
    return WLAN_MLME_REFUSED;
  }
  resmgr_ctxt* rm = resmgr_get_ctxt();
  const uint32_t mac = rm ? resmgr_dbsmgr_chan_to_mac_id(rm, s->chan.mhz) : 0;
  wal_pdev* pdev = g_wlan_dev && mac < WAL_MAX_MACS ? g_wlan_dev->wal_devs[mac] : nullptr;
  s->tx_seq = (uint16_t)((b->data[22] | b->data[23] << 8) >> 4);
  s->tx_done = {reassoc_tx_done_cb, s};
  if (!wlan_conn_send_registered()) {
    wlan_buf_recycle_buffers(b);
    return WLAN_MLME_SEND_REFUSED;
  }
  if (wlan_conn_send_by_mac(v, nullptr, kTidNoPeer, b, wlan_mlme_tx_word(s, pdev), &s->tx_done, mac) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: vdev %u: reassociation request refused", v->id);
    return WLAN_MLME_SEND_REFUSED;
  }
  return WLAN_MLME_OK;
}

uint32_t wlan_mlme_reassoc_start(wlan_vdev* vdev, const uint8_t* peer, wlan_mlme_reassoc_cb cb, void* arg,
                                 const uint8_t* extra, uint32_t extra_len) {
  if (!vdev || !peer || !vdev->mlme || extra_len > sizeof(wlan_mlme_session::extra_ies) || (extra_len && !extra))
    return WLAN_MLME_NO_ARG;
  wlan_mlme_session* s = wlan_mlme_session_find(vdev, peer, vdev->mlme, vdev->mlme->session_count);
  if (!s) return WLAN_MLME_NO_SESSION;
  s->reassoc_cb = cb;
  s->reassoc_arg = arg;
  if (extra != s->extra_ies) {
    s->extra_ies_len = (uint8_t)extra_len;
    if (extra_len) memcpy(s->extra_ies, extra, extra_len);
  }
  const uint32_t rc = _wlan_mlme_reassoc_send(s, s->extra_ies, s->extra_ies_len);
  if (rc == WLAN_MLME_OK) wlan_mlme_retry_arm(s, wlan_mlme_rsp_timeout_ms(s));
  return rc;
}

uint32_t wlan_mlme_rx_assoc_rsp(wlan_mlme_ctx*, wlan_mlme_session* s, const uint8_t* frame, uint32_t len, uint32_t,
                                uint32_t) {
  if (!s || !frame) return 0;
  if (s->phase != WLAN_MLME_PH_REASSOCIATING) return WLAN_MLME_RX_OTHER_PHASE;
  wlan_mlme_timer_stop(&s->retry_timer);
  s->retries_left = wlan_mlme_max_retries(s);
  const uint32_t caps0 = wlan_mlme_session_caps(s);
  uint32_t body_len = len > kHdr + kFcs ? len - kHdr - kFcs : 0;
  const uint8_t* body = frame + kHdr;
  wlan_mlme_reassoc_result res = {};
  bool error = false;
  if (caps0 & WLAN_MLME_CAP_FILS) {
    // The protected part after the FILS Session element is decrypted in a
    // copy of the frame (the body up to the element is associated data);
    // the elements are then read from the copy.
    const uint8_t* end = body_len >= kRspFixed ? fils_session_end(body, kRspFixed, body_len) : nullptr;
    if (!end || kHdr + body_len > kFilsRspMax) {
      WLAN_MSG(MSG_LEGACY_ERROR, "mlme: FILS response of %u bytes without its FILS Session element or too long",
               body_len);
      error = true;
    } else {
      memcpy(g_fils_rsp, frame, kHdr + body_len);
      const int shrink = wlan_conn_fils_decrypt(g_fils_rsp + kHdr, g_fils_rsp + (end - frame), body_len,
                                                s->vdev ? s->vdev->mac_addr : nullptr, s->peer_addr);
      if (shrink != (int)kSivTag) {
        WLAN_MSG(MSG_LEGACY_ERROR, "mlme: FILS response of %u bytes not decrypted", body_len);
        error = true;
      } else {
        frame = g_fils_rsp;
        body = frame + kHdr;
        body_len -= kSivTag;
      }
    }
  }
  if (!error && body_len < kRspFixed) error = true;
  uint32_t status = 0;
  const uint8_t* timeout_ie = nullptr;
  const uint8_t* oce = nullptr;
  if (!error) {
    status = (uint32_t)(body[2] | body[3] << 8);
    if (!status) {
      s->aid = (uint16_t)((body[4] | body[5] << 8) & 0x3fff);
      bool rates = false;
      uint32_t slot = 0;
      const uint8_t* p = body + kRspFixed;
      uint32_t rem = body_len - kRspFixed;
      while (rem >= 2 && !error) {
        rem -= 2;
        const uint8_t id = p[0], elen = p[1];
        if (elen > rem) break;  // the element overruns the body: the parse ends
        const uint32_t avail = elen + 2u;
        uint32_t st = 0;
        switch (id) {
          case WLAN_EID_RATES:
            st = wlan_frmparse_rates_ie(p, avail, &s->rates);
            rates = !(st & 0x80000000u) && s->rates.count;
            break;
          case WLAN_EID_EXT_RATES: st = wlan_frmparse_ext_rates_ie(p, avail, &s->rates); break;
          case WLAN_EID_HT_CAP: st = wlan_frmparse_ht_cap_ie(p, avail, &s->ht_cap); break;
          case WLAN_EID_HT_OP: st = wlan_frmparse_ht_op_ie(p, avail, &s->ht_op); break;
          case WLAN_EID_VHT_CAP: st = wlan_frmparse_vht_cap_ie(p, avail, &s->vht_cap); break;
          case WLAN_EID_VHT_OP: st = wlan_frmparse_vht_op_ie(p, avail, &s->vht_op); break;
          case WLAN_EID_QOS_CAP:
            wlan_mlme_session_set_caps(s, wlan_mlme_session_caps(s) | WLAN_MLME_CAP_QOS_RSP);
            break;
          case WLAN_EID_RSN: st = wlan_frmparse_rsn_ie_copy(p, avail, &s->rsn_cur); break;
          case 57:  // RIC data: its status, then the TSPEC after it
            if (slot < 2 && elen >= 4) {
              s->ts_slot[slot].rde = 1;
              s->ts_slot[slot].rde_id = p[2];
              s->ts_slot[slot].rd_count = p[3];
              s->ts_slot[slot].rde_status = (uint16_t)(p[4] | p[5] << 8);
            }
            break;
          case WLAN_EID_TSPEC:
            if (slot < 2 && wlan_frmparse_tspec_ie(p, avail, &s->ts_slot[slot].ts) == 0) s->ts_slot[slot++].valid = 1;
            break;
          case WLAN_EID_VENDOR:
            if (elen >= 5 && p[2] == 0x00 && p[3] == 0x50 && p[4] == 0xf2 && p[5] == 2 && elen >= 6 && p[6] == 2) {
              if (slot < 2 && wlan_frmparse_tspec_ie(p, avail, &s->ts_slot[slot].ts) == 0)
                s->ts_slot[slot++].valid = 1;
            } else {
              if (elen >= 4 && p[2] == 0x50 && p[3] == 0x6f && p[4] == 0x9a && p[5] == 0x16) oce = p;
              st = wlan_frmparse_vendor_ies(p, avail, s);
            }
            break;
          case WLAN_EID_TIMEOUT: timeout_ie = p; break;
          case WLAN_EID_EXTENSION: {
            const uint32_t ext = elen ? p[2] : 0u;
            if (ext == 3 || ext == 4 || ext == 7 || ext == 12)
              st = wlan_mlme_rx_elem_hdl(s, ext, p, avail);
            else if (ext == kExtFilsHlp)
              wlan_mlme_fils_hlp_check(s, p, (uint32_t)(body + body_len - p));
            else
              WLAN_MSG(MSG_LEGACY_MED, "mlme: response extension element %u not handled", ext);
            break;
          }
          case 127: break;
          default: st = wlan_mlme_rx_elem_hdl(s, id, p, avail); break;
        }
        if (st & 0x80000000u) error = true;
        p += avail;
        rem -= elen;
      }
      if (!rates) error = true;
      if (!error && wlan_mlme_ft_in_use(caps0) &&
          wlan_conn_ft_reassoc_check(s->vdev, s->peer_addr, body + kRspFixed, body_len - kRspFixed) != 0)
        error = true;
    } else {
      // A refusal's elements: the timeout interval and the OCE attribute.
      const uint8_t* p = body + kRspFixed;
      uint32_t rem = body_len - kRspFixed;
      while (rem >= 2 && (uint32_t)p[1] + 2 <= rem) {
        if (p[0] == WLAN_EID_TIMEOUT) timeout_ie = p;
        if (p[0] == WLAN_EID_VENDOR && p[1] >= 4 && p[2] == 0x50 && p[3] == 0x6f && p[4] == 0x9a && p[5] == 0x16)
          oce = p;
        rem -= (uint32_t)p[1] + 2;
        p += p[1] + 2;
      }
    }
  }
  const uint32_t seq = len >= kHdr ? (uint32_t)((frame[22] | frame[23] << 8) >> 4) : 0;
  if (s->vdev) wlan_conn_roam_stats_record_event(s->vdev->roam_ctx, kStatsReassocRx, seq, status);
  if (error) {
    WLAN_MSG(MSG_LEGACY_HIGH, "mlme: (re)association response of %u bytes not processed", body_len);
    status = WLAN_MLME_OUTCOME_FAILED;
  }
  if (s->vdev && (wlan_conn_roam_get_param(s->vdev->roam_ctx, WLAN_MLME_ROAM_PARAM_AUTHMODE) & WLAN_MLME_AUTH_WPA_ANY))
    s->rsn_cur = s->rsn_alt;
  if (!status) {
    s->phase = WLAN_MLME_PH_REASSOCIATED;
    wlan_mlme_store_assoc_rsp_for_host_sync(s, frame, kHdr + body_len);  // without the FCS
  }
  res.status = (uint16_t)status;
  if (status == kStatusTryLater) res.timeout_ie = timeout_ie;
  if (status == kStatusOceReject && oce && !(wlan_mlme_session_caps(s) & WLAN_MLME_CAP_MBO_OCE_OFF)) {
    const uint8_t* a = wlan_frmparse_find_oce_attr(oce + 2, oce[1], kMboOceAttrRssiReject, nullptr);
    if (a && a[1] > 1) {
      res.delta_rssi = a[2];
      res.retry_delay = a[3];
    }
  }
  report(s, res);
  return 0;
}

uint32_t wlan_mlme_fils_hlp_check(wlan_mlme_session* s, const uint8_t* elem, uint32_t avail) {
  if (!s || !elem || !s->vdev || !s->ctx) return 0;
  // Byte positions from the element's id byte: the Ethernet addresses, the
  // IPv4 and UDP headers of a DHCP server's answer, then the DHCP message
  // with its magic cookie and the message-type option.
  constexpr uint32_t kNeed = 294;
  // The first check that fails: 1 length, 2 destination, 3 source, 4 IPv4
  // header, 5 UDP, 6 ports, 7 magic cookie, 8 DHCP acknowledgement, 9
  // transaction id.
  uint32_t failed = 0;
  const uint8_t* e = elem;
  const wlan_mlme_cfg& c = s->ctx->cfg;
  if (avail < kNeed) failed = 1;
  else if (memcmp(e + 3, s->vdev->mac_addr, 6) != 0) failed = 2;
  else if (memcmp(e + 9, s->peer_addr, 6) != 0) failed = 3;
  else if (e[23] != 0x45) failed = 4;
  else if (e[32] != 17) failed = 5;
  else if (e[43] != 0 || e[44] != 67 || e[45] != 0 || e[46] != 68) failed = 6;
  else if (e[287] != 99 || e[288] != 130 || e[289] != 83 || e[290] != 99) failed = 7;
  else if (e[291] != 53 || e[293] != 5) failed = 8;
  else if ((uint32_t)(e[55] | e[56] << 8 | e[57] << 16 | (uint32_t)e[58] << 24) != c.dhcp_xid) failed = 9;
  if (failed) {
    WLAN_MSG(MSG_LEGACY_ERROR, "mlme: FILS HLP DHCP check %u failed (%u bytes)", failed, avail);
    return 0;
  }
  const uint32_t result = memcmp(e + 67, c.blob_head, 4) == 0 ? 1 : 2;
  wlan_conn_roam_set_fils_hlp_result(s->vdev->roam_ctx, result);
  WLAN_MSG(MSG_LEGACY_MED, "mlme: FILS HLP DHCP acknowledgement, result %u", result);
  if (result == 2 && wlan_conn_wow_get_state(s->vdev->dev)) wlan_conn_wow_wakeup_host(0, kWakeReasonRoam, s->vdev->id);
  return result;
}
