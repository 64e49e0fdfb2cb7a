// What the BSS-transition and neighbor-report offloads of connection
// management ask of roaming.
//
// The BSS-transition offload answers an access point's request from what
// roaming knows: the scanned access points of the candidate cache, the
// handoff's candidate list and its best candidate, the cached access points
// that score better than the current one; it hands the request's channels
// to the learned channel map, puts the leaving access point on the
// RSSI-rejected list, and takes over a BTM query that roaming had pending.
// Its queries carry roaming's candidates as Neighbor Report elements. The
// neighbor-report offload keeps a history of the access points it asked
// about, and asks whether the current access point offers neighbor reports.
//
// Everything here runs on "WLAN RT" and reads the vdev's roam context; a
// vdev without one knows nothing and changes nothing.
#include <string.h>

#include "os/cmnos_time.h"
#include "os/wlan_log.h"
#include "wlan/device/obj/wlan_vdev.h"
#include "wlan/roam/roam_api.h"
#include "wlan/roam/wlan_roam.h"
#include "wlan/roam/wlan_roam_sm.h"

namespace {
enum : uint32_t {
  EID_NEIGHBOR_REPORT = 52,
  NR_BODY_BYTES = 16,                 // BSSID, BSSID information, class, channel, PHY type, preference
  NR_ELEM_BYTES = 2 + NR_BODY_BYTES,
  NR_SUB_PREFERENCE = 3,
  CHAN_MAP_MAX = 168,                 // the highest channel number the map takes from a request
  REJECT_SOURCE_FIRMWARE = 2,
  REJECT_REASON_MASK = 0x1f,
  AGE_ALWAYS = 0xffffffffu,
};

wlan_roam_vdev* ctx_of(wlan_vdev* v) { return v ? v->roam_ctx : nullptr; }
uint32_t chan_of(uint32_t mhz) { return wlan_roam_freq_to_chan(mhz) & 0xff; }

// The current AP's BSSID, or none without a channel.
const uint8_t* cur_bssid(const wlan_roam_vdev* r) { return r->vdev && r->vdev->chan ? r->vdev->chan->bssid : nullptr; }
const uint8_t* history_key(const wlan_roam_vdev* r, const uint8_t* bssid, uint32_t use_cur) {
  return use_cur ? cur_bssid(r) : bssid;
}

// A cache entry is fresh while it is no older than the handoff's candidate
// age (all ones: always; 0: never).
bool entry_fresh(const wlan_roam_vdev* r, const wlan_roam_cache_entry& e) {
  const uint32_t age = r->ho_cfg.validity;
  if (age == AGE_ALWAYS) return true;
  if (age == 0) return false;
  return cmnos_get_time_ms() - e.added_ms <= age;
}
// The score bar of `reason`: the current AP's score raised by the reason's
// delta (per reason when mapped, else the default for the reasons of the
// default bitmap).
int64_t better_bar(const wlan_roam_vdev* r, uint32_t reason) {
  int32_t delta = 0;
  if (reason < 32 && (r->score_params[WLAN_ROAM_SP_DELTA_MAP] & (1u << reason)))
    delta = (int32_t)r->score_params[WLAN_ROAM_SP_DELTA_PCNT];
  if (reason < WLAN_ROAM_TRIGGERS && (r->score_delta_map & (1u << reason))) delta = r->score_delta[reason];
  const int64_t cur = r->cur_score;
  return cur + cur * delta / 100;
}
}  // namespace

// ---- what roaming knows ----

uint32_t wlan_roam_get_scan_candidates(wlan_vdev* v, uint8_t (*b)[6], uint8_t* chans, uint32_t max) {
  const wlan_roam_vdev* r = ctx_of(v);
  if (!r || !b) return 0;
  const wlan_roam_cnd_cache& c = r->cache;
  const uint32_t count = c.count < WLAN_ROAM_CACHE_ENTRIES ? (uint32_t)c.count : (uint32_t)WLAN_ROAM_CACHE_ENTRIES;
  uint32_t n = 0;
  for (uint32_t i = 0; i < count && n < max; ++i) {
    if (!c.e[i].len) continue;
    memcpy(b[n], c.e[i].bssid, 6);
    if (chans) chans[n] = (uint8_t)chan_of(c.e[i].chan.freq);
    ++n;
  }
  return n;
}

