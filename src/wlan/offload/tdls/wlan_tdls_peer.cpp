// TDLS off-channel switching: with one connected TDLS peer the direct link
// may move to another channel for part of the time while the station keeps
// its BSS on the home channel.
//
// The host configures the off-channel with 0x20003 (the peer, the channel
// from the peer's channel list, the allowed bandwidths, the operating
// class, which side sends the requests). A 5 GHz home channel or an
// off-channel outside the list gives mode 1 (configured, no switching).
// Otherwise the station waits for the peer's channel switch request: two
// beacon intervals as initiator, 15 s as responder; an initiator whose wait
// ends without a request starts asking itself.
//
// A peer's channel switch request is checked element by element (Link
// Identifier and Channel Switch Timing required, a known element of the
// wrong length rejects the frame), refused with status 37 when it names
// another BSS, and taken only when the requested bandwidth is allowed, the
// channel is listed and the time to the next TBTT leaves room for the
// switch. A peer's channel switch response is read only when its body holds
// the status code and the Channel Switch Timing values.
//
// A pause reason (scan, antenna sharing, peer power save, device reasons)
// stops the context and keeps the mode in the saved bits; the last reason
// to clear starts it again.
#include <string.h>

#include "hostif/wmi/wmi_tlv_io.h"
#include "os/cmnos_time.h"
#include "os/cmnos_timer.h"
#include "os/wlan_chan_freq.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/zn_wal_vdev.h"
#include "wlan/conn/frm/wlan_framegen.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_suppl_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/tdls/wlan_tdls.h"

