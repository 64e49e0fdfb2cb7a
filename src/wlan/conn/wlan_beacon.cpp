// Beacon tracking, received beacons, TBTT offsets and beacon alerts (see wlan_beacon.h).
#include "wlan/conn/wlan_beacon.h"

#include <string.h>

#include "hostif/wmi/wmi_svc.h"
#include "os/cmnos_allocram.h"
#include "os/cmnos_assert.h"
#include "os/cmnos_time.h"
#include "os/cmnos_timer.h"
#include "os/wlan_data.h"
#include "os/wlan_dbglog_cfg.h"
#include "os/wlan_log.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/wal_swba.h"
#include "wal/core/zn_wal_phy_dev_caps.h"
#include "wal/core/zn_wal_vdev.h"
#include "whal/whal_beacon.h"
#include "wlan/conn/frm/wlan_frameparse.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/device/obj/wlan_vdev_misc.h"

CMNOS_ASSERT_FILE("wlan_beacon");

namespace {
enum : uint32_t {
  TU_US = 1024,
  OFFSET_TOLERANCE_TU = 10,
  SYNC_MODE_DEFAULT = 3, SYNC_MODE_POLICY = 2,
  LISTEN_INTERVAL_DEFAULT = 1,
  TIMING_A = 10, TIMING_B = 20, TIMING_C = 10, HALF4_DEFAULT = 4,
  DTIM_SKIP_MARGIN_MS = 10, DTIM_SKIP_MIN_MS = 1,
  SUBTYPE_ALT = 2,
  WOW_ASLEEP = 1, WOW_EV_WAKE = 1, WOW_EV_SLEEP = 0,
  // Frames.
  BCN_MIN_LEN = 36, BCN_ADDR3 = 16, BCN_TSTAMP = 24, BCN_INTERVAL = 32, BCN_IES = 36, FCS_LEN = 4,
  IE_TIM = 5, IE_QUIET = 40, QUIET_LEN = 6, QUIET_COUNT_MAX = 5, TIM_MIN_LEN = 2,
  QUIET_PHASE_LIMIT_US = 10240,
  SNR_BEACON = 0, RSSI_TO_SNR = 96, CHAIN_RSSI_INVALID = 128, CHAIN_SNR_NONE = 0x80, RSSI_MODE_CHAIN0 = 1,
  BTO_SENT = 1,
  DIAG_PERIOD_MS = 1000, DIAG_VERSION = 1, DIAG_HDR = 12, DIAG_ENTRY = 5,
  TBTT_DIFF_LIMIT = 50,
  MAC_RECS = WAL_MAX_MACS,
  VDEV_EV_DOWN = 2, VDEV_EV_STOP = 3, VDEV_EV_MIGRATE = 18, VDEV_EV_RESYNC = 19,
  WAL_EV_REG_BEACON = 1u << 0, WAL_EV_REG_DTIM = 1u << 1,
};

WLAN_BSS wlan_beacon_ctx* g_bcn_ctx;            // one per vdev slot
WLAN_BSS wlan_beacon_mac_rec* g_bcn_mac;        // one per MAC
WLAN_BSS uint32_t g_bcn_ctx_count;
// The received-beacon diagnostics and the Quiet element (device-wide).
WLAN_BSS uint32_t g_bcn_diag_time_ms;
WLAN_BSS uint8_t g_bcn_diag_started;
WLAN_BSS uint8_t g_bcn_quiet_active;
// Beacons still sent with the aggressive contention window (device-wide).
WLAN_BSS uint32_t g_bcn_aggr_countdown;
// The TBTT offsets last reported, per MAC.
struct tbtt_store {
  uint32_t bitmap[WLAN_BEACON_TBTT_WORDS_MAX];
  uint32_t offset[WLAN_BEACON_TBTT_WORDS_MAX * 32];
};
WLAN_BSS tbtt_store g_bcn_tbtt[WAL_MAX_MACS];

uint32_t mhz_to_chan(uint32_t mhz) {
  if (mhz == 2484) return 14;
  if (mhz >= 2412 && mhz < 2484) return (mhz - 2407) / 5;
  if (mhz >= 5000 && mhz < 5900) return (mhz - 5000) / 5;
  if (mhz >= 4900 && mhz < 5000) return (mhz - 4000) / 5;
  return 0;
}

wlan_beacon_ctx* ctx_of(const wlan_vdev* v) { return v ? v->bcn : nullptr; }
bool is_up(const wlan_vdev* v) { return (v->state_flags & WLAN_VDEV_ST_UP) != 0; }
bool active_sta(const wlan_vdev* v) { return v->type == WLAN_VDEV_TYPE_STA && is_up(v); }

void* arbiter_of(const wlan_vdev* v) {
  if (!v->dev || v->mac_id >= WAL_MAX_MACS) return nullptr;
  wlan_pdev* p = v->dev->pdev[v->mac_id];
  return p ? p->pm_arbiter : nullptr;
}

whal_mac_ctx* mac_of(const wlan_vdev* v) { return v->wal && v->wal->pdev ? v->wal->pdev->mac_ctx : nullptr; }

uint64_t vdev_tsf(wlan_vdev* v) { return v->wal && wal_vdev_has_tsf(v->wal) ? wal_vdev_get_tsf64(v->wal) : 0; }

bool bss_peer_associated(const wlan_vdev* v) {
  const auto* p = static_cast<const wlan_peer*>(v->bss_peer);
  return p && (p->state & WLAN_PEER_STATE_ASSOC_MASK) == WLAN_PEER_STATE_ASSOCIATED;
}

// ---- requesters and reception ----

void rx_start_stop(wlan_beacon_ctx* c) {
  if (!c->rx_active && c->req_active) {
    cmnos_timer_disarm(&c->check_timer);
    cmnos_timer_arm(&c->check_timer, (uint64_t)WLAN_BEACON_CHECK_MS * 1000, 0);
    wlan_beacon_pm_arbiter_request(c->vdev, WLAN_RESMGR_PM_HOLD_AWAKE);
    c->flags |= WLAN_BEACON_F_RX_STARTED;
    c->rx_active = 1;
  } else if (c->rx_active && !c->req_active) {
    cmnos_timer_disarm(&c->check_timer);
    c->flags &= (uint8_t)~WLAN_BEACON_F_RX_STARTED;
    wlan_beacon_pm_arbiter_request(c->vdev, WLAN_RESMGR_PM_ALLOW_SLEEP);
    c->rx_active = 0;
  }
}

// ---- contention ----

void program_txq(wlan_vdev* v, wlan_beacon_ctx* c) {
  if (!v->wal || !c->mac) return;
  const wlan_beacon_mac_rec* m = c->mac;
  if (v->type == WLAN_VDEV_TYPE_AP) {
    wal_vdev_program_txq_props(v->wal, m->ap[0], m->ap[1], m->ap[2]);
  } else if (v->type == WLAN_VDEV_TYPE_IBSS && m->aggr_cw) {
    wal_vdev_program_txq_props(v->wal, m->queue, m->aggr[0], m->aggr[1]);
  } else {
    const uint32_t* pair = m->alt || v->subtype == SUBTYPE_ALT ? m->alt_pair : m->def;
    wal_vdev_program_txq_props(v->wal, m->queue, pair[0], pair[1]);
  }
}

int32_t tbd_beacon_answer(void*, void*) { return (int32_t)WLAN_BEACON_TBD_ANSWER_US; }

// ---- timers ----

void program_sta(wlan_vdev* v, wlan_beacon_ctx* c, wlan_vdev_chan* ch, const uint8_t* tim, bool from_beacon) {
  const uint64_t T = from_beacon ? ch->bcn_tstamp : vdev_tsf(v);
  const uint64_t t = T >> 10;
  const uint32_t bi = ch->bintval;
  if (!bi) {
    WLAN_MSG(MSG_LEGACY_ERROR, "beacon vdev %u: beacon interval 0, timers not programmed", v->id);
    return;
  }
  uint64_t o = t % bi;
  if (o > OFFSET_TOLERANCE_TU) o = t % (c->mac && c->mac->tol_mod ? c->mac->tol_mod : 5);
  uint32_t d = ch->dtim_period;
  bool missing = false;
  if (d == 0) {
    WLAN_MSG(MSG_LEGACY_MED, "beacon vdev %u: DTIM period 0 taken as 1", v->id);
    ch->dtim_period = 1;
    d = 1;
    missing = true;
  }
  uint32_t cnt = d;
  if (tim) {
    if (tim[3]) d = tim[3];
    cnt = tim[2] ? tim[2] : d;
  }
  uint32_t k, period;
  if (c->sync_mode == SYNC_MODE_DEFAULT) {
    k = cnt - 1;
    period = d * bi * TU_US;
  } else {
    const uint32_t L = missing ? 1u : c->listen_interval;
    if (cnt - 1 >= L) {
      const uint32_t r = cnt % L;
      k = r ? r - 1 : L - 1;
    } else {
      k = cnt - 1;
    }
    period = L * bi * TU_US;
  }
  const uint64_t wake = (t - o) * TU_US + (uint64_t)bi * TU_US * (k + 1);
  ch->next_wake = wake;
  c->listen_period_us = period;
  wal_beacon_config cfg{};
  cfg.w[WAL_BCN_CFG_TBTT_LO] = (uint32_t)wake;
  cfg.w[WAL_BCN_CFG_TBTT_HI] = (uint32_t)(wake >> 32);
  cfg.w[WAL_BCN_CFG_INTERVAL] = bi * TU_US;
  cfg.w[WAL_BCN_CFG_DTIM] = d * bi * TU_US;
  cfg.w[WAL_BCN_CFG_LISTEN] = period;
  cfg.w[WAL_BCN_CFG_BMISS] = c->timing[0];
  cfg.w[WAL_BCN_CFG_VALUE] = c->timing[2];
  cfg.w[WAL_BCN_CFG_VALUE + 1] = c->timing[1];
  cfg.w[WAL_BCN_CFG_VALUE + 2] = c->listen_interval;
  WLAN_MSG(MSG_LEGACY_LOW, "beacon vdev %u: next wake 0x%x%08x period %u us", v->id, (uint32_t)(wake >> 32),
           (uint32_t)wake, period);
  if (v->wal) wal_beacon_vdev_set_beacon_config(v->wal, &cfg);
}

void dtim_skip_fired(cmnos_timer*, void* arg) {
  auto* c = static_cast<wlan_beacon_ctx*>(arg);
  if (!(c->flags & WLAN_BEACON_F_DTIM_SKIP_ARMED)) return;
  c->flags &= (uint8_t)~WLAN_BEACON_F_DTIM_SKIP_ARMED;
  wlan_beacon_requester_update(c->vdev, 0, 1);
}

void check_fired(cmnos_timer*, void* arg) { wlan_beacon_drift_check(static_cast<wlan_beacon_ctx*>(arg)->vdev); }

void wal_vdev_event(void*, wal_pdev_event* ev, void* arg) {
  auto* c = static_cast<wlan_beacon_ctx*>(arg);
  if (!ev || !c->vdev) return;
  wlan_vdev* v = c->vdev;
  if (ev->type & WLAN_BEACON_WAL_EV_BEACON_RX) wlan_beacon_rx_event(v);
  if ((ev->type & WLAN_BEACON_WAL_EV_DTIM_SYNC) && bss_peer_associated(v) && v->chan)
    wlan_beacon_program_timers(v, v->chan, nullptr);
}

void register_wal_events(wlan_vdev* v, wlan_beacon_ctx* c) {
  if (!v->wal) return;
  uint32_t mask = WLAN_BEACON_WAL_EV_BEACON_RX;
  if (c->sync_mode == SYNC_MODE_DEFAULT) mask |= WLAN_BEACON_WAL_EV_DTIM_SYNC;
  const uint8_t want = (uint8_t)(WAL_EV_REG_BEACON | (c->sync_mode == SYNC_MODE_DEFAULT ? (uint32_t)WAL_EV_REG_DTIM : 0u));
  if (c->wal_events == want) return;
  if (c->wal_events) wal_vdev_unregister_event_handler(v->wal, wal_vdev_event, c);
  if (wal_vdev_register_event_handler(v->wal, wal_vdev_event, c, mask) == 0) c->wal_events = want;
}

void unregister_wal_events(wlan_vdev* v, wlan_beacon_ctx* c) {
  if (c->wal_events && v->wal) wal_vdev_unregister_event_handler(v->wal, wal_vdev_event, c);
  c->wal_events = 0;
}

void vdev_notif(wlan_vdev* v, wlan_vdev_event* ev, void* arg) {
  auto* c = static_cast<wlan_beacon_ctx*>(arg);
  if (!ev) return;
  switch (ev->code) {
    case VDEV_EV_DOWN:
    case VDEV_EV_STOP:
      cmnos_timer_disarm(&c->dtim_skip_timer);
      c->flags &= (uint8_t)~WLAN_BEACON_F_DTIM_SKIP_ARMED;
      break;
    case VDEV_EV_MIGRATE:
      if (g_bcn_mac && ev->arg < MAC_RECS) c->mac = &g_bcn_mac[ev->arg];
      break;
    case VDEV_EV_RESYNC:
      if (!is_up(v)) break;
      if (v->type == WLAN_VDEV_TYPE_IBSS || v->type == WLAN_VDEV_TYPE_AP)
        program_txq(v, c);
      else if (v->type == WLAN_VDEV_TYPE_STA)
        wlan_beacon_set_sync_mode(v, c->sync_mode);
      break;
    default:
      break;
  }
}

void policy_changed(wlan_vdev* v, wlan_beacon_ctx* c) {
  if (c->moddtim_cnt || c->dyndtim_cnt)
    c->dtim_ctrl |= WLAN_BEACON_DTIM_CTRL_CONFIGURED;
  else
    c->dtim_ctrl &= ~(uint32_t)WLAN_BEACON_DTIM_CTRL_CONFIGURED;
  (void)v;
}

// Policy A (awake) or B (asleep) on an active station; true when applied.
bool apply_policy(wlan_vdev* v, wlan_beacon_ctx* c, bool asleep) {
  if (!active_sta(v) || v->subtype == SUBTYPE_ALT || !(c->dtim_ctrl & WLAN_BEACON_DTIM_CTRL_CONFIGURED)) return false;
  c->sync_mode = SYNC_MODE_POLICY;
  if (!asleep) {
    c->listen_interval = 1;
  } else if (c->dyndtim_cnt) {
    c->listen_interval = c->dyndtim_cnt;
  } else if (!c->moddtim_cnt) {
    WLAN_MSG(MSG_LEGACY_MED, "beacon vdev %u: DTIM policy without a multiple, listen interval kept", v->id);
  } else {
    const uint32_t d = v->chan && v->chan->dtim_period ? v->chan->dtim_period : 1;
    const uint32_t bi = v->chan ? v->chan->bintval : 0;
    const uint32_t u = d * (bi >= 100 ? bi / 100 : 1);
    const uint32_t n = c->max_li_of_moddtim < u ? 1 : c->max_li_of_moddtim / u;
    const uint32_t li = d * (c->moddtim_cnt < n ? c->moddtim_cnt : n);
    c->listen_interval = (uint16_t)(li ? li : 1);
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "beacon vdev %u: DTIM policy %c, listen interval %u", v->id, asleep ? 'B' : 'A',
           c->listen_interval);
  // Reception is reprogrammed: the hardware beacon-miss offload again, then the re-sync.
  wlan_conn_hwbmiss_reenable(v);
  wlan_beacon_requester_update(v, 0, 1);
  return true;
}
// A beacon sent with the aggressive window: the last one of the countdown ends it.
void aggr_cw_beacon_sent(void*, uint32_t code, void* ctx) {
  if (code != BTO_SENT || !g_bcn_aggr_countdown) return;
  if (--g_bcn_aggr_countdown == 0) _wlan_beacon_update_aggr_cw(static_cast<wlan_vdev*>(ctx), 0);
}
}  // namespace

