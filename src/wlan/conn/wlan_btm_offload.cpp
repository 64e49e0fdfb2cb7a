// BSS Transition Management offload of a station (see wlan_btm_offload.h).
//
// A request from the vdev's access point (WNM action 7) is checked, its
// fixed fields, termination and session URL read, its Neighbor Report and
// MBO-OCE elements parsed into the vdev's request record; then roaming's
// knowledge of the access points decides: roam to the listed candidates,
// let roaming scan, leave it to the host or ignore it. The current access
// point goes into roaming's rejected list for the announced time. The
// response either goes out at once or when the roam completes. Every field
// the access point sent is bounds-checked; a malformed request is passed on
// to the host (0) with a log line.
#include "wlan/conn/wlan_btm_offload.h"

#include <string.h>

#include <initializer_list>

#include "buf/wlan_buf.h"
#include "os/cmnos_assert.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "os/wlan_log.h"
#include "resmgr/scan/wlan_scan_sch.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_vdev.h"
#include "wlan/conn/frm/wlan_frameparse.h"
#include "wlan/conn/frm/wlan_framegen.h"
#include "wlan/conn/wlan_11k_offload.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_dev.h"
#include "wlan/device/obj/wlan_peer.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"
#include "wlan/device/obj/wlan_scan_ops.h"
#include "wlan/device/obj/wlan_vdev.h"

namespace {
enum : uint32_t {
  HDR_LEN = 24, ADDR2 = 10, MAC_LEN = 6,
  FC0_SUBTYPE_MASK = 0xfc, FC0_ACTION = 0xd0,
  CAT_WNM = 10, WNM_BTM_REQUEST = 7,
  MODE_CAND_LIST = 1u << 0, MODE_ABRIDGED = 1u << 1, MODE_DISASSOC_IMMINENT = 1u << 2,
  MODE_BSS_TERM = 1u << 3, MODE_ESS_DISASSOC = 1u << 4,
  FIXED_AFTER_TOKEN = 4,                 // mode, disassociation timer, validity interval
  TERM_BYTES = 12, TERM_SUBELEM = 4, TERM_SUBELEM_LEN = 10,
  IE_NEIGHBOR_REPORT = 52, NR_MIN_LEN = 13, NR_CHAN = 11, NR_SUBELEMS = 13, SUBELEM_PREF = 3,
  IE_VENDOR = 221, MBO_OUI_TYPE = 0x169a6f50,  // 50 6F 9A 16
  MBO_ATTR_CELL_PREF = 5, MBO_ATTR_REASON = 6, MBO_ATTR_RETRY_DELAY = 8,
  MAX_CHAN_NUM = 168,
  RSP_QUEUE = 17, RATE_DEFAULT = 0xffffffffu,
  SCAN_MODULE_BTM = 18,
  QUERY_TIMEOUT_DEFAULT = 100, QUERY_TIMEOUT_MAX = 10000, HOLD_DEFAULT_S = 300, QUERY_ATTEMPTS_DEFAULT = 3,
  HOLD_FOREVER = 0xffff,
  LEAD_MARGIN_MS = 3000,
  BETTER_REASON = 10,
  REJECT_DISASSOC = 8, REJECT_TERM = 9, REJECT_RETRY = 10,
  RSP_ACCEPT = 0, RSP_REJECT = 1, RSP_CHAN_MAP = 6, RSP_NO_CANDIDATE = 7,
  MBO_REJECT_REASON = 4,
  WAKE_REASON_BTM = 38, WOW_ASLEEP = 1,
  // Configuration word numbers.
  CFG_FLAGS = 2, CFG_QUERY_TIMEOUT = 3, CFG_MAX_ATTEMPTS = 4, CFG_HOLD = 5, CFG_LEAD = 6, CFG_TRIGGERS = 7,
  CFG_THRESHOLD = 8,
  ALL_TRIGGERS = 0xffffffffu,
  HOLD_TRIGGERS = ~(1u << 2 | 1u << 3 | 1u << 5 | 1u << 9 | 1u << 10),
};

WLAN_BSS pool_ctxt* g_btm_pool;

wlan_btm_ofld_ctx* ctx_of(const wlan_vdev* v) { return v ? v->btm : nullptr; }
wlan_peer* bss_of(const wlan_vdev* v) { return v ? static_cast<wlan_peer*>(v->bss_peer) : nullptr; }
const uint8_t kNoBssid[6] = {};
const uint8_t* cur_bssid(const wlan_vdev* v) { return v->chan ? v->chan->bssid : kNoBssid; }
uint32_t bintval_of(const wlan_vdev* v) {
  return v->chan && v->chan->bintval ? v->chan->bintval : v->bintval;
}
uint16_t get16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

void timer_stop(cmnos_timer* t) {
  if (t->flags & CMNOS_TIMER_FLAG_PREPARED) cmnos_timer_disarm(t);
}
void scan_pause(wlan_vdev* v, bool pause) {
  wlan_scan_sch_ctxt* sch = v->dev ? wlan_scan_get_ctx(v->dev) : nullptr;
  if (!sch) return;
  if (pause)
    wlan_scan_sch_pause_by_module(sch, SCAN_MODULE_BTM);
  else
    wlan_scan_sch_resume_by_module(sch, SCAN_MODULE_BTM);
}

// ---- the response ----------------------------------------------------------------

void rsp_sent(void* arg, uint32_t status) {
  auto* c = static_cast<wlan_btm_ofld_ctx*>(arg);
  c->state &= (uint8_t)~(WLAN_BTM_ST_HANDLING | WLAN_BTM_ST_MBO);
  WLAN_MSG(MSG_LEGACY_MED, "BTM response of vdev %u token %u sent, status %u", c->vdev->id, c->token, status);
}

void rsp_timeout(cmnos_timer*, void* arg) {
  auto* c = static_cast<wlan_btm_ofld_ctx*>(arg);
  wlan_vdev* v = c->vdev;
  wlan_peer* bss = bss_of(v);
  const wlan_btm_req_rec& r = v->btm_req;
  if (c->rsp_status == RSP_ACCEPT && !c->target_set && wlan_conn_roam_get_best_candidate_bssid(v, c->target))
    c->target_set = 1;
  const uint32_t mbo = (c->state & WLAN_BTM_ST_MBO) ? 1 : 0;
  const uint8_t mbo_reason = (c->rsp_status == RSP_NO_CANDIDATE && (r.mode & MODE_ABRIDGED)) ? (uint8_t)MBO_REJECT_REASON : (uint8_t)0;
  wlan_buf_desc* b = bss ? wlan_frmgen_get_btm_response(v, bss, c->token, c->rsp_status,
                                                        c->target_set ? c->target : nullptr, mbo, mbo_reason)
                         : nullptr;
  c->target_set = 0;
  memset(c->target, 0, sizeof c->target);
  c->state &= (uint8_t)~WLAN_BTM_ST_MBO;
  if (!b) {
    WLAN_MSG(MSG_LEGACY_ERROR, "BTM response of vdev %u: no frame (peer %u)", v->id, bss ? 1 : 0);
    c->state &= (uint8_t)~WLAN_BTM_ST_HANDLING;
    return;
  }
  c->rsp_done = {rsp_sent, c};
  if (wlan_conn_local_send(v, bss, RSP_QUEUE, b, RATE_DEFAULT, &c->rsp_done) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "BTM response of vdev %u not sent", v->id);
    if (!wlan_conn_send_registered()) wlan_buf_recycle_buffers(b);
    c->state &= (uint8_t)~WLAN_BTM_ST_HANDLING;
  }
}