namespace {

enum : uint32_t {
  // 0x20003: words after the TLV header.
  OC_W_VDEV = 1, OC_W_ACTION = 2, OC_W_MAC = 3, OC_W_RESPONDER = 5, OC_W_CHAN = 6, OC_W_BW = 7, OC_W_CLASS = 8,
  ACTION_CONFIGURE = 0, ACTION_RESTART = 1,
  // 0x20002's channel structures.
  CHAN_BYTES = 28, CHAN_W_MHZ = 1, CHAN_W_V1 = 5, CHAN_W_V2 = 6,
  HOME_2G_MAX_MHZ = 2999, BAND_5G_MIN_MHZ = 3000,
  EMPTY_CHAN = 255,
  OWN_SWITCH_TIME_US = 1000, OWN_SWITCH_TIMEOUT_US = 10000,
  RESPONDER_WAIT_US = 15000000,
  INITIATOR_WAIT_BEACONS_MS = 2000,  // two beacon intervals, counted in whole milliseconds
  TU_US = 1024,
  // Bandwidth mask bits.
  BW_20 = 1u << 0, BW_40 = 1u << 1, BW_80 = 1u << 2,
  PEER_HT = 1u << 12, PEER_VHT = 1u << 25,
  // Phy modes of the vdev channel record.
  PHY_11A = 0, PHY_11G = 1, PHY_HT20_5G = 4, PHY_HT20_2G = 5, PHY_HT40_5G = 6, PHY_HT40_2G = 7,
  PHY_VHT20_5G = 8, PHY_VHT40_5G = 9, PHY_VHT80_5G = 10, PHY_VHT20_2G = 11, PHY_VHT40_2G = 12, PHY_VHT80_2G = 13,
  // Secondary-channel offsets.
  SCO_NONE = 0, SCO_ABOVE = 1, SCO_RESERVED = 2, SCO_BELOW = 3,
  WIDE_BW_80 = 1,
  // Action bodies (from the category byte).
  BODY_FIXED = 2,                    // category, action
  REQ_CHAN_AT = 2, REQ_CLASS_AT = 3, REQ_ELEMS_AT = 4,
  RESP_STATUS_AT = 2, RESP_TIMING_AT = 26, RESP_MIN_LEN = 30,
  EID_SCO = 62, EID_LINK_ID = 101, EID_CS_TIMING = 104, EID_WIDE_BW = 194,
  LEN_SCO = 1, LEN_LINK_ID = 18, LEN_CS_TIMING = 4, LEN_WIDE_BW = 3,
  STATUS_SUCCESS = 0, STATUS_REFUSED = 1, STATUS_NOT_ALLOWED = 37,
  TBTT_GUARD_US = 10000, MIN_BUDGET_US = 20000,
  MAX_PEER_SWITCH_TIME_US = 49999,
  CS_RESP_AC = 0, CS_RESP_TID = 0,
};

uint32_t mode_of(const wlan_tdls_instance* in) { return (in->flags & WLAN_TDLS_F_MODE_MASK) >> WLAN_TDLS_F_MODE_SHIFT; }
void set_mode(wlan_tdls_instance* in, uint32_t mode) {
  in->flags = (in->flags & ~WLAN_TDLS_F_MODE_MASK) | ((mode << WLAN_TDLS_F_MODE_SHIFT) & WLAN_TDLS_F_MODE_MASK);
}
uint32_t row_index(const wlan_tdls_instance* in, const wlan_tdls_peer_entry* r) {
  return (uint32_t)(r - in->table);
}
uint32_t le16(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
uint32_t le32(const uint8_t* p) { return le16(p) | le16(p + 2) << 16; }

wlan_vdev* vdev_of(uint32_t id) {
  return g_wlan_dev && id < WLAN_MAX_VDEVS ? wlan_vdev_find_vdev(g_wlan_dev, id) : nullptr;
}
uint32_t home_mhz(const wlan_vdev* v) { return v->chan ? v->chan->mhz : 0; }
uint32_t beacon_us(const wlan_vdev* v) {
  const uint32_t bi = v->chan && v->chan->bintval ? v->chan->bintval : 100;
  return bi * TU_US;
}

// The 5 GHz 80 MHz blocks by their first 20 MHz channel and centre channel.
uint32_t center_80(uint32_t chan) {
  static constexpr uint8_t first[] = {36, 52, 100, 116, 132, 149};
  for (uint8_t f : first)
    if (chan >= f && chan < f + 16u) return f + 6u;
  return chan;
}

// Centre frequency and secondary offset of the record, from the channel and
// its bandwidth (the operating class gives the same for the classes used here).
void fill_center(wlan_tdls_offchan_rec* rec, uint32_t bw) {
  const uint32_t mhz = rec->mhz;
  rec->center_mhz = (uint16_t)mhz;
  if (bw & BW_80 && mhz >= BAND_5G_MIN_MHZ) {
    const uint32_t c = center_80(rec->chan);
    rec->center_mhz = (uint16_t)(mhz + 5 * (c - rec->chan));
    rec->sec_offset = (uint8_t)(((rec->chan / 4) % 2) ? SCO_ABOVE : SCO_BELOW);
  } else if (bw & BW_40) {
    const bool above = mhz >= BAND_5G_MIN_MHZ ? ((rec->chan / 4) % 2) != 0 : rec->sec_offset != SCO_BELOW;
    rec->sec_offset = (uint8_t)(above ? SCO_ABOVE : SCO_BELOW);
    rec->center_mhz = (uint16_t)(above ? mhz + 10 : mhz - 10);
  }
}

// The widest allowed bandwidth, as one mask bit.
uint32_t widest(uint32_t bw) { return bw & BW_80 ? BW_80 : bw & BW_40 ? BW_40 : BW_20; }

void fill_rec(wlan_tdls_offchan_rec* rec, const wlan_tdls_chan_entry* c, uint32_t caps, uint32_t bw) {
  if (!c) {
    memset(rec, 0, sizeof *rec);
    rec->chan = EMPTY_CHAN;
    return;
  }
  rec->mhz = c->mhz;
  rec->chan = c->chan;
  rec->bw = c->value[0];
  rec->sec_offset = c->value[1];
  rec->phy_mode = (uint8_t)wlan_tdls_offchan_phymode(caps, bw, c->mhz);
  fill_center(rec, widest(bw));
}

void req_rx_timeout(cmnos_timer*, void* arg);

// A channel switch response to the peer; 0 when it went out.
int send_cs_resp(wlan_tdls_instance* in, wlan_tdls_peer_entry* r, uint16_t switch_time, uint16_t status) {
  wlan_vdev* v = in->vdev;
  const wlan_peer* bss = static_cast<const wlan_peer*>(v->bss_peer);
  if (!bss || !r->peer) return -1;
  const wlan_frmgen_tdls_ctx ctx = {bss->mac_addr, v->mac_addr};
  const uint16_t timeout = in->switch_timeout ? in->switch_timeout : in->own_switch_timeout;
  wlan_buf_desc* b = wlan_frmgen_get_tdls_action_channel_switch_resp(
      &ctx, CS_RESP_AC, r->peer, (r->flags & WLAN_TDLS_ROW_RESPONDER) ? 1 : 0, switch_time, timeout, status);
  if (!b) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u: no channel switch response built", v->id);
    return -1;
  }
  const int rc = wlan_suppl_data_send(v, r->peer, CS_RESP_TID, b, 0, 0, nullptr);
  WLAN_MSG(MSG_LEGACY_MED, "tdls: vdev %u channel switch response status %u sent (%d)", v->id, status, rc);
  return rc;
}

// The response timer's end of an exchange: the peer's link is held again
// and the exchange is over.
void end_exchange(wlan_tdls_instance* in) {
  cmnos_timer_disarm(&in->resp_timer);
  wlan_tdls_peer_entry* r = in->offchan;
  if (r && (r->flags & WLAN_TDLS_ROW_IN_USE) && (r->flags & WLAN_TDLS_ROW_BIT3)) {
    r->flags |= WLAN_TDLS_ROW_LINK_PAUSED;
    in->flags &= ~(WLAN_TDLS_F_PEER_REQ | WLAN_TDLS_F_SWITCH_OUT);
  }
  const int32_t result = (in->flags & WLAN_TDLS_F_OWN_REQ) || in->exchange_failed ? -1 : 0;
  WLAN_MSG(MSG_LEGACY_MED, "tdls: vdev %u channel switch exchange ends (%d)", in->vdev->id, result);
  in->exchange_failed = 0;
  in->flags &= ~WLAN_TDLS_F_OWN_REQ;
}

void resp_timeout(cmnos_timer*, void* arg) { end_exchange(static_cast<wlan_tdls_instance*>(arg)); }

}  // namespace

