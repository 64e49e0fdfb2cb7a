// Probe request, authentication, deauthentication and disassociation builders, and the
// rate, HT and VHT capability element writers they share with the
// association request and the NAN element container.
//
// A probe request is assembled element by element in the order its flag
// word selects; a body that reaches one of the size limits stops growing
// there (logged) and the frame is still completed.
#include <string.h>

#include "buf/wlan_buf.h"
#include "os/cmnos_assert.h"
#include "os/wlan_log.h"
#include "wal/core/wal_local_frame.h"
#include "wlan/conn/frm/wlan_frameparse.h"
#include "wlan/conn/frm/wlan_framegen.h"
#include "wlan/conn/frm/wlan_framegen_local.h"
#include "wlan/device/obj/wlan_frm_ops.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {
constexpr uint8_t kWfaTpcOui[5] = {0x00, 0x50, 0xF2, 0x08, 0x00};
enum : uint8_t {
  EID_VENDOR = 221, EID_SSID = 0, EID_RATES = 1, EID_HT_CAP = 45, EID_EXT_RATES = 50, EID_EXT_CAP = 127, EID_VHT_CAP = 191,
  EID_EXTENSION = 255, EXT_FILS_REQ_PARAMS = 2,
  HT_CAP_LEN = 26, VHT_CAP_LEN = 12, ATTR_OCE_PROBE_SUPPRESSION_BSSIDS = 105,
};
enum : uint32_t {
  PROBE_VENDOR_LIMIT = 759, PROBE_FILS_LIMIT = 763, PROBE_EXTRA_LIMIT = 766,
  PROBE_ERR_VENDOR = 1, PROBE_ERR_FILS = 3, PROBE_ERR_EXTRA = 4,
  PROBE_OCE_LIMIT = 767, OCE_BSSIDS_MAX = 16, OCE_FD_MIN = 2,
  MHZ_2G_MAX = 2999, FILS_TIME_NONE = 255, FILS_TIME_MAX = 254,
};
constexpr uint8_t kCckRates[4] = {0x02, 0x04, 0x0B, 0x16};
constexpr uint8_t kOfdmRates[8] = {0x0C, 0x12, 0x18, 0x24, 0x30, 0x48, 0x60, 0x6C};

// A stored element body (length byte and bytes) as an element, when stored.
uint8_t* stored_ie(uint8_t* pos, uint8_t id, uint8_t len, const uint8_t* body, uint32_t cap) {
  if (!len || len > cap) return pos;
  return wlan_frmgen_add_ie(pos, id, len, body);
}
// Copies the caller's extra bytes to `pos` with the BSSIDs of the OCE
// record of the MAC serving `mhz` inserted into their MBO-OCE element (a
// Probe Suppression BSSIDs attribute of its own, or appended to the
// attribute the descriptor names). False when there is nothing to insert
// (the caller copies the bytes unchanged); true with *end set, or with
// *err set when the insertion would pass the body's limit (nothing copied).
bool oce_insert(uint8_t* pos, uint32_t used, uint32_t room, const uint8_t* extra, uint32_t extra_len,
                const wlan_frmgen_probe_ie_desc* desc, uint32_t flags, uint32_t mhz, uint8_t** end, uint32_t* err,
                uint32_t* split_at, uint32_t* grown) {
  if (!desc || !desc->has_oce) return false;
  uint8_t ids[2 * OCE_BSSIDS_MAX * 6];
  const uint32_t aps = wlan_frm_scan_oce_bssids(mhz, WLAN_FRM_OCE_APS, ids, OCE_BSSIDS_MAX);
  uint32_t count = aps <= OCE_BSSIDS_MAX ? aps : OCE_BSSIDS_MAX;
  if (!(flags & WLAN_FRMGEN_PROBE_F_NO_FD_LIST)) {
    uint8_t fd[OCE_BSSIDS_MAX * 6];
    const uint32_t n = wlan_frm_scan_oce_bssids(mhz, WLAN_FRM_OCE_FD_SENDERS, fd, OCE_BSSIDS_MAX);
    if (n > OCE_FD_MIN && n <= OCE_BSSIDS_MAX) {
      memcpy(ids + 6 * count, fd, 6 * n);
      count += n;
    }
  }
  if (!count) return false;
  if (used + extra_len + 6 * aps >= PROBE_OCE_LIMIT) {
    *err = PROBE_ERR_EXTRA;
    *end = pos;
    return true;
  }
  // The element and the attribute the descriptor names must lie within the
  // extra bytes, and the grown lengths must still fit their length bytes.
  const uint32_t off = desc->oce_off;
  if (off + 2 > extra_len || off + 2 + extra[off + 1] > extra_len) return false;
  const uint32_t elen = extra[off + 1];
  const uint32_t grow = desc->has_inner ? 6 * count : 2 + 6 * count;
  uint32_t split = off + 2 + elen;  // where the BSSIDs go
  if (desc->has_inner) {
    const uint32_t in = off + desc->oce_inner_off;
    if (desc->oce_inner_off < 2 || in + 2 > off + 2 + elen || in + 2 + extra[in + 1] > off + 2 + elen ||
        extra[in + 1] + grow > 0xFF)
      return false;
    split = in + 2 + extra[in + 1];
  }
  if (elen + grow > 0xFF || used + extra_len + grow > room) return false;
  uint8_t* q = pos;
  memcpy(q, extra, split);
  q += split;
  if (!desc->has_inner) {
    *q++ = ATTR_OCE_PROBE_SUPPRESSION_BSSIDS;
    *q++ = (uint8_t)(6 * count);
  }
  memcpy(q, ids, 6 * count);
  q += 6 * count;
  memcpy(q, extra + split, extra_len - split);
  q += extra_len - split;
  pos[off + 1] = (uint8_t)(elen + grow);
  if (desc->has_inner) pos[off + desc->oce_inner_off + 1] = (uint8_t)(pos[off + desc->oce_inner_off + 1] + grow);
  *end = q;
  *split_at = split;
  *grown = grow;
  return true;
}
}  // namespace

