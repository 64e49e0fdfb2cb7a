// Keepalive and peer inactivity.
//
// Peer walk: once a second per MAC the walk visits at most 100 rows of the
// peer table from a cursor kept in the device. A type-0 peer silent for
// longer than its vdev's probe interval is sent a probe request; a failed
// probe reports it to the host (kick-out event). An access point's station
// counts its silent seconds from `inact_start`: above `inact_probe` it is
// sent a null frame each second (a station with frames queued for it jumps
// there at once and is not sent any), above `inact_kick` it is reported,
// every second while it stays. A NAN data peer idle past its limit, or not
// answering its keepalives, is reported to the NAN data path. Frames an
// access point buffered too long for a sleeping station are flushed.
//
// Station keepalive: the vdev's one-shot timer fires once the link may have
// been idle for the interval; when it has (within half a second) one
// keepalive is sent by the vdev's method and the timer re-armed for a whole
// interval, else the timer waits for the rest. A failed send is retried
// twice before the vdev counts as failed. Intervals are seconds from the
// host: every duration derived from them is 64-bit.
#include "wlan/device/obj/wlan_vdev_keepalive.h"

#include <string.h>

#include "buf/wlan_buf.h"
#include "hostif/wmi/wmi_svc.h"
#include "nan/nan_api.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_timer.h"
#include "os/wlan_bits.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"
#include "wal/core/obj/wal_peer.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_timer.h"
#include "wal/core/obj/wal_vdev.h"
#include "wlan/conn/frm/wlan_framegen.h"
#include "wlan/device/wlan_brssi_mon.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/wlan_mgmt.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/offload/offload_api.h"
#include "wlan/power/power_api.h"
#include "wlan/power/wal/wal_ps_buf.h"
#include "wlan/device/wlan_vdev_keepalive_api.h"
#include "wlan/device/wlan_vdev_api.h"
#include "wal/core/wal_timer.h"
#include "wal/core/zn_wal_vdev.h"
#include "wal/datapath/tx/zn_wal_tx_flush.h"

WLAN_BSS wlan_ka_walk_stats g_wlan_ka_walk;

