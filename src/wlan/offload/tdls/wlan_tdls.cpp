// TDLS instances, peers, commands and events (see wlan_tdls.h).
#include "wlan/offload/tdls/wlan_tdls.h"

#include <string.h>

#include "coex/wal/wal_coex_api.h"
#include "hostif/wmi/wmi_svc.h"
#include "hostif/wmi/wmi_tlv_io.h"
#include "hostif/wmi/wmi_wire.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_thread.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_bits.h"
#include "os/wlan_chan_freq.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"
#include "resmgr/resmgr.h"
#include "resmgr/resmgr_concurrency_mgr.h"
#include "resmgr/resmgr_dbsmgr.h"
#include "resmgr/scan/wlan_scan.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/wal_tdls.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/power/wlan_pm_arbiter.h"

CMNOS_ASSERT_FILE("wlan_tdls");

WLAN_BSS wlan_tdls_module g_wlan_tdls;
WLAN_BSS const wlan_tdls_dev_ops* g_wlan_tdls_dev_ops;

void wlan_tdls_dev_register(const wlan_tdls_dev_ops* ops) { g_wlan_tdls_dev_ops = ops; }

namespace {

enum : uint32_t {
  POOL_FLAGS = 0x109,
  // 0x20001: words after the TLV header.
  EN_W_VDEV = 1, EN_W_STATE = 2, EN_W_THRESHOLD = 6, EN_W_OPTIONS = 8, EN_W_PTI_TIMEOUT = 10, EN_W_TEARDOWN = 15,
  EN_W_STATS = 14, EN_W_HOLD = 16,
  EN_BYTES = 68,
  STATS_UNIT = 5000,
  // 0x20002: the fixed part, the peer's capabilities, its channel list.
  UP_W_VDEV = 1, UP_W_MAC = 2, UP_W_STATE = 4,
  UP_BYTES = 20,
  CAP_W_UAPSD = 2, CAP_W_QOS = 3, CAP_W_CHANS = 6, CAP_W_RESPONDER = 16, CAP_W_PREF_CHAN = 17, CAP_W_BW = 18,
  CAP_BYTES = 80,
  CHAN_BYTES = 28, CHAN_W_MHZ = 1,
  HOST_PEER_PEERING = 0, HOST_PEER_CONNECTED = 1, HOST_PEER_TEARDOWN = 2,
  // The lower MAC's option word.
  WAL_OPT_OFFCHAN = 1u << 0, WAL_OPT_BUF_STA = 1u << 1, WAL_OPT_SLEEP_STA = 1u << 2, WAL_OPT_ANY = 7,
  HOME_2G_MAX_MHZ = 2999, OFFCHAN_5G_MIN_MHZ = 5000,
  // TLV tags.
  TAG_OFFCHAN = 351, OC_BYTES = 40,
  TAG_SET_STATE = 200, TAG_PEER_UPDATE = 201, TAG_TDLS_EVENT = 0xca, TAG_PEER_CAPS = 203,
  // Thread message 42's types.
  MSG_SWITCH_FRAME = 0, MSG_PEER_PS = 1, MSG_PTI = 2, MSG_PEER_REPORT = 3, MSG_ACTIVITY = 4,
  PEER_REPORT_KICKOUT = 8,
  SIGNAL_OFFSET = 96,
  UT_MAX_ARG = 255,
  UT_RESUME = 0, UT_PAUSE = 1,
  SCAN_START_MASK = WLAN_SCAN_EVT_STARTED | WLAN_SCAN_EVT_RESTARTED | WLAN_SCAN_EVT_RESUMED,
  SCAN_END_MASK = WLAN_SCAN_EVT_COMPLETED | WLAN_SCAN_EVT_START_FAILED | WLAN_SCAN_EVT_SUSPENDED,
  REASON_MASK_ALL = 0x1f,
  ANT_SHARE_TYPE = 1, ANT_CLIENT_MIN = 1, ANT_CLIENT_MAX = 8,
  CONC_NEED_SHIFT = 8,  // the concurrency event's byte 9: bit 0 the need is on
};

wlan_vdev* vdev_by_id(uint32_t id) {
  return g_wlan_dev && id < WLAN_MAX_VDEVS ? wlan_vdev_find_vdev(g_wlan_dev, id) : nullptr;
}
void* arbiter_of(const wlan_vdev* v) {
  const wlan_dev* d = v ? v->dev : nullptr;
  const wlan_pdev* p = d && v->mac_id < WAL_MAX_MACS ? d->pdev[v->mac_id] : nullptr;
  return p ? p->pm_arbiter : nullptr;
}
void vote(wlan_tdls_instance* in, uint32_t allow_sleep) {
  void* a = arbiter_of(in->vdev);
  if (a && in->pm_req) wlan_pm_arbiter_request(a, in->pm_req, allow_sleep);
}
uint32_t reason_bit(uint32_t reason) {
  for (uint32_t i = 0; i < 5; ++i)
    if (reason == 1u << i) return 1u << (WLAN_TDLS_F_PAUSE_SHIFT + i);
  return 0;
}
wlan_scan_sch_ctxt* scan_sch(const wlan_vdev* v) { return v && v->dev ? wlan_scan_get_ctx(v->dev) : nullptr; }

// ---- events ----

void send_event(wlan_vdev* v, const uint8_t* mac, uint32_t type, uint32_t reason) {
  wmi_event_buf* ev = _WMI_AllocEvent(3, WMI_TDLS_PEER_EVENT_BYTES);
  if (!ev) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u: no buffer for event reason %u", v->id, reason);
    return;
  }
  wmi_tlv_writer w = {ev->payload, WMI_TDLS_PEER_EVENT_BYTES};
  w.tlv(TAG_TDLS_EVENT, WMI_TDLS_PEER_EVENT_BYTES - 4);
  uint8_t addr[8] = {};
  if (mac) memcpy(addr, mac, 6);
  w.bytes(addr, 8);
  w.u32(type);
  w.u32(reason);
  w.u32(v->id);
  wmi_event_send_or_free(ev, WMI_TDLS_PEER_EVENTID, WMI_TDLS_PEER_EVENT_BYTES);
}