wlan_buf_desc* wlan_frmgen_get_probe_req(wlan_vdev* v, const uint8_t* addr, const uint8_t* extra,
                                         uint32_t extra_len, const uint8_t* ssid, uint32_t ssid_len,
                                         uint32_t flags, uint32_t mhz, uint16_t* counter, uint32_t max_ch_time,
                                         const wlan_frmgen_probe_ie_desc* desc) {
  wlan_buf_desc* b = wlan_frmgen_get_mgmt_buf();
  if (!b) return nullptr;
  b->length = 0;
  wal_tx_desc_set(b, WAL_TX_DESC_LOCAL);
  uint8_t* const body = b->data;
  // The body must stay within the buffer as well as within the frame's limit.
  const uint32_t room = b->capacity < WLAN_FRMGEN_PROBE_BODY_MAX ? b->capacity : WLAN_FRMGEN_PROBE_BODY_MAX;
  uint8_t* p = body;
  auto used = [&] { return (uint32_t)(p - body); };
  const uint32_t band = mhz > MHZ_2G_MAX ? 1 : 0;
  const uint8_t fils_time = max_ch_time >= 1 && max_ch_time <= FILS_TIME_MAX ? (uint8_t)max_ch_time : (uint8_t)FILS_TIME_NONE;
  uint32_t err = 0;
  if (flags & WLAN_FRMGEN_PROBE_F_SSID) {
    const uint8_t n = ssid && ssid_len <= 32 ? (uint8_t)ssid_len : 0;
    p = wlan_frmgen_add_ie(p, EID_SSID, n, n ? ssid : nullptr);
  }
  if (flags & WLAN_FRMGEN_PROBE_F_RATES) p = wlan_frmgen_add_ie(p, EID_RATES, sizeof kCckRates, kCckRates);
  if (flags & WLAN_FRMGEN_PROBE_F_OFDM)
    p = wlan_frmgen_add_ie(p, (flags & WLAN_FRMGEN_PROBE_F_RATES) ? EID_EXT_RATES : EID_RATES, sizeof kOfdmRates,
                           kOfdmRates);
  // The scan manager's DS Parameter Set block of the MAC serving the frequency.
  if (flags & WLAN_FRMGEN_PROBE_F_DS) p = wlan_frm_scan_probe_req_ies(mhz, p);
  const wlan_vdev_ies& ies = v->ies;
  if (flags & WLAN_FRMGEN_PROBE_F_HT) p = stored_ie(p, EID_HT_CAP, ies.len45[band], ies.e45[band], WLAN_IE_CAP_HT);
  if (flags & WLAN_FRMGEN_PROBE_F_EXT_CAP) p = stored_ie(p, EID_EXT_CAP, ies.len127, ies.e127, WLAN_IE_CAP_127);
  if (flags & WLAN_FRMGEN_PROBE_F_VHT) p = stored_ie(p, EID_VHT_CAP, ies.len191[band], ies.e191[band], WLAN_IE_CAP_HT);
  if (flags & WLAN_FRMGEN_PROBE_F_TPC) {
    uint8_t blk[2];
    const uint32_t n = wlan_frm_scan_probe_req_ext_ies(mhz, blk);
    if (n && used() > PROBE_VENDOR_LIMIT) {
      err = PROBE_ERR_VENDOR;
    } else if (n) {
      uint8_t e[sizeof kWfaTpcOui + 2];
      memcpy(e, kWfaTpcOui, sizeof kWfaTpcOui);
      memcpy(e + sizeof kWfaTpcOui, blk, 2);
      p = wlan_frmgen_add_ie(p, EID_VENDOR, sizeof e, e);
    }
  }
  if (!err && (flags & WLAN_FRMGEN_PROBE_F_FILS)) {
    if (used() > PROBE_FILS_LIMIT) {
      err = PROBE_ERR_FILS;
    } else {
      const uint8_t fils[3] = {EXT_FILS_REQ_PARAMS, 0, fils_time};
      p = wlan_frmgen_add_ie(p, EID_EXTENSION, sizeof fils, fils);
    }
  }
  if (!err && extra && extra_len) {
    if (used() + extra_len > PROBE_EXTRA_LIMIT || used() + extra_len > room) {
      err = PROBE_ERR_EXTRA;
    } else {
      uint8_t* const x = p;
      uint32_t split = extra_len, grow = 0;
      if (!oce_insert(p, used(), room, extra, extra_len, desc, flags, mhz, &p, &err, &split, &grow)) {
        memcpy(p, extra, extra_len);
        p += extra_len;
      }
      // The caller's own FILS element gets the channel time too (past the
      // inserted BSSIDs when it follows them).
      if (!err && desc && desc->set_fils_time && (uint32_t)desc->fils_off + 2 < extra_len) {
        const uint32_t at = desc->fils_off + 2u;
        x[at >= split ? at + grow : at] = fils_time;
      }
    }
  }
  if (!err && !(flags & WLAN_FRMGEN_PROBE_F_NO_HOST_IE)) {
    if (used() + wlan_frmgen_vdev_ie_size(v) > room) err = PROBE_ERR_EXTRA;
    else p = wlan_frmgen_append_vdev_ie(v, WLAN_FRMGEN_IE_PROBE_REQ, p);
  }
  if (err) WLAN_PRINTF(MSG_LEGACY_ERROR, "frmgen: probe request of vdev %u cut short (%u)", v->id, err);
  if (used() > WLAN_FRMGEN_PROBE_BODY_MAX) wlan_framegen_assert(__func__, __LINE__);
  b->length = (uint16_t)used();
  uint8_t* h = wlan_frmgen_push(b, WLAN_FRMGEN_MGMT_HDR_LEN, __func__, __LINE__);
  uint16_t* c = (flags & WLAN_FRMGEN_PROBE_F_SEQ) ? counter : nullptr;
  wlan_frmgen_mgmt_hdr_init(h, wlan_frmgen_next_seq(v, c), WLAN_FRM_FC0_PROBE_REQ, 0, addr, v->mac_addr, addr);
  return b;
}