// ---- module and vdev ----

int wlan_beacon_module_init(wlan_dev* d) {
  if (!d) return -1;
  // The arena is new at each start: the records are made again.
  g_bcn_ctx_count = WLAN_MAX_VDEVS;
  g_bcn_ctx = static_cast<wlan_beacon_ctx*>(cmnos_allocram_base(CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT,
                                                                sizeof(wlan_beacon_ctx) * g_bcn_ctx_count));
  g_bcn_mac = g_bcn_ctx ? static_cast<wlan_beacon_mac_rec*>(cmnos_allocram_base(
                              CMNOS_ARENA_GENERAL | CMNOS_ALLOCRAM_NO_ASSERT, sizeof(wlan_beacon_mac_rec) * MAC_RECS))
                        : nullptr;
  if (!g_bcn_ctx || !g_bcn_mac) {
    WLAN_MSG(MSG_LEGACY_ERROR, "beacon module: no memory for its records");
    g_bcn_ctx = nullptr;
    g_bcn_mac = nullptr;
    g_bcn_ctx_count = 0;
    return -1;
  }
  memset(g_bcn_ctx, 0, sizeof(wlan_beacon_ctx) * g_bcn_ctx_count);
  for (uint32_t m = 0; m < MAC_RECS; ++m) {
    wlan_beacon_mac_rec& r = g_bcn_mac[m];
    r = {};
    r.queue = 2;
    r.def[0] = r.alt_pair[0] = 31;
    r.def[1] = r.alt_pair[1] = 1023;
    r.aggr[0] = 7;
    r.aggr[1] = 511;
    r.ap[0] = 1;
    r.tol_mod = 5;
  }
  memset(g_bcn_tbtt, 0, sizeof g_bcn_tbtt);
  g_bcn_diag_started = 0;
  g_bcn_quiet_active = 0;
  g_bcn_aggr_countdown = 0;
  // One handler for the device's stations (the contexts come and go with
  // the vdevs; the handler stays registered).
  if (wlan_conn_wow_register_notif(d, wlan_beacon_wow_notif_handler, d) != 0)
    WLAN_MSG(MSG_LEGACY_MED, "beacon module: no wake-on-WLAN notifications");
  for (uint32_t m = 0; m < d->mac_count && m < WAL_MAX_MACS; ++m) {
    wal_pdev* p = d->wal_devs[m];
    if (!p) continue;
    wal_swba_init(p);
    wal_pdev_register_event_handler(p, wlan_beacon_wal_tbttoffset_update_handler, nullptr,
                                    WLAN_BEACON_PDEV_EV_TBTT_OFFSETS);
    wal_pdev_register_event_handler(p, wlan_beacon_swba_handler, nullptr, WLAN_BEACON_PDEV_EV_SWBA);
  }
  return 0;
}