uint8_t chan_number(const wlan_vdev* v) {
  const int c = v && v->chan ? wlan_freq_to_chan(v->chan->mhz) : 0;
  return (uint8_t)(c > 0 ? c : 0);
}

// Diag event 2778: the host's peer update as it arrived.
void diag_peer_update(const wlan_vdev* v, uint32_t state) {
  uint8_t ev[WLAN_TDLS_DIAG_PEER_UPDATE_BYTES] = {};
  ev[0] = (uint8_t)v->mac_id;
  ev[1] = chan_number(v);
  ev[2] = (uint8_t)state;
  ev[3] = (uint8_t)v->id;
  if (const auto* bss = static_cast<const wlan_peer*>(v->bss_peer)) memcpy(ev + 7, bss->mac_addr, 6);
  wdiag_event_payload(WLAN_TDLS_DIAG_PEER_UPDATE, sizeof ev, ev);
}

// ---- timers ----

void check_timer(cmnos_timer*, void* arg) {
  auto* in = static_cast<wlan_tdls_instance*>(arg);
  wlan_tdls_module* m = in->module;
  if (m->stats_countdown) --m->stats_countdown;
  if (m->stats_countdown == 0) {
    m->stats_countdown = in->stats_period ? in->stats_period : 1;
    uint8_t blk[WLAN_TDLS_STATS_BYTES];
    wlan_tdls_stats_block(in, blk);
    wdiag_log(WLAN_TDLS_DIAG_STATS_LOG, sizeof blk, blk);
  }
  uint32_t threshold = 0;
  wal_tdls_get_vdev_param(in->vdev->wal, WAL_TDLS_PARAM_MODULE, &threshold);
  const int32_t limit = (int32_t)threshold + (int32_t)SIGNAL_OFFSET;
  for (uint32_t i = 0; i < m->rows; ++i) {
    wlan_tdls_peer_entry& r = in->table[i];
    if (!(r.flags & WLAN_TDLS_ROW_IN_USE) || !r.peer) continue;
    const uint32_t v = r.peer->last_rssi;
    if (v && limit > (int32_t)v) wlan_tdls_send_peer_event(in->vdev, r.peer, WLAN_TDLS_REASON_RSSI);
  }
}

void activity_timer(cmnos_timer*, void* arg) {
  auto* in = static_cast<wlan_tdls_instance*>(arg);
  in->flags &= ~WLAN_TDLS_F_ACTIVITY_HOLD;
  if (in->row_count == 0) vote(in, WLAN_PM_ALLOW_SLEEP);
}

void activity(wlan_tdls_instance* in) {
  const uint64_t us = (uint64_t)in->hold_ms * 1000;
  cmnos_timer_disarm(&in->activity_timer);
  cmnos_timer_arm(&in->activity_timer, us, 0);
  if (!(in->flags & WLAN_TDLS_F_ACTIVITY_HOLD)) {
    in->flags |= WLAN_TDLS_F_ACTIVITY_HOLD;
    vote(in, WLAN_PM_HOLD_AWAKE);
  }
}

// ---- peers ----

wlan_tdls_peer_entry* row_for(wlan_tdls_instance* in, const wlan_peer* p) {
  if (!in || !in->table || !p) return nullptr;
  for (uint32_t i = 0; i < in->module->rows; ++i)
    if ((in->table[i].flags & WLAN_TDLS_ROW_IN_USE) && in->table[i].peer == p) return &in->table[i];
  return nullptr;
}
wlan_tdls_peer_entry* free_row(wlan_tdls_instance* in) {
  if (!in || !in->table) return nullptr;
  for (uint32_t i = 0; i < in->module->rows; ++i)
    if (!(in->table[i].flags & WLAN_TDLS_ROW_IN_USE)) return &in->table[i];
  return nullptr;
}

void peer_add(wlan_tdls_instance* in, wlan_peer* p) {
  if (row_for(in, p)) return;
  wlan_tdls_peer_entry* r = free_row(in);
  if (!r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u: no row for a TDLS peer", in->vdev->id);
    return;
  }
  *r = {};
  r->flags = WLAN_TDLS_ROW_IN_USE;
  r->peer = p;
  r->inst = in;
  p->tdls_row = r;
  // A vdev held paused by module 6 keeps the new link paused too: the link
  // is made paused and the peer's queues are held until the link resumes.
  const wlan_tdls_dev_ops* o = g_wlan_tdls_dev_ops;
  const uint32_t m6 = o && o->module6_paused ? o->module6_paused(in->vdev) : 0;
  if (in->row_count++ == 0) {
    wlan_tdls_link_create(in, m6);
    vote(in, WLAN_PM_HOLD_AWAKE);
  }
  if (m6) {
    wlan_tdls_row_pause(r, 1);
    in->link_state = WLAN_TDLS_LINK_PAUSED;
  }
}

void peer_remove(wlan_tdls_instance* in, wlan_tdls_peer_entry* r) {
  if (r->peer) r->peer->tdls_row = nullptr;
  *r = {};
  if (!in->row_count || --in->row_count != 0) return;
  wlan_tdls_link_delete(in);
  if (!(in->flags & WLAN_TDLS_F_ACTIVITY_HOLD)) vote(in, WLAN_PM_ALLOW_SLEEP);
}