// ---- the solicited query -----------------------------------------------------------

void query_finish(wlan_btm_ofld_ctx* c, int32_t status_override, bool answered) {
  wlan_vdev* v = c->vdev;
  const int32_t at_end = c->query_state;
  c->state &= (uint8_t)~WLAN_BTM_ST_QUERY;
  scan_pause(v, false);
  c->query_state = WLAN_BTM_QUERY_IDLE;
  wlan_btm_query_cb cb = c->query_cb;
  void* arg = c->query_cb_arg;
  c->query_cb = nullptr;
  c->query_cb_arg = nullptr;
  if (!answered && at_end == WLAN_BTM_QUERY_WAITING) {
    ++c->query_attempts;
    if (c->query_attempts >= c->max_query_attempts) timer_stop(&c->query_timer);
  }
  const int32_t status = answered || c->query_reason == 5 ? 0 : status_override != 0 ? status_override : at_end;
  if (cb) cb(arg, status, c->query_reason);
}

void query_timeout(cmnos_timer*, void* arg) {
  auto* c = static_cast<wlan_btm_ofld_ctx*>(arg);
  WLAN_MSG(MSG_LEGACY_MED, "BTM query of vdev %u token %u timed out (state %d)", c->vdev->id, c->query_token,
           c->query_state);
  query_finish(c, 0, false);
}

void query_sent(void* arg, uint32_t status) {
  auto* c = static_cast<wlan_btm_ofld_ctx*>(arg);
  c->state &= (uint8_t)~(WLAN_BTM_ST_HANDLING | WLAN_BTM_ST_MBO);
  if (status != 0 && c->query_state == WLAN_BTM_QUERY_WAITING) {
    WLAN_MSG(MSG_LEGACY_ERROR, "BTM query of vdev %u not acknowledged (%u)", c->vdev->id, status);
    c->query_state = WLAN_BTM_QUERY_TX_FAILED;
    timer_stop(&c->query_timer);
    query_finish(c, 0, false);
  }
}

// ---- timers ---------------------------------------------------------------------------

void hold_timeout(cmnos_timer*, void* arg) {
  auto* c = static_cast<wlan_btm_ofld_ctx*>(arg);
  wlan_conn_roam_set_trigger_mask(c->vdev, WLAN_BTM_TRIGGER_REQUESTER, 0);
}

void release_timeout(cmnos_timer*, void* arg) {
  auto* c = static_cast<wlan_btm_ofld_ctx*>(arg);
  wlan_conn_roam_set_trigger_mask(c->vdev, WLAN_BTM_TRIGGER_REQUESTER, ALL_TRIGGERS);
}

// Adds a candidate's channel once (channel numbers up to 168).
void add_chan(uint8_t* chans, uint32_t* n, uint8_t chan) {
  if (chan == 0 || chan > MAX_CHAN_NUM) return;
  for (uint32_t i = 0; i < *n; ++i)
    if (chans[i] == chan) return;
  if (*n < WLAN_BTM_MAX_CANDIDATES) chans[(*n)++] = chan;
}