void wlan_beacon_vdev_init(wlan_vdev* v) {
  if (!v || !g_bcn_ctx || v->id >= g_bcn_ctx_count) return;
  wlan_beacon_ctx* c = &g_bcn_ctx[v->id];
  if (v->bcn == c) {
    // A reset: the timers and handlers go first.
    wlan_beacon_vdev_deinit(v);
  }
  memset(c, 0, sizeof *c);
  c->vdev = v;
  c->flags = WLAN_BEACON_F_DTIM_SKIP_ALLOWED;
  c->listen_interval = LISTEN_INTERVAL_DEFAULT;
  c->sync_mode = SYNC_MODE_DEFAULT;
  c->timing[0] = TIMING_A;
  c->timing[1] = TIMING_B;
  c->timing[2] = TIMING_C;
  c->half4 = HALF4_DEFAULT;
  c->mac = g_bcn_mac && v->mac_id < MAC_RECS ? &g_bcn_mac[v->mac_id] : nullptr;
  cmnos_timer_setfn(&c->dtim_skip_timer, dtim_skip_fired, c);
  cmnos_timer_setfn(&c->check_timer, check_fired, c);
  c->pm_req = wlan_resmgr_pm_create_instance(arbiter_of(v), WLAN_BEACON_PM_REQ_ID, v->id);
  v->bcn = c;
  v->bcn_offset_filt = 0;
  v->bcn_rx_count = 0;
  wlan_vdev_register_notif_handler(v, vdev_notif, c);
  if (v->type == WLAN_VDEV_TYPE_IBSS && v->wal &&
      wal_vdev_register_event_handler(v->wal, wal_vdev_event, c, WLAN_BEACON_WAL_EV_BEACON_RX) == 0)
    c->wal_events = WAL_EV_REG_BEACON;
}