namespace {
constexpr uint16_t VDEV_F_SKIP_WALK = 0x20;
constexpr uint64_t US_PER_S = 1000000, US_PER_MS = 1000, MS_PER_S = 1000;
constexpr uint32_t KA_DUE_SLACK_MS = 500;
constexpr uint32_t PROBE_TID = 17, PROBE_FLAGS_5G = 0x200003, PROBE_FLAGS_2G = 0x200043, MHZ_5G = 2999;
constexpr uint32_t NULL_AC_AP = 3, NULL_AC_STA = 1, KA_TX_FLAG = 1u << 24;
constexpr uint32_t NDP_ACTIVE_US = 1000000, NDP_SILENT_US = 5000000, NDP_NULL_AFTER = 5;
constexpr uint32_t NDP_REASON_NO_ANSWER = 1, NDP_REASON_IDLE = 3;
constexpr uint32_t PROBE_FAILED = 2;
constexpr uint32_t KA_STATUS_NO_ACK = 1;
constexpr uint32_t LOOPBACK_HDR = 14, LOOPBACK_PAYLOAD = 60;
constexpr uint32_t ARP_EVENT_METHOD_DIFF = 5;

// Per peer row: the probe's completion record.
WLAN_BSS wal_local_txcomp_ctx g_probe_done[WLAN_MAX_PEER_ROWS];

// The counter as the 16-bit value the host's limits compare with: the
// sentinels 0xffff and 0xfffe lie above every accepted limit (below 0x7fff).
constexpr uint32_t INACT_GIVEN_UP = 0xffff, INACT_REPORTED = 0xfffe;
uint32_t count_of(const wlan_peer* p) { return (uint16_t)p->inact_count; }
void set_count(wlan_peer* p, uint32_t c) { p->inact_count = (int16_t)(uint16_t)c; }

bool active(const wlan_vdev* v) { return (v->state_flags & WLAN_VDEV_ST_UP) != 0; }
bool zero_mac(const uint8_t* m) {
  static constexpr uint8_t z[6] = {};
  return memcmp(m, z, 6) == 0;
}
wal_pdev* wal_pdev_of(const wlan_vdev* v) { return v->wal ? wal_vdev_get_pdev(v->wal) : nullptr; }
uint64_t now_of(const wlan_vdev* v) { return wal_pdev_get_global_count(wal_pdev_of(v)); }
// The microseconds from `then` (a 32-bit stamp of the same clock) to `now`.
uint32_t since(uint64_t now, uint64_t then) { return (uint32_t)now - (uint32_t)then; }

// Record 6672 of a peer.
void log_peer(const wlan_peer* p, const wlan_vdev* v, uint32_t reported) {
  uint8_t r[WLAN_KA_DIAG_PEER_BYTES] = {};
  r[12] = 1;
  r[13] = p->mac_id;
  r[14] = v->id;
  r[15] = (uint8_t)(v->type | v->subtype << 4);
  r[16] = reported ? 1 : 0;
  memcpy(r + 17, p->mac_addr, 6);
  wlan_put_le32(r + 23, count_of(p) * 1000u);
  wdiag_log(WLAN_KA_DIAG_PEER, sizeof r, r);
}

// The host's kick-out event for the peer; true when it was sent.
bool kickout(wlan_peer* p, wlan_vdev* v) {
  wmi_peer_view view = {};
  view.peer = p;
  memcpy(view.mac, p->mac_addr, 6);
  view.has_vdev = 1;
  view.vdev_id = v->id;
  view.vdev_type = v->type;
  view.kind = p->type;
  view.is_bss_peer = p == v->bss_peer;
  ++g_wlan_ka_walk.kickouts;
  return _wmi_peer_sta_kickout_event(&view) == WMI_EVT_BUILT;
}
void report(wlan_peer* p, wlan_vdev* v) {
  set_count(p, kickout(p, v) ? INACT_REPORTED : INACT_GIVEN_UP);
  log_peer(p, v, 1);
}

void probe_done_cb(void* arg, uint32_t status) {
  wlan_vdev_peer_probe_done(static_cast<wlan_peer*>(arg), 0, 0, status);
}

// Type 0: probe a peer silent for longer than the probe interval.
void walk_ibss(wlan_peer* p, wlan_vdev* v) {
  const uint64_t t = wal_peer_get_activity_timestamp(p->wal, v->wal, 0);
  const uint64_t now = cmnos_get_time_us64();
  if (!t || (uint64_t)since(now, t) <= (uint64_t)v->ka.peer_probe_interval * US_PER_MS) {
    p->inact_count = 0;
    return;
  }
  if (count_of(p) == INACT_GIVEN_UP) return;
  if (count_of(p) >= v->inact_a) {
    wlan_vdev_peer_probe_done(p, 0, 0, PROBE_FAILED);
    return;
  }
  set_count(p, v->inact_a);
  // A directed probe with the wildcard SSID, without the host's elements.
  const uint32_t mhz = v->chan ? v->chan->mhz : 0;
  wlan_buf_desc* b = wlan_frmgen_get_probe_req(v, p->mac_addr, nullptr, 0, nullptr, 0,
                                               WLAN_FRMGEN_PROBE_F_SSID | WLAN_FRMGEN_PROBE_F_NO_HOST_IE, mhz,
                                               nullptr, 0, nullptr);
  if (!b) {
    wlan_vdev_peer_probe_done(p, 0, 0, PROBE_FAILED);
    return;
  }
  wal_local_txcomp_ctx& done = g_probe_done[p->row_index % WLAN_MAX_PEER_ROWS];
  done = {probe_done_cb, p};
  ++g_wlan_ka_walk.probes;
  WLAN_MSG(MSG_LEGACY_MED, "vdev %u peer %u probed (flags %x)", v->id, p->row_index,
           mhz > MHZ_5G ? PROBE_FLAGS_5G : PROBE_FLAGS_2G);
  if (wlan_mgmt_local_send(v, p, PROBE_TID, b, WAL_RATE_DEFAULT, &done) != 0)
    wlan_vdev_peer_probe_done(p, 0, 0, PROBE_FAILED);
}

// Queued plus pending frames of the peer.
uint32_t frames_of(wal_peer* w) { return w ? wal_peer_tid_sum_queued(w) + wal_peer_tid_sum_cnt8(w) : 0; }

// Type 2: the station's silent seconds.
void walk_ap(wlan_peer* p, wlan_vdev* v) {
  const uint64_t now = now_of(v);
  const uint64_t last = wal_peer_get_activity_timestamp(p->wal, v->wal, 2);
  const uint64_t silent = since(now, last);
  const uint32_t start = v->inact_a, probe = v->inact_b, kick = (uint16_t)v->inact_c;
  // Frames buffered for a sleeping station: flushed once too old.
  if (v->ka.psbuf_max_age && silent >= (uint64_t)v->ka.psbuf_max_age * US_PER_S) {
    wal_ps_buf_peer* bp = wal_ps_buf_peer_of(p->wal);
    if (bp && (bp->flags & WAL_PS_BUF_F_ASLEEP) && bp->start_ms) {
      const uint64_t now_ms = cmnos_get_time_us64() / US_PER_MS;
      if (!frames_of(p->wal)) {
        bp->start_ms = 0;
        WLAN_MSG(MSG_LEGACY_MED, "vdev %u peer %u: nothing buffered", v->id, p->row_index);
      } else if (now_ms - bp->start_ms >= (uint64_t)v->ka.psbuf_max_age * MS_PER_S) {
        wal_peer_flush_tids(p->wal, 0xffffffffu, 1);
        const uint32_t awake = 0;
        wal_ps_buf_peer_sm_dispatch(bp, WAL_PS_BUF_PEER_EV_PM, &awake, sizeof awake);
        ++g_wlan_ka_walk.flushes;
        WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u peer %u: buffered frames flushed", v->id, p->row_index);
      }
    }
  }
  // Not silent long enough: count from the start.
  if (silent < (uint64_t)start * US_PER_S) {
    set_count(p, start);
    return;
  }
  // Count the inactivity and act at each threshold.
  const uint32_t queued = frames_of(p->wal);
  const uint32_t c = count_of(p);
  if (c == start || c == probe || c == kick)
    WLAN_MSG(MSG_LEGACY_HIGH, "vdev %u peer %u inactive %d s", v->id, p->row_index, c);
  uint32_t next;
  if (c > probe)
    next = c <= kick ? c + 1 : c;
  else
    next = queued ? probe + 1 : c + 1;
  // d-g.
  if (next <= probe) {
    set_count(p, next);
  } else if (next <= kick) {
    if (!v->ka.inact_notified) {
      v->ka.inact_notified = 1;
      if (next == probe + 1) {
        wlan_vdev_event ev = {WLAN_VDEV_EV_PEER_INACTIVE, p->row_index, v->id};
        wlan_vdev_deliver_notif(v, &ev);
      }
    }
    if (!queued) {
      ++g_wlan_ka_walk.nulls;
      wlan_mgmt_local_send_nullfunc(v, p, 0, 0, NULL_AC_AP, WAL_RATE_DEFAULT, nullptr);
    }
    set_count(p, next);
    log_peer(p, v, 0);
  } else if (next != INACT_GIVEN_UP) {
    report(p, v);
  } else {
    set_count(p, INACT_GIVEN_UP);
  }
}

// Type 6: NAN data peers.
void walk_ndp(wlan_peer* p, wlan_vdev* v) {
  const uint64_t now = now_of(v);
  const uint32_t limit = v->half151 & WLAN_KA_NDP_LIMIT_MASK;
  const uint32_t max_ka = v->half151 >> WLAN_KA_NDP_COUNT_SHIFT;
  // Recent activity of an NDP peer resets its idle time.
  if (limit) {
    const uint64_t recent = wal_peer_get_activity_timestamp_per_ac(p->wal, v->wal, 0, 0xf);
    if (recent && since(now, recent) < NDP_ACTIVE_US) {
      p->ndp_idle_secs = 0;
      p->inact_count = 0;
      return;
    }
    if (p->ndp_idle_secs < limit) {
      ++p->ndp_idle_secs;
    } else if (p->ndp_idle_secs != WLAN_KA_NDP_NOTIFIED && count_of(p) != INACT_GIVEN_UP) {
      ++g_wlan_ka_walk.ndp_notices;
      wlan_nan_ndp_peer_notice(NDP_REASON_IDLE, p->row_index);
      p->ndp_idle_secs = WLAN_KA_NDP_NOTIFIED;
    }
  }
  // Recent receive activity resets the count.
  const uint64_t last = wal_peer_get_activity_timestamp(p->wal, v->wal, 2);
  if (since(now, last) < NDP_SILENT_US) {
    p->inact_count = 0;
    return;
  }
  // Count on and send a null frame while below the threshold.
  const uint32_t c = count_of(p);
  const uint32_t next = c > max_ka ? c : c + 1;
  if (next <= NDP_NULL_AFTER) {
    set_count(p, next);
  } else if (next <= max_ka) {
    ++g_wlan_ka_walk.nulls;
    wlan_mgmt_local_send_nullfunc(v, p, 0, 0, NULL_AC_AP, WAL_RATE_DEFAULT, nullptr);
    set_count(p, next);
  } else if (next == INACT_GIVEN_UP) {
    set_count(p, INACT_GIVEN_UP);
  } else if (p->ndp_idle_secs != WLAN_KA_NDP_NOTIFIED) {
    ++g_wlan_ka_walk.ndp_notices;
    wlan_nan_ndp_peer_notice(NDP_REASON_NO_ANSWER, p->row_index);
    set_count(p, INACT_GIVEN_UP);
  } else {
    set_count(p, next);
  }
}

bool walked_type(const wlan_vdev* v) {
  return v->type == WLAN_VDEV_TYPE_IBSS || v->type == WLAN_VDEV_TYPE_AP || v->type == WLAN_VDEV_TYPE_NDI;
}
// The MAC's peer timer runs while one of its vdevs whose peers are watched is up.
void peer_timer_notif(wlan_vdev* v, wlan_vdev_event* ev, void*) {
  wlan_dev* d = v->dev;
  if (!ev || !d) return;
  if (ev->code == WLAN_VDEV_EV_UP) {
    wlan_vdev_mac_periodic_timer(d, v->mac_id, 1);
    return;
  }
  if (ev->code != WLAN_VDEV_EV_DOWN && ev->code != WLAN_VDEV_EV_STOP) return;
  bool keep = false;
  for (uint32_t i = 0; i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i) {
    const wlan_vdev* o = d->vdevs[i];
    keep |= o && o != v && !wlan_vdev_is_free(o) && o->mac_id == v->mac_id && walked_type(o) && active(o);
  }
  wlan_vdev_mac_periodic_timer(d, v->mac_id, keep ? 1 : 0);
}

void ka_timer_arm(wlan_vdev* v, uint64_t us) {
  wlan_vdev_ka_timer_stop(v);
  wlan_vdev_ka_timer_setup(v);
  cmnos_timer_arm(&v->ka_timer, us, 0);
}

void ka_done_cb(void* arg, uint32_t status) {
  wlan_vdev* v = static_cast<wlan_vdev*>(arg);
  wlan_vdev_sta_ka_done(v, static_cast<wlan_peer*>(v->bss_peer), 0, status);
}

void ka_pdev_event(void*, wal_pdev_event* ev, void* arg) { wlan_vdev_sta_ka_pdev_event(ev, static_cast<wlan_vdev*>(arg)); }

void ka_diag(wlan_vdev* v, uint32_t status) {
  const wlan_peer* bss = static_cast<const wlan_peer*>(v->bss_peer);
  uint8_t r[WLAN_KA_DIAG_STA_BYTES] = {};
  r[12] = 1;
  r[13] = bss ? bss->mac_id : 0;
  r[14] = v->id;
  r[15] = (uint8_t)(v->type | v->subtype << 4);
  r[16] = v->ka_method;
  r[17] = v->ka.ka_retries;
  r[18] = (uint8_t)status;
  r[19] = (v->ka.ka_flags & WLAN_KA_FAILED) ? 1 : 0;
  if (bss) memcpy(r + 20, bss->mac_addr, 6);
  wlan_put_le32(r + 26, v->ka.ka_idle_ms);
  wdiag_log(WLAN_KA_DIAG_STA, sizeof r, r);
  uint8_t e[WLAN_KA_DIAG_EVENT_BYTES];
  const bool differ = memcmp(v->ka_ipv4, v->ka_ipv4 + 4, 4) != 0;
  e[0] = v->ka_method == WLAN_KA_ARP_A && differ ? ARP_EVENT_METHOD_DIFF : v->ka_method;
  e[1] = wlan_ps_sta_is_connection_paused(v) ? 1 : 0;
  wlan_put_le32(e + 2, v->ka.ka_idle_ms);
  wdiag_event_payload(WLAN_KA_DIAG_EVENT, sizeof e, e);
}
}  // namespace

