// Action frame builders: SA Query, block-ack negotiation (ADDBA request and
// response, DELBA), the reliable-multicast leader inform, the VHT
// operating-mode notification, the FILS discovery frame of an access point,
// the WNM frames (BSS-transition query and response) and the neighbor
// report request.
//
// A robust action frame to a peer with management-frame protection in
// force carries the Protected bit, room for the security header before its
// body, and a length that counts the security header and the MIC.
#include <string.h>

#include "buf/wlan_buf.h"
#include "os/cmnos_assert.h"
#include "os/wlan_log.h"
#include "wal/core/wal_local_frame.h"
#include "wal/core/zn_wal_vdev.h"
#include "wlan/conn/frm/wlan_frameparse.h"
#include "wlan/conn/frm/wlan_framegen.h"
#include "wlan/conn/frm/wlan_framegen_local.h"
#include "wlan/device/obj/wlan_frm_ops.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {
enum : uint8_t {
  CAT_PUBLIC = 4, CAT_BA = 3, CAT_VHT = 21, ACT_FILS_DISCOVERY = 34, ACT_VHT_OPMODE = 2,
  EID_ADDBA_EXT = 159,
};
enum : uint32_t { ADDBA_BODY = 9, ADDBA_EXT_BODY = 12, ADDBA_RSP_BODY = 9, DELBA_BODY = 6, FILS_BODY = 18 };
constexpr uint8_t kFilsFrameControl[2] = {0x43, 0x00};
constexpr uint8_t kBroadcast[6] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};

// Takes a cleared action buffer for `peer`, leaving room for the security
// header when the frame goes protected: the body position, or null.
uint8_t* robust_body(wlan_peer* peer, wlan_buf_desc** out, uint32_t* ovh) {
  uint32_t sec = 0;
  wlan_frmgen_peer_protection(peer, &sec, ovh);
  wlan_buf_desc* b = wlan_frmgen_get_action_mgmt_buf();
  *out = b;
  if (!b) return nullptr;
  memset(b->data, 0, b->capacity);
  b->length = 0;
  wal_tx_desc_set(b, WAL_TX_DESC_LOCAL);
  return b->data + sec;
}

// Counts the body and the protection bytes (security header and MIC) and
// pushes the header.
void finish(wlan_vdev* v, wlan_buf_desc* b, uint32_t body, uint32_t ovh, const uint8_t* a1, const uint8_t* a3,
            const char* fn, uint32_t line) {
  b->length = (uint16_t)(body + ovh);
  uint8_t* h = wlan_frmgen_push(b, WLAN_FRMGEN_MGMT_HDR_LEN, fn, line);
  wlan_frmgen_mgmt_hdr_init(h, wlan_frmgen_next_seq(v, nullptr), WLAN_FRM_FC0_ACTION,
                            ovh ? WLAN_FRM_FC1_PROTECTED : 0, a1, v->mac_addr, a3);
}
}  // namespace