void wlan_beacon_vdev_deinit(wlan_vdev* v) {
  wlan_beacon_ctx* c = ctx_of(v);
  if (!c) return;
  cmnos_timer_disarm(&c->check_timer);
  cmnos_timer_done(&c->check_timer);
  cmnos_timer_disarm(&c->dtim_skip_timer);
  cmnos_timer_done(&c->dtim_skip_timer);
  c->req_active = 0;
  rx_start_stop(c);
  unregister_wal_events(v, c);
  wlan_vdev_unregister_notif_handler(v, vdev_notif, c);
  if (c->pm_req) wlan_resmgr_pm_delete_instance(arbiter_of(v), c->pm_req);
  c->pm_req = nullptr;
  c->vdev = nullptr;
  v->bcn = nullptr;
}

// ---- requesters ----

void wlan_beacon_requester_update(wlan_vdev* v, uint32_t id, uint32_t add) {
  wlan_beacon_ctx* c = ctx_of(v);
  if (!c) return;
  if (id >= WLAN_BEACON_REQUESTERS) {
    WLAN_MSG(MSG_LEGACY_ERROR, "beacon vdev %u: requester %u refused", v->id, id);
    return;
  }
  if (add)
    c->req_active |= 1u << id;
  else
    c->req_active &= ~(1u << id);
  rx_start_stop(c);
}

void wlan_beacon_requesters_clear(wlan_vdev* v) {
  wlan_beacon_ctx* c = ctx_of(v);
  if (!c) return;
  c->req_active = 0;
  rx_start_stop(c);
}

void wlan_beacon_pm_arbiter_request(wlan_vdev* v, uint32_t state) {
  wlan_beacon_ctx* c = ctx_of(v);
  if (c && c->pm_req) wlan_resmgr_pm_request(arbiter_of(v), c->pm_req, state);
}

