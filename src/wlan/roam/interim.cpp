// Interim definitions of roaming, until it lands.
#include <string.h>

#include "os/wlan_data.h"
#include "wlan/roam/interim.h"
#include "wlan/roam/roam_api.h"
#include "wlan/device/obj/wlan_conn_ops.h"
#include "wlan/roam/wlan_roam.h"

// Stands in for the BTM query's candidate list: no candidates.
void wlan_roam_fill_neighbor_report_ies(void*, uint32_t* len, uint8_t*) { *len = 0; }

// ---- what the BSS-transition and neighbor-report offloads ask of roaming ----

WLAN_BSS interim_roam_btm_state interim_roam_btm;
namespace {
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
}  // namespace
// Stand in for roaming's candidate queries: the test's tables.
uint32_t wlan_roam_get_scan_candidates(wlan_vdev*, uint8_t (*b)[6], uint8_t* c, uint32_t max) {
  auto& s = interim_roam_btm;
  return copy_list(s.scanned, s.scanned_chan, s.scanned_count, b, c, max);
}
uint32_t wlan_roam_get_candidate_bssids(wlan_vdev*, uint8_t (*b)[6], uint8_t* c, uint32_t max) {
  auto& s = interim_roam_btm;
  return copy_list(s.cands, s.cands_chan, s.cands_count, b, c, max);
}
uint32_t wlan_roam_get_better_aps(wlan_vdev*, uint8_t (*b)[6], uint32_t max, uint32_t) {
  auto& s = interim_roam_btm;
  return copy_list(s.better, nullptr, s.better_count, b, nullptr, max);
}
uint32_t wlan_roam_get_best_candidate_bssid(wlan_vdev*, uint8_t* out) {
  if (!interim_roam_btm.has_best) return 0;
  memcpy(out, interim_roam_btm.best, 6);
  return 1;
}
// Stand in for the channel map and the rejected list: the last call recorded.
void _wlan_roam_update_channel_map(wlan_vdev*, const uint8_t* c, uint32_t n) {
  auto& s = interim_roam_btm;
  s.chan_map_count = n > 8 ? 8 : n;
  memcpy(s.chan_map, c, s.chan_map_count);
  ++s.chan_map_calls;
}
void wlan_roam_update_rejected_ap_list(wlan_vdev*, const uint8_t* bssid, uint32_t ms, uint32_t reason) {
  auto& s = interim_roam_btm;
  memcpy(s.rejected, bssid, 6);
  s.rejected_expiry = ms;
  s.rejected_reason = reason;
  ++s.rejected_calls;
}
// Stands in for the invocation with candidates: recorded, answered with the
// test's status; a started roam keeps its completion for the test to call.
uint32_t wlan_roam_invoke_with_candidates(wlan_vdev*, const wlan_conn_roam_invoke* r) {
  auto& s = interim_roam_btm;
  ++s.invoke_calls;
  s.invoke_kind = r->kind;
  s.invoke_count = r->count > 8 ? 8 : r->count;
  for (uint32_t i = 0; i < s.invoke_count; ++i) memcpy(s.invoke_bssids[i], r->bssids[i], 6);
  s.invoke_chan_count = r->chan_count > 8 ? 8 : r->chan_count;
  if (r->chans) memcpy(s.invoke_chans, r->chans, s.invoke_chan_count);
  else s.invoke_chan_count = 0;
  s.invoke_flags = r->flags;
  s.invoke_allow = r->allow;
  if (s.invoke_status == 0) {
    s.done = r->done;
    s.done_arg = r->arg;
  }
  return s.invoke_status;
}
// Stand in for the BTM query bookkeeping: the test's flag and the last mark.
uint32_t wlan_roam_btm_query_pending(wlan_vdev*, uint32_t clear) {
  const uint32_t p = interim_roam_btm.query_pending;
  if (clear) interim_roam_btm.query_pending = 0;
  return p;
}
void wlan_roam_set_btm_mark(wlan_vdev*, uint32_t m) { interim_roam_btm.btm_mark = m; }
// Stand in for the BSSID history and the AP's capability: the test's
// answers, each call recorded.
uint32_t wlan_roam_cur_ap_in_history(wlan_vdev*) { return interim_roam_btm.history_has_cur; }
void wlan_roam_add_cur_ap_to_history(wlan_vdev*) {
  interim_roam_btm.history_has_cur = 1;
  ++interim_roam_btm.history_adds;
}
uint32_t wlan_roam_ap_supports_nbr_rpt(wlan_vdev*) { return interim_roam_btm.ap_nbr_rpt; }