uint32_t wlan_tdls_offchan_phymode(uint32_t caps, uint32_t bw, uint32_t mhz) {
  const bool five = mhz >= BAND_5G_MIN_MHZ;
  const uint32_t w = widest(bw);
  if (caps & PEER_VHT) {
    if (five) return w == BW_80 ? PHY_VHT80_5G : w == BW_40 ? PHY_VHT40_5G : PHY_VHT20_5G;
    return w == BW_80 ? PHY_VHT80_2G : w == BW_40 ? PHY_VHT40_2G : PHY_VHT20_2G;
  }
  if (caps & PEER_HT) {
    if (five) return w == BW_40 ? PHY_HT40_5G : PHY_HT20_5G;
    return w == BW_40 ? PHY_HT40_2G : PHY_HT20_2G;
  }
  return five ? PHY_11A : PHY_11G;
}

// ---- the channel list ----

const wlan_tdls_chan_entry* wlan_tdls_offchan_find_chan(const wlan_tdls_instance* in, uint32_t chan) {
  for (uint32_t i = 0; in && i < in->chan_count; ++i)
    if (in->chans[i].chan == chan) return &in->chans[i];
  return nullptr;
}

void wlan_tdls_offchan_add_chans(wlan_tdls_instance* in, const wlan_tdls_peer_entry* r, const uint8_t* chans,
                                 uint32_t count) {
  if (!in || !r || !chans) return;
  const uint32_t bit = 1u << row_index(in, r);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = chans + i * CHAN_BYTES;
    const uint32_t mhz = le32(e + 4 * CHAN_W_MHZ);
    const int32_t c = wlan_freq_to_chan(mhz);
    if (c <= 0 || c >= (int32_t)EMPTY_CHAN) {
      WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u channel of %u MHz not listed", in->vdev->id, mhz);
      continue;
    }
    wlan_tdls_chan_entry* ent = const_cast<wlan_tdls_chan_entry*>(wlan_tdls_offchan_find_chan(in, (uint32_t)c));
    if (!ent) {
      if (in->chan_count >= WLAN_TDLS_MAX_CHANS) {
        WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u channel list full, channel %d not listed", in->vdev->id, c);
        continue;
      }
      ent = &in->chans[in->chan_count++];
      *ent = {};
      ent->chan = (uint8_t)c;
      ent->mhz = (uint16_t)mhz;
      const uint32_t w5 = le32(e + 4 * CHAN_W_V1), w6 = le32(e + 4 * CHAN_W_V2);
      ent->value[0] = (uint8_t)(w5 >> 16);
      ent->value[1] = (uint8_t)((w6 >> 7) & 0xfe);
      ent->value[2] = (uint8_t)w6;
    }
    ent->peers = (uint16_t)(ent->peers | bit);
  }
}

