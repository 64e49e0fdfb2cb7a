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
// The switching itself runs under the resource manager. The instance's
// home-channel link is told each time the radio leaves the home channel:
// with a switch to the off-channel agreed or to be asked for, this station
// sends its channel switch request (initiator) or the response to the
// peer's request, and the channel manager's completion waits for the
// peer's response (the wait timer lets it go at the agreed switch time);
// otherwise the peers' queues are paused. On the off-channel (a not-home
// link of its own, asked for by the periodic request of an initiator or
// the one-shot request that answers the peer) the peer's queues run, a
// null frame tells the peer this station is there and the stay timer ends
// the visit when the peer stays silent; at the slot's end a channel switch
// response takes the link back to the base channel.
//
// A pause reason (scan, antenna sharing, peer power save, device reasons)
// stops the context and keeps the mode in the saved bits; the last reason
// to clear starts it again.
#include <string.h>

#include "coex/wal/wal_coex_api.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "resmgr/channel_mgr.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_ocs.h"
#include "wal/core/wal_local_frame.h"
#include "wal/core/wal_timer.h"
#include "wal/core/zn_wal_connection_pause.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"
#include "os/cmnos_time.h"
#include "os/cmnos_timer.h"
#include "os/wlan_chan_freq.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/zn_wal_vdev.h"
#include "wlan/conn/frm/wlan_framegen.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_suppl_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/tdls/wlan_tdls.h"
#include "wlan/power/wlan_powersave_sta.h"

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
  CS_RESP_AC = 0, CS_RESP_TID = 0, CS_REQ_AC = 0,
  // The resource manager's requests and links.
  OFFCHAN_SHARE_US = 6000, HOME_SHARE_US = 15000, HOME_PRIORITY = 4,
  REQ_PRIO_PERIODIC = 1, REQ_PRIO_ONE_SHOT = 3,
  RESP_WAIT_US = 15000, SLOT_END_RESP_US = 6000, RETURN_GUARD_MS = 10,
  LINK_FAILED = 24,
  LINK_NORMAL = 0, LINK_PAUSED = 1, LINK_SWITCH = 2, LINK_SLEEP_PAUSED = 3,
  TDLS_PAUSE_MODULE = 38, ALL_TIDS = 0xffffffff,
  FW_NOTIFY_TDLS = 9,
  ANT_REFUSED = (uint32_t)-2, ANT_FAILED = (uint32_t)-1, ANT_SHARE_TYPE = 1,
  INST_F_BIT15 = 1u << 15,
  PEER_ACTIVITY_KIND = 2,
  PS_STA_PENDING = 24,     // station power save works on the pause; its report completes it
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
void return_timeout(cmnos_timer*, void* arg);
void wait_timeout(cmnos_timer*, void* arg);
void stay_timeout(cmnos_timer*, void* arg);

wal_peer* wal_of(const wlan_peer* p) { return p ? p->wal : nullptr; }
bool holds_ctx(const wlan_tdls_instance* in, const wlan_tdls_peer_entry* r) {
  return r && r == in->offchan && (r->flags & WLAN_TDLS_ROW_IN_USE) && (r->flags & WLAN_TDLS_ROW_BIT3) && r->peer;
}
// The peer's queues held (row bit 1) or let go for TDLS (module 38).
void pause_row(wlan_tdls_peer_entry* r) {
  r->flags |= WLAN_TDLS_ROW_LINK_PAUSED;
  if (wal_peer* w = wal_of(r->peer)) (void)wal_connection_pause_enable(w, TDLS_PAUSE_MODULE, ALL_TIDS, 0);
}
void resume_row(wlan_tdls_peer_entry* r) {
  r->flags &= ~WLAN_TDLS_ROW_LINK_PAUSED;
  if (wal_peer* w = wal_of(r->peer)) (void)wal_connection_pause_disable(w, TDLS_PAUSE_MODULE, ALL_TIDS);
}
void call_done(wlan_tdls_done_fn fn, void* arg, wlan_vdev* v, uint32_t status) {
  if (fn) fn(v, arg, status);
}
// Calls and forgets the row's first (or second) stored completion.
void complete_row(wlan_tdls_instance* in, wlan_tdls_peer_entry* r, uint32_t status, bool second = false) {
  wlan_tdls_done_fn& fn = second ? r->pending2_cb : r->pending_cb;
  void*& arg = second ? r->pending2_arg : r->pending_arg;
  const wlan_tdls_done_fn f = fn;
  void* a = arg;
  fn = nullptr;
  arg = nullptr;
  call_done(f, a, in->vdev, status);
}