// The vdev stops: every TDLS peer of it is freed (each free tears its row down).
void free_tdls_peers(wlan_tdls_instance* in) {
  const wlan_tdls_dev_ops* o = g_wlan_tdls_dev_ops;
  if (!in->table || !o || !o->free_peer) return;
  for (uint32_t i = 0; i < in->module->rows; ++i) {
    wlan_tdls_peer_entry& r = in->table[i];
    if (!(r.flags & WLAN_TDLS_ROW_IN_USE) || !r.peer) continue;
    wlan_peer* p = r.peer;
    if (o->free_peer(in->vdev, p) != 0) {
      WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u TDLS peer not freed", in->vdev->id);
      // The row goes all the same: nothing of it may outlive the stop.
      if (r.peer == p) {
        wlan_tdls_peer_teardown(in, p);
        peer_remove(in, &r);
      }
    }
  }
}

// The device's vdev-bitmap notifier: off-channel pause reason 8.
void dev_pause_notify(wlan_vdev* v, uint32_t set) {
  if (v && v->tdls) wlan_tdls_apply_config(v, set ? 1 : 0, WLAN_TDLS_PAUSE_VDEV_BITMAP);
}

void vdev_notify(wlan_vdev* v, wlan_vdev_event* ev, void* ctx) {
  auto* in = static_cast<wlan_tdls_instance*>(ctx);
  if (!in || !v || !ev) return;
  if (ev->code == WLAN_VDEV_EV_STOP) {
    free_tdls_peers(in);
    return;
  }
  if (ev->code != WLAN_VDEV_EV_PEER_CREATE && ev->code != WLAN_VDEV_EV_PEER_FREE) return;
  wlan_peer* p = wlan_peer_table_row(v->dev, ev->arg);
  if (!p || p->vdev != v) return;
  if (ev->code == WLAN_VDEV_EV_PEER_CREATE) {
    if (p->type == WLAN_PEER_TYPE_STA) peer_add(in, p);
    return;
  }
  if (wlan_tdls_peer_entry* r = row_for(in, p)) {
    wlan_tdls_peer_teardown(in, p);
    peer_remove(in, r);
  }
}

void scan_event(wlan_scan_sch_ctxt* sch, wlan_scan_event* ev, void* arg, uint32_t) {
  auto* in = static_cast<wlan_tdls_instance*>(arg);
  if (!in || !ev) return;
  const uint32_t kind = ev->type & 0xffff;
  if (kind & SCAN_START_MASK) {
    in->flags |= WLAN_TDLS_F_SCAN;
    if (in->row_count) {
      wlan_tdls_send_vdev_event(in->vdev, WLAN_TDLS_REASON_SCAN_START);
      in->flags |= WLAN_TDLS_F_SCAN_EVENT_SENT;
    }
    wlan_tdls_apply_config(in->vdev, 1, WLAN_TDLS_PAUSE_SCAN);
  } else if (kind & SCAN_END_MASK) {
    in->flags &= ~WLAN_TDLS_F_SCAN;
    if (in->flags & WLAN_TDLS_F_SCAN_EVENT_SENT) {
      in->flags &= ~WLAN_TDLS_F_SCAN_EVENT_SENT;
      wlan_tdls_send_vdev_event(in->vdev, WLAN_TDLS_REASON_SCAN_END);
    }
    // The ending scan is still counted while its end is told.
    if (wlan_scan_sch_get_num_requests(sch) <= 1) wlan_tdls_apply_config(in->vdev, 0, WLAN_TDLS_PAUSE_SCAN);
  }
}

void coex_cb(wal_vdev*, uint32_t value, void* ctx) {
  auto* in = static_cast<wlan_tdls_instance*>(ctx);
  if (!in || value != WLAN_TDLS_COEX_STOP) return;
  if (in->row_count && !(in->flags & WLAN_TDLS_F_COEX_EVENT_SENT)) {
    in->flags |= WLAN_TDLS_F_COEX_EVENT_SENT;
    wlan_tdls_send_vdev_event(in->vdev, WLAN_TDLS_REASON_COEX);
  }
}

// The device re-evaluates the vdev's voltage-corner vote.
void revote_voltage_corner(wlan_vdev* v) {
  const wlan_tdls_dev_ops* o = g_wlan_tdls_dev_ops;
  if (o && o->update_voltage_corner) o->update_voltage_corner(v);
}

// The dual-band scan policy and the concurrency manager learn of a TDLS
// peer's receive-chain need on the base channel (event 38): its stream
// count while it is connected, released when it goes.
void tell_resmgr(wlan_tdls_instance* in, const wlan_peer* p, bool connected) {
  resmgr_ctxt* rm = resmgr_get_ctxt();
  wlan_vdev* v = in->vdev;
  if (!rm || !v->chan) return;
  resmgr_chan_rec c = {};
  c.chan = (uint16_t)v->chan->mhz;
  c.band_center = (uint16_t)v->chan->mhz;
  c.phy_mode = (uint8_t)v->chan->phy_mode;
  if (rm->dbsmgr) {
    resmgr_dbsmgr_update_rec u = {};
    u.resmgr = rm;
    u.event = DBSMGR_UPD_PEER_CHAINS;
    u.value = reinterpret_cast<uintptr_t>(&c);
    u.value8 = p ? p->nss : 0;
    u.release = connected ? 0 : 1;
    resmgr_dbsmgr_update_scan_policy(&u);
  }
  resmgr_concurrency_event e = {};
  e.code = RESMGR_CONC_EV_CHAIN_NEED;
  e.mhz = v->chan->mhz;
  e.word = (connected ? 1u : 0u) << CONC_NEED_SHIFT;
  resmgr_concurrency_mgr_notify_event(rm, &e);
}