void wlan_tdls_offchan_drop_chans(wlan_tdls_instance* in, const wlan_tdls_peer_entry* r) {
  if (!in || !r) return;
  const uint32_t bit = 1u << row_index(in, r);
  for (uint32_t i = 0; i < in->chan_count;) {
    wlan_tdls_chan_entry& e = in->chans[i];
    e.peers = (uint16_t)(e.peers & ~bit);
    if (e.peers) {
      ++i;
      continue;
    }
    e = in->chans[--in->chan_count];
  }
}

// ---- the context ----

void wlan_tdls_offchan_init(wlan_tdls_instance* in) {
  cmnos_timer_setfn(&in->req_rx_timer, req_rx_timeout, in);
  cmnos_timer_setfn(&in->resp_timer, resp_timeout, in);
  // A restarted wait replaces the one running.
  in->req_rx_timer.flags |= CMNOS_TIMER_FLAG_REARM;
  in->resp_timer.flags |= CMNOS_TIMER_FLAG_REARM;
  in->oc_rec.chan = in->oc_work.chan = EMPTY_CHAN;
}

void wlan_tdls_offchan_setup(wlan_tdls_instance* in, wlan_tdls_peer_entry* r, const wlan_tdls_chan_entry* c,
                             uint32_t bw) {
  if (!in || !r) return;
  if (!(in->flags & WLAN_TDLS_F_OFFCHAN_ALLOWED) || in->connected != 1) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u off-channel not set up (allowed %u, %u connected)", in->vdev->id,
             in->flags & WLAN_TDLS_F_OFFCHAN_ALLOWED, in->connected);
    return;
  }
  in->oc_bw = bw;
  fill_rec(&in->oc_rec, c, r->caps, bw);
  in->offchan = r;
  r->flags |= WLAN_TDLS_ROW_BIT3;
  in->flags |= WLAN_TDLS_F_CTX_MADE;
  in->flags &= ~(WLAN_TDLS_F_PEER_ANSWERED | WLAN_TDLS_F_PEER_REQ | WLAN_TDLS_F_RETURN_BY_RESP |
                 WLAN_TDLS_F_CTX_BIT17);
  WLAN_MSG(MSG_LEGACY_HIGH, "tdls: vdev %u off-channel %u (%u MHz, phy mode %u)", in->vdev->id, in->oc_rec.chan,
           in->oc_rec.mhz, in->oc_rec.phy_mode);
  if (in->flags & WLAN_TDLS_F_PAUSE_MASK) {
    // Paused: keep the mode until the last reason clears.
    in->flags = (in->flags & ~WLAN_TDLS_F_SAVED_MASK) | (mode_of(in) << WLAN_TDLS_F_SAVED_SHIFT);
    return;
  }
  wlan_tdls_create_offchan(in, r);
}