// Time until the vdev's next TBTT, from its TSF.
uint64_t us_to_tbtt(const wlan_vdev* v) {
  const uint64_t bi = beacon_us(v);
  const uint64_t tsf = v->wal ? wal_vdev_get_tsf64(v->wal) : 0;
  return bi - tsf % bi;
}
// The return timer: back to the base channel at the next TBTT plus 10 ms.
void arm_return(wlan_tdls_instance* in) {
  in->flags |= WLAN_TDLS_F_RETURN_ARMED;
  cmnos_timer_arm(&in->return_timer, (us_to_tbtt(in->vdev) / 1000 + RETURN_GUARD_MS) * 1000, 0);
}

resmgr_home_chan work_chan(const wlan_tdls_instance* in) { return {in->oc_work.mhz, 0}; }

void log_req_event(ocs_ch_req*, uint32_t event, uintptr_t arg) {
  const auto* in = reinterpret_cast<const wlan_tdls_instance*>(arg);
  WLAN_MSG(MSG_LEGACY_LOW, "tdls: vdev %u off-channel request event %u", in && in->vdev ? in->vdev->id : 0xffu, event);
}

void drop_req(ocs_ch_req** r) {
  if (!*r) return;
  if (resmgr_ctxt* rm = resmgr_get_ctxt()) resmgr_ocs_ch_req_delete(rm, *r);
  *r = nullptr;
}

// A channel request for the working off-channel; none while the channel
// has no virtual channel (the off-channel link makes it).
ocs_ch_req* make_req(wlan_tdls_instance* in, uint8_t prio, uint32_t start, uint32_t duration, uint32_t interval) {
  resmgr_ctxt* rm = resmgr_get_ctxt();
  const resmgr_home_chan c = work_chan(in);
  if (!rm || !c.chan || !in->oc_link || !resmgr_vcm_find_virtual_chan(rm, &c)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u no channel request for %u MHz", in->vdev->id, c.chan);
    return nullptr;
  }
  ocs_ch_req_params prm = {};
  prm.priority = prio;
  prm.start = start;
  prm.duration = duration;
  prm.interval = interval;
  ocs_ch_req* r = resmgr_ocs_ch_req_create(rm, &c, &prm, log_req_event, reinterpret_cast<uintptr_t>(in));
  if (r) resmgr_ocs_ch_req_start(rm, r);
  return r;
}
// The periodic request of an initiator on the main handle.
void make_periodic(wlan_tdls_instance* in) {
  drop_req(&in->oc_req);
  const uint32_t bi = beacon_us(in->vdev);
  in->oc_req = make_req(in, REQ_PRIO_PERIODIC, (uint32_t)cmnos_get_time_us(), bi, bi);
}

int oc_slot_end(void* arg, uint32_t budget, uint32_t requester, void* done, void* done_arg);
uint32_t oc_may_switch(void* arg);
int oc_slot_start(void* arg, uint32_t requester, void* done, void* done_arg);

// The off-channel link on the working copy (share 6000 us).
void update_oc_link(wlan_tdls_instance* in) {
  resmgr_ctxt* rm = resmgr_get_ctxt();
  if (!rm) return;
  resmgr_chan_rec& c = in->oc_link_chan;
  c = {};
  c.chan = in->oc_work.mhz;
  c.band_center = in->oc_work.center_mhz ? in->oc_work.center_mhz : in->oc_work.mhz;
  c.phy_mode = in->oc_work.phy_mode;
  resmgr_link_attrs a = {};
  a.attr = RESMGR_LINK_ATTR_NOT_HOME_A | RESMGR_LINK_ATTR_PAUSED;
  a.leave_time = OFFCHAN_SHARE_US;
  a.chan = &c;
  if (in->oc_link) {
    resmgr_update_link(rm, in->oc_link, &a);
    return;
  }
  resmgr_link_cbs cbs = {};
  cbs.pause = oc_slot_end;
  cbs.pause_done = oc_may_switch;
  cbs.resume = oc_slot_start;
  in->oc_link = resmgr_create_link(rm, (uintptr_t)in->vdev, &cbs, in, &a);
}
void drop_oc_link(wlan_tdls_instance* in) {
  if (!in->oc_link) return;
  if (resmgr_ctxt* rm = resmgr_get_ctxt()) resmgr_delete_link(rm, in->oc_link);
  in->oc_link = nullptr;
}
// The home-channel link's share as initiator (15000 us, priority 4).
void home_share(wlan_tdls_instance* in) {
  resmgr_ctxt* rm = resmgr_get_ctxt();
  if (!rm || !in->link) return;
  resmgr_link_attrs a = {};
  a.chan = &in->link_chan;
  a.latency = HOME_SHARE_US;
  a.update_mask = RESMGR_LINK_UPD_LATENCY;
  resmgr_update_link(rm, in->link, &a);
  WLAN_MSG(MSG_LEGACY_MED, "tdls: vdev %u home link share %u us, priority %u", in->vdev->id, (uint32_t)HOME_SHARE_US,
           (uint32_t)HOME_PRIORITY);
}

}  // namespace