// ---- set-up ---------------------------------------------------------------------------

void wlan_vdev_keepalive_vdev_init(wlan_vdev* v) {
  memset(&v->ka, 0, sizeof v->ka);
  if (v->type == WLAN_VDEV_TYPE_STA) wlan_vdev_register_notif_handler(v, wlan_vdev_sta_ka_notif, nullptr);
  if (walked_type(v)) wlan_vdev_register_notif_handler(v, peer_timer_notif, nullptr);
}

void wlan_vdev_mac_periodic_timer(wlan_dev* d, uint32_t mac, uint32_t on) {
  if (!d || mac >= WAL_MAX_MACS || !d->pdev[mac]) return;
  wlan_pdev* pd = d->pdev[mac];
  cmnos_timer& t = pd->peer_ka_timer;
  const bool armed = (t.flags & CMNOS_TIMER_FLAG_PREPARED) && t.next != CMNOS_TIMER_NOT_ARMED;
  if (!on) {
    if (armed) cmnos_timer_disarm(&t);
    return;
  }
  if (armed) return;
  cmnos_timer_setfn(&t, wlan_vdev_keepalive_timer_fn, pd);
  cmnos_timer_arm(&t, WLAN_KA_PEER_TIMER_US, 1);
}

int wlan_vdev_set_inact_param(wlan_vdev* v, uint32_t id, uint32_t value) {
  if (value > WLAN_KA_INACT_MAX) {
    WLAN_PRINTF(MSG_LEGACY_ERROR, "vdev %u parameter %u: %u seconds refused (at most %u)", v->id, id, value,
             WLAN_KA_INACT_MAX);
    return -1;
  }
  switch (id) {
    case 40: v->inact_a = (uint16_t)value; break;
    case 41: v->inact_b = (uint16_t)value; break;
    case 42: v->inact_c = (int16_t)value; break;
    default: return -1;
  }
  return 0;
}