// ---- timers ----

void wlan_beacon_program_timers(wlan_vdev* v, wlan_vdev_chan* ch, const uint8_t* tim) {
  wlan_beacon_ctx* c = ctx_of(v);
  if (!c || !ch || !is_up(v)) return;
  if (v->type == WLAN_VDEV_TYPE_STA) {
    program_sta(v, c, ch, tim, tim != nullptr || ch->bcn_tstamp != 0);
  } else if (v->type == WLAN_VDEV_TYPE_IBSS) {
    program_txq(v, c);
    const uint32_t bi = ch->bintval ? ch->bintval : v->bintval;
    if (bi && v->wal) {
      wal_beacon_config cfg{};
      cfg.w[WAL_BCN_CFG_INTERVAL] = bi * TU_US;
      cfg.w[WAL_BCN_CFG_TIME_OFFSET] = bi * TU_US / 2;
      wal_beacon_vdev_set_beacon_config(v->wal, &cfg);
    }
  }
  cmnos_timer_disarm(&c->dtim_skip_timer);
  c->flags &= (uint8_t)~WLAN_BEACON_F_DTIM_SKIP_ARMED;
  wlan_beacon_requesters_clear(v);
}

void wlan_beacon_drift_check(wlan_vdev* v) {
  wlan_beacon_ctx* c = ctx_of(v);
  if (!c) return;
  if ((c->flags & WLAN_BEACON_F_RX_STARTED) && v->chan && v->wal && mac_of(v)) {
    const uint64_t tsf = vdev_tsf(v);
    const uint64_t next = wal_vdev_get_next_tbtt(mac_of(v), v->wal->tsf_id);
    const uint64_t limit = (uint64_t)v->chan->bintval * 2 * TU_US;
    const uint64_t diff = tsf > next ? tsf - next : next - tsf;
    if (diff > limit && active_sta(v)) {
      WLAN_MSG(MSG_LEGACY_HIGH, "beacon vdev %u: TBTT drift %u us, resync", v->id, (uint32_t)diff);
      program_sta(v, c, v->chan, nullptr, false);
    }
  }
  cmnos_timer_disarm(&c->check_timer);
  cmnos_timer_arm(&c->check_timer, (uint64_t)WLAN_BEACON_CHECK_MS * 1000, 0);
}

void wlan_beacon_rx_event(wlan_vdev* v) {
  wlan_beacon_ctx* c = ctx_of(v);
  if (!c || !bss_peer_associated(v)) return;
  if ((c->flags & WLAN_BEACON_F_DTIM_SKIP_ALLOWED) && c->listen_period_us) {
    if (!(c->flags & WLAN_BEACON_F_DTIM_SKIP_ARMED)) {
      // A listen period of 10 TU or less leaves no room before the wake:
      // the shortest delay, 1 ms.
      const uint32_t ms = c->listen_period_us / TU_US;
      const uint32_t delay = ms > DTIM_SKIP_MARGIN_MS ? ms - DTIM_SKIP_MARGIN_MS : DTIM_SKIP_MIN_MS;
      cmnos_timer_disarm(&c->dtim_skip_timer);
      cmnos_timer_arm(&c->dtim_skip_timer, (uint64_t)delay * 1000, 0);
      c->flags |= WLAN_BEACON_F_DTIM_SKIP_ARMED;
    }
  } else {
    wlan_beacon_requester_update(v, 0, 1);
  }
  const uint64_t tsf = vdev_tsf(v);
  WLAN_MSG(MSG_LEGACY_LOW, "beacon vdev %u: beacon event at TSF 0x%x%08x", v->id, (uint32_t)(tsf >> 32),
           (uint32_t)tsf);
}

// ---- settings ----

void wlan_beacon_set_sync_mode(wlan_vdev* v, uint16_t mode) {
  wlan_beacon_ctx* c = ctx_of(v);
  if (!c) return;
  if (whal_mac_ctx* m = mac_of(v)) whalSetBeaconSlotType(m, v->wal->tsf_id, mode);
  c->sync_mode = mode;
  if (active_sta(v)) {
    if (c->wal_events & WAL_EV_REG_DTIM) {
      wal_vdev_unregister_event_handler(v->wal, wal_vdev_event, c);
      c->wal_events = 0;
      if (wal_vdev_register_event_handler(v->wal, wal_vdev_event, c, WLAN_BEACON_WAL_EV_BEACON_RX) == 0)
        c->wal_events = WAL_EV_REG_BEACON;
    }
    if (v->chan) program_sta(v, c, v->chan, nullptr, v->chan->bcn_tstamp != 0);
    wlan_beacon_requester_update(v, 0, 1);
  }
}

void wlan_beacon_set_listen_interval(wlan_vdev* v, uint32_t beacons) {
  wlan_beacon_ctx* c = ctx_of(v);
  if (!c) return;
  c->listen_interval = (uint16_t)(beacons ? (beacons > 0xffff ? 0xffff : beacons) : 1);
  if (active_sta(v)) wlan_beacon_requester_update(v, 0, 1);
}

void wlan_beacon_update_listen_interval(wlan_vdev* v) {
  wlan_beacon_ctx* c = ctx_of(v);
  if (!c) return;
  const bool asleep = wlan_conn_wow_get_state(v->dev) == WOW_ASLEEP || (c->dtim_ctrl & WLAN_BEACON_DTIM_CTRL_AWAKE_TOO);
  apply_policy(v, c, asleep);
}