int wlan_tdls_send_frame(wlan_vdev* vdev, wlan_peer* peer, uint32_t tid, wlan_buf_desc* buf) {
  wal_tx_desc_set(buf, wal_tx_desc_get(buf) | WAL_LOCAL_TXF_FINAL_HDR2);
  return wlan_suppl_data_send(vdev, peer, tid, buf, 0, 0, nullptr);
}

namespace {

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
  const int rc = wlan_tdls_send_frame(v, r->peer, CS_RESP_TID, b);
  WLAN_MSG(MSG_LEGACY_MED, "tdls: vdev %u channel switch response status %u sent (%d)", v->id, status, rc);
  return rc;
}

// This station's channel switch request for the working channel; 0 when it went out.
int send_cs_req(wlan_tdls_instance* in, wlan_tdls_peer_entry* r) {
  wlan_vdev* v = in->vdev;
  const wlan_peer* bss = static_cast<const wlan_peer*>(v->bss_peer);
  if (!bss || !r->peer) return -1;
  const wlan_frmgen_tdls_ctx ctx = {bss->mac_addr, v->mac_addr};
  const wlan_tdls_offchan_rec& w = in->oc_work;
  const wlan_frmgen_tdls_target t = {w.mhz, w.center_mhz, 0, w.phy_mode};
  // The secondary-channel code: 1 above, 3 below for 40 MHz, 4 for 80 MHz, 0 none.
  uint32_t code = 0;
  if (w.phy_mode == PHY_VHT80_5G || w.phy_mode == PHY_VHT80_2G) code = 4;
  else if (w.center_mhz != w.mhz) code = w.sec_offset == SCO_BELOW ? SCO_BELOW : SCO_ABOVE;
  wlan_buf_desc* b = wlan_frmgen_get_tdls_action_channel_switch_req(
      &ctx, CS_REQ_AC, r->peer, (r->flags & WLAN_TDLS_ROW_RESPONDER) ? 1 : 0, in->own_switch_time,
      in->own_switch_timeout, &t, in->oc_class, code);
  if (!b) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u: no channel switch request built", v->id);
    return -1;
  }
  const int rc = wlan_tdls_send_frame(v, r->peer, CS_RESP_TID, b);
  WLAN_MSG(MSG_LEGACY_MED, "tdls: vdev %u channel switch request to channel %u sent (%d)", v->id, w.chan, rc);
  return rc;
}

// The response timer: the exchange is over (answered, refused or timed
// out); the peer's link is held again and the stored completion told.
void resp_timeout(cmnos_timer*, void* arg) {
  wlan_tdls_instance* in = static_cast<wlan_tdls_instance*>(arg);
  if (in->oc_req2) {
    drop_req(&in->oc_req2);
  } else if (in->oc_req) {
    drop_req(&in->oc_req);
    if (mode_of(in) == WLAN_TDLS_OC_INITIATOR) arm_return(in);
  }
  wlan_tdls_peer_entry* r = in->offchan;
  if (!holds_ctx(in, r)) {
    in->exchange_failed = 0;
    in->flags &= ~WLAN_TDLS_F_OWN_REQ;
    return;
  }
  pause_row(r);
  in->flags &= ~(WLAN_TDLS_F_PEER_REQ | WLAN_TDLS_F_SWITCH_OUT);
  const uint32_t result = (in->flags & WLAN_TDLS_F_OWN_REQ) || in->exchange_failed ? (uint32_t)-1 : 0u;
  WLAN_MSG(MSG_LEGACY_MED, "tdls: vdev %u channel switch exchange ends (%d)", in->vdev->id, (int32_t)result);
  in->exchange_failed = 0;
  in->flags &= ~WLAN_TDLS_F_OWN_REQ;
  if (r->pending_cb) complete_row(in, r, result);
  else complete_row(in, r, 0, true);
}