// The disassociation is near: roam again with what the request listed.
void roam_timeout(cmnos_timer*, void* arg) {
  auto* c = static_cast<wlan_btm_ofld_ctx*>(arg);
  wlan_vdev* v = c->vdev;
  const wlan_btm_req_rec& r = v->btm_req;
  uint8_t bssids[WLAN_BTM_MAX_CANDIDATES][6];
  uint8_t chans[WLAN_BTM_MAX_CANDIDATES];
  uint32_t n = 0, nch = 0;
  uint32_t kind = WLAN_CONN_ROAM_KIND_SCAN;
  if (r.mode & MODE_ABRIDGED) {
    kind = WLAN_CONN_ROAM_KIND_CHANNELS;
    if (!(c->state & WLAN_BTM_ST_BEYOND_VALIDITY))
      for (uint32_t i = 0; i < r.cand_count && i < WLAN_BTM_MAX_CANDIDATES; ++i) {
        const wlan_btm_candidate& k = r.cand[i];
        if (!k.pref || wlan_btm_ofld_mac_equal(k.bssid, cur_bssid(v))) continue;
        memcpy(bssids[n++], k.bssid, MAC_LEN);
        add_chan(chans, &nch, k.chan);
      }
  }
  c->state &= (uint8_t)~WLAN_BTM_ST_BEYOND_VALIDITY;
  wlan_conn_roam_set_btm_mark(v, 3);
  const wlan_conn_roam_invoke req = {bssids, n, chans, nch, kind, wlan_btm_ofld_roam_done, c, r.mode, 1};
  const uint32_t st = wlan_conn_roam_invoke_with_candidates(v, &req);
  WLAN_MSG(MSG_LEGACY_HIGH, "BTM vdev %u: roam before disassociation, kind %u, %u candidates, status %u", v->id, kind,
           n, st);
}

void btm_vdev_notif(wlan_vdev* v, wlan_vdev_event* ev, void* arg) {
  auto* c = static_cast<wlan_btm_ofld_ctx*>(arg);
  if (!c || !ev || (ev->code != WLAN_VDEV_EV_DOWN && ev->code != WLAN_VDEV_EV_STOP)) return;
  c->query_attempts = 0;
  c->state &= (uint8_t)~(WLAN_BTM_ST_HANDLING | WLAN_BTM_ST_QUERY | WLAN_BTM_ST_MBO | WLAN_BTM_ST_ESS_DISASSOC);
  scan_pause(v, false);
  wlan_conn_roam_set_btm_mark(v, 0);
  timer_stop(&c->roam_timer);
  timer_stop(&c->release_timer);
}

// ---- request parsing --------------------------------------------------------------

// The preference of a Neighbor Report body's sub-elements (after byte 12).
uint8_t find_pref(const uint8_t* body, uint32_t len) {
  uint32_t off = NR_SUBELEMS;
  while (off < len) {
    if (len - off < 2 || len - off - 2 < body[off + 1]) {
      WLAN_MSG(MSG_LEGACY_MED, "BTM candidate: sub-elements cut at %u of %u", off, len);
      break;
    }
    if (body[off] == SUBELEM_PREF && body[off + 1] >= 1) return body[off + 2];
    off += 2u + body[off + 1];
  }
  return 255;
}

struct parse_ctx {
  wlan_vdev* vdev;
};

void parse_mbo(wlan_btm_req_rec* r, const uint8_t* ie) {
  r->mbo_present = 1;
  const uint32_t len = ie[1];
  uint32_t off = 6;  // id, length, OUI and type
  while (off + 2 <= len + 2u) {
    const uint8_t id = ie[off];
    const uint8_t alen = ie[off + 1];
    if (off + 2u + alen > len + 2u) {
      WLAN_MSG(MSG_LEGACY_MED, "BTM MBO attribute %u of %u bytes cut", id, alen);
      break;
    }
    const uint8_t* a = ie + off + 2;
    if (id == MBO_ATTR_RETRY_DELAY && alen >= 2)
      r->mbo_retry_delay = get16(a);
    else if (id == MBO_ATTR_REASON && alen >= 1)
      r->mbo_reason = a[0];
    else if (id == MBO_ATTR_CELL_PREF && alen >= 1)
      r->mbo_cell_pref = a[0];
    else
      WLAN_MSG(MSG_LEGACY_LOW, "BTM MBO attribute %u (%u bytes) not used", id, alen);
    off += 2u + alen;
  }
}

uint32_t parse_candidate(const uint8_t* ie, void* arg, int32_t, uint32_t) {
  wlan_vdev* v = static_cast<parse_ctx*>(arg)->vdev;
  wlan_btm_req_rec* r = &v->btm_req;
  const uint32_t len = ie[1];
  if (ie[0] == IE_NEIGHBOR_REPORT && len >= NR_MIN_LEN) {
    if (!(r->mode & MODE_CAND_LIST) || r->cand_count >= WLAN_BTM_MAX_CANDIDATES) return 0;
    wlan_btm_candidate* k = &r->cand[r->cand_count++];
    wlan_btm_ofld_fill_candidate(k, ie + 2, len);
    if (k->pref > r->max_pref) r->max_pref = k->pref;
    WLAN_MSG(MSG_LEGACY_MED, "BTM candidate %02x:..:%02x channel %u preference %u", k->bssid[0], k->bssid[5], k->chan,
             k->pref);
  } else if (ie[0] == IE_VENDOR && len > 3 &&
             (uint32_t)(ie[2] | ie[3] << 8 | ie[4] << 16 | (uint32_t)ie[5] << 24) == MBO_OUI_TYPE) {
    parse_mbo(r, ie);
  }
  return 0;
}

// The result of a request handled from its dialog token on (step 22's rule
// included): a retry delay with flag bit 10 informs the host.
uint32_t finish(wlan_btm_ofld_ctx* c, uint32_t result) {
  wlan_vdev* v = c->vdev;
  if ((c->flags & WLAN_BTM_CFG_WAKE_RETRY) && v->btm_req.mbo_retry_delay) {
    if (wlan_conn_wow_get_state(v->dev) == WOW_ASLEEP) wlan_conn_wow_wakeup_host(1, WAKE_REASON_BTM, v->id);
    return 2;
  }
  return result;
}