wlan_buf_desc* wlan_frmgen_get_action_ba(wlan_vdev* v, wlan_peer* peer, uint32_t flags, uint32_t kind,
                                         uint8_t token, const wlan_frmgen_ba_params* bp) {
  (void)flags;
  if (!v || !peer || !bp) wlan_framegen_assert(__func__, __LINE__);
  wlan_buf_desc* b;
  uint32_t ovh = 0;
  uint8_t* p = robust_body(peer, &b, &ovh);
  if (!p) return nullptr;
  p[0] = CAT_BA;
  p[1] = (uint8_t)kind;
  uint32_t body;
  switch (kind) {
    case WLAN_FRMGEN_BA_ADDBA_REQ:
      p[2] = token;
      wlan_frm_put16(p + 3, bp->param_set);
      wlan_frm_put16(p + 5, 0);  // no time-out
      p[7] = (uint8_t)(bp->second & 0xF0);  // fragment number cleared
      p[8] = (uint8_t)(bp->second >> 8);
      body = ADDBA_BODY;
      if (bp->flags & WLAN_FRMGEN_BA_F_EXT) {
        p[9] = EID_ADDBA_EXT;
        p[10] = 1;
        p[11] = bp->ext_caps & 0x7;
        body = ADDBA_EXT_BODY;
      }
      break;
    case WLAN_FRMGEN_BA_ADDBA_RSP:
      p[2] = token;
      wlan_frm_put16(p + 3, bp->second);  // status
      wlan_frm_put16(p + 5, bp->param_set);
      wlan_frm_put16(p + 7, 0);
      body = ADDBA_RSP_BODY;
      break;
    case WLAN_FRMGEN_BA_DELBA:
      wlan_frm_put16(p + 2, bp->param_set);
      wlan_frm_put16(p + 4, bp->second);  // reason
      body = DELBA_BODY;
      break;
    default:
      WLAN_PRINTF(MSG_LEGACY_FATAL, "frmgen: block-ack frame of kind %u", kind);
      wlan_buf_recycle_buffers(b);
      wlan_framegen_assert(__func__, __LINE__);
  }
  finish(v, b, body, ovh, peer->mac_addr, wlan_frmgen_addr3(v, peer), __func__, __LINE__);
  return b;
}

wlan_buf_desc* wlan_frmgen_get_vht_action_opmode_notification(wlan_vdev* v, wlan_peer* peer, uint32_t width,
                                                              uint32_t nss, uint32_t nss_type) {
  if (!v || !peer) wlan_framegen_assert(__func__, __LINE__);
  wlan_buf_desc* b;
  uint32_t ovh = 0;
  uint8_t* p = robust_body(peer, &b, &ovh);
  if (!p) return nullptr;
  p[0] = CAT_VHT;
  p[1] = ACT_VHT_OPMODE;
  p[2] = (uint8_t)((width & 3) | (nss & 7) << 4 | (nss_type & 1) << 7);
  static const uint8_t kZero[6] = {};
  finish(v, b, 3, ovh, peer->mac_addr, v->chan ? v->chan->bssid : kZero, __func__,
         __LINE__);
  return b;
}

wlan_buf_desc* wlan_frmgen_get_action_fils_discovery(wlan_vdev* v) {
  if (!v) wlan_framegen_assert(__func__, __LINE__);
  wlan_buf_desc* b = wlan_frmgen_get_action_mgmt_buf();
  if (!b) return nullptr;
  memset(b->data, 0, FILS_BODY);
  wal_tx_desc_set(b, WAL_TX_DESC_LOCAL);
  uint8_t* p = b->data;
  p[0] = CAT_PUBLIC;
  p[1] = ACT_FILS_DISCOVERY;
  memcpy(p + 2, kFilsFrameControl, 2);
  const uint64_t tsf = v->wal ? wal_vdev_get_tsf64(v->wal) : 0;
  for (uint32_t i = 0; i < 8; ++i) p[4 + i] = (uint8_t)(tsf >> (8 * i));
  wlan_frm_put16(p + 12, v->chan ? v->chan->bintval : v->bintval);
  const uint32_t s = v->misc.fils_short_ssid;
  for (uint32_t i = 0; i < 4; ++i) p[14 + i] = (uint8_t)(s >> (8 * i));
  b->length = FILS_BODY;
  uint8_t* h = wlan_frmgen_push(b, WLAN_FRMGEN_MGMT_HDR_LEN, __func__, __LINE__);
  wlan_frmgen_mgmt_hdr_init(h, wlan_frmgen_next_seq(v, nullptr), WLAN_FRM_FC0_ACTION, 0, kBroadcast, v->mac_addr,
                            v->mac_addr);
  return b;
}

// ---- SA Query, reliable multicast, WNM, neighbor report --------------------------