// Connect (host peer state 1).
void peer_connect(wlan_tdls_instance* in, wlan_tdls_peer_entry* r, const wmitlv_array_entry* caps,
                  const wmitlv_array_entry* chans) {
  wlan_vdev* v = in->vdev;
  uint32_t opt = 0;
  wal_tdls_get_vdev_param(v->wal, WAL_TDLS_PARAM_OPTIONS, &opt);
  if (!(opt & WAL_OPT_ANY)) return;
  const uint32_t uapsd = caps ? wmitlv_word(caps, CAP_W_UAPSD) : 0;
  const uint32_t responder = caps ? wmitlv_word(caps, CAP_W_RESPONDER) : 0;
  const uint32_t pref = caps ? wmitlv_word(caps, CAP_W_PREF_CHAN) : 0;
  if (uapsd) r->flags |= WLAN_TDLS_ROW_UAPSD; else r->flags &= ~WLAN_TDLS_ROW_UAPSD;
  // The channel list: the count the host states, bounded by the entries it sent.
  const uint32_t stated = caps ? wmitlv_word(caps, CAP_W_CHANS) : 0;
  const uint32_t sent = chans && chans->ptr ? chans->count : 0;
  const uint32_t n = stated < sent ? stated : sent;
  if (stated > sent)
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u peer update states %u channels, sends %u", v->id, stated, sent);
  r->caps = r->peer ? r->peer->flags & (WLAN_TDLS_PEER_F_HT | WLAN_TDLS_PEER_F_VHT) : 0;
  if (opt & WAL_OPT_OFFCHAN) {
    wlan_tdls_offchan_drop_chans(in, r);
    if (n) wlan_tdls_offchan_add_chans(in, r, static_cast<const uint8_t*>(chans->ptr), n);
  }
  uint32_t pref_mhz = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t* e = static_cast<const uint8_t*>(chans->ptr) + i * CHAN_BYTES;
    const uint32_t mhz = wlan_get_le32(e + 4 * CHAN_W_MHZ);
    if (pref && (uint32_t)wlan_freq_to_chan(mhz) == pref) pref_mhz = mhz;
  }
  // The buffer-station role: the peer's QoS information is the low byte of
  // capability word 3.
  if ((in->options & WLAN_TDLS_OPT_BUF_STA) && !r->buf_sta &&
      wlan_tdls_buf_sta_create_instance(in, r, caps ? wmitlv_word(caps, CAP_W_QOS) : 0))
    ++in->buf_sta_count;
  if (r->state != WLAN_TDLS_PEER_CONNECTED) {
    r->state = WLAN_TDLS_PEER_CONNECTED;
    if (in->connected++ == 0) {
      wlan_tdls_rx_register(v, 1);
      cmnos_timer_arm(&in->check_timer, WLAN_TDLS_CHECK_PERIOD_US, 1);
      revote_voltage_corner(v);
      tell_resmgr(in, r->peer, true);
    }
  }
  // The off-channel mode.
  uint32_t mode = 0;
  if (in->flags & WLAN_TDLS_F_OFFCHAN_ALLOWED) {
    const uint32_t home = v->chan ? v->chan->mhz : 0;
    if (home && home <= HOME_2G_MAX_MHZ && pref_mhz > OFFCHAN_5G_MIN_MHZ)
      mode = responder ? 2 : 3;
    else
      mode = 1;
  }
  in->flags = (in->flags & ~WLAN_TDLS_F_MODE_MASK) | (mode << WLAN_TDLS_F_MODE_SHIFT);
  if (responder) r->flags |= WLAN_TDLS_ROW_RESPONDER; else r->flags &= ~WLAN_TDLS_ROW_RESPONDER;
  WLAN_MSG(MSG_LEGACY_HIGH, "tdls: vdev %u peer connected, %u channels, off-channel mode %u", v->id, n, mode);
}

// ---- the host's commands ----

void apply_pauses(wlan_tdls_instance* in) {
  wlan_vdev* v = in->vdev;
  const wlan_dev* d = v->dev;
  if (d && d->tdls_pause) wlan_tdls_apply_config(v, 1, WLAN_TDLS_PAUSE_DEVICE);
  wlan_scan_sch_ctxt* sch = scan_sch(v);
  if (sch && wlan_scan_sch_get_num_requests(sch)) wlan_tdls_apply_config(v, 1, WLAN_TDLS_PAUSE_SCAN);
  if (d && v->id < 32 && (d->tdls_pause_vdevs & (1u << v->id)))
    wlan_tdls_apply_config(v, 1, WLAN_TDLS_PAUSE_VDEV_BITMAP);
  if (in->ant_limited) wlan_tdls_apply_config(v, 1, WLAN_TDLS_PAUSE_ANT_SHARE);
}