void wlan_beacon_wow_notify(wlan_vdev* v, uint32_t event) {
  wlan_beacon_ctx* c = ctx_of(v);
  if (!c || !active_sta(v) || !(c->dtim_ctrl & WLAN_BEACON_DTIM_CTRL_CONFIGURED)) return;
  if (event == WOW_EV_WAKE)
    apply_policy(v, c, false);
  else if (event == WOW_EV_SLEEP)
    apply_policy(v, c, true);
}

int wlan_beacon_wow_notif_handler(void* ctx, uint32_t event) {
  auto* d = static_cast<wlan_dev*>(ctx);
  for (uint32_t i = 0; d && i < WLAN_MAX_VDEVS; ++i) {
    wlan_vdev* v = d->vdevs[i];
    if (wlan_vdev_in_use(v) && v->type == WLAN_VDEV_TYPE_STA) wlan_beacon_wow_notify(v, event);
  }
  return 0;
}

void wlan_beacon_set_ctrl_bit1(wlan_vdev* v, uint32_t value) {
  wlan_beacon_ctx* c = ctx_of(v);
  if (!c) return;
  if (value)
    c->dtim_ctrl |= WLAN_BEACON_DTIM_CTRL_AWAKE_TOO;
  else
    c->dtim_ctrl &= ~(uint32_t)WLAN_BEACON_DTIM_CTRL_AWAKE_TOO;
  wlan_beacon_update_listen_interval(v);
}

void wlan_beacon_set_max_dtim_multiple(wlan_vdev* v, uint32_t value) {
  wlan_beacon_ctx* c = ctx_of(v);
  if (!c) return;
  c->moddtim_cnt = (uint16_t)value;
  policy_changed(v, c);
}

void wlan_beacon_set_max_sleep(wlan_vdev* v, uint32_t value) {
  wlan_beacon_ctx* c = ctx_of(v);
  if (!c) return;
  c->max_li_of_moddtim = (uint16_t)(value ? value : 1);
}

void wlan_beacon_set_fixed_li(wlan_vdev* v, uint32_t value) {
  wlan_beacon_ctx* c = ctx_of(v);
  if (!c) return;
  c->dyndtim_cnt = (uint16_t)value;
  policy_changed(v, c);
}

void wlan_beacon_set_rx_ctrl(wlan_vdev* v, uint32_t which, uint32_t value) {
  switch (which) {
    case 122: wlan_beacon_set_max_dtim_multiple(v, value); break;
    case 123: wlan_beacon_set_max_sleep(v, value); break;
    case 124: wlan_beacon_set_fixed_li(v, value); break;
    default: WLAN_MSG(MSG_LEGACY_ERROR, "beacon: parameter %u refused", which); break;
  }
}

void wlan_beacon_set_value(wlan_vdev* v, uint32_t value) {
  wlan_beacon_ctx* c = ctx_of(v);
  if (c && value) c->value = (uint16_t)value;
}

uint64_t wlan_beacon_get_next_tbtt(wlan_vdev* v) {
  whal_mac_ctx* m = v ? mac_of(v) : nullptr;
  return m ? wal_vdev_get_next_tbtt(m, v->wal->tsf_id) : 0;
}

uint32_t wlan_beacon_get_beacon_interval(wlan_vdev* v) {
  whal_mac_ctx* m = v ? mac_of(v) : nullptr;
  return m ? whalGetBeaconInterval(m, v->wal->tsf_id) : 0;
}

uint32_t wlan_beacon_get_sync_mode(wlan_vdev* v) {
  const wlan_beacon_ctx* c = ctx_of(v);
  return c ? c->sync_mode : (uint32_t)SYNC_MODE_DEFAULT;
}
uint32_t wlan_beacon_get_listen_interval(wlan_vdev* v) {
  const wlan_beacon_ctx* c = ctx_of(v);
  return c ? c->listen_interval : (uint32_t)LISTEN_INTERVAL_DEFAULT;
}
uint32_t wlan_beacon_get_listen_time(wlan_vdev* v) {
  const wlan_beacon_ctx* c = ctx_of(v);
  return c ? c->listen_period_us : 0;
}
void wlan_beacon_get_dtim_values(const wlan_vdev* v, uint16_t out[3]) {
  const wlan_beacon_ctx* c = ctx_of(v);
  out[0] = c ? c->moddtim_cnt : 0;
  out[1] = c ? c->max_li_of_moddtim : 0;
  out[2] = c ? c->dyndtim_cnt : 0;
}

void _wlan_beacon_update_aggr_cw(wlan_vdev* v, uint32_t on) {
  wlan_beacon_ctx* c = ctx_of(v);
  if (!c || !c->mac || v->type != WLAN_VDEV_TYPE_IBSS) return;
  const uint16_t want = on ? 1 : 0;
  if (c->mac->aggr_cw == want) return;
  if (want) {
    g_bcn_aggr_countdown = WLAN_BEACON_AGGR_CW_BEACONS;
    if (wlan_conn_bcn_tx_register_cb(v, aggr_cw_beacon_sent, v) != 0)
      cmnos_assert("wlan_beacon", "_wlan_beacon_update_aggr_cw", __LINE__);
  } else {
    g_bcn_aggr_countdown = 0;
    wlan_conn_bcn_tx_unregister_cb(v, aggr_cw_beacon_sent, v);
  }
  c->mac->aggr_cw = want;
  WLAN_MSG(MSG_LEGACY_MED, "beacon vdev %u: aggressive contention window %u", v->id, want);
  program_txq(v, c);
}

uint32_t wlan_beacon_aggr_cw_countdown(void) { return g_bcn_aggr_countdown; }