// ---- peer walk ------------------------------------------------------------------------

void wlan_vdev_keepalive_timer_fn(cmnos_timer*, void* arg) {
  wlan_pdev* pd = static_cast<wlan_pdev*>(arg);
  wlan_dev* d = pd ? pd->dev : nullptr;
  if (!d) return;
  const uint32_t mac = pd->mac_id;
  // Clear the MAC's vdevs' inactivity notices.
  for (uint32_t i = 0; i < d->vdev_count && i < WLAN_MAX_VDEVS; ++i)
    if (d->vdevs[i] && d->vdevs[i]->mac_id == mac) d->vdevs[i]->ka.inact_notified = 0;
  // Walk the peer table from the cursor.
  ++g_wlan_ka_walk.runs;
  const uint32_t rows = wlan_peer_table_rows(d);
  if (d->peer_ka_cursor >= rows) {
    d->peer_ka_cursor = 0;
    g_wlan_ka_walk.first_row = 0;
    g_wlan_ka_walk.rows = 0;
    return;
  }
  const uint32_t first = d->peer_ka_cursor;
  uint32_t r = first, walked = 0;
  for (; r < rows && walked < WLAN_KA_ROWS_PER_RUN; ++r, ++walked) {
    wlan_peer* p = wlan_peer_table_row(d, r);
    wlan_vdev* v = p ? p->vdev : nullptr;
    // Only associated peers of active AP, IBSS and NDI vdevs.
    if (!p || zero_mac(p->mac_addr) || !v || v->mac_id != mac) continue;
    if (v->type != WLAN_VDEV_TYPE_IBSS && v->type != WLAN_VDEV_TYPE_AP && v->type != WLAN_VDEV_TYPE_NDI) continue;
    if ((v->state_flags & VDEV_F_SKIP_WALK) || !active(v) || p == v->bss_peer) continue;
    if (p->type == WLAN_PEER_TYPE_HIDDEN || !(p->flags & WLAN_PEER_F_PARAM3) || !p->wal) continue;
    WLAN_PRINTF(MSG_LEGACY_LOW, "ndp_keepalive peer_id = %d peertype = %d vdev_type = %d, flags = 0x%x", p->row_index,
             p->type, v->type, p->flags);
    if (v->type == WLAN_VDEV_TYPE_IBSS)
      walk_ibss(p, v);
    else if (v->type == WLAN_VDEV_TYPE_AP)
      walk_ap(p, v);
    else
      walk_ndp(p, v);
  }
  // After 100 rows the next row, 0 at the end of the table: a table of up
  // to 100 rows is walked whole every second.
  d->peer_ka_cursor = r < rows ? r : 0;
  g_wlan_ka_walk.first_row = first;
  g_wlan_ka_walk.rows = walked;
}