// Whether `bssid` is among the `n` known access points (with its channel when `chan` is not 0).
bool known(const uint8_t (*list)[6], const uint8_t* chans, uint32_t n, const uint8_t* bssid, uint8_t chan) {
  for (uint32_t i = 0; i < n; ++i)
    if (wlan_btm_ofld_mac_equal(list[i], bssid) && (!chans || chans[i] == chan)) return true;
  return false;
}

// Sends the response at once with `status`.
void respond(wlan_btm_ofld_ctx* c, uint32_t status) { _wlan_btm_ofld_trigger(c->vdev, status); }

// Starts a roam; kinds 2 and 3 answer from the roam's completion when it
// started; kind 5 answers at once. Not started: status 7.
void roam(wlan_btm_ofld_ctx* c, uint32_t kind, const uint8_t (*bssids)[6], uint32_t n, const uint8_t* chans,
          uint32_t nch, bool disassoc_driven) {
  wlan_vdev* v = c->vdev;
  if (kind == WLAN_CONN_ROAM_KIND_CANDIDATES && n && !(c->flags & WLAN_BTM_CFG_KEEP_ORDER)) {
    memcpy(c->target, bssids[0], MAC_LEN);
    c->target_set = 1;
  }
  const wlan_conn_roam_invoke req = {bssids, n, chans, nch, kind, wlan_btm_ofld_roam_done, c, v->btm_req.mode,
                                     (uint8_t)(disassoc_driven ? 1 : 0)};
  const uint32_t st = wlan_conn_roam_invoke_with_candidates(v, &req);
  WLAN_MSG(MSG_LEGACY_HIGH, "BTM vdev %u: roam kind %u with %u candidates: %u", v->id, kind, n, st);
  if (st != 0)
    respond(c, RSP_NO_CANDIDATE);
  else if (kind == WLAN_CONN_ROAM_KIND_CANDIDATES)
    respond(c, RSP_ACCEPT);
}
// The management client: a request handled with the host informed (2) is
// taken like a consumed one; the host was woken already.
uint32_t btm_client(void* ctx, wal_peer* peer, offldmgr_mgmt_buf* buf) {
  return wlan_btm_ofld_rx_request(ctx, peer, buf) ? OFFLDMGR_CONSUMED : OFFLDMGR_NOT_MINE;
}
}  // namespace

// ---- creation and drop -----------------------------------------------------------------

void* _wlan_btm_ofld_init(wlan_dev*) {
  if (!g_btm_pool) g_btm_pool = pool_init_proxy_base(sizeof(wlan_btm_ofld_ctx), 1, 0x109);
  return g_btm_pool;
}

void _wlan_btm_ofld_vdev_init(wlan_vdev* v, const uint32_t* cfg) {
  if (!v || !cfg) return;
  if (v->btm) _wlan_btm_ofld_vdev_deinit(v);
  uint32_t flags = cfg[CFG_FLAGS];
  if (!(flags & WLAN_BTM_CFG_ENABLED)) {
    WLAN_MSG(MSG_LEGACY_MED, "BTM offload of vdev %u not enabled (flags 0x%x)", v->id, flags);
    return;
  }
  // One context for the device: a second vdev asking while it is taken is
  // the host's request and is refused, not fatal.
  auto* c = g_btm_pool ? static_cast<wlan_btm_ofld_ctx*>(_pool_alloc(g_btm_pool)) : nullptr;
  if (!c) {
    WLAN_MSG(MSG_LEGACY_ERROR, "BTM offload of vdev %u refused: no free context", v->id);
    return;
  }
  memset(c, 0, sizeof *c);
  c->vdev = v;
  c->flags = flags;
  c->trigger_hold_s = (uint16_t)cfg[CFG_HOLD];
  c->disassoc_lead_ms = cfg[CFG_LEAD];
  c->trigger_mask = cfg[CFG_TRIGGERS];
  c->threshold = cfg[CFG_THRESHOLD];
  v->btm = c;
  if (wlan_resmgr_register_nondata(WLAN_BTM_MGMT_CLIENT, btm_client, v, WLAN_BTM_MGMT_MASK) != 0)
    WLAN_MSG(MSG_LEGACY_ERROR, "BTM offload of vdev %u: frame client %u not registered", v->id, WLAN_BTM_MGMT_CLIENT);
  cmnos_timer_setfn(&c->rsp_timer, rsp_timeout, c);
  cmnos_timer_setfn(&c->roam_timer, roam_timeout, c);
  cmnos_timer_setfn(&c->hold_timer, hold_timeout, c);
  cmnos_timer_setfn(&c->release_timer, release_timeout, c);
  (void)wlan_vdev_register_notif_handler(v, btm_vdev_notif, c);
  if (flags & WLAN_BTM_CFG_QUERY) {
    const uint32_t t = cfg[CFG_QUERY_TIMEOUT];
    c->query_timeout_ms = (uint16_t)(t >= 1 && t <= QUERY_TIMEOUT_MAX ? t : QUERY_TIMEOUT_DEFAULT);
    c->max_query_attempts = cfg[CFG_MAX_ATTEMPTS] ? cfg[CFG_MAX_ATTEMPTS] : QUERY_ATTEMPTS_DEFAULT;
    cmnos_timer_setfn(&c->query_timer, query_timeout, c);
  }
  WLAN_MSG(MSG_LEGACY_HIGH, "BTM offload of vdev %u on: flags 0x%x lead %u ms hold %u s", v->id, flags,
           c->disassoc_lead_ms, c->trigger_hold_s);
}