void wlan_tdls_create_offchan(wlan_tdls_instance* in, wlan_tdls_peer_entry*) {
  if (!in) return;
  in->flags |= WLAN_TDLS_F_OFFCHAN_ACTIVE;
  in->switch_count = in->offchan_time_us = in->start_time_us = 0;
  in->own_switch_time = OWN_SWITCH_TIME_US;
  in->own_switch_timeout = OWN_SWITCH_TIMEOUT_US;
  in->flags &= ~(WLAN_TDLS_F_RC_SWITCHED | WLAN_TDLS_F_SWITCHING | (1u << 15));
  const uint32_t mode = mode_of(in);
  if (mode != WLAN_TDLS_OC_INITIATOR && mode != WLAN_TDLS_OC_RESPONDER) return;
  in->oc_work = in->oc_rec;
  const uint64_t wait = mode == WLAN_TDLS_OC_RESPONDER
                            ? (uint64_t)RESPONDER_WAIT_US
                            : (uint64_t)INITIATOR_WAIT_BEACONS_MS * (uint64_t)(beacon_us(in->vdev) / 1000);
  cmnos_timer_arm(&in->req_rx_timer, wait, 0);
}

void wlan_tdls_offchan_stop(wlan_tdls_instance* in, wlan_tdls_peer_entry* r) {
  if (!in) return;
  in->switch_count = in->offchan_time_us = in->start_time_us = 0;
  in->flags &= ~(WLAN_TDLS_F_OWN_REQ | WLAN_TDLS_F_PEER_REQ | WLAN_TDLS_F_SWITCH_OUT | WLAN_TDLS_F_RETURN_BY_RESP |
                 WLAN_TDLS_F_RETURN_ARMED | WLAN_TDLS_F_SWITCHING | WLAN_TDLS_F_RC_SWITCHED |
                 WLAN_TDLS_F_OFFCHAN_ACTIVE);
  in->exchange_failed = 0;
  in->switch_moment = 0;
  cmnos_timer_disarm(&in->req_rx_timer);
  cmnos_timer_disarm(&in->resp_timer);
  if (r) r->flags &= ~WLAN_TDLS_ROW_RC_SWITCHED;
}

void wlan_tdls_offchan_delete(wlan_tdls_instance* in) {
  if (!in || !in->offchan) return;
  wlan_tdls_peer_entry* r = in->offchan;
  wlan_tdls_offchan_stop(in, r);
  r->flags &= ~WLAN_TDLS_ROW_BIT3;
  in->offchan = nullptr;
  in->flags &= ~(WLAN_TDLS_F_PEER_ANSWERED | WLAN_TDLS_F_SAVED_MASK);
}

