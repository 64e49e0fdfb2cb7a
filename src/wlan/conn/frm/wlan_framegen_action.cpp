// Action frame builders: block-ack negotiation (ADDBA request and
// response, DELBA), the VHT operating-mode notification and the FILS
// discovery frame of an access point.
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
#include "wlan/conn/frm/wlan_framegen.h"
#include "wlan/conn/frm/wlan_framegen_local.h"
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