void wlan_beacon_tbtt_cb_register(wlan_vdev* v) {
  wlan_beacon_ctx* c = ctx_of(v);
  if (!c) return;
  program_txq(v, c);
  if (v->type != WLAN_VDEV_TYPE_AP) return;
  _tbd_unregister_tbd_callback(nullptr, WLAN_BEACON_TBD_CLIENT);
  _tbd_register_tbd_callback(tbd_beacon_answer, nullptr, WLAN_BEACON_TBD_CLIENT, 1, (int8_t)-128);
}

// ---- received beacons ----

namespace {
uint64_t get64(const uint8_t* p) {
  uint64_t x = 0;
  for (int i = 7; i >= 0; --i) x = x << 8 | p[i];
  return x;
}

// The TIM of the frame, when its length covers the DTIM count and period.
const uint8_t* find_tim(const uint8_t* f, uint32_t len) {
  uint32_t off = BCN_IES;
  while (off + 2 <= len && off + 2 + f[off + 1] <= len) {
    if (f[off] == IE_TIM) return f[off + 1] >= TIM_MIN_LEN ? f + off : nullptr;
    off += 2 + f[off + 1];
  }
  return nullptr;
}

void quiet(wlan_vdev* v, const uint8_t* f, uint32_t len, uint32_t bi, const wlan_beacon_ctx* c) {
  const uint8_t* q = len > FCS_LEN ? wlan_frmparse_find_ie(f, 0, len - FCS_LEN, IE_QUIET) : nullptr;
  if (q && q[1] == QUIET_LEN) {
    const uint32_t count = q[2], period = q[3];
    const uint32_t duration = (uint32_t)(q[4] | q[5] << 8), offset = (uint32_t)(q[6] | q[7] << 8);
    if (count >= 1 && count <= QUIET_COUNT_MAX && bi) {
      const uint32_t ts = (uint32_t)get64(f + BCN_TSTAMP);
      const uint32_t bi_us = bi * TU_US;
      uint32_t phase = ts % bi_us;
      if (phase > QUIET_PHASE_LIMIT_US) phase = ts % ((c->mac && c->mac->tol_mod ? c->mac->tol_mod : 5) * TU_US);
      const uint32_t dur_us = duration * TU_US, per_us = period * bi_us;
      const uint32_t start = ts + bi_us * count + offset * TU_US - phase;
      g_bcn_quiet_active = 1;
      WLAN_MSG(MSG_LEGACY_HIGH, "beacon vdev %u: quiet %u us every %u us from 0x%x", v->id, dur_us, per_us, start);
      wlan_conn_quiet_sta_set(v, dur_us, per_us, start, 1);
    }
  } else if (g_bcn_quiet_active) {
    g_bcn_quiet_active = 0;
    WLAN_MSG(MSG_LEGACY_HIGH, "beacon vdev %u: quiet ends", v->id);
    wlan_conn_quiet_sta_set(v, 0, 0, 0, 0);
  }
}

void diag(wlan_vdev* v) {
  const uint32_t now = cmnos_get_time_ms();
  if (!g_bcn_diag_started) {
    g_bcn_diag_started = 1;
    g_bcn_diag_time_ms = now;
    return;
  }
  if (now - g_bcn_diag_time_ms < DIAG_PERIOD_MS) return;
  uint8_t rec[WLAN_BEACON_DIAG_BYTES] = {};
  rec[DIAG_HDR] = DIAG_VERSION;
  uint32_t n = 0;
  wlan_dev* d = v->dev;
  for (uint32_t i = 0; d && i < WLAN_BEACON_DIAG_VDEVS && i < WLAN_MAX_VDEVS; ++i) {
    wlan_vdev* o = d->vdevs[i];
    if (!wlan_vdev_in_use(o)) continue;
    uint8_t* e = rec + DIAG_HDR + 2 + DIAG_ENTRY * n++;
    e[0] = (uint8_t)(o->mac_id + 1);
    e[1] = o->chan ? (uint8_t)mhz_to_chan(o->chan->mhz) : 0;
    e[2] = (uint8_t)(o->type | o->subtype << 4);
    e[3] = (uint8_t)o->bcn_rx_count;
    e[4] = (uint8_t)(o->bcn_rx_count >> 8);
    o->bcn_rx_count = 0;
  }
  rec[DIAG_HDR + 1] = (uint8_t)n;
  g_bcn_diag_time_ms = now;
  wdiag_log(WLAN_BEACON_DIAG_LOG, sizeof rec, rec);
}
}  // namespace