namespace {

// The wait for the peer's request ended: unless the peer is being answered
// or sleeping, this station starts asking itself.
void req_rx_timeout(cmnos_timer*, void* arg) {
  wlan_tdls_instance* in = static_cast<wlan_tdls_instance*>(arg);
  const wlan_tdls_peer_entry* r = in->offchan;
  if ((in->flags & WLAN_TDLS_F_PEER_REQ) || (r && (r->flags & WLAN_TDLS_ROW_PEER_PS))) {
    cmnos_timer_arm(&in->req_rx_timer, RESPONDER_WAIT_US, 0);
    return;
  }
  if (in->flags & WLAN_TDLS_F_PAUSE_MASK) return;
  in->oc_work = in->oc_rec;
  set_mode(in, WLAN_TDLS_OC_INITIATOR);
  WLAN_MSG(MSG_LEGACY_HIGH, "tdls: vdev %u no channel switch request of the peer, initiator for channel %u",
           in->vdev->id, in->oc_work.chan);
}

// 0x20003 action 0 for the peer's row.
void configure(wlan_tdls_instance* in, wlan_tdls_peer_entry* r, const wmitlv_array_entry* e) {
  wlan_vdev* v = in->vdev;
  const uint32_t chan = wmitlv_word(e, OC_W_CHAN), responder = wmitlv_word(e, OC_W_RESPONDER);
  const wlan_tdls_chan_entry* c = wlan_tdls_offchan_find_chan(in, chan);
  uint32_t mode = WLAN_TDLS_OC_OFF;
  if (in->flags & WLAN_TDLS_F_OFFCHAN_ALLOWED) {
    if (!c || home_mhz(v) > HOME_2G_MAX_MHZ) mode = WLAN_TDLS_OC_NO_SWITCH;
    else mode = responder ? WLAN_TDLS_OC_INITIATOR : WLAN_TDLS_OC_RESPONDER;
  }
  set_mode(in, mode);
  if (responder) r->flags |= WLAN_TDLS_ROW_RESPONDER;
  else r->flags &= ~WLAN_TDLS_ROW_RESPONDER;
  WLAN_MSG(MSG_LEGACY_HIGH, "tdls: vdev %u off-channel %u configured, mode %u", v->id, chan, mode);
  if (mode == WLAN_TDLS_OC_OFF) return;
  in->oc_chan = (uint8_t)chan;
  in->oc_class = (uint8_t)wmitlv_word(e, OC_W_CLASS);
  wlan_tdls_offchan_setup(in, r, c, wmitlv_word(e, OC_W_BW));
}

}  // namespace

void wlan_tdls_wmi_offchan(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) return;
  const uint32_t vdev_id = wmitlv_word(e, OC_W_VDEV), action = wmitlv_word(e, OC_W_ACTION);
  wlan_vdev* v = vdev_of(vdev_id);
  wlan_tdls_instance* in = v ? v->tdls : nullptr;
  if (!in || !in->state) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: off-channel action %u for vdev %u without enabled TDLS ignored", action,
             vdev_id);
    return;
  }
  if (action == ACTION_RESTART) {
    if (!in->offchan) {
      WLAN_MSG(MSG_LEGACY_MED, "tdls: vdev %u off-channel restart without context", vdev_id);
      return;
    }
    wlan_tdls_offchan_stop(in, in->offchan);
    set_mode(in, WLAN_TDLS_OC_NO_SWITCH);
    wlan_tdls_create_offchan(in, in->offchan);
    return;
  }
  if (action != ACTION_CONFIGURE) {
    WLAN_MSG(MSG_LEGACY_MED, "tdls: vdev %u off-channel action %u ignored", vdev_id, action);
    return;
  }
  wlan_tdls_offchan_delete(in);
  uint8_t mac[6];
  const uint32_t lo = wmitlv_word(e, OC_W_MAC), hi = wmitlv_word(e, OC_W_MAC + 1);
  for (int i = 0; i < 4; ++i) mac[i] = (uint8_t)(lo >> (8 * i));
  mac[4] = (uint8_t)hi;
  mac[5] = (uint8_t)(hi >> 8);
  wlan_peer* p = wlan_vdev_find_peer(v, mac);
  wlan_tdls_peer_entry* r = p ? wlan_tdls_peer_row(p) : nullptr;
  if (!r || !(r->flags & WLAN_TDLS_ROW_IN_USE) || r->inst != in) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u off-channel for a peer without row ignored", vdev_id);
    return;
  }
  configure(in, r, e);
}

// ---- the peer's channel switch frames ----