// Ends the exchange at once (the response timer fires now).
void end_exchange(wlan_tdls_instance* in) {
  cmnos_timer_disarm(&in->resp_timer);
  resp_timeout(&in->resp_timer, in);
}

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
  cmnos_timer_setfn(&in->return_timer, return_timeout, in);
  cmnos_timer_setfn(&in->wait_timer, wait_timeout, in);
  cmnos_timer_setfn(&in->stay_timer, stay_timeout, in);
  // A restarted wait replaces the one running.
  cmnos_timer* const timers[] = {&in->req_rx_timer, &in->resp_timer, &in->return_timer, &in->wait_timer,
                                 &in->stay_timer};
  for (cmnos_timer* t : timers)
    t->flags |= CMNOS_TIMER_FLAG_REARM;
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
  // The 5 GHz antenna first: refused, the context waits for the grant.
  const int grant = in->ant_client ? wlan_ant_share_5g_request(in->ant_client, in->vdev->id, 0, 0, 0, 0) : 0;
  if (grant == (int)ANT_REFUSED || grant == (int)ANT_FAILED) {
    in->flags &= ~WLAN_TDLS_F_OFFCHAN_ACTIVE;
    wal_ant_share_5g_cancel(in->ant_client);
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u off-channel without the 5 GHz antenna (%d)", in->vdev->id, grant);
    return;
  }
  in->flags |= WLAN_TDLS_F_OFFCHAN_ACTIVE;
  in->switch_count = in->offchan_time_us = in->start_time_us = 0;
  in->own_switch_time = OWN_SWITCH_TIME_US;
  in->own_switch_timeout = OWN_SWITCH_TIMEOUT_US;
  in->flags &= ~(WLAN_TDLS_F_RC_SWITCHED | WLAN_TDLS_F_SWITCHING | INST_F_BIT15);
  const uint32_t mode = mode_of(in);
  if (mode != WLAN_TDLS_OC_INITIATOR && mode != WLAN_TDLS_OC_RESPONDER) return;
  in->oc_work = in->oc_rec;
  drop_req(&in->oc_req);
  const uint64_t wait = mode == WLAN_TDLS_OC_RESPONDER
                            ? (uint64_t)RESPONDER_WAIT_US
                            : (uint64_t)INITIATOR_WAIT_BEACONS_MS * (uint64_t)(beacon_us(in->vdev) / 1000);
  cmnos_timer_arm(&in->req_rx_timer, wait, 0);
}

void wlan_tdls_offchan_stop(wlan_tdls_instance* in, wlan_tdls_peer_entry* r) {
  if (!in) return;
  const bool switching = (in->flags & WLAN_TDLS_F_SWITCHING) != 0;
  in->switch_count = in->offchan_time_us = in->start_time_us = 0;
  in->flags &= ~(WLAN_TDLS_F_OWN_REQ | WLAN_TDLS_F_PEER_REQ | WLAN_TDLS_F_SWITCH_OUT | WLAN_TDLS_F_RETURN_BY_RESP |
                 WLAN_TDLS_F_RETURN_ARMED | WLAN_TDLS_F_SWITCHING | WLAN_TDLS_F_OFFCHAN_ACTIVE);
  in->exchange_failed = 0;
  in->switch_moment = 0;
  cmnos_timer* const timers[] = {&in->req_rx_timer, &in->resp_timer, &in->return_timer, &in->wait_timer,
                                 &in->stay_timer};
  for (cmnos_timer* t : timers)
    cmnos_timer_disarm(t);
  // A switch under way learns it failed; the resource manager goes on.
  if (r && r->pending_cb) complete_row(in, r, switching ? (uint32_t)-1 : 0u);
  if (r && r->pending2_cb) complete_row(in, r, 0, true);
  drop_req(&in->oc_req2);
  drop_req(&in->oc_req);
  drop_oc_link(in);
  if (r && r->peer) wlan_tdls_restore_ratectrl_params(in->vdev, r->peer, 0);
  if (in->ant_client) wlan_ant_share_5g_release(in->ant_client, 0);
  in->flags &= ~WLAN_TDLS_F_RC_SWITCHED;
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

void wlan_tdls_restore_ratectrl_params(wlan_vdev* v, wlan_peer* p, uint32_t to_offchan) {
  wlan_tdls_peer_entry* r = wlan_tdls_peer_row(p);
  wal_peer* w = wal_of(p);
  if (!v || !r || !w || !w->pdev) return;
  if (!p->rc_node) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u peer without rate-control node, rates not switched", v->id);
    return;
  }
  const bool switched = (r->flags & WLAN_TDLS_ROW_RC_SWITCHED) != 0;
  if (switched == (to_offchan != 0)) return;
  // The rate-control thread swaps the peer's node to the channel's.
  rate_ctrl_req q = {};
  q.code = RATE_REQ_SWAP;
  q.peer = w;
  q.value = to_offchan ? v->tdls->oc_work.mhz : home_mhz(v);
  if (RATE_SendCtrlMsg(w->pdev->pause_thread, &q) != 0) return;
  if (to_offchan) {
    r->flags |= WLAN_TDLS_ROW_RC_SWITCHED;
    v->tdls->flags |= WLAN_TDLS_F_RC_SWITCHED;
  } else {
    r->flags &= ~WLAN_TDLS_ROW_RC_SWITCHED;
  }
}

namespace {

// The wait for the peer's request ended: unless the peer is being answered
// or sleeping, this station starts asking itself: the off-channel link and
// the periodic request for the working channel, a larger home share.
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
  if (in->oc_work.chan == EMPTY_CHAN || !in->oc_work.mhz) return;
  update_oc_link(in);
  make_periodic(in);
  home_share(in);
}