wlan_buf_desc* wlan_frmgen_get_auth(wlan_vdev* v, void* session) {
  wlan_frm_auth_session sf;
  if (!v || wlan_frm_mlme_auth_session(session, &sf) != 0) return nullptr;
  wlan_buf_desc* b = wlan_frmgen_get_mgmt_buf();
  if (!b) return nullptr;
  b->length = 0;
  wal_tx_desc_set(b, WAL_TX_DESC_LOCAL);
  uint8_t* const body = b->data;
  memcpy(body, sf.auth, sizeof sf.auth);
  uint8_t* p = body + sizeof sf.auth;
  if (sf.caps & WLAN_FRM_SESSION_CAP_FILS) p = wlan_frm_mlme_auth_rsn(v, session, p);
  uint8_t* const end = wlan_frm_suppl_get_auth_fils(v, session, p);
  // The supplicant's writer may fail (no end position): the body has no
  // valid length then, so the buffer goes back and no frame is built.
  if (!end || end < body || (uint32_t)(end - body) > b->capacity) {
    WLAN_PRINTF(MSG_LEGACY_ERROR, "frmgen: vdev %u: authentication elements failed, no frame", v->id);
    wlan_buf_recycle_buffers(b);
    return nullptr;
  }
  b->length = (uint16_t)(end - body);
  uint8_t* h = wlan_frmgen_push(b, WLAN_FRMGEN_MGMT_HDR_LEN, __func__, __LINE__);
  wlan_frmgen_mgmt_hdr_init(h, wlan_frmgen_next_seq(v, nullptr), WLAN_FRM_FC0_AUTH, 0, sf.ap, v->mac_addr, sf.bssid);
  return b;
}

