// Interim definitions of roaming, until it lands.
#include <string.h>

#include "os/wlan_data.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/device/obj/wlan_frm_ops.h"
#include "wlan/device/obj/wlan_scan_ops.h"
#include "wlan/roam/interim.h"
#include "wlan/roam/roam_api.h"

struct interim_roam_ctxt {
  uint32_t limits[2];
  void* scan_sch;
};
WLAN_BSS interim_roam_ctxt interim_roam;
WLAN_BSS uint32_t interim_roam_ho_status;
WLAN_BSS uint32_t interim_roam_ho_updates;
WLAN_BSS uint32_t interim_roam_deauth_subtype;
WLAN_BSS uint32_t interim_roam_deauth_reason;
WLAN_BSS uint8_t interim_roam_listed_bssid[6];
WLAN_BSS uint32_t interim_roam_listed_set;
WLAN_BSS interim_roam_btm_state interim_roam_btm;

// Stands in for the management header fill: the 24 bytes, null addresses left alone.
void wlan_mgmt_hdr_init(uint8_t* h, uint16_t seq_ctrl, uint8_t fc0, uint8_t fc1, const uint8_t* a1,
                        const uint8_t* a2, const uint8_t* a3) {
  h[0] = fc0;
  h[1] = fc1;
  h[2] = h[3] = 0;
  if (a1) memcpy(h + 4, a1, 6);
  if (a2) memcpy(h + 10, a2, 6);
  if (a3) {
    memcpy(h + 16, a3, 6);
    h[22] = (uint8_t)seq_ctrl;
    h[23] = (uint8_t)(seq_ctrl >> 8);
  }
}
// Stands in for the BTM query's candidate list: no candidates.
void wlan_roam_fill_neighbor_report_ies(void*, uint32_t* len, uint8_t*) { *len = 0; }