void wlan_tdls_wmi_set_state_enable(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) return;
  const uint32_t vdev_id = wmitlv_word(e, EN_W_VDEV), state = wmitlv_word(e, EN_W_STATE);
  wlan_vdev* v = vdev_by_id(vdev_id);
  if (!v) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: state %u for unknown vdev %u ignored", state, vdev_id);
    return;
  }
  if (state > WLAN_TDLS_STATE_MAX) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u state %u ignored", vdev_id, state);
    return;
  }
  wlan_tdls_instance* in = v->tdls;
  if (state == 0) {
    if (!in) {
      WLAN_MSG(MSG_LEGACY_MED, "tdls: vdev %u disabled without instance", vdev_id);
      return;
    }
    const uint32_t rc = wal_tdls_set_vdev_state(v->wal, WAL_TDLS_PARAM_ENABLE, 0);
    if (rc == 0) in->state = 0;
    else WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u lower-MAC disable failed (%u)", vdev_id, rc);
    wlan_tdls_delete_instance(in);
    return;
  }
  if (!in) in = wlan_tdls_create_instance(&g_wlan_tdls, v);
  if (!in) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u gets no instance", vdev_id);
    return;
  }
  wal_vdev* wv = v->wal;
  const uint32_t opt = wmitlv_word(e, EN_W_OPTIONS);
  uint32_t rc = wal_tdls_set_vdev_state(wv, WAL_TDLS_PARAM_ENABLE, 1);
  if (rc == 0) rc = wal_tdls_set_vdev_state(wv, WAL_TDLS_PARAM_OPTIONS, opt);
  if (rc == 0) {
    in->options = (uint8_t)((opt >> 1) & (WLAN_TDLS_OPT_BUF_STA | WLAN_TDLS_OPT_SLEEP_STA));
    if (opt & WAL_OPT_OFFCHAN) in->flags |= WLAN_TDLS_F_OFFCHAN_ALLOWED;
    else in->flags &= ~WLAN_TDLS_F_OFFCHAN_ALLOWED;
    rc = wal_tdls_set_vdev_state(wv, WAL_TDLS_PARAM_PTI_TIMEOUT, wmitlv_word(e, EN_W_PTI_TIMEOUT));
  }
  if (rc == 0) {
    wv->tdls_teardown_word = wmitlv_word(e, EN_W_TEARDOWN);
    rc = wal_tdls_set_vdev_state(wv, WAL_TDLS_PARAM_MODULE, wmitlv_word(e, EN_W_THRESHOLD));
  }
  if (rc == 0) {
    const uint32_t w14 = wmitlv_word(e, EN_W_STATS);
    const uint32_t period = w14 > STATS_UNIT ? w14 / STATS_UNIT : 1;
    in->stats_period = (uint16_t)(period > 0xffff ? 0xffff : period);
    in->module->stats_countdown = in->stats_period;
    in->state = state;
    in->hold_ms = wmitlv_word(e, EN_W_HOLD);
    apply_pauses(in);
  } else {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u configuration failed (%u)", vdev_id, rc);
  }
}

void wlan_tdls_wmi_peer_update(void*, uint32_t, void* tlvs, uint32_t) {
  const wmitlv_array_entry* e = wmitlv_struc(tlvs, 0);
  if (!e) return;
  const wmitlv_array_entry* caps = wmitlv_struc(tlvs, 1);
  const wmitlv_array_entry* chans = wmitlv_entry(tlvs, 2);
  const uint32_t vdev_id = wmitlv_word(e, UP_W_VDEV), state = wmitlv_word(e, UP_W_STATE);
  uint8_t mac[6];
  memcpy(mac, static_cast<const uint8_t*>(e->ptr) + 4 * UP_W_MAC, 6);
  wlan_vdev* v = vdev_by_id(vdev_id);
  wlan_tdls_instance* in = v ? v->tdls : nullptr;
  if (!v || !v->chan || !v->bss_peer || !in || !in->state) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: peer update for vdev %u without BSS or enabled instance ignored", vdev_id);
    return;
  }
  diag_peer_update(v, state);
  wlan_peer* p = wlan_vdev_find_peer(v, mac);
  wlan_tdls_peer_entry* r = p ? row_for(in, p) : nullptr;
  if (!r) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u peer update for a peer without row ignored", vdev_id);
    return;
  }
  switch (state) {
    case HOST_PEER_TEARDOWN: wlan_tdls_peer_teardown(in, p); break;
    case HOST_PEER_CONNECTED: peer_connect(in, r, caps, chans); break;
    case HOST_PEER_PEERING: r->state = WLAN_TDLS_PEER_PEERING; break;
    default: WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u peer state %u ignored", vdev_id, state); break;
  }
}

const uint32_t wlan_tdls_desc[] = {
    WMITLV_ROW(WMI_TDLS_SET_STATE_CMDID, WMITLV_STRUC(TAG_SET_STATE, EN_BYTES)),
    WMITLV_ROW(WMI_TDLS_PEER_UPDATE_CMDID, WMITLV_STRUC(TAG_PEER_UPDATE, UP_BYTES), WMITLV_STRUC(TAG_PEER_CAPS, CAP_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, CHAN_BYTES)),
    WMITLV_ROW(WMI_TDLS_SET_OFFCHAN_MODE_CMDID, WMITLV_STRUC(TAG_OFFCHAN, OC_BYTES),
               WMITLV_VAR(WMITLV_TAG_ARRAY_STRUC, CHAN_BYTES)),
};
const wmi_dispatch_entry wlan_tdls_rows[] = {
    {wlan_tdls_wmi_set_state_enable, WMI_TDLS_SET_STATE_CMDID, 0},
    {wlan_tdls_wmi_peer_update, WMI_TDLS_PEER_UPDATE_CMDID, 0},
    {wlan_tdls_wmi_offchan, WMI_TDLS_SET_OFFCHAN_MODE_CMDID, 0},
};
WLAN_DATA wmi_dispatch_table wlan_tdls_dispatch_table =
    wmi_dispatch_table_of(wlan_tdls_rows, WMI_DISPATCH_THREAD_RX, wlan_tdls_desc);

}  // namespace

// ---- the module ----

pool_ctxt* wlan_tdls_pool_init(uint32_t size, uint32_t count) {
  wlan_tdls_module& m = g_wlan_tdls;
  if (m.pools == 0) m = {};
  pool_ctxt* pool = count && size ? pool_init_proxy_base_no_assert(size, count, POOL_FLAGS) : nullptr;
  if (count && size && !pool) WLAN_MSG(MSG_LEGACY_ERROR, "tdls: no room for a pool of %u x %u bytes", count, size);
  switch (m.pools++) {
    case 0: m.inst_pool = pool; break;
    case 1:
      m.table_pool = pool;
      m.rows = pool ? size / sizeof(wlan_tdls_peer_entry) : 0;
      break;
    case 2: m.offchan_pool = pool; break;
    default: break;
  }
  return pool;
}

wlan_tdls_module* wlan_tdls_get_module(void) { return &g_wlan_tdls; }

void wlan_tdls_wmi_register(void) { _WMI_RegisterDispatchTable(&wlan_tdls_dispatch_table); }