uint32_t wlan_roam_get_candidate_bssids(wlan_vdev* v, uint8_t (*b)[6], uint8_t* chans, uint32_t max) {
  const wlan_roam_vdev* r = ctx_of(v);
  if (!r || !b) return 0;
  const wlan_roam_cnd_list& l = r->cnd_list;
  const uint32_t count = l.count < WLAN_ROAM_CANDIDATES ? (uint32_t)l.count : (uint32_t)WLAN_ROAM_CANDIDATES;
  uint32_t n = 0;
  for (uint32_t i = 0; i < count && n < max; ++i, ++n) {
    memcpy(b[n], l.c[i].bssid, 6);
    if (chans) chans[n] = (uint8_t)chan_of(l.c[i].chan.freq);
  }
  return n;
}

uint32_t wlan_roam_get_best_candidate_bssid(wlan_vdev* v, uint8_t* bssid) {
  wlan_roam_vdev* r = ctx_of(v);
  if (!r || !bssid || !r->cnd_list.count) return 0;
  _wlan_roam_sort_candidates(r, 0);
  const wlan_roam_candidate* c = wlan_roam_ho_best_candidate(&r->cnd_list);
  if (!c) return 0;
  memcpy(bssid, c->bssid, 6);
  return 1;
}

uint32_t wlan_roam_get_better_aps(wlan_vdev* v, uint8_t (*b)[6], uint32_t max, uint32_t reason) {
  wlan_roam_vdev* r = ctx_of(v);
  if (!r || !b) return 0;
  // The cache's entries by score, highest first (the cache itself keeps its order).
  const wlan_roam_cnd_cache& c = r->cache;
  const uint32_t count = c.count < WLAN_ROAM_CACHE_ENTRIES ? (uint32_t)c.count : (uint32_t)WLAN_ROAM_CACHE_ENTRIES;
  uint8_t order[WLAN_ROAM_CACHE_ENTRIES];
  for (uint32_t i = 0; i < count; ++i) order[i] = (uint8_t)i;
  for (uint32_t i = 0; i < count; ++i)
    for (uint32_t j = i + 1; j < count; ++j)
      if (c.e[order[j]].score > c.e[order[i]].score) {
        const uint8_t t = order[i];
        order[i] = order[j];
        order[j] = t;
      }
  (void)wlan_roam_score_current_ap(r);
  const int64_t bar = better_bar(r, reason);
  const uint8_t* cur = cur_bssid(r);
  if (max > WLAN_ROAM_CACHE_ENTRIES) max = WLAN_ROAM_CACHE_ENTRIES;
  uint32_t n = 0;
  for (uint32_t k = 0; k < count && n < max; ++k) {
    const wlan_roam_cache_entry& e = c.e[order[k]];
    if (!e.len || (cur && memcmp(e.bssid, cur, 6) == 0) || !entry_fresh(r, e) || (int64_t)e.score < bar) continue;
    memcpy(b[n++], e.bssid, 6);
  }
  WLAN_MSG(MSG_LEGACY_MED, "ROAM_GET_TOP_CNDS: valid_cnt=%d", n);
  return n;
}

// Neighbor Report elements of the handoff's candidates, each with its
// preference (the best gets the candidate count).
void wlan_roam_fill_neighbor_report_ies(void* roam_ctx, uint32_t* len, uint8_t* pos) {
  auto* r = static_cast<wlan_roam_vdev*>(roam_ctx);
  if (!r || !len || !pos) return;
  wlan_roam_cnd_list& l = r->cnd_list;
  const uint32_t count = l.count < WLAN_ROAM_CANDIDATES ? (uint32_t)l.count : (uint32_t)WLAN_ROAM_CANDIDATES;
  if (!count) return;
  _wlan_roam_sort_candidates(r, 0);
  for (uint32_t i = 0; i < count; ++i) {
    const wlan_roam_candidate& c = l.c[i];
    uint8_t* e = pos + *len;
    memset(e, 0, NR_ELEM_BYTES);
    e[0] = EID_NEIGHBOR_REPORT;
    e[1] = NR_BODY_BYTES;
    memcpy(e + 2, c.bssid, 6);
    // BSSID information (4 bytes) and the operating class stay 0.
    e[13] = (uint8_t)chan_of(c.chan.freq);
    // PHY type 0, then the BSS Transition Candidate Preference subelement.
    e[15] = NR_SUB_PREFERENCE;
    e[16] = 1;
    e[17] = (uint8_t)(c.pos < count ? count - c.pos : 0);
    *len += NR_ELEM_BYTES;
  }
}

// ---- what the offloads hand to roaming ----