namespace {
const wlan_frm_roam_ops kInterimRoamFrmOps = {wlan_mgmt_hdr_init, wlan_roam_fill_neighbor_report_ies};
void set_realm_hash(wlan_roam_vdev_ctx* ctx, const uint8_t hash[2]) {
  ctx->fils_realm_hash[0] = hash[0];
  ctx->fils_realm_hash[1] = hash[1];
}
void ho_update_status(wlan_roam_vdev_ctx*, uint32_t status) {
  interim_roam_ho_status = status;
  ++interim_roam_ho_updates;
}
int handle_deauth_disassoc(wlan_vdev*, uint32_t, uint32_t subtype, uint32_t reason, const uint8_t*, uint32_t) {
  interim_roam_deauth_subtype = subtype;
  interim_roam_deauth_reason = reason;
  return 0;
}
// Stands in for the roam BSSID filter list: the one BSSID a test names.
int interim_roam_bssid_listed(wlan_vdev*, const uint8_t* bssid) {
  return interim_roam_listed_set && bssid && memcmp(bssid, interim_roam_listed_bssid, 6) == 0 ? 1 : 0;
}
const wlan_scan_roam_ops kInterimRoamScanOps = {interim_roam_bssid_listed};
void set_fils_hlp_result(wlan_roam_vdev_ctx* ctx, uint32_t result) { ctx->fils_hlp_result = (uint8_t)result; }
uint32_t copy_list(const uint8_t (*from)[6], const uint8_t* fchan, uint32_t n, uint8_t (*b)[6], uint8_t* c,
                   uint32_t max) {
  if (n > max) n = max;
  if (n > 8) n = 8;
  for (uint32_t i = 0; i < n; ++i) {
    memcpy(b[i], from[i], 6);
    if (c && fchan) c[i] = fchan[i];
  }
  return n;
}
// Stands in for roaming's side of the BSS-transition offload: the test's
// tables answer, each call is recorded.
void btm_set_trigger_mask(wlan_vdev*, uint32_t req, uint32_t mask) {
  interim_roam_btm.trigger_requester = req;
  interim_roam_btm.trigger_mask = mask;
  ++interim_roam_btm.trigger_calls;
}
uint32_t btm_scanned(wlan_vdev*, uint8_t (*b)[6], uint8_t* c, uint32_t max) {
  auto& s = interim_roam_btm;
  return copy_list(s.scanned, s.scanned_chan, s.scanned_count, b, c, max);
}
uint32_t btm_cands(wlan_vdev*, uint8_t (*b)[6], uint8_t* c, uint32_t max) {
  auto& s = interim_roam_btm;
  return copy_list(s.cands, s.cands_chan, s.cands_count, b, c, max);
}
uint32_t btm_better(wlan_vdev*, uint8_t (*b)[6], uint32_t max, uint32_t) {
  auto& s = interim_roam_btm;
  return copy_list(s.better, nullptr, s.better_count, b, nullptr, max);
}
void btm_chan_map(wlan_vdev*, const uint8_t* c, uint32_t n) {
  auto& s = interim_roam_btm;
  s.chan_map_count = n > 8 ? 8 : n;
  memcpy(s.chan_map, c, s.chan_map_count);
  ++s.chan_map_calls;
}
void btm_rejected(wlan_vdev*, const uint8_t* bssid, uint32_t ms, uint32_t reason) {
  auto& s = interim_roam_btm;
  memcpy(s.rejected, bssid, 6);
  s.rejected_expiry = ms;
  s.rejected_reason = reason;
  ++s.rejected_calls;
}
uint32_t btm_invoke(wlan_vdev*, const wlan_conn_roam_invoke* r) {
  auto& s = interim_roam_btm;
  ++s.invoke_calls;
  s.invoke_kind = r->kind;
  s.invoke_count = r->count > 8 ? 8 : r->count;
  for (uint32_t i = 0; i < s.invoke_count; ++i) memcpy(s.invoke_bssids[i], r->bssids[i], 6);
  s.invoke_chan_count = r->chan_count > 8 ? 8 : r->chan_count;
  memcpy(s.invoke_chans, r->chans, s.invoke_chan_count);
  s.invoke_flags = r->flags;
  s.invoke_allow = r->allow;
  if (s.invoke_status == 0) {
    s.done = r->done;
    s.done_arg = r->arg;
  }
  return s.invoke_status;
}
uint32_t btm_best(wlan_vdev*, uint8_t* out) {
  if (!interim_roam_btm.has_best) return 0;
  memcpy(out, interim_roam_btm.best, 6);
  return 1;
}
uint32_t btm_query_pending(wlan_vdev*, uint32_t clear) {
  const uint32_t p = interim_roam_btm.query_pending;
  if (clear) interim_roam_btm.query_pending = 0;
  return p;
}
void btm_mark(wlan_vdev*, uint32_t m) { interim_roam_btm.btm_mark = m; }
// Stands in for roaming's side of the neighbor-report offload: the test's
// answers, each call recorded.
int32_t nbr_rssi_thresh(wlan_vdev*, uint32_t kind) { return kind == 2 ? interim_roam_btm.rssi_thresh : 0; }
uint32_t nbr_in_history(wlan_vdev*) { return interim_roam_btm.history_has_cur; }
void nbr_add_history(wlan_vdev*) {
  interim_roam_btm.history_has_cur = 1;
  ++interim_roam_btm.history_adds;
}
uint32_t nbr_try_btm_query(wlan_vdev*, uint32_t, uint32_t) {
  ++interim_roam_btm.try_btm_query_calls;
  return interim_roam_btm.try_btm_query_result;
}
uint32_t nbr_ap_supports(wlan_vdev*) { return interim_roam_btm.ap_nbr_rpt; }
int nbr_per_client_register(wlan_vdev*, uint32_t w0, uint32_t w1, void (*cb)(wlan_vdev*)) {
  auto& s = interim_roam_btm;
  s.per_client_w0 = w0;
  s.per_client_w1 = w1;
  s.per_client_cb = cb;
  ++s.per_client_regs;
  return 0;
}
void nbr_per_client_unregister(wlan_vdev*) {
  interim_roam_btm.per_client_cb = nullptr;
  ++interim_roam_btm.per_client_unregs;
}
void nbr_stats_report(wlan_vdev*) { ++interim_roam_btm.stats_reports; }

wlan_conn_roam_ops interim_roam_conn_ops() {
  wlan_conn_roam_ops o = {_wlan_vdev_roam_get_param, set_realm_hash, ho_update_status, handle_deauth_disassoc};
  o.set_fils_hlp_result = set_fils_hlp_result;
  o.set_trigger_mask = btm_set_trigger_mask;
  o.get_scan_candidates = btm_scanned;
  o.get_candidate_bssids = btm_cands;
  o.get_better_aps = btm_better;
  o.update_channel_map = btm_chan_map;
  o.update_rejected_ap_list = btm_rejected;
  o.invoke_with_candidates = btm_invoke;
  o.get_best_candidate_bssid = btm_best;
  o.btm_query_pending = btm_query_pending;
  o.set_btm_mark = btm_mark;
  o.get_rssi_thresh = nbr_rssi_thresh;
  o.cur_ap_in_history = nbr_in_history;
  o.add_cur_ap_to_history = nbr_add_history;
  o.try_btm_query = nbr_try_btm_query;
  o.ap_supports_nbr_rpt = nbr_ap_supports;
  o.per_client_register = nbr_per_client_register;
  o.per_client_unregister = nbr_per_client_unregister;
  o.stats_report = nbr_stats_report;
  return o;
}
const wlan_conn_roam_ops kInterimRoamConnOps = interim_roam_conn_ops();
}  // namespace