wlan_tdls_instance* wlan_tdls_create_instance(wlan_tdls_module* m, wlan_vdev* v) {
  if (!m || !v || v->type != WLAN_VDEV_TYPE_STA || !v->wal) return nullptr;
  if (!v->wal->tdls && wal_tdls_vattach(v->wal) != WAL_TDLS_OK) return nullptr;
  if (!m->inst_pool) return nullptr;
  auto* in = static_cast<wlan_tdls_instance*>(_pool_alloc(m->inst_pool));
  if (!in) return nullptr;
  auto* table = m->table_pool ? static_cast<wlan_tdls_peer_entry*>(_pool_alloc(m->table_pool)) : nullptr;
  if (m->table_pool && !table) {
    _pool_free(m->inst_pool, in);
    return nullptr;
  }
  memset(in, 0, sizeof *in);
  in->module = m;
  in->vdev = v;
  in->table = table;
  if (table) memset(table, 0, m->rows * sizeof *table);
  if (wlan_vdev_register_notif_handler(v, vdev_notify, in) != WLAN_VDEV_NOTIF_OK)
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u notifications not registered", v->id);
  if (wlan_scan_sch_ctxt* sch = scan_sch(v)) (void)_wlan_scan_sch_register_event_handler(sch, scan_event, in);
  wal_tdls_set_coex_cb(v->wal, coex_cb, in);
  if (v->dev) wlan_dev_register_tdls_pause_notify(v->dev, dev_pause_notify);
  // The 5 GHz antenna-sharing client of the off-channel: an id outside 1
  // to 8 leaves the instance without one (logged).
  const int ant = wal_ant_share_5g_register_client(ANT_SHARE_TYPE);
  if (ant >= (int)ANT_CLIENT_MIN && ant <= (int)ANT_CLIENT_MAX) in->ant_client = ant;
  else WLAN_MSG(MSG_LEGACY_ERROR, "tdls: vdev %u antenna-sharing client %d refused", v->id, ant);
  // The antenna state now: a grant with a time limit holds off-channel
  // operation paused (reason 16), applied with the other pause reasons
  // once the host's options are known.
  if (in->ant_client) {
    uint32_t ant_state = 0, remaining_ms = WAL_ANT_SHARE_NO_LIMIT_MS;
    wlan_ant_share_5g_get_ant_state(in->ant_client, &ant_state, &remaining_ms);
    in->ant_limited = remaining_ms != WAL_ANT_SHARE_NO_LIMIT_MS ? 1 : 0;
    WLAN_MSG(MSG_LEGACY_MED, "tdls: vdev %u antenna state %#x, %u ms left", v->id, ant_state, remaining_ms);
  }
  void* a = arbiter_of(v);
  in->pm_req = a ? wlan_pm_arbiter_create_instance(a, WLAN_TDLS_PM_REQUESTER, v->id) : nullptr;
  A_ASSERT(!a || in->pm_req);
  cmnos_timer_setfn(&in->check_timer, check_timer, in);
  cmnos_timer_setfn(&in->activity_timer, activity_timer, in);
  wlan_tdls_offchan_init(in);
  v->tdls = in;
  return in;
}

void wlan_tdls_delete_instance(wlan_tdls_instance* in) {
  if (!in) return;
  wlan_vdev* v = in->vdev;
  // Rows still in use are torn down and freed first: the host may disable
  // TDLS while peers exist.
  for (uint32_t i = 0; in->table && i < in->module->rows; ++i) {
    wlan_tdls_peer_entry& r = in->table[i];
    if (!(r.flags & WLAN_TDLS_ROW_IN_USE)) continue;
    wlan_tdls_peer_teardown(in, r.peer);
    peer_remove(in, &r);
  }
  wlan_tdls_offchan_delete(in);
  cmnos_timer_disarm(&in->req_rx_timer);
  cmnos_timer_disarm(&in->resp_timer);
  cmnos_timer_disarm(&in->check_timer);
  cmnos_timer_disarm(&in->activity_timer);
  in->flags &= ~WLAN_TDLS_F_ACTIVITY_HOLD;
  (void)wlan_vdev_unregister_notif_handler(v, vdev_notify, in);
  if (wlan_scan_sch_ctxt* sch = scan_sch(v)) (void)_wlan_scan_sch_unregister_event_handler(sch, scan_event, in);
  if (v->wal) wal_tdls_set_coex_cb(v->wal, nullptr, nullptr);
  if (void* a = arbiter_of(v); a && in->pm_req) wlan_pm_arbiter_delete_instance(a, in->pm_req);
  wlan_tdls_module* m = in->module;
  if (in->table) _pool_free(m->table_pool, in->table);
  v->tdls = nullptr;
  _pool_free(m->inst_pool, in);
  if (v->wal) wal_tdls_vdetach(v->wal);
}

void wlan_tdls_apply_config(wlan_vdev* v, uint32_t pause, uint32_t reason) {
  wlan_tdls_instance* in = v ? v->tdls : nullptr;
  const uint32_t bit = reason_bit(reason);
  if (!in || !bit) {
    WLAN_MSG(MSG_LEGACY_MED, "tdls: off-channel pause %u for reason %u without instance", pause, reason);
    return;
  }
  if (pause) {
    if (!(in->flags & WLAN_TDLS_F_PAUSE_MASK) && !(in->flags & WLAN_TDLS_F_OFFCHAN_ALLOWED)) return;
    if (!(in->flags & WLAN_TDLS_F_PAUSE_MASK) && in->offchan) {
      // The first reason stops switching and keeps the mode for the resume.
      const uint32_t mode = (in->flags & WLAN_TDLS_F_MODE_MASK) >> WLAN_TDLS_F_MODE_SHIFT;
      in->flags = (in->flags & ~WLAN_TDLS_F_SAVED_MASK) | (mode << WLAN_TDLS_F_SAVED_SHIFT);
      wlan_tdls_offchan_stop(in, in->offchan);
    }
    in->flags |= bit;
    return;
  }
  const bool was_paused = (in->flags & WLAN_TDLS_F_PAUSE_MASK) != 0;
  in->flags &= ~bit;
  if (was_paused && !(in->flags & WLAN_TDLS_F_PAUSE_MASK) && in->offchan) {
    // The last reason cleared: the saved mode starts again.
    const uint32_t mode = (in->flags & WLAN_TDLS_F_SAVED_MASK) >> WLAN_TDLS_F_SAVED_SHIFT;
    in->flags = (in->flags & ~(WLAN_TDLS_F_MODE_MASK | WLAN_TDLS_F_SAVED_MASK)) | (mode << WLAN_TDLS_F_MODE_SHIFT);
    wlan_tdls_create_offchan(in, in->offchan);
  }
}