void wlan_beacon_process_ies(wlan_vdev* v, const wlan_rx_beacon* rx, uint32_t rssi) {
  if (!v || !rx || !rx->frame || rx->len < BCN_MIN_LEN) return;
  const uint8_t* f = rx->frame;
  const uint32_t len = rx->len;
  const uint32_t bi = (uint32_t)(f[BCN_INTERVAL] | f[BCN_INTERVAL + 1] << 8);
  const uint8_t* tim = find_tim(f, len);
  wlan_vdev_chan* ch = v->chan;
  if (!is_up(v) || !ch || memcmp(f + BCN_ADDR3, ch->bssid, 6) != 0) return;
  wlan_beacon_ctx* c = ctx_of(v);
  // Signal.
  if (v->wal && v->wal->pdev) {
    const uint32_t cls = ch->phy_mode <= 5 ? ch->phy_mode : ch->phy_mode == 7 ? 5u : 4u;
    const int32_t dbm = wal_pdev_rssi_to_dbm(v->wal->pdev, (int32_t)rssi, cls, ch->mhz);
    wal_vdev_update_snr(v->wal, SNR_BEACON, (uint8_t)(dbm + RSSI_TO_SNR));
    int8_t chains[2] = {(int8_t)CHAIN_SNR_NONE, (int8_t)CHAIN_SNR_NONE};
    bool any = false;
    for (uint32_t i = 0; i < 2; ++i) {
      if (rx->chain_rssi[i] == CHAIN_RSSI_INVALID) continue;
      const uint8_t cd = wal_pdev_rssi_to_dbm_ex(v->wal->pdev, rx->chain_rssi[i], cls, ch->mhz, RSSI_MODE_CHAIN0 + i);
      chains[i] = (int8_t)(uint8_t)(cd + RSSI_TO_SNR);
      any = true;
    }
    if (any) wal_vdev_update_snr_per_chain(v->wal, SNR_BEACON, chains);
  }
  // Offset filter and timestamp.
  const uint64_t ts = get64(f + BCN_TSTAMP);
  if (ch->bintval) {
    const uint64_t x = ts % ((uint64_t)ch->bintval * TU_US);
    const uint64_t w = v->bcn_filt_weight;
    v->bcn_offset_filt = (uint32_t)((x * w + (65536 - w) * v->bcn_offset_filt) >> 16);
  }
  ch->bcn_tstamp = ts;
  WLAN_MSG(MSG_LEGACY_LOW, "beacon vdev %u: timestamp 0x%x%08x", v->id, (uint32_t)(ts >> 32), (uint32_t)ts);
  // Timers while beacons are wanted.
  if (c && (c->flags & (WLAN_BEACON_F_RX_STARTED | WLAN_BEACON_F_DTIM_SKIP_ARMED))) {
    c->last_bcn_tsf = vdev_tsf(v);
    if (tim) ch->dtim_period = tim[3];
    if (v->type != WLAN_VDEV_TYPE_MONITOR) wlan_beacon_program_timers(v, ch, tim);
    if (v->type == WLAN_VDEV_TYPE_STA) register_wal_events(v, c);
  }
  // A station without a TSF slot of its own: the beacon its one-shot
  // timer waited for has come.
  if (v->wal && v->type == WLAN_VDEV_TYPE_STA && v->wal->tsf_id == WAL_VDEV_NO_HW_TSF && v->wal->indication)
    wal_vdev_deliver_event_0x80000(v->wal);
  if (c) quiet(v, f, len, bi ? bi : ch->bintval, c);
  diag(v);
  ++v->bcn_rx_count;
}

// ---- TBTT offsets and beacon alerts ----

void wlan_beacon_wal_tbttoffset_update_handler(void* pdev, wal_pdev_event* ev, void*) {
  if (!ev) return;
  // The lower MAC's record holds the bitmap word and one offset per vdev
  // slot it has room for; the slots beyond it have no offset (0).
  constexpr uint32_t kCarried = sizeof ev->data / sizeof ev->data[0] - 1;
  uint32_t offsets[32] = {};
  memcpy(offsets, &ev->data[1], sizeof(uint32_t) * (kCarried < 32 ? kCarried : 32));
  _wlan_beacon_tbttoffset_update_handler(static_cast<wal_pdev*>(pdev), &ev->data[0], offsets);
}

void _wlan_beacon_tbttoffset_update_handler(wal_pdev* p, const uint32_t* bitmaps, const uint32_t* offsets) {
  if (!p || p->pdev_id >= WAL_MAX_MACS) {
    cmnos_assert("wlan_beacon", "_wlan_beacon_tbttoffset_update_handler", __LINE__);
    return;
  }
  tbtt_store& s = g_bcn_tbtt[p->pdev_id];
  // The offsets of the lower MAC's event: one word of bitmap, one offset per vdev of the word.
  const uint32_t words = 1;
  bool changed = false;
  uint32_t maxdiff = 0;
  for (uint32_t w = 0; w < words; ++w) {
    if (bitmaps[w] != s.bitmap[w]) {
      changed = true;
      continue;
    }
    for (uint32_t b = 0; b < 32; ++b) {
      if (!(bitmaps[w] >> b & 1)) continue;
      const uint32_t i = 32 * w + b;
      const uint32_t dd = offsets[i] > s.offset[i] ? offsets[i] - s.offset[i] : s.offset[i] - offsets[i];
      if (dd > maxdiff) maxdiff = dd;
    }
  }
  if (!changed && maxdiff == 0) return;
  uint32_t values[32];
  memcpy(values, offsets, sizeof values);
  const int rc = wmi_vdev_bitmap_event(words, bitmaps, values, 32);
  if (rc == WMI_EVT_BUILT) {
    memcpy(s.bitmap, bitmaps, words * 4);
    memcpy(s.offset, offsets, 32 * words * 4);
    return;
  }
  for (uint32_t w = 0; w < words; ++w)
    if (bitmaps[w] != s.bitmap[w] || maxdiff > TBTT_DIFF_LIMIT) {
      WLAN_MSG(MSG_LEGACY_ERROR, "TBTT offsets word %u: bitmap 0x%x stored 0x%x diff %u not reported", w, bitmaps[w],
               s.bitmap[w], maxdiff);
      cmnos_assert_soft("wlan_beacon", "_wlan_beacon_tbttoffset_update_handler", __LINE__);
    }
}

void wlan_beacon_swba_handler(void* pdev, wal_pdev_event* ev, void*) {
  if (!ev) return;
  const uint32_t* bitmap = &ev->data[1];
  if (!wlan_conn_bcn_tx_offload_on()) {
    _wmi_host_swba_event(g_wlan_dev, bitmap);
    return;
  }
  if (wlan_conn_bcn_tx_host_vdevs(bitmap)) _wmi_host_swba_event(g_wlan_dev, bitmap);
  wlan_conn_bcn_tx_handle_beacon(pdev, bitmap);
}