// The return timer: an initiator asks for the off-channel again.
void return_timeout(cmnos_timer*, void* arg) {
  wlan_tdls_instance* in = static_cast<wlan_tdls_instance*>(arg);
  if (!(in->flags & WLAN_TDLS_F_RETURN_ARMED)) return;
  in->flags &= ~WLAN_TDLS_F_RETURN_ARMED;
  if (mode_of(in) == WLAN_TDLS_OC_INITIATOR && !(in->flags & WLAN_TDLS_F_SCAN)) make_periodic(in);
}

// The wait timer: the agreed switch time has come; the peer's link is held
// and the channel manager may take the radio.
void wait_timeout(cmnos_timer*, void* arg) {
  wlan_tdls_instance* in = static_cast<wlan_tdls_instance*>(arg);
  in->flags &= ~WLAN_TDLS_F_SWITCH_OUT;
  wlan_tdls_peer_entry* r = in->offchan;
  if (!holds_ctx(in, r)) return;
  pause_row(r);
  complete_row(in, r, 0);
}

// The stay timer: a peer silent on the off-channel for the negotiated
// switch timeout ends the visit.
void stay_timeout(cmnos_timer*, void* arg) {
  wlan_tdls_instance* in = static_cast<wlan_tdls_instance*>(arg);
  const wlan_tdls_peer_entry* r = in->offchan;
  wal_peer* w = r ? wal_of(r->peer) : nullptr;
  if (w && w->pdev) {
    const uint64_t last = wal_peer_get_activity_timestamp(w, w->vdev, PEER_ACTIVITY_KIND);
    const uint64_t now = wal_pdev_get_global_count(w->pdev);
    if (last && now >= last && now - last < in->switch_timeout) return;
  }
  WLAN_MSG(MSG_LEGACY_MED, "tdls: vdev %u peer silent on the off-channel", in->vdev->id);
  if (in->flags & (1u << WLAN_TDLS_F_MODE_SHIFT)) drop_req(&in->oc_req2);
  if (mode_of(in) == WLAN_TDLS_OC_INITIATOR && in->oc_req) {
    drop_req(&in->oc_req);
    arm_return(in);
  }
}

// ---- the off-channel link's callbacks ----

// Radio on the off-channel (slot start).
int oc_slot_start(void* arg, uint32_t, void* done, void* done_arg) {
  wlan_tdls_instance* in = static_cast<wlan_tdls_instance*>(arg);
  ++in->oc_slots;
  in->flags &= ~(WLAN_TDLS_F_PEER_REQ | WLAN_TDLS_F_RETURN_BY_RESP | WLAN_TDLS_F_SWITCH_OUT);
  in->start_time_us = (uint32_t)cmnos_get_time_us();
  wlan_tdls_peer_entry* r = in->offchan;
  if (r && r->peer) wlan_tdls_restore_ratectrl_params(in->vdev, r->peer, 1);
  const wlan_tdls_done_fn fn = reinterpret_cast<wlan_tdls_done_fn>(done);
  if (holds_ctx(in, r) && (in->flags & WLAN_TDLS_F_PEER_ANSWERED)) {
    r->pending2_cb = fn;
    r->pending2_arg = done_arg;
    in->switch_moment = 0;
    cmnos_timer_arm(&in->stay_timer, (uint64_t)(in->switch_timeout / 1000) * 1000, 0);
    resume_row(r);
    if (g_wlan_tdls_dev_ops && g_wlan_tdls_dev_ops->send_nullfunc) (void)g_wlan_tdls_dev_ops->send_nullfunc(in->vdev, r->peer);
    if (g_wlan_tdls_dev_ops && g_wlan_tdls_dev_ops->fw_notify)
      (void)g_wlan_tdls_dev_ops->fw_notify(FW_NOTIFY_TDLS, 1, 1u << in->vdev->id);
    WLAN_MSG(MSG_LEGACY_MED, "tdls: vdev %u on the off-channel %u MHz", in->vdev->id, in->oc_work.mhz);
    return 0;
  }
  if (r) resume_row(r);
  call_done(fn, done_arg, in->vdev, 0);
  return 0;
}

