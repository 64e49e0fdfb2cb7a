// TDLS action frames and the NAN Element Container attribute.
//
// TDLS frames travel as data with the 802.11z encapsulation: the builder
// writes the TDLS body, prepends the payload-type byte (2, TDLS), the
// LLC/SNAP header with EtherType 0x890D and the 802.11 data header of the
// direct link (no DS bits: peer, own address, BSSID; QoS data with the TID
// for a QoS peer). The local data path sends the frame as it stands.
#include <string.h>

#include "buf/wlan_buf.h"
#include "os/cmnos_assert.h"
#include "os/wlan_chan_freq.h"
#include "os/wlan_log.h"
#include "wal/core/wal_local_frame.h"
#include "wlan/conn/frm/wlan_frameparse.h"
#include "wlan/conn/frm/wlan_framegen.h"
#include "wlan/conn/frm/wlan_framegen_local.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {
enum : uint8_t {
  CAT_TDLS = 12, TDLS_PTI = 4, TDLS_CS_REQ = 5, EID_PU_BUFFER_STATUS = 106, TDLS_CS_RESP = 6, TDLS_PTR = 9, PAYLOAD_TYPE_TDLS = 2,
  EID_SCO = 62, EID_LINK_ID = 101, EID_CS_TIMING = 104, EID_WIDE_BW_CS = 194,
  LINK_ID_LEN = 18, CS_TIMING_LEN = 4, ATTR_NAN_ELEM_CONTAINER = 29,
  FC0_DATA = 0x08, FC0_QOS_DATA = 0x88, FC1_TO_DS = 0x01,
};
constexpr uint8_t kLlcSnap[6] = {0xAA, 0xAA, 0x03, 0x00, 0x00, 0x00};
enum : uint32_t {
  ETHERTYPE_TDLS = 0x890D, PTR_BODY = 23, PTI_BODY = 26,
  DATA_HDR = 24, QOS_HDR = 26, LLC_SNAP = 8,
  CS_CODE_ABOVE = 1, CS_CODE_INVALID = 2, CS_CODE_BELOW = 3,
  PHY_80_A = 10, PHY_80_B = 13, PHY_160 = 15, PHY_80P80 = 14, WIDTH_80 = 1, WIDTH_160 = 2, WIDTH_80P80 = 3,
};

// Link Identifier: BSSID, initiator, responder.
uint8_t* link_id(uint8_t* p, const uint8_t* bssid, const uint8_t* own, const uint8_t* peer, uint32_t initiator) {
  uint8_t e[LINK_ID_LEN];
  memcpy(e, bssid, 6);
  memcpy(e + 6, initiator ? own : peer, 6);
  memcpy(e + 12, initiator ? peer : own, 6);
  return wlan_frmgen_add_ie(p, EID_LINK_ID, LINK_ID_LEN, e);
}
uint8_t* cs_timing(uint8_t* p, uint16_t time, uint16_t timeout) {
  uint8_t e[CS_TIMING_LEN];
  wlan_frm_put16(e, time);
  wlan_frm_put16(e + 2, timeout);
  return wlan_frmgen_add_ie(p, EID_CS_TIMING, CS_TIMING_LEN, e);
}

// A cleared TDLS buffer, or null.
wlan_buf_desc* tdls_buf(void) {
  wlan_buf_desc* b = wlan_frmgen_get_tdls_buf();
  if (!b) return nullptr;
  memset(b->data, 0, b->capacity);
  b->length = 0;
  return b;
}