void _wlan_btm_ofld_vdev_deinit(wlan_vdev* v) {
  wlan_btm_ofld_ctx* c = ctx_of(v);
  if (!c) return;
  if (c->flags & WLAN_BTM_CFG_ENABLED) {
    wlan_conn_roam_set_trigger_mask(v, WLAN_BTM_TRIGGER_REQUESTER, 0);
    wlan_resmgr_deregister_nondata(WLAN_BTM_MGMT_CLIENT);
    for (cmnos_timer* t : {&c->rsp_timer, &c->roam_timer, &c->hold_timer, &c->release_timer}) {
      timer_stop(t);
      cmnos_timer_done(t);
    }
    (void)wlan_vdev_unregister_notif_handler(v, btm_vdev_notif, c);
  }
  if (c->flags & WLAN_BTM_CFG_QUERY) {
    timer_stop(&c->query_timer);
    cmnos_timer_done(&c->query_timer);
    if (c->query_state == WLAN_BTM_QUERY_WAITING) {
      c->query_state = WLAN_BTM_QUERY_ABORTED;
      query_finish(c, WLAN_BTM_QUERY_ABORTED, false);
    }
  }
  v->btm = nullptr;
  _pool_free(g_btm_pool, c);
}

// ---- small queries ------------------------------------------------------------------------

uint32_t wlan_btm_ofld_flag8_is_set(const wlan_vdev* v) {
  const wlan_btm_ofld_ctx* c = ctx_of(v);
  return c && (c->flags & WLAN_BTM_CFG_FLAG8) ? 1 : 0;
}
uint32_t wlan_btm_ofld_flag9_is_set(const wlan_vdev* v) {
  const wlan_btm_ofld_ctx* c = ctx_of(v);
  return c && (c->flags & WLAN_BTM_CFG_FLAG9) ? 1 : 0;
}
uint32_t wlan_btm_ofld_cfg_flag_test(const wlan_vdev* v, uint32_t which) {
  const wlan_btm_ofld_ctx* c = ctx_of(v);
  if (!c) return 0;
  return (c->flags & (which == 1 ? WLAN_BTM_CFG_KEEP_ORDER : WLAN_BTM_CFG_FLAG8)) ? 1 : 0;
}
uint32_t wlan_btm_ofld_trigger_enabled(const wlan_vdev* v, uint32_t reason) {
  const wlan_btm_ofld_ctx* c = ctx_of(v);
  return c && reason < 32 && (c->trigger_mask >> reason & 1u) ? 1 : 0;
}
uint32_t wlan_btm_ofld_above_min(const wlan_vdev* v, uint32_t value) {
  const wlan_btm_ofld_ctx* c = ctx_of(v);
  return c && value >= c->threshold ? 1 : 0;
}
uint32_t wlan_btm_ofld_mac_equal(const uint8_t* a, const uint8_t* b) {
  return a && b && memcmp(a, b, MAC_LEN) == 0 ? 1 : 0;
}

void wlan_btm_ofld_fill_candidate(wlan_btm_candidate* k, const uint8_t* body, uint32_t len) {
  memcpy(k->bssid, body, MAC_LEN);
  k->chan = body[NR_CHAN];
  k->pref = find_pref(body, len);
}

// ---- the response and the query ------------------------------------------------------

void _wlan_btm_ofld_trigger(wlan_vdev* v, uint32_t status) {
  wlan_btm_ofld_ctx* c = ctx_of(v);
  if (!c) return;
  c->rsp_status = (uint8_t)status;
  // The response timer fires at once, on this thread.
  timer_stop(&c->rsp_timer);
  rsp_timeout(&c->rsp_timer, c);
}

int32_t _wlan_btm_ofld_send_query(wlan_vdev* v, uint32_t reason, wlan_btm_query_cb cb, void* arg) {
  wlan_btm_ofld_ctx* c = ctx_of(v);
  wlan_peer* bss = bss_of(v);
  if (!c || !bss) {
    WLAN_MSG(MSG_LEGACY_ERROR, "BTM query of vdev %u: no context or BSS peer", v ? v->id : 0xffu);
    return -1;
  }
  if (!(c->flags & WLAN_BTM_CFG_QUERY)) {
    WLAN_MSG(MSG_LEGACY_ERROR, "BTM query of vdev %u: queries not enabled", v->id);
    return -1;
  }
  if (c->query_state != WLAN_BTM_QUERY_IDLE) {
    WLAN_MSG(MSG_LEGACY_ERROR, "BTM query of vdev %u: one is outstanding (state %d)", v->id, c->query_state);
    return -1;
  }
  if (c->query_attempts >= c->max_query_attempts) {
    WLAN_MSG(MSG_LEGACY_ERROR, "BTM query of vdev %u: %u attempts made", v->id, c->query_attempts);
    return -1;
  }
  c->query_cb = cb;
  c->query_cb_arg = arg;
  c->query_reason = (uint8_t)reason;
  c->state |= WLAN_BTM_ST_QUERY;
  c->query_token = (uint8_t)(c->query_token + 1);
  if (c->query_token == 0) c->query_token = 1;
  wlan_buf_desc* b = wlan_frmgen_get_btm_query(v, bss, c->query_token, (uint8_t)reason);
  if (!b) return 2;
  c->query_done = {query_sent, c};
  if (wlan_conn_local_send(v, bss, RSP_QUEUE, b, RATE_DEFAULT, &c->query_done) != 0) {
    if (!wlan_conn_send_registered()) wlan_buf_recycle_buffers(b);
    c->state &= (uint8_t)~WLAN_BTM_ST_QUERY;
    WLAN_MSG(MSG_LEGACY_ERROR, "BTM query of vdev %u not sent", v->id);
    return -1;
  }
  c->query_state = WLAN_BTM_QUERY_WAITING;
  cmnos_timer_arm(&c->query_timer, (uint64_t)c->query_timeout_ms * 1000, 0);
  scan_pause(v, true);
  WLAN_MSG(MSG_LEGACY_HIGH, "BTM query of vdev %u sent: token %u reason %u", v->id, c->query_token, reason);
  return WLAN_BTM_QUERY_WAITING;
}