// Radio taken from the off-channel (slot end, back to the base channel).
int oc_slot_end(void* arg, uint32_t, uint32_t, void* done, void* done_arg) {
  wlan_tdls_instance* in = static_cast<wlan_tdls_instance*>(arg);
  ++in->oc_slot_ends;
  cmnos_timer_disarm(&in->stay_timer);
  in->flags &= ~WLAN_TDLS_F_PEER_REQ;
  ++in->switch_count;
  const wlan_tdls_done_fn fn = reinterpret_cast<wlan_tdls_done_fn>(done);
  wlan_tdls_peer_entry* r = in->offchan;
  if (holds_ctx(in, r)) {
    in->flags |= INST_F_BIT15;
    const uint32_t now = (uint32_t)cmnos_get_time_us();
    if (in->start_time_us) in->offchan_time_us += now - in->start_time_us;
    in->start_time_us = 0;
    if (!(in->flags & WLAN_TDLS_F_PEER_ANSWERED)) {
      // The first visit: from now on the switches are asked for.
      in->flags |= WLAN_TDLS_F_PEER_ANSWERED;
    } else if (!(in->flags & WLAN_TDLS_F_RETURN_BY_RESP)) {
      r->pending_cb = fn;
      r->pending_arg = done_arg;
      cmnos_timer_arm(&in->resp_timer, SLOT_END_RESP_US, 0);
      if (g_wlan_tdls_dev_ops && g_wlan_tdls_dev_ops->fw_notify)
        (void)g_wlan_tdls_dev_ops->fw_notify(FW_NOTIFY_TDLS, 0, 1u << in->vdev->id);
      const uint16_t t = in->switch_time ? in->switch_time : in->own_switch_time;
      if (send_cs_resp(in, r, t, STATUS_SUCCESS) == 0) {
        in->flags &= ~WLAN_TDLS_F_RETURN_BY_RESP;
        in->flags |= WLAN_TDLS_F_SWITCH_OUT;
        return 0;
      }
      // Not sent: the response timer is not waited for.
      cmnos_timer_disarm(&in->resp_timer);
      r->pending_cb = nullptr;
      r->pending_arg = nullptr;
    }
  }
  in->flags &= ~WLAN_TDLS_F_RETURN_BY_RESP;
  if (r) pause_row(r);
  call_done(fn, done_arg, in->vdev, 0);
  return 0;
}

// May the radio leave the off-channel: 1 once the peer's queues are held.
uint32_t oc_may_switch(void* arg) {
  const wlan_tdls_instance* in = static_cast<const wlan_tdls_instance*>(arg);
  const wlan_tdls_peer_entry* r = in->offchan;
  return r && (r->flags & WLAN_TDLS_ROW_IN_USE) && (r->flags & WLAN_TDLS_ROW_BIT3) &&
                 !(r->flags & WLAN_TDLS_ROW_LINK_PAUSED)
             ? 0u
             : 1u;
}

}  // namespace

// ---- the home-channel link ----

void wlan_tdls_row_pause(wlan_tdls_peer_entry* r, uint32_t pause) {
  if (!r) return;
  if (pause) pause_row(r);
  else resume_row(r);
}

void wlan_tdls_link_create(wlan_tdls_instance* in, uint32_t paused) {
  resmgr_ctxt* rm = resmgr_get_ctxt();
  wlan_vdev* v = in ? in->vdev : nullptr;
  if (!rm || !v || !v->chan || in->link) return;
  resmgr_chan_rec& c = in->link_chan;
  c = {};
  if (v->link && v->link->chan) {
    c = *v->link->chan;
  } else {
    c.chan = (uint16_t)v->chan->mhz;
    c.band_center = (uint16_t)v->chan->mhz;
  }
  resmgr_link_attrs a = {};
  a.chan = &c;
  if (paused) a.attr |= RESMGR_LINK_ATTR_PAUSED;
  resmgr_link_cbs cbs = {};
  cbs.pause = wlan_tdls_link_offchan_cb;
  cbs.pause_done = wlan_tdls_link_check_cb;
  cbs.resume = wlan_tdls_link_resume_cb;
  in->link = resmgr_create_link(rm, (uintptr_t)v, &cbs, in, &a);
  in->link_state = LINK_NORMAL;
  if (!in->link) WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u has no home-channel link", v->id);
}

void wlan_tdls_link_delete(wlan_tdls_instance* in) {
  if (!in || !in->link) return;
  if (resmgr_ctxt* rm = resmgr_get_ctxt()) resmgr_delete_link(rm, in->link);
  in->link = nullptr;
  in->link_state = LINK_NORMAL;
}

uint32_t wlan_tdls_link_decide_state(wlan_tdls_instance* in, uint32_t target) {
  ++in->link_pauses;
  const uint32_t sleepers = in->sleep_sta_count ? LINK_SLEEP_PAUSED : LINK_PAUSED;
  if (!target || (in->flags & WLAN_TDLS_F_SCAN) || in->row_count >= 2) return sleepers;
  const uint32_t home = home_mhz(in->vdev);
  if (target != home && target == in->oc_work.mhz && (in->flags & WLAN_TDLS_F_PEER_ANSWERED) && mode_of(in) &&
      in->offchan)
    return LINK_SWITCH;
  if (target == home || target == in->oc_work.mhz) return LINK_PAUSED;
  return sleepers;
}