namespace {

struct cs_req_elems {
  const uint8_t* sco;
  const uint8_t* link_id;
  const uint8_t* timing;
  const uint8_t* wide_bw;
};

// Walks the request's elements; false (with the reason logged) when a
// known element has another length.
bool walk_elems(uint32_t vdev_id, const uint8_t* p, uint32_t n, cs_req_elems* out) {
  *out = {};
  while (n >= 2) {
    const uint8_t id = p[0], len = p[1];
    if ((uint32_t)len + 2 > n) break;
    const uint8_t** slot = nullptr;
    uint32_t want = 0;
    switch (id) {
      case EID_SCO: slot = &out->sco; want = LEN_SCO; break;
      case EID_LINK_ID: slot = &out->link_id; want = LEN_LINK_ID; break;
      case EID_CS_TIMING: slot = &out->timing; want = LEN_CS_TIMING; break;
      case EID_WIDE_BW: slot = &out->wide_bw; want = LEN_WIDE_BW; break;
      default: break;
    }
    if (!slot || *slot) break;  // an unknown or repeated element ends the walk; the first copy counts
    if (len != want) {
      WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u channel switch request: element %u of length %u rejected",
               vdev_id, id, len);
      return false;
    }
    *slot = p + 2;
    p += 2 + len;
    n -= 2 + len;
  }
  return true;
}

// The request's bandwidth as a mask bit, 0 when the request is to be ignored.
uint32_t requested_bw(const cs_req_elems& el) {
  if (el.sco) {
    const uint8_t o = el.sco[0];
    if (o == SCO_ABOVE || o == SCO_BELOW) return BW_40;
    if (o == SCO_NONE) return BW_20;
    if (o == SCO_RESERVED) return 0;
    return BW_80;
  }
  if (!el.wide_bw) return BW_20;
  return el.wide_bw[0] == WIDE_BW_80 ? (uint32_t)BW_80 : 0u;
}

uint32_t max16(uint32_t a, uint32_t b) { return a > b ? a : b; }

}  // namespace

void wlan_tdls_rx_chan_switch_req(wlan_peer* p, const uint8_t* body, uint32_t len) {
  wlan_tdls_peer_entry* r = wlan_tdls_peer_row(p);
  wlan_tdls_instance* in = r ? r->inst : nullptr;
  if (!in || !body) return;
  ++in->cs_req_rx;
  wlan_vdev* v = in->vdev;
  if (!(in->flags & WLAN_TDLS_F_OFFCHAN_ALLOWED) || (in->flags & WLAN_TDLS_F_PAUSE_MASK) || in->connected > 1 ||
      !in->offchan) {
    WLAN_MSG(MSG_LEGACY_MED, "tdls: vdev %u channel switch request not taken (flags 0x%x, %u connected)", v->id,
             in->flags, in->connected);
    return;
  }
  if (len <= BODY_FIXED + 1) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u channel switch request of %u bytes too short", v->id, len);
    return;
  }
  const uint32_t target = body[REQ_CHAN_AT];
  cs_req_elems el;
  if (!walk_elems(v->id, body + REQ_ELEMS_AT, len > REQ_ELEMS_AT ? len - REQ_ELEMS_AT : 0, &el)) return;
  if (!el.link_id || !el.timing) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u channel switch request without Link Identifier (%u) or Channel Switch Timing (%u)", v->id,
             el.link_id ? 1u : 0u, el.timing ? 1u : 0u);
    return;
  }
  const wlan_peer* bss = static_cast<const wlan_peer*>(v->bss_peer);
  if (!bss || memcmp(el.link_id, bss->mac_addr, 6) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u channel switch request of another BSS refused", v->id);
    (void)send_cs_resp(in, r, in->own_switch_time, STATUS_NOT_ALLOWED);
    return;
  }
  const uint32_t bw = requested_bw(el);
  if (!bw || !(bw & in->oc_bw)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u channel switch request for bandwidth 0x%x ignored (allowed 0x%x)",
             v->id, bw, in->oc_bw);
    return;
  }
  const uint32_t mode = mode_of(in);
  if (mode == WLAN_TDLS_OC_INITIATOR) {
    if (in->flags & WLAN_TDLS_F_OWN_REQ) {
      // Both asked at once: this station keeps its own exchange.
      (void)send_cs_resp(in, r, in->own_switch_time, STATUS_REFUSED);
      return;
    }
    set_mode(in, WLAN_TDLS_OC_RESPONDER);
    in->flags &= ~WLAN_TDLS_F_RETURN_ARMED;
  } else if (mode == WLAN_TDLS_OC_RESPONDER) {
    cmnos_timer_arm(&in->req_rx_timer, RESPONDER_WAIT_US, 0);
  }
  const wlan_tdls_chan_entry* c = wlan_tdls_offchan_find_chan(in, target);
  if (!c) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u channel switch request for unlisted channel %u ignored", v->id, target);
    return;
  }
  in->switch_time = (uint16_t)max16(in->own_switch_time, le16(el.timing));
  in->switch_timeout = (uint16_t)max16(in->own_switch_timeout, le16(el.timing + 2));
  // Room for the switch before the next TBTT.
  const uint64_t bi = beacon_us(v);
  const uint64_t tsf = v->wal ? wal_vdev_get_tsf64(v->wal) : 0;
  const int64_t budget = (int64_t)(bi - tsf % bi) - TBTT_GUARD_US - in->own_switch_time;
  if (budget <= MIN_BUDGET_US) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u channel switch request ignored: %d us before the TBTT", v->id,
             (int32_t)(bi - tsf % bi));
    return;
  }
  wlan_tdls_offchan_rec& w = in->oc_work;
  w.mhz = c->mhz;
  w.chan = c->chan;
  w.bw = c->value[0];
  w.sec_offset = c->value[1];
  w.phy_mode = (uint8_t)wlan_tdls_offchan_phymode(r->caps, bw, c->mhz);
  fill_center(&w, bw);
  in->flags |= WLAN_TDLS_F_PEER_REQ;
  WLAN_MSG(MSG_LEGACY_HIGH, "tdls: vdev %u channel switch request to channel %u taken (budget %u us)", v->id,
           target, (uint32_t)budget);
}