// ---- the lead-time check and the roam's end -------------------------------------------

bool wlan_btm_ofld_disassoc_check(wlan_vdev* v) {
  wlan_btm_ofld_ctx* c = ctx_of(v);
  if (!c || !(v->state_flags & WLAN_VDEV_ST_UP) || c->disassoc_lead_ms == 0) return false;
  const uint64_t d = c->disassoc_ms, lead = c->disassoc_lead_ms;
  if (d <= LEAD_MARGIN_MS || d <= lead + LEAD_MARGIN_MS) return false;
  if (d - lead > v->btm_req.validity) c->state |= WLAN_BTM_ST_BEYOND_VALIDITY;
  return true;
}

void wlan_btm_ofld_roam_done(void* arg, uint32_t status) {
  auto* c = static_cast<wlan_btm_ofld_ctx*>(arg);
  if (!c || !c->vdev || c->vdev->btm != c) return;
  wlan_vdev* v = c->vdev;
  WLAN_MSG(MSG_LEGACY_HIGH, "BTM vdev %u: roam ended with %u", v->id, status);
  if (status == 1) {
    respond(c, RSP_ACCEPT);
  } else if (status == 0) {
    respond(c, RSP_NO_CANDIDATE);
    if (wlan_btm_ofld_disassoc_check(v)) {
      cmnos_timer_arm(&c->roam_timer, (uint64_t)(c->disassoc_ms - c->disassoc_lead_ms) * 1000, 0);
      c->disassoc_ms = 0;
    }
  } else if (status == 2 && c->trigger_hold_s) {
    wlan_conn_roam_set_trigger_mask(v, WLAN_BTM_TRIGGER_REQUESTER, HOLD_TRIGGERS);
    if (c->trigger_hold_s != HOLD_FOREVER) cmnos_timer_arm(&c->hold_timer, (uint64_t)c->trigger_hold_s * 1000000, 0);
  }
}

// ---- receiving a request ------------------------------------------------------------------

uint32_t wlan_btm_ofld_rx_request(void* ctx, wal_peer*, offldmgr_mgmt_buf* buf) {
  auto* v = static_cast<wlan_vdev*>(ctx);
  if (!v || !buf || !buf->frame || buf->len < HDR_LEN) return 0;
  const uint8_t* f = buf->frame;
  if ((f[0] & FC0_SUBTYPE_MASK) != FC0_ACTION || memcmp(f + ADDR2, cur_bssid(v), MAC_LEN) != 0) return 0;
  const uint8_t* pl = nullptr;
  uint32_t pl_len = 0;
  if (!wlan_frmparse_get_mgmt_payload(bss_of(v), f, buf->len, &pl, &pl_len) || pl_len < 3) return 0;
  if (pl[0] != CAT_WNM || pl[1] != WNM_BTM_REQUEST) return 0;
  return wlan_btm_ofld_process_request(v, pl + 2, pl_len - 2);
}