int wlan_tdls_link_offchan_cb(void* arg, uint32_t, uint32_t, void* done, void* done_arg) {
  wlan_tdls_instance* in = static_cast<wlan_tdls_instance*>(arg);
  const wlan_tdls_done_fn fn = reinterpret_cast<wlan_tdls_done_fn>(done);
  ++in->link_calls;
  const channel_mgr_ctxt* blk = static_cast<const channel_mgr_ctxt*>(done_arg);
  const uint32_t target = blk && blk->target[0] != 0xffff ? blk->target[0] : 0;
  in->link_state = (uint8_t)wlan_tdls_link_decide_state(in, target);
  wlan_vdev* v = in->vdev;
  int result = 0;
  switch (in->link_state) {
    case LINK_SWITCH: {
      wlan_tdls_peer_entry* r = in->offchan;
      if (!holds_ctx(in, r)) {
        // No context to switch: the peers wait on the home channel, and the
        // channel manager hears so (it waits for every link's completion).
        for (uint32_t i = 0; i < in->module->rows; ++i)
          if (in->table[i].flags & WLAN_TDLS_ROW_IN_USE) pause_row(&in->table[i]);
        call_done(fn, done_arg, v, 0);
        return 0;
      }
      in->flags |= WLAN_TDLS_F_SWITCHING;
      r->pending_cb = fn;
      r->pending_arg = done_arg;
      int sent = -1;
      if (mode_of(in) == WLAN_TDLS_OC_INITIATOR && !(in->flags & WLAN_TDLS_F_PEER_REQ)) {
        sent = send_cs_req(in, r);
        if (sent == 0) in->flags |= WLAN_TDLS_F_OWN_REQ | WLAN_TDLS_F_SWITCH_OUT;
      } else if (in->flags & WLAN_TDLS_F_PEER_REQ) {
        sent = send_cs_resp(in, r, in->switch_time, STATUS_SUCCESS);
        if (sent == 0) {
          // The answer agrees the switch: the radio may go at the switch
          // time (the response timer would drop the very request answered).
          in->flags |= WLAN_TDLS_F_SWITCH_OUT;
          in->switch_moment = (uint32_t)cmnos_get_time_us() + in->switch_time;
          cmnos_timer_arm(&in->wait_timer, (uint64_t)(in->switch_time / 1000) * 1000, 0);
          return 0;
        }
      }
      if (sent == 0) {
        cmnos_timer_arm(&in->resp_timer, RESP_WAIT_US, 0);
        return 0;
      }
      // Nothing went out: the exchange fails at once.
      in->exchange_failed = 1;
      end_exchange(in);
      return LINK_FAILED;
    }
    case LINK_SLEEP_PAUSED:
      for (uint32_t i = 0; i < in->module->rows; ++i) {
        wlan_tdls_peer_entry& r = in->table[i];
        if (!(r.flags & WLAN_TDLS_ROW_IN_USE)) continue;
        if (r.sleep_sta) {
          r.pending_cb = fn;
          r.pending_arg = done_arg;
          r.flags &= ~WLAN_TDLS_ROW_LINK_PAUSED;
          const int a = wlan_ps_sta_vdev_pause(static_cast<wlan_ps_sta_instance*>(r.sleep_sta), 0);
          if (a == PS_STA_PENDING) {
            result = a;
            continue;
          }
          r.flags |= WLAN_TDLS_ROW_LINK_PAUSED;
          r.pending_cb = nullptr;
          r.pending_arg = nullptr;
        } else {
          pause_row(&r);
        }
      }
      break;
    default:
      for (uint32_t i = 0; i < in->module->rows; ++i)
        if (in->table[i].flags & WLAN_TDLS_ROW_IN_USE) pause_row(&in->table[i]);
      break;
  }
  WLAN_MSG(MSG_LEGACY_LOW, "tdls: vdev %u home link paused, state %u (%d)", v->id, in->link_state, result);
  if (result == 0) call_done(fn, done_arg, v, 0);
  return result;
}

uint32_t wlan_tdls_link_check_cb(void* arg) {
  const wlan_tdls_instance* in = static_cast<const wlan_tdls_instance*>(arg);
  for (uint32_t i = 0; in->table && i < in->module->rows; ++i) {
    const uint32_t f = in->table[i].flags;
    if ((f & WLAN_TDLS_ROW_IN_USE) && !(f & WLAN_TDLS_ROW_LINK_PAUSED)) return 0;
  }
  return 1;
}