namespace {
enum : uint8_t {
  CAT_RADIO_MEAS = 5, CAT_SA_QUERY = 8, CAT_WNM = 10, CAT_VENDOR = 127, ACT_NEIGHBOR_REQ = 4,
  EID_SSID = 0, EID_VENDOR = 221, SSID_MAX = 32,
  BTM_STATUS_TERMINATION = 5, BTM_DELAY_TERMINATION = 255,
};
enum : uint32_t { RMC_BODY = 22, RMC_ACT_A = 2, RMC_ACT_B = 3, WNM_HDR_BODY = 2 };
constexpr uint8_t kMboOce[6] = {0x50, 0x6F, 0x9A, 0x16, 0x07, 0x01};  // OUI, type, attribute 7 of length 1
}  // namespace

wlan_buf_desc* wlan_frmgen_get_action_sa_query(wlan_vdev* v, wlan_peer* peer, uint16_t txn_id, uint32_t action) {
  if (!v || !peer) wlan_framegen_assert(__func__, __LINE__);
  wlan_buf_desc* b;
  uint32_t ovh = 0;
  uint8_t* p = robust_body(peer, &b, &ovh);
  if (!p) return nullptr;
  p[0] = CAT_SA_QUERY;
  p[1] = (uint8_t)action;
  wlan_frm_put16(p + 2, txn_id);
  b->length = (uint16_t)(4 + ovh);
  uint8_t* h = wlan_frmgen_push(b, WLAN_FRMGEN_MGMT_HDR_LEN, __func__, __LINE__);
  // An SA Query only goes to a peer with protection negotiated: always marked protected.
  wlan_frmgen_mgmt_hdr_init(h, wlan_frmgen_next_seq(v, nullptr), WLAN_FRM_FC0_ACTION, WLAN_FRM_FC1_PROTECTED,
                            peer->mac_addr, v->mac_addr, v->type == WLAN_VDEV_TYPE_AP ? v->mac_addr : peer->mac_addr);
  return b;
}

const uint8_t RMC_OUI[3] = {0x00, 0x16, 0x32};
const uint8_t RMC_VENDOR_TAG[6] = {'V', 'E', 'L', 'M', 'A', 'R'};

wlan_buf_desc* wlan_frmgen_get_action_rmc_ldr_inform(wlan_vdev* v, wlan_peer* peer, uint32_t flags,
                                                     uint32_t action, const uint8_t* dst, uint32_t value,
                                                     const uint8_t* addr) {
  (void)flags;
  if (!addr) {
    if (action == RMC_ACT_A || action == RMC_ACT_B) return nullptr;
    wlan_framegen_assert(__func__, __LINE__);
  }
  if (!v || !dst) wlan_framegen_assert(__func__, __LINE__);
  wlan_buf_desc* b = wlan_frmgen_get_action_mgmt_buf();
  if (!b) return nullptr;
  wal_tx_desc_set(b, WAL_TX_DESC_LOCAL);
  uint8_t* p = b->data;
  p[0] = CAT_VENDOR;
  memcpy(p + 1, RMC_OUI, 3);
  memcpy(p + 4, RMC_VENDOR_TAG, 6);
  p[10] = 1;
  p[11] = (uint8_t)action;
  for (uint32_t i = 0; i < 4; ++i) p[12 + i] = (uint8_t)(value >> (8 * i));
  memcpy(p + 16, addr, 6);
  static const uint8_t kZero[6] = {};
  (void)peer;
  finish(v, b, RMC_BODY, 0, dst, v->chan ? v->chan->bssid : kZero, __func__, __LINE__);
  return b;
}

wlan_buf_desc* wlan_frmgen_get_action_wnm_frame(wlan_vdev* v, wlan_peer* peer, uint32_t action) {
  if (!v || !peer) wlan_framegen_assert(__func__, __LINE__);
  wlan_buf_desc* b;
  uint32_t ovh = 0;
  uint8_t* p = robust_body(peer, &b, &ovh);
  if (!p) return nullptr;
  p[0] = CAT_WNM;
  p[1] = (uint8_t)action;
  finish(v, b, WNM_HDR_BODY, ovh, peer->mac_addr, peer->mac_addr, __func__, __LINE__);
  return b;
}