void wlan_vdev_peer_probe_done(wlan_peer* p, uint32_t, uint32_t, uint32_t status) {
  wlan_vdev* v = p ? p->vdev : nullptr;
  if (!v) return;
  if (count_of(p) != v->inact_a) {
    log_peer(p, v, 0);
    return;
  }
  if (status == 0) {
    set_count(p, 0);
    if (p->wal) wal_peer_stamp_activity(p->wal, 0, 4, cmnos_get_time_us64());
    log_peer(p, v, 0);
    return;
  }
  report(p, v);
}

// ---- station keepalive ------------------------------------------------------------------

uint32_t wlan_vdev_sta_ka_rearm(wlan_vdev* v) {
  const uint64_t interval_ms = (uint64_t)v->ka_interval * MS_PER_S;
  if (!interval_ms) {
    WLAN_MSG(MSG_LEGACY_HIGH, "KA: vdev %u interval 0, timer stays off", v->id);
    return 0;
  }
  wlan_peer* bss = static_cast<wlan_peer*>(v->bss_peer);
  if (!bss || !bss->wal) {
    WLAN_MSG(MSG_LEGACY_HIGH, "KA: vdev %u has no BSS peer", v->id);
    ka_timer_arm(v, interval_ms * US_PER_MS);
    return 0;
  }
  if (!active(v)) {
    ka_timer_arm(v, interval_ms * US_PER_MS);
    return 0;
  }
  const uint64_t now = now_of(v);
  const uint64_t last = wal_peer_get_activity_timestamp(bss->wal, v->wal, 2);
  uint64_t idle_ms;
  if (interval_ms * US_PER_MS > 0xffffffffu) {
    // The activity stamps are 32-bit microseconds: an idle time this long
    // cannot be told apart from a short one, so the link counts as idle.
    idle_ms = interval_ms;
  } else if ((uint32_t)now < (uint32_t)last) {
    idle_ms = interval_ms;
    WLAN_MSG(MSG_LEGACY_HIGH, "KA: vdev %u activity %u %u after now", v->id,
             (uint32_t)wal_peer_get_activity_timestamp(bss->wal, v->wal, 0),
             (uint32_t)wal_peer_get_activity_timestamp(bss->wal, v->wal, 1));
  } else {
    idle_ms = since(now, last) / US_PER_MS;
  }
  if (idle_ms > interval_ms) idle_ms = interval_ms;
  if (idle_ms + KA_DUE_SLACK_MS > interval_ms) {
    v->ka.ka_idle_ms = (uint32_t)idle_ms;
    v->ka.ka_retries = 0;
    ka_timer_arm(v, interval_ms * US_PER_MS);
    return 1;
  }
  ka_timer_arm(v, (interval_ms - idle_ms) * US_PER_MS);
  return 0;
}