// Stands in for the roaming set-up: a context that keeps its arguments; the
// frame builders get roaming's header fill and candidate list.
void* wlan_roam_module_init(uint32_t limit_a, uint32_t limit_b, void* scan_sch) {
  interim_roam = {{limit_a, limit_b}, scan_sch};
  wlan_frm_roam_register(&kInterimRoamFrmOps);
  wlan_conn_roam_register(&kInterimRoamConnOps);
  wlan_scan_roam_register(&kInterimRoamScanOps);
  return &interim_roam;
}

namespace {
constexpr uint32_t INTERIM_ROAM_VDEVS = 16;
struct interim_roam_vdev {
  uint32_t used;
  wlan_roam_vdev_ctx ctx;
};
WLAN_BSS interim_roam_vdev interim_roam_vdevs[INTERIM_ROAM_VDEVS];
}  // namespace

// Stand in for the per-vdev roaming context: a record that keeps what the
// peer assoc stores and gives it back as parameter 29.
wlan_roam_vdev_ctx* wlan_roam_vdev_attach(void* roam, uint32_t vdev_id) {
  if (!roam) return nullptr;
  for (interim_roam_vdev& r : interim_roam_vdevs)
    if (!r.used) {
      r = {1, {vdev_id, 0, {0, 0}, 0}};
      return &r.ctx;
    }
  return nullptr;
}
void wlan_roam_vdev_detach(wlan_roam_vdev_ctx* ctx) {
  for (interim_roam_vdev& r : interim_roam_vdevs)
    if (r.used && &r.ctx == ctx) r.used = 0;
}
WLAN_BSS uint32_t interim_roam_params[INTERIM_ROAM_PARAMS];
// Stands in for roaming's parameters: the stored flag bit, otherwise the
// test table (0 unless a test sets one).
uint32_t _wlan_vdev_roam_get_param(const wlan_roam_vdev_ctx* ctx, uint32_t id) {
  if (!ctx) return 0;
  if (id == WLAN_ROAM_PARAM_PEER_FLAG31) return ctx->peer_flag31;
  return id < INTERIM_ROAM_PARAMS ? interim_roam_params[id] : 0;
}
// Stands in for the roaming module's current vdev: no roam runs, no vdev is roaming.
uint32_t wlan_roam_is_active_vdev(wlan_vdev*) { return 0; }

// ---- roaming's own-beacon element handler ----

WLAN_BSS uint32_t interim_roam_beacon_ie_calls;
// Stands in for roam processing of the own AP's elements: counted.
void wlan_roam_vdev_beacon_ie_handler(wlan_vdev*, const uint8_t*, uint32_t) { ++interim_roam_beacon_ie_calls; }

// ---- the roam event to the host ----

WLAN_BSS uint32_t interim_roam_events_to_host;
WLAN_BSS uint32_t interim_roam_last_reason;

// Stands in for the roam event: counted, its reason kept.
void _wlan_roam_event_to_host_with_notif_params(uint32_t, uint32_t reason, uint32_t, uint32_t) {
  ++interim_roam_events_to_host;
  interim_roam_last_reason = reason;
}

// ---- what the vdev parameters reach here ----
WLAN_BSS interim_roam_vdev_call interim_roam_vdev_last_call;
// Stands in for the module's vdev setting: records its call.
void wlan_roam_vdev_set_ctrl_flags(wlan_vdev* v, uint32_t f) {
  interim_roam_vdev_call& c = interim_roam_vdev_last_call;
  c.what = 1;
  c.vdev = v ? 1 : 0;
  c.value = f;
  ++c.count;
}