namespace {
// The write position past the WNM header of `b`, or null (the buffer is
// then returned) when the payload cannot be located.
uint8_t* wnm_payload(wlan_peer* peer, wlan_buf_desc* b, const char* fn) {
  const uint8_t* pl = nullptr;
  uint32_t pl_len = 0;
  if (!wlan_frmparse_get_mgmt_payload(peer, b->data, b->length, &pl, &pl_len) || !pl || pl_len < WNM_HDR_BODY) {
    WLAN_PRINTF(MSG_LEGACY_ERROR, "frmgen: %s: no payload in the WNM frame", fn);
    wlan_buf_recycle_buffers(b);
    return nullptr;
  }
  return b->data + (pl - b->data) + WNM_HDR_BODY;
}
}  // namespace

wlan_buf_desc* wlan_frmgen_get_btm_query(wlan_vdev* v, wlan_peer* peer, uint8_t token, uint8_t reason) {
  wlan_buf_desc* b = wlan_frmgen_get_action_wnm_frame(v, peer, WLAN_FRMGEN_WNM_BTM_QUERY);
  if (!b) return nullptr;
  uint8_t* p = wnm_payload(peer, b, __func__);
  if (!p) return nullptr;
  p[0] = token;
  p[1] = reason;
  uint32_t list = 0;
  if (reason == WLAN_FRMGEN_BTM_REASON_LIST) wlan_frm_roam_fill_neighbor_report_ies(v->roam_ctx, &list, p + 2);
  b->length = (uint16_t)(b->length + 2 + list);
  return b;
}

wlan_buf_desc* wlan_frmgen_get_btm_response(wlan_vdev* v, wlan_peer* peer, uint8_t token, uint8_t status,
                                            const uint8_t* target, uint32_t mbo, uint8_t mbo_reason) {
  wlan_buf_desc* b = wlan_frmgen_get_action_wnm_frame(v, peer, WLAN_FRMGEN_WNM_BTM_RESPONSE);
  if (!b) return nullptr;
  uint8_t* p = wnm_payload(peer, b, __func__);
  if (!p) return nullptr;
  uint8_t* q = p;
  *q++ = token;
  *q++ = status;
  *q++ = status == BTM_STATUS_TERMINATION ? BTM_DELAY_TERMINATION : 0;
  if (status == 0 && target) {
    memcpy(q, target, 6);
    q += 6;
  } else if (status != 0 && mbo) {
    uint8_t e[sizeof kMboOce + 1];
    memcpy(e, kMboOce, sizeof kMboOce);
    e[sizeof kMboOce] = mbo_reason;
    q = wlan_frmgen_add_ie(q, EID_VENDOR, sizeof e, e);
  }
  b->length = (uint16_t)(b->length + (q - p));
  return b;
}

wlan_buf_desc* wlan_frmgen_get_action_neighbor_report_req(wlan_vdev* v, wlan_peer* peer, const uint8_t* ssid,
                                                          uint32_t ssid_len, uint8_t token) {
  if (!v || !peer) wlan_framegen_assert(__func__, __LINE__);
  if (ssid_len > SSID_MAX || (ssid_len && !ssid)) {
    WLAN_PRINTF(MSG_LEGACY_ERROR, "frmgen: neighbor report request: SSID of %u bytes refused", ssid_len);
    return nullptr;
  }
  wlan_buf_desc* b;
  uint32_t ovh = 0;
  uint8_t* p = robust_body(peer, &b, &ovh);
  if (!p) return nullptr;
  p[0] = CAT_RADIO_MEAS;
  p[1] = ACT_NEIGHBOR_REQ;
  p[2] = token;
  uint8_t* end = p + 3;
  if (ssid_len) end = wlan_frmgen_add_ie(end, EID_SSID, (uint8_t)ssid_len, ssid);
  finish(v, b, (uint32_t)(end - p), ovh, peer->mac_addr, peer->mac_addr, __func__, __LINE__);
  return b;
}