int wlan_tdls_link_resume_cb(void* arg, uint32_t, void* done, void* done_arg) {
  wlan_tdls_instance* in = static_cast<wlan_tdls_instance*>(arg);
  const wlan_tdls_done_fn fn = reinterpret_cast<wlan_tdls_done_fn>(done);
  wlan_vdev* v = in->vdev;
  wlan_tdls_peer_entry* ctx = in->offchan;
  if (in->link_state == LINK_SWITCH && ctx && (ctx->flags & WLAN_TDLS_ROW_IN_USE) && ctx->peer) {
    // Back from the off-channel: the home rates and the peer's queues again.
    drop_req(&in->oc_req2);
    ctx->pending2_cb = fn;
    ctx->pending2_arg = done_arg;
    in->switch_moment = 0;
    in->flags &= ~WLAN_TDLS_F_SWITCHING;
    wlan_tdls_restore_ratectrl_params(v, ctx->peer, 0);
    resume_row(ctx);
    in->link_state = LINK_NORMAL;
    WLAN_MSG(MSG_LEGACY_MED, "tdls: vdev %u back on the base channel", v->id);
    return 0;
  }
  bool pending = false;
  for (uint32_t i = 0; in->table && i < in->module->rows; ++i) {
    wlan_tdls_peer_entry& r = in->table[i];
    if (!(r.flags & WLAN_TDLS_ROW_IN_USE)) continue;
    if (in->link_state == LINK_SLEEP_PAUSED && r.sleep_sta) {
      r.pending2_cb = fn;
      r.pending2_arg = done_arg;
      if (wlan_ps_sta_vdev_unpause(static_cast<wlan_ps_sta_instance*>(r.sleep_sta)) == PS_STA_PENDING) {
        pending = true;
        continue;
      }
      r.pending2_cb = nullptr;
      r.pending2_arg = nullptr;
      r.flags &= ~WLAN_TDLS_ROW_LINK_PAUSED;
    } else {
      resume_row(&r);
    }
  }
  if (!pending) call_done(fn, done_arg, v, 0);
  in->link_state = LINK_NORMAL;
  return 0;
}

namespace {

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
    drop_req(&in->oc_req);
    cmnos_timer_disarm(&in->return_timer);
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
  const uint64_t left = us_to_tbtt(v);
  const int64_t budget = (int64_t)left - TBTT_GUARD_US - in->own_switch_time;
  if (budget <= MIN_BUDGET_US) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u channel switch request ignored: %d us before the TBTT", v->id,
             (int32_t)left);
    return;
  }
  wlan_tdls_offchan_rec& w = in->oc_work;
  w.mhz = c->mhz;
  w.chan = c->chan;
  w.bw = c->value[0];
  w.sec_offset = c->value[1];
  const uint32_t old_mhz = w.mhz, old_phy = w.phy_mode;
  w.phy_mode = (uint8_t)wlan_tdls_offchan_phymode(r->caps, bw, c->mhz);
  fill_center(&w, bw);
  if ((old_mhz != w.mhz || old_phy != w.phy_mode) && r->peer) in->flags &= ~WLAN_TDLS_F_RC_SWITCHED;
  // The off-channel link, the vdev's channel requests and a one-shot request
  // from the agreed switch moment for the time left before the TBTT; the
  // response goes out when the radio leaves for the off-channel.
  update_oc_link(in);
  if (g_wlan_tdls_dev_ops && g_wlan_tdls_dev_ops->refresh_ch_reqs) g_wlan_tdls_dev_ops->refresh_ch_reqs(v);
  drop_req(&in->oc_req2);
  in->oc_req2 = make_req(in, REQ_PRIO_ONE_SHOT, (uint32_t)cmnos_get_time_us() + in->switch_time, (uint32_t)budget, 0);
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
  const wal_pdev* pd = v->wal ? v->wal->pdev : nullptr;
  const bool on_base = !pd || !pd->cur_chan.mhz || pd->cur_chan.mhz == home_mhz(v);
  if (!on_base) {
    // Off the base channel: the peer takes the link back.
    cmnos_timer_disarm(&in->resp_timer);
    if (in->flags & WLAN_TDLS_F_SWITCH_OUT) {
      end_exchange(in);
    } else if (mode_of(in) == WLAN_TDLS_OC_INITIATOR && !(r->flags & WLAN_TDLS_ROW_LINK_PAUSED)) {
      in->flags |= WLAN_TDLS_F_RETURN_BY_RESP;
      drop_req(&in->oc_req);
      arm_return(in);
    } else {
      drop_req(&in->oc_req2);
      in->flags |= WLAN_TDLS_F_RETURN_BY_RESP;
    }
    return;
  }
  if (!(in->flags & WLAN_TDLS_F_OWN_REQ)) return;
  cmnos_timer_disarm(&in->resp_timer);
  in->flags &= ~WLAN_TDLS_F_OWN_REQ;
  if (!(in->flags & WLAN_TDLS_F_SWITCH_OUT)) return;
  if (status == STATUS_SUCCESS && time <= MAX_PEER_SWITCH_TIME_US) {
    in->switch_time = (uint16_t)time;
    in->switch_timeout = (uint16_t)timeout;
    cmnos_timer_disarm(&in->wait_timer);
    cmnos_timer_arm(&in->wait_timer, (uint64_t)(time / 1000) * 1000, 0);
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