// Counts the body, pushes the payload type, the LLC/SNAP header and the
// direct link's data header, and sets the queue and TID of a QoS peer (0
// and 0 otherwise).
void tdls_finish(wlan_buf_desc* b, uint32_t body, const wlan_peer* peer, const uint8_t* own, const uint8_t* bssid,
                 uint32_t ac, uint32_t tid, const char* fn, uint32_t line, bool via_ap = false) {
  b->length = (uint16_t)body;
  *wlan_frmgen_push(b, 1, fn, line) = PAYLOAD_TYPE_TDLS;
  uint8_t* llc = wlan_frmgen_push(b, LLC_SNAP, fn, line);
  memcpy(llc, kLlcSnap, sizeof kLlcSnap);
  llc[6] = (uint8_t)(ETHERTYPE_TDLS >> 8);
  llc[7] = (uint8_t)ETHERTYPE_TDLS;
  const bool qos = (peer->flags & WLAN_FRM_PEER_F_QOS) != 0;
  const uint32_t hlen = qos ? QOS_HDR : DATA_HDR;
  uint8_t* h = wlan_frmgen_push(b, hlen, fn, line);
  memset(h, 0, hlen);
  wlan_vdev* v = peer->vdev;
  const uint16_t seq = v ? wlan_frmgen_next_seq(v, nullptr) : 0;
  // Through the access point: to the BSSID with the peer as destination.
  if (via_ap)
    wlan_frmgen_mgmt_hdr_init(h, seq, qos ? FC0_QOS_DATA : FC0_DATA, FC1_TO_DS, bssid, own, peer->mac_addr);
  else
    wlan_frmgen_mgmt_hdr_init(h, seq, qos ? FC0_QOS_DATA : FC0_DATA, 0, peer->mac_addr, own, bssid);
  if (qos) h[DATA_HDR] = (uint8_t)(tid & 0x0F);
  wal_tx_desc_set(b, qos ? ((tid & WAL_TX_DESC_TID_MASK) | (ac & 0x7) << WAL_TX_DESC_AC_SHIFT | WAL_TX_DESC_LOCAL)
                         : (uint32_t)WAL_TX_DESC_LOCAL);
}

uint8_t chan_of(uint32_t mhz) {
  const int32_t c = wlan_freq_to_chan(mhz);
  return c > 0 && c < 256 ? (uint8_t)c : 0;
}
}  // namespace

wlan_buf_desc* wlan_frmgen_get_tdls_action_ptr(wlan_vdev* v, wlan_peer* peer, const uint8_t* bssid,
                                               const uint8_t* own, uint32_t initiator, uint8_t token) {
  if (!v || !peer || !bssid || !own) wlan_framegen_assert(__func__, __LINE__);
  wlan_buf_desc* b = tdls_buf();
  if (!b) return nullptr;
  uint8_t* p = b->data;
  p[0] = CAT_TDLS;
  p[1] = TDLS_PTR;
  p[2] = token;
  link_id(p + 3, bssid, own, peer->mac_addr, initiator);
  // A QoS peer's response goes on queue 2 with TID 5.
  tdls_finish(b, PTR_BODY, peer, own, bssid, 2, 5, __func__, __LINE__);
  return b;
}

wlan_buf_desc* wlan_frmgen_tdls_action_pti_build(wlan_peer* peer, const uint8_t* bssid, const uint8_t* own,
                                                 uint32_t initiator, uint8_t token, uint8_t ac_bits) {
  if (!peer || !bssid || !own) wlan_framegen_assert(__func__, __LINE__);
  wlan_buf_desc* b = tdls_buf();
  if (!b) return nullptr;
  uint8_t* p = b->data;
  p[0] = CAT_TDLS;
  p[1] = TDLS_PTI;
  p[2] = token;
  uint8_t* q = link_id(p + 3, bssid, own, peer->mac_addr, initiator);
  q = wlan_frmgen_add_ie(q, EID_PU_BUFFER_STATUS, 1, &ac_bits);
  // The peer sleeps: the indication goes through the access point (as
  // IEEE 802.11z has it), a QoS peer's on queue 2 with TID 5.
  tdls_finish(b, PTI_BODY, peer, own, bssid, 2, 5, __func__, __LINE__, true);
  return b;
}