uint32_t wlan_tdls_is_active(wlan_vdev* v) {
  if (!v) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: activity asked without vdev");
    return 0;
  }
  return v->tdls && v->tdls->connected ? 1 : 0;
}

wlan_tdls_peer_entry* wlan_tdls_peer_row(const wlan_peer* p) {
  return p ? static_cast<wlan_tdls_peer_entry*>(p->tdls_row) : nullptr;
}

void wlan_tdls_peer_teardown(wlan_tdls_instance* in, wlan_peer* p) {
  wlan_tdls_peer_entry* r = row_for(in, p);
  if (!r || r->state != WLAN_TDLS_PEER_CONNECTED) return;
  if (in->offchan == r) wlan_tdls_offchan_delete(in);
  wlan_tdls_offchan_drop_chans(in, r);
  const uint32_t old = r->flags;
  r->flags &= ~(WLAN_TDLS_ROW_BIT3 | WLAN_TDLS_ROW_PS_PENDING | WLAN_TDLS_ROW_PEER_PS);
  if (r->pending_cb) {
    r->pending_cb(in->vdev, r->pending_arg, old | WLAN_TDLS_ROW_LINK_PAUSED);
    r->pending_cb = nullptr;
    r->pending_arg = nullptr;
  }
  if (r->buf_sta) {
    wlan_tdls_buf_sta_delete_instance(in, r);
    if (in->buf_sta_count) --in->buf_sta_count;
  }
  if (in->connected && --in->connected == 0) {
    wlan_tdls_rx_register(in->vdev, 0);
    cmnos_timer_disarm(&in->check_timer);
    revote_voltage_corner(in->vdev);
  }
  r->state = WLAN_TDLS_PEER_TORN_DOWN;
  tell_resmgr(in, p, false);
}

void wlan_tdls_peer_psm(wlan_peer* p, uint32_t in_ps) {
  wlan_tdls_peer_entry* r = wlan_tdls_peer_row(p);
  if (!r || !r->inst) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: power-save change of a peer without row");
    return;
  }
  if (in_ps) r->flags |= WLAN_TDLS_ROW_PEER_PS; else r->flags &= ~WLAN_TDLS_ROW_PEER_PS;
  wlan_vdev* v = r->inst->vdev;
  wlan_tdls_apply_config(v, in_ps ? 1 : 0, WLAN_TDLS_PAUSE_PEER_PS);
  wlan_tdls_send_vdev_event(v, in_ps ? WLAN_TDLS_REASON_PEER_PS_ENTER : WLAN_TDLS_REASON_PEER_PS_LEAVE);
}

void wlan_tdls_send_peer_event(wlan_vdev* v, wlan_peer* p, uint32_t reason) {
  if (!v || !p) return;
  send_event(v, p->mac_addr, WLAN_TDLS_EVENT_PEER, reason);
  uint8_t ev[WLAN_TDLS_DIAG_PEER_EVENT_BYTES] = {};
  ev[0] = (uint8_t)v->mac_id;
  ev[1] = chan_number(v);
  wlan_put_le16(ev + 4, (uint16_t)reason);
  memcpy(ev + 6, p->mac_addr, 6);
  wdiag_event_payload(WLAN_TDLS_DIAG_PEER_EVENT, sizeof ev, ev);
}

void wlan_tdls_stats_block(const wlan_tdls_instance* in, uint8_t out[WLAN_TDLS_STATS_BYTES]) {
  memset(out, 0, WLAN_TDLS_STATS_BYTES);
  if (!in) return;
  out[WLAN_TDLS_STATS_VDEV] = in->vdev ? (uint8_t)in->vdev->id : 0xff;
  out[WLAN_TDLS_STATS_STATE] = (uint8_t)in->state;
  out[WLAN_TDLS_STATS_ROWS] = (uint8_t)in->row_count;
  out[WLAN_TDLS_STATS_CONNECTED] = (uint8_t)in->connected;
  out[WLAN_TDLS_STATS_OPTIONS] = in->options;
  out[WLAN_TDLS_STATS_MODE] = (uint8_t)((in->flags & WLAN_TDLS_F_MODE_MASK) >> WLAN_TDLS_F_MODE_SHIFT);
  out[WLAN_TDLS_STATS_LINK_STATE] = in->link_state;
  out[WLAN_TDLS_STATS_SLEEP_STAS] = (uint8_t)in->sleep_sta_count;
  out[WLAN_TDLS_STATS_BUF_STAS] = (uint8_t)in->buf_sta_count;
  wlan_put_le32(out + WLAN_TDLS_STATS_FLAGS, in->flags);
  wlan_put_le32(out + WLAN_TDLS_STATS_SWITCHES, in->switch_count);
  wlan_put_le32(out + WLAN_TDLS_STATS_OFFCHAN_US, in->offchan_time_us);
  wlan_put_le32(out + WLAN_TDLS_STATS_START_US, in->start_time_us);
  wlan_put_le32(out + WLAN_TDLS_STATS_CS_REQ_RX, in->cs_req_rx);
  wlan_put_le32(out + WLAN_TDLS_STATS_CS_RESP_RX, in->cs_resp_rx);
  wlan_put_le32(out + WLAN_TDLS_STATS_OC_SLOTS, in->oc_slots);
  wlan_put_le16(out + WLAN_TDLS_STATS_SWITCH_TIME, in->switch_time);
  wlan_put_le16(out + WLAN_TDLS_STATS_SWITCH_TIMEOUT, in->switch_timeout);
  out[WLAN_TDLS_STATS_OC_CHAN] = in->oc_chan;
  out[WLAN_TDLS_STATS_EXCHANGE_FAILED] = in->exchange_failed;
  wlan_put_le16(out + WLAN_TDLS_STATS_PERIOD, in->stats_period);
  wlan_put_le32(out + WLAN_TDLS_STATS_HOLD_MS, in->hold_ms);
}
void wlan_tdls_send_vdev_event(wlan_vdev* v, uint32_t reason) {
  if (v) send_event(v, nullptr, WLAN_TDLS_EVENT_VDEV, reason);
}