void wlan_vdev_sta_ka_timer_fn(cmnos_timer*, void* arg) {
  wlan_vdev* v = static_cast<wlan_vdev*>(arg);
  WLAN_MSG(MSG_LEGACY_HIGH, "KA: vdev %u interval %u method %u", v->id, v->ka_interval, v->ka_method);
  if (wlan_vdev_sta_ka_rearm(v)) wlan_mgmt_local_send_ethernetloopback(v);
}

void wlan_mgmt_local_send_ethernetloopback(wlan_vdev* v) {
  wlan_peer* bss = static_cast<wlan_peer*>(v->bss_peer);
  v->ka.done = {ka_done_cb, v};
  switch (v->ka_method) {
    case WLAN_KA_NULL_DATA:
      ++v->ka.sent;
      wlan_mgmt_local_send_nullfunc(v, bss, 0, KA_TX_FLAG, NULL_AC_STA, WAL_RATE_DEFAULT, &v->ka.done);
      return;
    case WLAN_KA_ARP_A:
    case WLAN_KA_ARP_B:
      ++v->ka.sent;
      _arp_ns_offload_send_local_arp(v, v->ka_ipv4, v->ka_ipv4 + 4, v->ka_mac, KA_TX_FLAG, &v->ka.done, 0, 0);
      return;
    case WLAN_KA_LOOPBACK: {
      if (!bss) return;
      wlan_buf_desc* b = wlan_buf_get_mgmt_buffer(WLAN_BUF_REQ_MGMT_VALID & ~WLAN_BUF_REQ_RESERVE, 0);
      if (!b) return;
      if (b->capacity < WLAN_KA_LOOPBACK_BYTES) cmnos_assert("wlan_vdev_keepalive", __func__, __LINE__);
      uint8_t* f = b->data;
      memcpy(f, bss->mac_addr, 6);
      memcpy(f + 6, v->mac_addr, 6);
      f[12] = (uint8_t)(WLAN_KA_ETHERTYPE_LOOPBACK >> 8);
      f[13] = (uint8_t)WLAN_KA_ETHERTYPE_LOOPBACK;
      memset(f + LOOPBACK_HDR, 0, LOOPBACK_PAYLOAD);
      f[LOOPBACK_HDR + 2] = 0x01;
      b->length = (uint16_t)WLAN_KA_LOOPBACK_BYTES;
      ++v->ka.sent;
      _wlan_data_local_send_with_rate(v, bss, WLAN_MGMT_TID_DATA, b, WAL_RATE_DEFAULT, 0, &v->ka.done);
      return;
    }
    default: WLAN_MSG(MSG_LEGACY_ERROR, "KA: vdev %u method %u unknown", v->id, v->ka_method); return;
  }
}