void wlan_tdls_rx_chan_switch_resp(wlan_peer* p, const uint8_t* body, uint32_t len) {
  wlan_tdls_peer_entry* r = wlan_tdls_peer_row(p);
  wlan_tdls_instance* in = r ? r->inst : nullptr;
  if (!in || !body) return;
  ++in->cs_resp_rx;
  wlan_vdev* v = in->vdev;
  if (!in->offchan || in->connected > 1 || !(in->flags & WLAN_TDLS_F_PEER_ANSWERED)) {
    WLAN_MSG(MSG_LEGACY_MED, "tdls: vdev %u channel switch response ignored (no exchange)", v->id);
    return;
  }
  if (in->offchan != r || !mode_of(in)) {
    in->flags &= ~WLAN_TDLS_F_OWN_REQ;
    WLAN_MSG(MSG_LEGACY_MED, "tdls: vdev %u channel switch response of another peer ignored", v->id);
    return;
  }
  if (len < RESP_MIN_LEN) {
    // The status code and the Channel Switch Timing values must be there.
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u channel switch response of %u bytes too short", v->id, len);
    return;
  }
  const uint32_t status = le16(body + RESP_STATUS_AT);
  const uint32_t time = le16(body + RESP_TIMING_AT), timeout = le16(body + RESP_TIMING_AT + 2);
  if (!(in->flags & WLAN_TDLS_F_OWN_REQ)) return;
  cmnos_timer_disarm(&in->resp_timer);
  in->flags &= ~WLAN_TDLS_F_OWN_REQ;
  if (!(in->flags & WLAN_TDLS_F_SWITCH_OUT)) return;
  if (status == STATUS_SUCCESS && time <= MAX_PEER_SWITCH_TIME_US) {
    in->switch_time = (uint16_t)time;
    in->switch_timeout = (uint16_t)timeout;
    in->switch_moment = (uint32_t)cmnos_get_time_us() + time;
    return;
  }
  in->exchange_failed = 1;
  if (status == STATUS_NOT_ALLOWED) {
    set_mode(in, WLAN_TDLS_OC_NO_SWITCH);
    in->flags &= ~WLAN_TDLS_F_SAVED_MASK;
  }
  end_exchange(in);
}