uint32_t wlan_btm_ofld_process_request(wlan_vdev* v, const uint8_t* body, uint32_t len) {
  wlan_btm_ofld_ctx* c = ctx_of(v);
  if (!c || !body || len < 1) return 0;
  if (c->state & WLAN_BTM_ST_HANDLING) {
    WLAN_MSG(MSG_LEGACY_HIGH, "BTM request of vdev %u token %u: one is being handled, dropped", v->id, body[0]);
    return 1;
  }
  wlan_btm_req_rec* r = &v->btm_req;
  c->token = body[0];
  memset(r, 0, sizeof *r);
  if (v->mbo_oce_disabled) {
    WLAN_MSG(MSG_LEGACY_MED, "BTM request of vdev %u: MBO and OCE off for the connection", v->id);
    return 1;
  }
  // Fixed fields: mode, disassociation timer, validity interval.
  uint32_t off = 1;
  if (len - off < FIXED_AFTER_TOKEN) {
    WLAN_MSG(MSG_LEGACY_ERROR, "BTM request of vdev %u: %u bytes after the token", v->id, len - off);
    return 0;
  }
  r->mode = body[off];
  if (r->mode & MODE_DISASSOC_IMMINENT) r->disassoc_timer = get16(body + off + 1);
  r->validity = body[off + 3];
  off += FIXED_AFTER_TOKEN;
  if (r->mode & MODE_BSS_TERM) {
    if (len - off < TERM_BYTES) {
      WLAN_MSG(MSG_LEGACY_ERROR, "BTM request of vdev %u: termination cut (%u bytes)", v->id, len - off);
      return 0;
    }
    if (body[off] == TERM_SUBELEM && body[off + 1] == TERM_SUBELEM_LEN) {
      memcpy(r->term_tsf, body + off + 2, sizeof r->term_tsf);
      r->term_duration = get16(body + off + 10);
    } else {
      WLAN_MSG(MSG_LEGACY_ERROR, "BTM request of vdev %u: termination sub-element %u length %u", v->id, body[off],
               body[off + 1]);
      r->mode &= (uint8_t)~MODE_BSS_TERM;
    }
    off += TERM_BYTES;
  }
  if (r->mode & MODE_ESS_DISASSOC) {
    if (len - off < 1 || len - off - 1 < body[off]) {
      WLAN_MSG(MSG_LEGACY_ERROR, "BTM request of vdev %u: session URL cut", v->id);
      return 0;
    }
    off += 1u + body[off];
  }
  parse_ctx pc = {v};
  if (len > off && wlan_frmparse_walk_ies(body + off, (int32_t)(len - off), parse_candidate, &pc) != 0) {
    WLAN_MSG(MSG_LEGACY_ERROR, "BTM request of vdev %u: malformed elements", v->id);
    return 0;
  }

  // From here on the request is being handled.
  c->state |= WLAN_BTM_ST_HANDLING;
  if (c->query_state == WLAN_BTM_QUERY_WAITING) {
    timer_stop(&c->query_timer);
    c->query_attempts = 0;
    query_finish(c, 0, true);
    c->state |= WLAN_BTM_ST_QUERY;  // still marks the query this request answers
  }
  if (!(c->flags & WLAN_BTM_CFG_KEEP_ORDER))
    for (uint32_t i = 1; i < r->cand_count; ++i)
      for (uint32_t j = i; j > 0 && r->cand[j].pref > r->cand[j - 1].pref; --j) {
        const wlan_btm_candidate t = r->cand[j];
        r->cand[j] = r->cand[j - 1];
        r->cand[j - 1] = t;
      }
  WLAN_MSG(MSG_LEGACY_HIGH, "BTM request of vdev %u token %u mode 0x%x: %u candidates", v->id, c->token, r->mode,
           r->cand_count);
  WLAN_MSG(MSG_LEGACY_MED, "BTM request: beacon RSSI %u, disassociation timer %u, validity %u",
           wlan_scan_bcn_rssi(v), r->disassoc_timer, r->validity, 0);
  wlan_11k_offload_report_stats(v);
  const bool answers_query = (c->state & WLAN_BTM_ST_QUERY) && c->token == c->query_token &&
                             wlan_conn_roam_btm_query_pending(v, 1);
  if (!(c->flags & WLAN_BTM_CFG_ENABLED) || v->type != WLAN_VDEV_TYPE_STA) return finish(c, 0);
  const bool cell_hold = r->mbo_cell_pref == 255 && wlan_conn_wow_get_state(v->dev) != WOW_ASLEEP;
  const uint8_t* cur = cur_bssid(v);

  // Only the current access point (or nothing) listed, abridged.
  bool only_cur = true;
  for (uint32_t i = 0; i < r->cand_count; ++i)
    if (!wlan_btm_ofld_mac_equal(r->cand[i].bssid, cur)) only_cur = false;
  if (!answers_query && only_cur && (r->mode & MODE_ABRIDGED)) {
    if (cell_hold) {
      c->state &= (uint8_t)~WLAN_BTM_ST_HANDLING;
      return finish(c, 0);
    }
    respond(c, RSP_REJECT);
    return finish(c, 1);
  }
  if (r->mbo_present) {
    c->state |= WLAN_BTM_ST_MBO;
    WLAN_MSG(MSG_LEGACY_MED, "BTM MBO: cellular %u reason %u retry delay %u s", r->mbo_cell_pref, r->mbo_reason,
             r->mbo_retry_delay);
  }

  // What roaming knows, the channels and the matches.
  uint8_t known_b[WLAN_BTM_MAX_CANDIDATES][6];
  uint8_t known_c[WLAN_BTM_MAX_CANDIDATES];
  uint32_t nknown = answers_query ? wlan_conn_roam_get_candidate_bssids(v, known_b, known_c, WLAN_BTM_MAX_CANDIDATES)
                                  : wlan_conn_roam_get_scan_candidates(v, known_b, known_c, WLAN_BTM_MAX_CANDIDATES);
  if (nknown > WLAN_BTM_MAX_CANDIDATES) nknown = WLAN_BTM_MAX_CANDIDATES;
  uint8_t chans[WLAN_BTM_MAX_CANDIDATES];
  uint32_t nch = 0, usable = 0, matched = 0;
  uint8_t max_matched = 0;
  uint8_t list_a[WLAN_BTM_MAX_CANDIDATES][6];
  for (uint32_t i = 0; i < r->cand_count; ++i) {
    const wlan_btm_candidate& k = r->cand[i];
    if (wlan_btm_ofld_mac_equal(k.bssid, cur)) continue;
    add_chan(chans, &nch, k.chan);
    if (!k.pref) continue;
    memcpy(list_a[usable++], k.bssid, MAC_LEN);
    if (known(known_b, known_c, nknown, k.bssid, k.chan)) {
      ++matched;
      if (k.pref > max_matched) max_matched = k.pref;
    }
  }
  const bool had_query = (c->state & WLAN_BTM_ST_QUERY) != 0;
  c->state &= (uint8_t)~WLAN_BTM_ST_QUERY;
  if (had_query && (c->flags & WLAN_BTM_CFG_FLAG8) && c->token == c->query_token && !answers_query &&
      !(r->mode & (MODE_DISASSOC_IMMINENT | MODE_BSS_TERM))) {
    wlan_conn_roam_update_channel_map(v, chans, nch);
    respond(c, RSP_CHAN_MAP);
    return finish(c, 1);
  }

  // The candidate lists.
  uint8_t list_b[WLAN_BTM_MAX_CANDIDATES][6];
  uint32_t nb = 0;
  bool good = false;
  if (!answers_query) {
    uint8_t better[WLAN_BTM_MAX_CANDIDATES][6];
    uint32_t nbetter = wlan_conn_roam_get_better_aps(v, better, WLAN_BTM_MAX_CANDIDATES, BETTER_REASON);
    if (nbetter > WLAN_BTM_MAX_CANDIDATES) nbetter = WLAN_BTM_MAX_CANDIDATES;
    for (uint32_t i = 0; i < usable; ++i)
      if (known(better, nullptr, nbetter, list_a[i], 0)) memcpy(list_b[nb++], list_a[i], MAC_LEN);
    const uint32_t rule = (c->flags & WLAN_BTM_CFG_MATCH_MASK) >> WLAN_BTM_CFG_MATCH_SHIFT;
    good = matched && (matched == usable || (rule == 1 && max_matched >= r->max_pref));
  } else {
    for (uint32_t i = 0; i < usable; ++i)
      if (known(known_b, nullptr, nknown, list_a[i], 0)) memcpy(list_b[nb++], list_a[i], MAC_LEN);
  }

  // Disassociation timing and the rejected list.
  const uint32_t bi = bintval_of(v);
  r->validity *= bi;
  uint32_t term_start = 0, disassoc = 0, retry = 0;
  if (r->mode & (MODE_BSS_TERM | MODE_DISASSOC_IMMINENT)) {
    if (r->mode & MODE_BSS_TERM) {
      uint64_t tsf = 0;
      for (int i = 7; i >= 0; --i) tsf = tsf << 8 | r->term_tsf[i];
      const uint64_t now = v->wal && wal_vdev_has_tsf(v->wal) ? wal_vdev_get_tsf64(v->wal) : 0;
      if (tsf > now) {
        const uint64_t start = (tsf - now) / 1000;
        const uint64_t end = start + (uint64_t)r->term_duration * 60000;
        term_start = start > 0xffffffffu ? 0xffffffffu : (uint32_t)start;
        r->term_end = end > 0xffffffffu ? 0xffffffffu : (uint32_t)end;
      }
    }
    disassoc = (r->mode & MODE_DISASSOC_IMMINENT) ? r->disassoc_timer * bi : 0;
    r->disassoc_timer = disassoc;
    retry = r->mbo_retry_delay * 1000;
    r->mbo_retry_delay = retry;
    c->disassoc_ms = term_start && disassoc ? (term_start < disassoc ? term_start : disassoc)
                                            : (term_start ? term_start : disassoc);
    const uint32_t te = r->term_end, d = c->disassoc_ms;
    uint32_t expiry = 0, reason = 0;
    if (te > d && te > retry) {
      expiry = te;
      reason = REJECT_TERM;
    } else if (d > te && d > retry) {
      expiry = d;
      reason = REJECT_DISASSOC;
    } else if (retry > te && retry > d) {
      expiry = retry;
      reason = REJECT_RETRY;
    }
    wlan_conn_roam_update_rejected_ap_list(v, cur, expiry, reason);
  }
  const bool lead_ok = wlan_btm_ofld_disassoc_check(v);
  if (r->mode & MODE_ESS_DISASSOC) {
    c->state |= WLAN_BTM_ST_ESS_DISASSOC;
    if (!lead_ok) {
      c->state &= (uint8_t)~(WLAN_BTM_ST_HANDLING | WLAN_BTM_ST_MBO);
      wlan_conn_roam_set_trigger_mask(v, WLAN_BTM_TRIGGER_REQUESTER, ALL_TRIGGERS);
      return finish(c, cell_hold ? 0 : 1);
    }
    cmnos_timer_arm(&c->release_timer, (uint64_t)(c->disassoc_ms - c->disassoc_lead_ms) * 1000, 0);
  }

  // Roaming.
  if (answers_query) {
    if (nb)
      roam(c, WLAN_CONN_ROAM_KIND_CANDIDATES, list_b, nb, chans, nch, lead_ok);
    else
      roam(c, WLAN_CONN_ROAM_KIND_CANDIDATES, known_b, nknown, chans, nch, lead_ok);
    return finish(c, 1);
  }
  if (good) {
    if (r->mode & MODE_ABRIDGED) {
      if (nb)
        roam(c, WLAN_CONN_ROAM_KIND_CANDIDATES, list_b, nb, chans, nch, lead_ok);
      else
        roam(c, WLAN_CONN_ROAM_KIND_CHANNELS, list_a, usable, chans, nch, lead_ok);
    } else {
      uint8_t three[3][6];
      if (wlan_conn_roam_get_better_aps(v, three, 3, BETTER_REASON) == 3)
        roam(c, WLAN_CONN_ROAM_KIND_CANDIDATES, three, 3, chans, nch, lead_ok);
      else
        roam(c, WLAN_CONN_ROAM_KIND_SCAN, nullptr, 0, chans, nch, lead_ok);
    }
    return finish(c, 1);
  }
  switch ((c->flags & WLAN_BTM_CFG_POLICY_MASK) >> WLAN_BTM_CFG_POLICY_SHIFT) {
    case 1:
      c->state &= (uint8_t)~(WLAN_BTM_ST_HANDLING | WLAN_BTM_ST_MBO);
      return finish(c, 0);
    case 2:
    case 3:
      return finish(c, 1);
    default:
      if (usable && (r->mode & MODE_ABRIDGED))
        roam(c, WLAN_CONN_ROAM_KIND_CHANNELS, list_a, usable, chans, nch, lead_ok);
      else
        roam(c, WLAN_CONN_ROAM_KIND_SCAN, nullptr, 0, chans, nch, lead_ok);
      return finish(c, 1);
  }
}