void wlan_vdev_sta_ka_done(wlan_vdev* v, wlan_peer*, uint32_t, uint32_t status) {
  if (!v) return;
  if (status == 0) {
    v->ka.ka_flags &= (uint16_t)~WLAN_KA_FAILED;
  } else {
    if (status == KA_STATUS_NO_ACK) (void)brssi_mon_get_bcn_rssi(v);
    ++v->ka.ka_retries;
    if (v->ka.ka_retries > WLAN_KA_RETRY_LIMIT)
      v->ka.ka_flags |= WLAN_KA_FAILED;
    else
      wlan_mgmt_local_send_ethernetloopback(v);
  }
  ka_diag(v, status);
}

void wlan_vdev_sta_ka_pdev_event(wal_pdev_event* ev, wlan_vdev* v) {
  if (!ev || !v || ev->type != WLAN_KA_PDEV_EVENT || ev->data[1] != 1) return;
  if (wlan_vdev_sta_ka_rearm(v) && !(v->ka.ka_flags & WLAN_KA_FAILED)) ka_timer_arm(v, 0);
}

void wlan_vdev_sta_ka_notif(wlan_vdev* v, wlan_vdev_event* ev, void*) {
  wal_pdev* pdev = wal_pdev_of(v);
  if (!ev || !pdev) return;
  switch (ev->code) {
    case WLAN_VDEV_EV_DOWN:
    case WLAN_VDEV_EV_STOP:
    case WLAN_VDEV_EV_MIGRATE_BEGIN:
      if (v->ka.pdev_evt_registered) wal_pdev_unregister_event_handler(pdev, ka_pdev_event, v);
      v->ka.pdev_evt_registered = 0;
      break;
    case WLAN_VDEV_EV_UP:
    case WLAN_VDEV_EV_MIGRATE_END:
      if (active(v) && !v->ka.pdev_evt_registered &&
          wal_pdev_register_event_handler(pdev, ka_pdev_event, v, WLAN_KA_PDEV_EVENT) == 0)
        v->ka.pdev_evt_registered = 1;
      break;
    default: break;
  }
}