// ---- the lower MAC's messages ----

void wlan_tdls_msg_handler(void*, void* buf, uint16_t len) {
  const uint8_t* b = static_cast<const uint8_t*>(buf);
  if (!b || len < sizeof(uint32_t)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "tdls: message of %u bytes dropped", len);
    return;
  }
  uint32_t type;
  memcpy(&type, b, sizeof type);
  switch (type) {
    case MSG_PEER_PS: {
      if (len < sizeof(wal_tdls_msg_vdev)) break;
      wal_tdls_msg_vdev m;
      memcpy(&m, b, sizeof m);
      wlan_peer* p = m.peer ? static_cast<wlan_peer*>(m.peer->upper) : nullptr;
      wlan_tdls_peer_psm(p, m.value);
      return;
    }
    case MSG_PTI: {
      if (len < sizeof(wal_tdls_msg_peer)) break;
      wal_tdls_msg_peer m;
      memcpy(&m, b, sizeof m);
      wlan_peer* p = m.peer ? static_cast<wlan_peer*>(m.peer->upper) : nullptr;
      if (p) wlan_tdls_pti_received(p, m.value);
      return;
    }
    case MSG_PEER_REPORT: {
      if (len < sizeof(wal_tdls_msg_peer)) break;
      wal_tdls_msg_peer m;
      memcpy(&m, b, sizeof m);
      wlan_peer* p = m.peer ? static_cast<wlan_peer*>(m.peer->upper) : nullptr;
      if (m.value == PEER_REPORT_KICKOUT && p && wlan_tdls_peer_row(p))
        wlan_tdls_send_peer_event(p->vdev, p, WLAN_TDLS_REASON_PEER_REPORT);
      else
        WLAN_MSG(MSG_LEGACY_MED, "tdls: peer report %u", m.value);
      return;
    }
    case MSG_SWITCH_FRAME: {
      if (len < sizeof(wlan_tdls_switch_msg)) break;
      wlan_tdls_switch_msg m;
      memcpy(&m, b, sizeof m);
      wlan_peer* p = m.peer ? static_cast<wlan_peer*>(m.peer->upper) : nullptr;
      if (!p || m.len < 2 || m.len > sizeof m.body) {
        WLAN_MSG(MSG_LEGACY_ERROR, "tdls: action frame of %u bytes dropped", m.len);
        return;
      }
      if (m.body[1] == WLAN_TDLS_ACT_PTI || m.body[1] == WLAN_TDLS_ACT_PTR) {
        wlan_tdls_pti_answer_check(m.peer, m.body, m.len);
        return;
      }
      if (m.body[1] == WLAN_TDLS_ACT_CS_REQ) wlan_tdls_rx_chan_switch_req(p, m.body, m.len);
      else wlan_tdls_rx_chan_switch_resp(p, m.body, m.len);
      return;
    }
    case MSG_ACTIVITY: {
      if (len < sizeof(wal_tdls_msg_traffic)) break;
      wal_tdls_msg_traffic m;
      memcpy(&m, b, sizeof m);
      wlan_vdev* v = m.vdev && g_wlan_dev ? vdev_by_id(m.vdev->vdev_id) : nullptr;
      if (v && v->tdls) activity(v->tdls);
      return;
    }
    default:
      WLAN_MSG(MSG_LEGACY_MED, "tdls: message type %u of %u bytes not handled", type, len);
      return;
  }
  WLAN_MSG(MSG_LEGACY_ERROR, "tdls: message type %u of %u bytes too short, dropped", type, len);
}

// ---- unit-test module 38 ----

void wlan_tdls_unit_test(uint32_t argc, const uint32_t* args, uint8_t, uint32_t) {
  if (!g_wlan_dev) return;
  wlan_vdev* v = nullptr;
  for (uint32_t i = 0; i < WLAN_MAX_VDEVS && !v; ++i) {
    wlan_vdev* c = g_wlan_dev->vdevs[i];
    if (c && c->tdls) v = c;
  }
  if (!v) return;
  WLAN_MSG(MSG_LEGACY_HIGH, "tdls unit test: vdev %u flags 0x%x, %u arguments", v->id, v->tdls->flags, argc);
  if (argc == 0 || !args) return;
  if (args[0] > UT_MAX_ARG) return;
  const uint32_t sub = args[0] & 0xff;
  if (sub == UT_RESUME) wlan_tdls_apply_config(v, 0, WLAN_TDLS_PAUSE_SCAN);
  else if (sub == UT_PAUSE) wlan_tdls_apply_config(v, 1, WLAN_TDLS_PAUSE_SCAN);
}