wlan_buf_desc* wlan_frmgen_get_deauth_disassoc(const wlan_frmgen_deauth_req* r) {
  if (!r || !r->vdev) return nullptr;
  wlan_vdev* v = r->vdev;
  uint32_t sec = 0, ovh = 0;
  if (v->type == WLAN_VDEV_TYPE_STA) {
    void* slot = r->use_mac_peer && r->mac_index < 2 ? v->self_peers[r->mac_index] : v->bss_peer;
    const wlan_peer* peer = static_cast<const wlan_peer*>(slot);
    if (!peer || !peer->wal) return nullptr;
    wlan_frmgen_peer_protection(peer, &sec, &ovh);
  }
  wlan_buf_desc* b = wlan_frmgen_get_mgmt_buf();
  if (!b) return nullptr;
  b->length = 0;
  wal_tx_desc_set(b, WAL_TX_DESC_LOCAL);
  const uint32_t extra = r->extra && r->extra_len ? r->extra_len : 0;
  if (sec + 2 + extra + (ovh > sec ? ovh - sec : 0) > b->capacity) {
    WLAN_PRINTF(MSG_LEGACY_ERROR, "frmgen: deauthentication of vdev %u: %u extra bytes do not fit", v->id, extra);
    wlan_buf_recycle_buffers(b);
    return nullptr;
  }
  memset(b->data, 0, sec);
  uint8_t* body = b->data + sec;
  wlan_frm_put16(body, r->reason);
  if (extra) memcpy(body + 2, r->extra, extra);
  memset(body + 2 + extra, 0, ovh > sec ? ovh - sec : 0);
  b->length = (uint16_t)(2 + extra + ovh);
  uint8_t* h = wlan_frmgen_push(b, WLAN_FRMGEN_MGMT_HDR_LEN, __func__, __LINE__);
  wlan_frmgen_mgmt_hdr_init(h, wlan_frmgen_next_seq(v, nullptr), r->deauth ? WLAN_FRM_FC0_DEAUTH : WLAN_FRM_FC0_DISASSOC,
                            ovh ? WLAN_FRM_FC1_PROTECTED : 0, r->da, r->sa, r->bssid);
  return b;
}

uint8_t* wlan_frmgen_rates_ie(const wlan_frmparse_rates* r, uint8_t* pos, uint32_t ext) {
  if (!r) return pos;
  const uint8_t n = ext ? r->ext_count : r->count;
  if (!n) return pos;
  const uint8_t len = n <= 8 ? n : 8;
  return wlan_frmgen_add_ie(pos, ext ? EID_EXT_RATES : EID_RATES, len, ext ? r->ext_rates : r->rates);
}

uint8_t* wlan_frmgen_ht_cap_ie(const wlan_frmparse_ht_cap* ht, uint8_t* pos) {
  if (!ht || !ht->present) return pos;
  uint8_t e[HT_CAP_LEN];
  wlan_frm_put16(e, ht->cap_info);
  e[2] = ht->ampdu_params;
  memcpy(e + 3, ht->mcs_set, 16);
  wlan_frm_put16(e + 19, ht->ext_cap);
  wlan_frm_put16(e + 21, ht->txbf_cap);
  wlan_frm_put16(e + 23, ht->txbf_cap >> 16);
  e[25] = ht->asel_cap;
  return wlan_frmgen_add_ie(pos, EID_HT_CAP, HT_CAP_LEN, e);
}

uint8_t* wlan_frmgen_vht_cap_ie(const wlan_frmparse_vht_cap* vht, uint8_t* pos) {
  if (!vht || !vht->present) return pos;
  uint8_t e[VHT_CAP_LEN];
  wlan_frm_put16(e, vht->cap_info);
  wlan_frm_put16(e + 2, vht->cap_info >> 16);
  wlan_frm_put16(e + 4, vht->rx_mcs_map);
  wlan_frm_put16(e + 6, vht->rx_highest);
  wlan_frm_put16(e + 8, vht->tx_mcs_map);
  wlan_frm_put16(e + 10, vht->tx_highest);
  return wlan_frmgen_add_ie(pos, EID_VHT_CAP, VHT_CAP_LEN, e);
}