wlan_buf_desc* wlan_frmgen_get_tdls_action_channel_switch_req(const wlan_frmgen_tdls_ctx* ctx, uint32_t ac,
                                                              wlan_peer* peer, uint32_t initiator,
                                                              uint16_t switch_time, uint16_t switch_timeout,
                                                              const wlan_frmgen_tdls_target* t, uint8_t opclass,
                                                              uint32_t code) {
  if (!ctx || !ctx->bssid || !ctx->own || !peer || !t) wlan_framegen_assert(__func__, __LINE__);
  if (code == CS_CODE_INVALID) {
    WLAN_PRINTF(MSG_LEGACY_ERROR, "frmgen: TDLS channel switch: offset code %u is not valid", code);
    return nullptr;
  }
  wlan_buf_desc* b = tdls_buf();
  if (!b) return nullptr;
  uint8_t* p = b->data;
  p[0] = CAT_TDLS;
  p[1] = TDLS_CS_REQ;
  p[2] = chan_of(t->primary_mhz);
  p[3] = opclass;
  uint8_t* q = p + 4;
  if (code == CS_CODE_ABOVE || code == CS_CODE_BELOW) {
    const uint8_t sco = (uint8_t)code;
    q = wlan_frmgen_add_ie(q, EID_SCO, 1, &sco);
  }
  q = link_id(q, ctx->bssid, ctx->own, peer->mac_addr, initiator);
  q = cs_timing(q, switch_time, switch_timeout);
  if (code > CS_CODE_BELOW) {
    const uint32_t width = t->phy_mode == PHY_80_A || t->phy_mode == PHY_80_B ? (uint32_t)WIDTH_80
                           : t->phy_mode == PHY_160                           ? (uint32_t)WIDTH_160
                           : t->phy_mode == PHY_80P80                         ? (uint32_t)WIDTH_80P80
                                                                              : 0u;
    const uint8_t e[3] = {(uint8_t)width, chan_of(t->center0_mhz),
                          width == WIDTH_80P80 ? chan_of(t->center1_mhz) : (uint8_t)0};
    q = wlan_frmgen_add_ie(q, EID_WIDE_BW_CS, 3, e);
  }
  tdls_finish(b, (uint32_t)(q - p), peer, ctx->own, ctx->bssid, ac, wlan_frm_ac_to_tid(ac), __func__, __LINE__);
  return b;
}

wlan_buf_desc* wlan_frmgen_get_tdls_action_channel_switch_resp(const wlan_frmgen_tdls_ctx* ctx, uint32_t ac,
                                                               wlan_peer* peer, uint32_t initiator,
                                                               uint16_t switch_time, uint16_t switch_timeout,
                                                               uint16_t status) {
  if (!ctx || !ctx->bssid || !ctx->own || !peer) wlan_framegen_assert(__func__, __LINE__);
  wlan_buf_desc* b = tdls_buf();
  if (!b) return nullptr;
  uint8_t* p = b->data;
  p[0] = CAT_TDLS;
  p[1] = TDLS_CS_RESP;
  wlan_frm_put16(p + 2, status);
  uint8_t* q = link_id(p + 4, ctx->bssid, ctx->own, peer->mac_addr, initiator);
  q = cs_timing(q, switch_time, switch_timeout);
  tdls_finish(b, (uint32_t)(q - p), peer, ctx->own, ctx->bssid, ac, wlan_frm_ac_to_tid(ac), __func__, __LINE__);
  return b;
}

uint32_t wlan_frmgen_nan_elem_container_attr(uint8_t* dst, const wlan_frmgen_nan_caps* src) {
  dst[0] = ATTR_NAN_ELEM_CONTAINER;
  uint8_t* p = dst + 3;
  *p++ = 0;  // map id
  if (src) {
    p = wlan_frmgen_rates_ie(src->rates, p, 0);
    p = wlan_frmgen_rates_ie(src->rates, p, 1);
    p = wlan_frmgen_ht_cap_ie(src->ht, p);
    p = wlan_frmgen_vht_cap_ie(src->vht, p);
  }
  const uint32_t len = (uint32_t)(p - (dst + 3));
  wlan_frm_put16(dst + 1, len);
  return len + 3;
}