void _wlan_roam_update_channel_map(wlan_vdev* v, const uint8_t* chans, uint32_t count) {
  wlan_roam_vdev* r = ctx_of(v);
  if (!r || !chans) return;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t c = chans[i];
    if (c == 0 || c > CHAN_MAP_MAX) {
      WLAN_MSG(MSG_LEGACY_MED, "roam: vdev %u channel %u of a BSS-transition list not mapped", wlan_roam_vdev_id_of(r), c);
      continue;
    }
    r->chan_bitmap[c / 32] |= 1u << (c % 32);
    WLAN_MSG(MSG_LEGACY_LOW, "ROAM_CHANMAP_UPDATE_FROM_BTM chan_num=%d", c);
  }
}

void wlan_roam_update_rejected_ap_list(wlan_vdev* v, const uint8_t* bssid, uint32_t expiry_ms, uint32_t reason) {
  wlan_roam_vdev* r = ctx_of(v);
  if (!r || !bssid) return;
  wlan_roam_rejected_ap a = {};
  memcpy(a.bssid, bssid, 6);
  a.delay_ms = a.remaining_ms = expiry_ms;
  a.flags = (uint8_t)((reason & REJECT_REASON_MASK) | REJECT_SOURCE_FIRMWARE << 5);
  if (!wlan_roam_ho_add_rejected_ap(r, &a))
    WLAN_MSG(MSG_LEGACY_MED, "roam: vdev %u rejected AP of reason %u without delay not added", wlan_roam_vdev_id_of(r), reason);
}

uint32_t wlan_roam_btm_query_pending(wlan_vdev* v, uint32_t clear) {
  wlan_roam_vdev* r = ctx_of(v);
  if (!r) return 0;
  const uint32_t pending =
      r->btm_pending_type != WLAN_ROAM_BTM_NONE_TYPE || r->btm_pending_reason != WLAN_ROAM_BTM_NONE_REASON;
  if (pending && clear) {
    // The access point's request answers the query: it takes the roam over.
    r->btm_pending_type = WLAN_ROAM_BTM_NONE_TYPE;
    r->btm_pending_reason = WLAN_ROAM_BTM_NONE_REASON;
    r->btm_awaiting = 0;
  }
  return pending;
}

void wlan_roam_set_btm_mark(wlan_vdev* v, uint32_t mark) {
  if (wlan_roam_vdev* r = ctx_of(v)) r->btm_mark = (uint8_t)mark;
}

// ---- the neighbor-report offload's history and the AP's capability ----

uint32_t wlan_roam_bssid_in_history(wlan_roam_vdev* r, const uint8_t* bssid, uint32_t use_cur) {
  const uint8_t* key = r ? history_key(r, bssid, use_cur) : nullptr;
  if (!key) return 0;
  const uint32_t n = r->bssid_hist_count < WLAN_ROAM_BSSID_HISTORY ? (uint32_t)r->bssid_hist_count : (uint32_t)WLAN_ROAM_BSSID_HISTORY;
  for (uint32_t i = 0; i < n; ++i)
    if (memcmp(r->bssid_hist[i], key, 6) == 0) return 1;
  return 0;
}

void wlan_roam_add_bssid_to_history(wlan_roam_vdev* r, const uint8_t* bssid, uint32_t use_cur) {
  const uint8_t* key = r ? history_key(r, bssid, use_cur) : nullptr;
  if (!key || wlan_roam_bssid_in_history(r, key, 0)) return;
  if (r->bssid_hist_idx >= WLAN_ROAM_BSSID_HISTORY) r->bssid_hist_idx = 0;
  memcpy(r->bssid_hist[r->bssid_hist_idx], key, 6);
  r->bssid_hist_idx = (uint8_t)(r->bssid_hist_idx + 1);
  if (r->bssid_hist_count < WLAN_ROAM_BSSID_HISTORY) ++r->bssid_hist_count;
}

void wlan_roam_bssid_history_clear(wlan_roam_vdev* r) {
  if (!r) return;
  memset(r->bssid_hist, 0, sizeof r->bssid_hist);
  r->bssid_hist_idx = r->bssid_hist_count = 0;
}

uint32_t wlan_roam_cur_ap_in_history(wlan_vdev* v) { return wlan_roam_bssid_in_history(ctx_of(v), nullptr, 1); }
void wlan_roam_add_cur_ap_to_history(wlan_vdev* v) { wlan_roam_add_bssid_to_history(ctx_of(v), nullptr, 1); }

uint32_t wlan_roam_ap_supports_nbr_rpt(wlan_vdev* v) {
  const wlan_roam_vdev* r = ctx_of(v);
  return r && (r->ap_caps & WLAN_ROAM_AP_CAP_NBR_RPT) ? 1 : 0;
}
