// What connection management needs of the modules above it, one record
// per owner: the offload manager's management-frame clients (registered by
// its init), roaming's per-vdev parameters (registered by the roaming
// module's init) and the supplicant's PMK cache. Each record is kept, not
// copied; null clears it. Connection management reaches every operation
// through the inline wrapper below it, which says what happens while
// nothing is registered.
#pragma once
#include <stdint.h>

struct wlan_roam_vdev;
struct wlan_dev;
struct wlan_vdev;
struct wlan_peer;
struct wlan_buf_desc;

// ---- the offload manager ---------------------------------------------------------------
// Its management-frame clients are registered through the resource
// manager's record of it (wlan_resmgr_register_nondata, wlan_resmgr_ops.h).
struct wlan_conn_offld_ops {
  // Wake-on-WLAN: the host-asleep byte (`wlan_wow_get_state`) and the
  // host's wake-up (`_wow_wakeup_host`: flag, reason, vdev id).
  uint8_t (*wow_get_state)(wlan_dev* dev) = nullptr;
  void (*wow_wakeup_host)(uint32_t flag, uint32_t reason, uint32_t vdev_id) = nullptr;
  // The WMI-event offload hooks (`_offldmgr_register_wmi_offload`): the hook
  // sees every event the firmware is about to send (id, payload, length)
  // and returns 28 when it consumed the event, else 0.
  void (*register_wmi_offload)(uint32_t hook, uint32_t (*fn)(uint32_t id, const uint8_t* buf, uint32_t len)) = nullptr;
  void (*deregister_wmi_offload)(uint32_t hook) = nullptr;
  // A station's quiet periods from its access point's Quiet element
  // (`wlan_quiet_ie_sta_set_quiet`: vdev, duration, period, start, on).
  void (*quiet_sta_set)(wlan_vdev* vdev, uint32_t duration_us, uint32_t period_us, uint32_t start, uint32_t on) = nullptr;
  // Beacon transmit offload: whether it is on, whether a vdev of the alert's
  // bitmap still has its beacon served by the host
  // (`wlan_beacon_tx_offload_host_vdevs`), and the transmit of the offloaded
  // beacons of an alert (`_wlan_beacon_tx_offload_handle_beacon`: the MAC's
  // lower-MAC device, the bitmap).
  uint32_t (*bcn_tx_offload_on)(void) = nullptr;
  uint32_t (*bcn_tx_host_vdevs)(const uint32_t* bitmap) = nullptr;
  void (*bcn_tx_handle_beacon)(void* pdev, const uint32_t* bitmap) = nullptr;
  // The offload manager's packet filters of a vdev:
  // `wal_vdev_add_packet_filter` (vdev id, value, field, list 0-2, kind; 0
  // added) and `wlan_vdev_clear_packet_filter` (vdev id, value, list).
  int (*add_vdev_packet_filter)(uint32_t vdev_id, uint32_t value, uint32_t field, uint32_t op, uint32_t kind) = nullptr;
  void (*clear_vdev_packet_filter)(uint32_t vdev_id, uint32_t value, uint32_t op) = nullptr;
  // The device's wake-on-WLAN notification handlers
  // (`wlan_wow_register_notif_handler`: handler(context, event 1 host awake,
  // 0 host asleep)); 0 registered.
  int (*wow_register_notif)(wlan_dev* dev, int (*fn)(void* ctx, uint32_t event), void* ctx) = nullptr;
  // A vdev's beacon-transmit notifications of the beacon transmit offload
  // (`wlan_beacon_tx_offload_register_cb`: callback(lower-MAC vdev, code 1
  // sent, context); 0 registered) and their removal.
  int (*bcn_tx_register_cb)(wlan_vdev* vdev, void (*cb)(void* wal_vdev, uint32_t code, void* ctx), void* ctx) = nullptr;
  void (*bcn_tx_unregister_cb)(wlan_vdev* vdev, void (*cb)(void* wal_vdev, uint32_t code, void* ctx), void* ctx) = nullptr;
};
enum : uint32_t { WLAN_CONN_WMI_HOOK_MLME = 0 };
void wlan_conn_offld_register(const wlan_conn_offld_ops* ops);
extern const wlan_conn_offld_ops* g_wlan_conn_offld_ops;
// Nothing registered: the host is awake (0).
inline uint8_t wlan_conn_wow_get_state(wlan_dev* dev) {
  const wlan_conn_offld_ops* o = g_wlan_conn_offld_ops;
  return o && o->wow_get_state ? o->wow_get_state(dev) : 0;
}
// Nothing registered: no notifications (-1).
inline int wlan_conn_wow_register_notif(wlan_dev* dev, int (*fn)(void*, uint32_t), void* ctx) {
  const wlan_conn_offld_ops* o = g_wlan_conn_offld_ops;
  return o && o->wow_register_notif ? o->wow_register_notif(dev, fn, ctx) : -1;
}
inline int wlan_conn_bcn_tx_register_cb(wlan_vdev* vdev, void (*cb)(void*, uint32_t, void*), void* ctx) {
  const wlan_conn_offld_ops* o = g_wlan_conn_offld_ops;
  return o && o->bcn_tx_register_cb ? o->bcn_tx_register_cb(vdev, cb, ctx) : -1;
}
inline void wlan_conn_bcn_tx_unregister_cb(wlan_vdev* vdev, void (*cb)(void*, uint32_t, void*), void* ctx) {
  const wlan_conn_offld_ops* o = g_wlan_conn_offld_ops;
  if (o && o->bcn_tx_unregister_cb) o->bcn_tx_unregister_cb(vdev, cb, ctx);
}
// Nothing registered: nobody to wake.
inline void wlan_conn_wow_wakeup_host(uint32_t flag, uint32_t reason, uint32_t vdev_id) {
  const wlan_conn_offld_ops* o = g_wlan_conn_offld_ops;
  if (o && o->wow_wakeup_host) o->wow_wakeup_host(flag, reason, vdev_id);
}

// Nothing registered: no quiet periods.
inline void wlan_conn_quiet_sta_set(wlan_vdev* vdev, uint32_t duration_us, uint32_t period_us, uint32_t start,
                                    uint32_t on) {
  const wlan_conn_offld_ops* o = g_wlan_conn_offld_ops;
  if (o && o->quiet_sta_set) o->quiet_sta_set(vdev, duration_us, period_us, start, on);
}
// Nothing registered: no beacon transmit offload (0).
inline uint32_t wlan_conn_bcn_tx_offload_on(void) {
  const wlan_conn_offld_ops* o = g_wlan_conn_offld_ops;
  return o && o->bcn_tx_offload_on ? o->bcn_tx_offload_on() : 0;
}
// Nothing registered: every vdev is served by the host (1).
inline uint32_t wlan_conn_bcn_tx_host_vdevs(const uint32_t* bitmap) {
  const wlan_conn_offld_ops* o = g_wlan_conn_offld_ops;
  return o && o->bcn_tx_host_vdevs ? o->bcn_tx_host_vdevs(bitmap) : 1;
}
// Nothing registered: no beacon is sent here.
inline void wlan_conn_bcn_tx_handle_beacon(void* pdev, const uint32_t* bitmap) {
  const wlan_conn_offld_ops* o = g_wlan_conn_offld_ops;
  if (o && o->bcn_tx_handle_beacon) o->bcn_tx_handle_beacon(pdev, bitmap);
}
// Nothing registered: no hook sees the events (logged).
inline void wlan_conn_register_wmi_offload(uint32_t hook, uint32_t (*fn)(uint32_t, const uint8_t*, uint32_t)) {
  const wlan_conn_offld_ops* o = g_wlan_conn_offld_ops;
  if (o && o->register_wmi_offload) o->register_wmi_offload(hook, fn);
}
inline void wlan_conn_deregister_wmi_offload(uint32_t hook) {
  const wlan_conn_offld_ops* o = g_wlan_conn_offld_ops;
  if (o && o->deregister_wmi_offload) o->deregister_wmi_offload(hook);
}
// Nothing registered: no filter is added (-1).
inline int wlan_conn_add_vdev_packet_filter(uint32_t vdev_id, uint32_t value, uint32_t field, uint32_t op,
                                            uint32_t kind) {
  const wlan_conn_offld_ops* o = g_wlan_conn_offld_ops;
  return o && o->add_vdev_packet_filter ? o->add_vdev_packet_filter(vdev_id, value, field, op, kind) : -1;
}
// Nothing registered: there is no filter to clear.
inline void wlan_conn_clear_vdev_packet_filter(uint32_t vdev_id, uint32_t value, uint32_t op) {
  const wlan_conn_offld_ops* o = g_wlan_conn_offld_ops;
  if (o && o->clear_vdev_packet_filter) o->clear_vdev_packet_filter(vdev_id, value, op);
}

// ---- roaming ---------------------------------------------------------------------------
struct wlan_conn_roam_ops {
  // `_wlan_vdev_roam_get_param` (the vdev's roaming context, parameter id).
  uint32_t (*get_param)(const wlan_roam_vdev* ctx, uint32_t id) = nullptr;
  // Keeps the two realm-hash bytes of the FILS configuration in the vdev's
  // roaming context, for candidate matching.
  void (*set_realm_hash)(wlan_roam_vdev* ctx, const uint8_t hash[2]) = nullptr;
  // `wlan_roam_ho_update_status` (the vdev's roaming context, hand-off status).
  void (*ho_update_status)(wlan_roam_vdev* ctx, uint32_t status) = nullptr;
  // `wlan_roam_handle_deauth_disassoc` (vdev, source flag, subtype 0xc0 or
  // 0xa0, reason, frame and its length): non-zero when roaming takes it.
  int (*handle_deauth_disassoc)(wlan_vdev* vdev, uint32_t source, uint32_t subtype, uint32_t reason,
                                const uint8_t* frame, uint32_t len) = nullptr;
  // `wlan_roam_stats_record_event` (roaming context, kind 0-3, sequence number, status).
  void (*stats_record_event)(wlan_roam_vdev* ctx, uint32_t kind, uint32_t seq, uint32_t status) = nullptr;
  // `wlan_roam_pmk_cache_updated` (vdev id, BSSID bytes 0-3 and 4-5 as two
  // words): the host added a PMK a hand-off may be waiting for.
  void (*pmk_cache_updated)(uint32_t vdev_id, uint32_t bssid_lo, uint32_t bssid_hi) = nullptr;
  // `wlan_roam_set_fail_reason` (roaming context, reason) and
  // `wlan_roam_set_akm_type` (roaming context, group-management cipher).
  void (*set_fail_reason)(wlan_roam_vdev* ctx, uint32_t reason) = nullptr;
  void (*set_akm_type)(wlan_roam_vdev* ctx, uint32_t cipher) = nullptr;
  // `wlan_roam_ho_state_changed` (roaming context): the host synchronisation
  // is being built; gives the DBS decision saved when the hand-off began and
  // the current one.
  void (*ho_state_changed)(wlan_roam_vdev* ctx, uint32_t* saved_dbs, uint32_t* cur_dbs) = nullptr;
  // The FILS HLP result of the hand-off for the host synchronisation (0 none,
  // 1 same address, 2 different address; roaming's test setting when it
  // forces one).
  uint32_t (*fils_hlp_result)(const wlan_roam_vdev* ctx) = nullptr;
  // Advances the hand-off timing record once the synchronisation is sent.
  void (*ho_timing_advance)(wlan_roam_vdev* ctx) = nullptr;
  // `wlan_roam_prof_start_record` (kind): a profiling mark, set by the
  // supplicant before and after each dispatch (kind 1).
  void (*prof_start_record)(uint32_t kind) = nullptr;
  // The FILS HLP result of the vdev's roaming context (1 the same address,
  // 2 another address), reported in the hand-off's reason word.
  void (*set_fils_hlp_result)(wlan_roam_vdev* ctx, uint32_t result) = nullptr;
  // Whether a roam of the vdev is in progress (non-zero).
  uint32_t (*in_progress)(wlan_vdev* vdev) = nullptr;
  // ---- what the BSS-transition and neighbor-report offloads ask of roaming ----
  // `wlan_roam_set_trigger_mask`: the roam triggers requester `requester`
  // holds enabled (bit per trigger reason); 0 drops the requester's say.
  void (*set_trigger_mask)(wlan_vdev* vdev, uint32_t requester, uint32_t mask) = nullptr;
  // `wlan_roam_get_scan_candidates` (the scanned access points) and
  // `wlan_roam_get_candidate_bssids` (the hand-off's candidate list): up to
  // `max` BSSIDs and channel numbers, the count.
  uint32_t (*get_scan_candidates)(wlan_vdev* vdev, uint8_t (*bssids)[6], uint8_t* chans, uint32_t max) = nullptr;
  uint32_t (*get_candidate_bssids)(wlan_vdev* vdev, uint8_t (*bssids)[6], uint8_t* chans, uint32_t max) = nullptr;
  // `wlan_roam_get_better_aps` (vdev, out BSSIDs, maximum, trigger reason): the count.
  uint32_t (*get_better_aps)(wlan_vdev* vdev, uint8_t (*bssids)[6], uint32_t max, uint32_t reason) = nullptr;
  // `_wlan_roam_update_channel_map` (vdev, channel numbers, count).
  void (*update_channel_map)(wlan_vdev* vdev, const uint8_t* chans, uint32_t count) = nullptr;
  // `wlan_roam_update_rejected_ap_list` (vdev, BSSID, expiry in ms, reason).
  void (*update_rejected_ap_list)(wlan_vdev* vdev, const uint8_t* bssid, uint32_t expiry_ms, uint32_t reason) = nullptr;
  // `wlan_roam_invoke_with_candidates`: 0 when the roam was started, else
  // roaming's refusal (17-30, 50).
  uint32_t (*invoke_with_candidates)(wlan_vdev* vdev, const struct wlan_conn_roam_invoke* req) = nullptr;
  // `wlan_roam_get_best_candidate_bssid` (vdev, out BSSID): 1 when one was found.
  uint32_t (*get_best_candidate_bssid)(wlan_vdev* vdev, uint8_t* bssid) = nullptr;
  // Roaming's BTM-query-pending flag: read and, with `clear`, cleared.
  uint32_t (*btm_query_pending)(wlan_vdev* vdev, uint32_t clear) = nullptr;
  // Roaming's BTM mark of the vdev (0 cleared, 3 a request's roam is due).
  void (*set_btm_mark)(wlan_vdev* vdev, uint32_t mark) = nullptr;
  // `wlan_roam_get_rssi_thresh` (vdev, kind): 0 when none.
  int32_t (*get_rssi_thresh)(wlan_vdev* vdev, uint32_t kind) = nullptr;
  // `wlan_roam_bssid_in_history` / `wlan_roam_add_bssid_to_history` of the current access point.
  uint32_t (*cur_ap_in_history)(wlan_vdev* vdev) = nullptr;
  void (*add_cur_ap_to_history)(wlan_vdev* vdev) = nullptr;
  // `wlan_roam_try_btm_query` (vdev, scan type, trigger reason): 1 sent or pending.
  uint32_t (*try_btm_query)(wlan_vdev* vdev, uint32_t scan_type, uint32_t reason) = nullptr;
  // `wlan_roam_ap_supports_nbr_rpt` (vdev): 1 when the access point advertises neighbor reports.
  uint32_t (*ap_supports_nbr_rpt)(wlan_vdev* vdev) = nullptr;
  // `wlan_roam_per_client_register` (vdev, request): 0 registered, 1 refused;
  // `wlan_roam_per_client_unregister` (vdev, request id): 0 removed, -1 none.
  int (*per_client_register)(wlan_vdev* vdev, const struct wlan_conn_roam_per_client* req) = nullptr;
  int (*per_client_unregister)(wlan_vdev* vdev, uint32_t req_id) = nullptr;
  // `wlan_roam_stats_save_link_info` then `wlan_roam_send_stats_event` (vdev).
  void (*stats_report)(wlan_vdev* vdev) = nullptr;
};

// A client of roaming's packet-error-rate monitor: after each sample whose
// windows hold at least the client's slots, a receive percentage at or above
// its receive threshold calls it with status 4, else a transmit percentage
// at or above its transmit threshold with status 5; a sample that meets
// neither (status 6) arms it again. It is called once per arming, with the
// two words it gave.
enum : uint32_t {
  WLAN_CONN_ROAM_PER_RX = 4, WLAN_CONN_ROAM_PER_TX = 5, WLAN_CONN_ROAM_PER_BELOW = 6,
};
typedef void (*wlan_conn_roam_per_client_cb)(wlan_vdev* vdev, uintptr_t word0, uint32_t status, uintptr_t word1);
struct wlan_conn_roam_per_client {
  wlan_conn_roam_per_client_cb cb;
  uintptr_t word0, word1;
  uint32_t req_id;              // one registration per id and vdev
  uint8_t rx_slots, tx_slots;   // samples each window must hold first
  uint8_t rx_pct, tx_pct;       // the percentages (0-100) that call it
};

// A roam with the candidates of a BSS-transition request
// (`wlan_roam_invoke_with_candidates`).
enum : uint32_t {
  WLAN_CONN_ROAM_KIND_SCAN = 2, WLAN_CONN_ROAM_KIND_CHANNELS = 3, WLAN_CONN_ROAM_KIND_CANDIDATES = 5,
  WLAN_CONN_ROAM_MAX_CANDIDATES = 8,
};
struct wlan_conn_roam_invoke {
  const uint8_t (*bssids)[6];
  uint32_t count;
  const uint8_t* chans;
  uint32_t chan_count;
  uint32_t kind;
  // The roam's progress: 0 no candidate found, 1 a candidate found (the
  // handoff starts), 2 roamed, 3 the handoff ended without a roam.
  void (*done)(void* arg, uint32_t status);
  void* arg;
  uint8_t flags;     // the request mode
  uint8_t allow;     // 1: the roam is driven by an announced disassociation
};
void wlan_conn_roam_register(const wlan_conn_roam_ops* ops);
extern const wlan_conn_roam_ops* g_wlan_conn_roam_ops;
// Nothing registered or no roaming context: 0.
inline uint32_t wlan_conn_roam_get_param(const wlan_roam_vdev* ctx, uint32_t id) {
  const wlan_conn_roam_ops* o = g_wlan_conn_roam_ops;
  return ctx && o && o->get_param ? o->get_param(ctx, id) : 0;
}
// Nothing registered or no roaming context: not kept.
inline void wlan_conn_roam_set_realm_hash(wlan_roam_vdev* ctx, const uint8_t hash[2]) {
  const wlan_conn_roam_ops* o = g_wlan_conn_roam_ops;
  if (ctx && o && o->set_realm_hash) o->set_realm_hash(ctx, hash);
}

// Nothing registered or no roaming context: not kept.
inline void wlan_conn_roam_set_fils_hlp_result(wlan_roam_vdev* ctx, uint32_t result) {
  const wlan_conn_roam_ops* o = g_wlan_conn_roam_ops;
  if (ctx && o && o->set_fils_hlp_result) o->set_fils_hlp_result(ctx, result);
}
// Nothing registered or no roaming context: not told.
inline void wlan_conn_roam_ho_update_status(wlan_roam_vdev* ctx, uint32_t status) {
  const wlan_conn_roam_ops* o = g_wlan_conn_roam_ops;
  if (ctx && o && o->ho_update_status) o->ho_update_status(ctx, status);
}
// Nothing registered: roaming does not take the frame (0).
inline int wlan_conn_roam_handle_deauth_disassoc(wlan_vdev* vdev, uint32_t source, uint32_t subtype, uint32_t reason,
                                                 const uint8_t* frame, uint32_t len) {
  const wlan_conn_roam_ops* o = g_wlan_conn_roam_ops;
  return o && o->handle_deauth_disassoc ? o->handle_deauth_disassoc(vdev, source, subtype, reason, frame, len) : 0;
}

// Nothing registered or no roaming context: not recorded.
inline void wlan_conn_roam_stats_record_event(wlan_roam_vdev* ctx, uint32_t kind, uint32_t seq, uint32_t status) {
  const wlan_conn_roam_ops* o = g_wlan_conn_roam_ops;
  if (ctx && o && o->stats_record_event) o->stats_record_event(ctx, kind, seq, status);
}

// Nothing registered: roaming is not told.
inline void wlan_conn_roam_pmk_cache_updated(uint32_t vdev_id, uint32_t bssid_lo, uint32_t bssid_hi) {
  const wlan_conn_roam_ops* o = g_wlan_conn_roam_ops;
  if (o && o->pmk_cache_updated) o->pmk_cache_updated(vdev_id, bssid_lo, bssid_hi);
}
// Nothing registered or no roaming context: not told.
inline void wlan_conn_roam_set_fail_reason(wlan_roam_vdev* ctx, uint32_t reason) {
  const wlan_conn_roam_ops* o = g_wlan_conn_roam_ops;
  if (ctx && o && o->set_fail_reason) o->set_fail_reason(ctx, reason);
}
inline void wlan_conn_roam_set_akm_type(wlan_roam_vdev* ctx, uint32_t cipher) {
  const wlan_conn_roam_ops* o = g_wlan_conn_roam_ops;
  if (ctx && o && o->set_akm_type) o->set_akm_type(ctx, cipher);
}

// Nothing registered or no roaming context: no DBS change (both 0).
inline void wlan_conn_roam_ho_state_changed(wlan_roam_vdev* ctx, uint32_t* saved_dbs, uint32_t* cur_dbs) {
  const wlan_conn_roam_ops* o = g_wlan_conn_roam_ops;
  *saved_dbs = *cur_dbs = 0;
  if (ctx && o && o->ho_state_changed) o->ho_state_changed(ctx, saved_dbs, cur_dbs);
}
// Nothing registered or no roaming context: no HLP result (0).
inline uint32_t wlan_conn_roam_fils_hlp_result(const wlan_roam_vdev* ctx) {
  const wlan_conn_roam_ops* o = g_wlan_conn_roam_ops;
  return ctx && o && o->fils_hlp_result ? o->fils_hlp_result(ctx) : 0;
}
// Nothing registered or no roaming context: no record to advance.
inline void wlan_conn_roam_ho_timing_advance(wlan_roam_vdev* ctx) {
  const wlan_conn_roam_ops* o = g_wlan_conn_roam_ops;
  if (ctx && o && o->ho_timing_advance) o->ho_timing_advance(ctx);
}

// Nothing registered: no mark.
inline void wlan_conn_roam_prof_start_record(uint32_t kind) {
  const wlan_conn_roam_ops* o = g_wlan_conn_roam_ops;
  if (o && o->prof_start_record) o->prof_start_record(kind);
}

// Nothing registered: the offloads' roaming calls do nothing, find nothing
// and start nothing (`invoke_with_candidates` answers 1: not started).
#define WLAN_CONN_ROAM_CALL(slot, dflt, ...) \
  (g_wlan_conn_roam_ops && g_wlan_conn_roam_ops->slot ? g_wlan_conn_roam_ops->slot(__VA_ARGS__) : dflt)
inline void wlan_conn_roam_set_trigger_mask(wlan_vdev* v, uint32_t req, uint32_t mask) {
  if (g_wlan_conn_roam_ops && g_wlan_conn_roam_ops->set_trigger_mask) g_wlan_conn_roam_ops->set_trigger_mask(v, req, mask);
}
inline uint32_t wlan_conn_roam_get_scan_candidates(wlan_vdev* v, uint8_t (*b)[6], uint8_t* c, uint32_t max) {
  return WLAN_CONN_ROAM_CALL(get_scan_candidates, 0u, v, b, c, max);
}
inline uint32_t wlan_conn_roam_get_candidate_bssids(wlan_vdev* v, uint8_t (*b)[6], uint8_t* c, uint32_t max) {
  return WLAN_CONN_ROAM_CALL(get_candidate_bssids, 0u, v, b, c, max);
}
inline uint32_t wlan_conn_roam_get_better_aps(wlan_vdev* v, uint8_t (*b)[6], uint32_t max, uint32_t reason) {
  return WLAN_CONN_ROAM_CALL(get_better_aps, 0u, v, b, max, reason);
}
inline void wlan_conn_roam_update_channel_map(wlan_vdev* v, const uint8_t* chans, uint32_t n) {
  if (g_wlan_conn_roam_ops && g_wlan_conn_roam_ops->update_channel_map) g_wlan_conn_roam_ops->update_channel_map(v, chans, n);
}
inline void wlan_conn_roam_update_rejected_ap_list(wlan_vdev* v, const uint8_t* bssid, uint32_t ms, uint32_t reason) {
  if (g_wlan_conn_roam_ops && g_wlan_conn_roam_ops->update_rejected_ap_list)
    g_wlan_conn_roam_ops->update_rejected_ap_list(v, bssid, ms, reason);
}
inline uint32_t wlan_conn_roam_invoke_with_candidates(wlan_vdev* v, const wlan_conn_roam_invoke* req) {
  return WLAN_CONN_ROAM_CALL(invoke_with_candidates, 1u, v, req);
}
inline uint32_t wlan_conn_roam_get_best_candidate_bssid(wlan_vdev* v, uint8_t* bssid) {
  return WLAN_CONN_ROAM_CALL(get_best_candidate_bssid, 0u, v, bssid);
}
inline uint32_t wlan_conn_roam_btm_query_pending(wlan_vdev* v, uint32_t clear) {
  return WLAN_CONN_ROAM_CALL(btm_query_pending, 0u, v, clear);
}
inline void wlan_conn_roam_set_btm_mark(wlan_vdev* v, uint32_t mark) {
  if (g_wlan_conn_roam_ops && g_wlan_conn_roam_ops->set_btm_mark) g_wlan_conn_roam_ops->set_btm_mark(v, mark);
}
inline int32_t wlan_conn_roam_get_rssi_thresh(wlan_vdev* v, uint32_t kind) {
  return WLAN_CONN_ROAM_CALL(get_rssi_thresh, 0, v, kind);
}
inline uint32_t wlan_conn_roam_cur_ap_in_history(wlan_vdev* v) { return WLAN_CONN_ROAM_CALL(cur_ap_in_history, 0u, v); }
inline void wlan_conn_roam_add_cur_ap_to_history(wlan_vdev* v) {
  if (g_wlan_conn_roam_ops && g_wlan_conn_roam_ops->add_cur_ap_to_history) g_wlan_conn_roam_ops->add_cur_ap_to_history(v);
}
inline uint32_t wlan_conn_roam_try_btm_query(wlan_vdev* v, uint32_t scan_type, uint32_t reason) {
  return WLAN_CONN_ROAM_CALL(try_btm_query, 0u, v, scan_type, reason);
}
inline uint32_t wlan_conn_roam_ap_supports_nbr_rpt(wlan_vdev* v) { return WLAN_CONN_ROAM_CALL(ap_supports_nbr_rpt, 0u, v); }
inline int wlan_conn_roam_per_client_register(wlan_vdev* v, const wlan_conn_roam_per_client* req) {
  return WLAN_CONN_ROAM_CALL(per_client_register, 1, v, req);
}
inline int wlan_conn_roam_per_client_unregister(wlan_vdev* v, uint32_t req_id) {
  return WLAN_CONN_ROAM_CALL(per_client_unregister, -1, v, req_id);
}
inline void wlan_conn_roam_stats_report(wlan_vdev* v) {
  if (g_wlan_conn_roam_ops && g_wlan_conn_roam_ops->stats_report) g_wlan_conn_roam_ops->stats_report(v);
}
#undef WLAN_CONN_ROAM_CALL

// Nothing registered: no roam in progress (0).
inline uint32_t wlan_conn_roam_in_progress(wlan_vdev* vdev) {
  const wlan_conn_roam_ops* o = g_wlan_conn_roam_ops;
  return o && o->in_progress ? o->in_progress(vdev) : 0;
}

// ---- the device's local frames -----------------------------------------------------------
struct wlan_conn_mgmt_ops {
  // `_wlan_mgmt_local_send_by_pmac` on MAC `mac` (vdev, peer or null, queue,
  // frame, transmit word, completion context); 0 accepted, else the frame is freed.
  int (*send_by_mac)(wlan_vdev* vdev, wlan_peer* peer, uint32_t tid, wlan_buf_desc* buf, uint32_t rate, void* ctx,
                     uint32_t mac) = nullptr;
  // `wlan_mgmt_local_send` (vdev, peer, queue, frame, transmit word, completion context).
  int (*local_send)(wlan_vdev* vdev, wlan_peer* peer, uint32_t tid, wlan_buf_desc* buf, uint32_t rate,
                    void* ctx) = nullptr;
  // The neighbor-report offload's beacon-RSSI requester 3 (kinds: bit 0
  // low, bit 1 high; its events reach wlan_11k_offload_rssi_event): 0 armed;
  // the removal of kinds; and its beacon-miss notification (mask 1, reaching
  // wlan_11k_offload_trigger) on or off.
  int (*nbr_rssi_add)(wlan_vdev* vdev, uint32_t kinds, uint32_t low, uint32_t high) = nullptr;
  void (*nbr_rssi_remove)(wlan_vdev* vdev, uint32_t kinds) = nullptr;
  void (*nbr_bmiss_notif)(wlan_vdev* vdev, uint32_t on) = nullptr;
  // `wlan_hwbmiss_reenable` of the vdev's beacon-miss offload, after beacon
  // reception was reprogrammed (in hardware mode it is enabled again).
  void (*hwbmiss_reenable)(wlan_vdev* vdev) = nullptr;
  // `wlan_mgmt_send_rmc_ldr_inform` (vdev, queueing peer, 0, action, destination,
  // four-byte field, leader address, out frame or null): 0 sent, -1 no frame.
  int (*send_rmc_ldr_inform)(wlan_vdev* vdev, wlan_peer* peer, uint32_t flags, uint32_t action, const uint8_t* dst,
                             uint32_t value, const uint8_t* leader, wlan_buf_desc** out) = nullptr;
};
void wlan_conn_mgmt_register(const wlan_conn_mgmt_ops* ops);
extern const wlan_conn_mgmt_ops* g_wlan_conn_mgmt_ops;
// Nothing registered: no leader inform is sent (-1).
inline int wlan_conn_send_rmc_ldr_inform(wlan_vdev* vdev, wlan_peer* peer, uint32_t action, const uint8_t* dst,
                                         uint32_t value, const uint8_t* leader) {
  const wlan_conn_mgmt_ops* o = g_wlan_conn_mgmt_ops;
  return o && o->send_rmc_ldr_inform ? o->send_rmc_ldr_inform(vdev, peer, 0, action, dst, value, leader, nullptr) : -1;
}
// Nothing registered: not sent (-1); the caller still holds the frame.
inline int wlan_conn_send_by_mac(wlan_vdev* vdev, wlan_peer* peer, uint32_t tid, wlan_buf_desc* buf, uint32_t rate,
                                 void* ctx, uint32_t mac) {
  const wlan_conn_mgmt_ops* o = g_wlan_conn_mgmt_ops;
  return o && o->send_by_mac ? o->send_by_mac(vdev, peer, tid, buf, rate, ctx, mac) : -1;
}
// Nothing registered: no RSSI events (-1), nothing to remove, no beacon-miss trigger.
inline int wlan_conn_nbr_rssi_add(wlan_vdev* vdev, uint32_t kinds, uint32_t low, uint32_t high) {
  const wlan_conn_mgmt_ops* o = g_wlan_conn_mgmt_ops;
  return o && o->nbr_rssi_add ? o->nbr_rssi_add(vdev, kinds, low, high) : -1;
}
inline void wlan_conn_nbr_rssi_remove(wlan_vdev* vdev, uint32_t kinds) {
  const wlan_conn_mgmt_ops* o = g_wlan_conn_mgmt_ops;
  if (o && o->nbr_rssi_remove) o->nbr_rssi_remove(vdev, kinds);
}
inline void wlan_conn_nbr_bmiss_notif(wlan_vdev* vdev, uint32_t on) {
  const wlan_conn_mgmt_ops* o = g_wlan_conn_mgmt_ops;
  if (o && o->nbr_bmiss_notif) o->nbr_bmiss_notif(vdev, on);
}
// Nothing registered: no beacon-miss offload to re-enable.
inline void wlan_conn_hwbmiss_reenable(wlan_vdev* vdev) {
  const wlan_conn_mgmt_ops* o = g_wlan_conn_mgmt_ops;
  if (o && o->hwbmiss_reenable) o->hwbmiss_reenable(vdev);
}
inline bool wlan_conn_send_registered(void) { return g_wlan_conn_mgmt_ops && g_wlan_conn_mgmt_ops->send_by_mac; }
// Nothing registered: not sent (-1); the caller still holds the frame.
inline int wlan_conn_local_send(wlan_vdev* vdev, wlan_peer* peer, uint32_t tid, wlan_buf_desc* buf, uint32_t rate,
                                void* ctx) {
  const wlan_conn_mgmt_ops* o = g_wlan_conn_mgmt_ops;
  return o && o->local_send ? o->local_send(vdev, peer, tid, buf, rate, ctx) : -1;
}

// ---- the supplicant --------------------------------------------------------------------
enum : uint32_t { WLAN_CONN_PMK_REC_BYTES = 148 };
struct wlan_conn_suppl_ops {
  // The PMK cache's add of a host-format record (148 bytes) for the vdev.
  int (*pmk_cache_add)(wlan_vdev* vdev, const uint8_t* rec) = nullptr;
  // The FT check of an authentication response's elements with the RIC the
  // request asks for (0 accepted).
  int (*ft_auth_check)(wlan_vdev* vdev, const uint8_t* peer, const uint8_t* ies, uint32_t len, const uint8_t* ric,
                       uint32_t ric_len) = nullptr;
  // The FT check of a reassociation response's elements (0 accepted).
  int (*ft_reassoc_check)(wlan_vdev* vdev, const uint8_t* peer, const uint8_t* ies, uint32_t len) = nullptr;
  // The FILS processing of an authentication response's elements (0 accepted).
  int (*fils_auth_rx)(wlan_vdev* vdev, const uint8_t* peer, const uint8_t* ies, uint32_t len) = nullptr;
  // The FILS Session and Key Confirmation elements of the peer's
  // (re)association request written at `pos`: the end, or `pos` when the
  // peer has no FILS session.
  uint8_t* (*fils_assoc_ies)(const uint8_t* peer, uint8_t* pos) = nullptr;
  // A FILS element of a (re)association response (extension 3, 4 or 7),
  // `avail` bytes from its id byte, the group key `gk_len` bytes: 0 accepted.
  uint32_t (*fils_rsp_elem)(const uint8_t* peer, uint32_t ext, const uint8_t* elem, uint32_t avail,
                            uint32_t gk_len) = nullptr;
  // The (re)association protection: the frame from `pos` to its end is
  // encrypted in place (0, it grows by 16; -1 not encrypted) or decrypted in
  // place (16, it shrank by 16; -1 not decrypted).
  int (*fils_encrypt)(uint8_t* frame, uint8_t* pos, uint32_t frame_len, const uint8_t* own,
                      const uint8_t* ap) = nullptr;
  int (*fils_decrypt)(uint8_t* frame, uint8_t* pos, uint32_t frame_len, const uint8_t* own,
                      const uint8_t* ap) = nullptr;
  // PMK-cache lookups (0 a hit): by SSID and the vdev's realm hash (its
  // PMKID), by the access point's address (its PMKID and PMK), by the SAE
  // PMK's name (its PMKID).
  int (*pmk_find_by_ssid)(wlan_vdev* vdev, const uint8_t* ssid, uint32_t ssid_len, uint8_t pmkid[16]) = nullptr;
  int (*pmk_find_by_aa)(wlan_vdev* vdev, const uint8_t* aa, uint8_t pmkid[16], uint8_t pmk[48],
                        uint32_t* pmk_len) = nullptr;
  int (*pmk_find_spmk)(wlan_vdev* vdev, const uint8_t name[32], uint8_t pmkid[16]) = nullptr;
  // `suppl_update_ssid_pmk_cache` (vdev, peer, SSID and its length).
  void (*update_ssid_pmk_cache)(wlan_vdev* vdev, const uint8_t* peer, const uint8_t* ssid, uint32_t len) = nullptr;
  // `suppl_auth_init_fils`: a FILS session for the peer (0), or 9 (one
  // exists, or no session slot is free).
  uint32_t (*fils_start)(const struct wlan_conn_fils_start_req* req) = nullptr;
};
// The FILS start the MLME hands the supplicant (ciphers and AKM as WPA_ bits).
struct wlan_conn_fils_start_req {
  wlan_vdev* vdev;
  wlan_peer* peer;  // a peer object of the vdev (the candidate's, else the vdev's own)
  const uint8_t* peer_addr;
  const uint8_t* ssid;
  uint32_t ssid_len;
  uint32_t pairwise_cipher;
  uint32_t group_cipher;
  uint32_t group_mgmt_cipher;
  uint32_t akm;
};
void wlan_conn_suppl_register(const wlan_conn_suppl_ops* ops);
extern const wlan_conn_suppl_ops* g_wlan_conn_suppl_ops;
// Nothing registered: not added (-1).
inline int wlan_conn_pmk_cache_add(wlan_vdev* vdev, const uint8_t* rec) {
  const wlan_conn_suppl_ops* o = g_wlan_conn_suppl_ops;
  return o && o->pmk_cache_add ? o->pmk_cache_add(vdev, rec) : -1;
}
// Nothing registered: the check fails (-1).
inline int wlan_conn_ft_auth_check(wlan_vdev* vdev, const uint8_t* peer, const uint8_t* ies, uint32_t len,
                                   const uint8_t* ric, uint32_t ric_len) {
  const wlan_conn_suppl_ops* o = g_wlan_conn_suppl_ops;
  return o && o->ft_auth_check ? o->ft_auth_check(vdev, peer, ies, len, ric, ric_len) : -1;
}
inline int wlan_conn_ft_reassoc_check(wlan_vdev* vdev, const uint8_t* peer, const uint8_t* ies, uint32_t len) {
  const wlan_conn_suppl_ops* o = g_wlan_conn_suppl_ops;
  return o && o->ft_reassoc_check ? o->ft_reassoc_check(vdev, peer, ies, len) : -1;
}
// Nothing registered: a miss (-1).
inline int wlan_conn_pmk_find_by_ssid(wlan_vdev* vdev, const uint8_t* ssid, uint32_t ssid_len, uint8_t pmkid[16]) {
  const wlan_conn_suppl_ops* o = g_wlan_conn_suppl_ops;
  return o && o->pmk_find_by_ssid ? o->pmk_find_by_ssid(vdev, ssid, ssid_len, pmkid) : -1;
}
inline int wlan_conn_pmk_find_by_aa(wlan_vdev* vdev, const uint8_t* aa, uint8_t pmkid[16], uint8_t pmk[48],
                                    uint32_t* pmk_len) {
  const wlan_conn_suppl_ops* o = g_wlan_conn_suppl_ops;
  return o && o->pmk_find_by_aa ? o->pmk_find_by_aa(vdev, aa, pmkid, pmk, pmk_len) : -1;
}
inline int wlan_conn_pmk_find_spmk(wlan_vdev* vdev, const uint8_t name[32], uint8_t pmkid[16]) {
  const wlan_conn_suppl_ops* o = g_wlan_conn_suppl_ops;
  return o && o->pmk_find_spmk ? o->pmk_find_spmk(vdev, name, pmkid) : -1;
}
inline int wlan_conn_fils_auth_rx(wlan_vdev* vdev, const uint8_t* peer, const uint8_t* ies, uint32_t len) {
  const wlan_conn_suppl_ops* o = g_wlan_conn_suppl_ops;
  return o && o->fils_auth_rx ? o->fils_auth_rx(vdev, peer, ies, len) : -1;
}
// Nothing registered: no elements.
inline uint8_t* wlan_conn_fils_assoc_ies(const uint8_t* peer, uint8_t* pos) {
  const wlan_conn_suppl_ops* o = g_wlan_conn_suppl_ops;
  return o && o->fils_assoc_ies ? o->fils_assoc_ies(peer, pos) : pos;
}
// Nothing registered: the element is refused (0x8000000a).
inline uint32_t wlan_conn_fils_rsp_elem(const uint8_t* peer, uint32_t ext, const uint8_t* elem, uint32_t avail,
                                        uint32_t gk_len) {
  const wlan_conn_suppl_ops* o = g_wlan_conn_suppl_ops;
  return o && o->fils_rsp_elem ? o->fils_rsp_elem(peer, ext, elem, avail, gk_len) : 0x8000000au;
}
// Nothing registered: -1, the frame unchanged.
inline int wlan_conn_fils_encrypt(uint8_t* frame, uint8_t* pos, uint32_t frame_len, const uint8_t* own,
                                  const uint8_t* ap) {
  const wlan_conn_suppl_ops* o = g_wlan_conn_suppl_ops;
  return o && o->fils_encrypt ? o->fils_encrypt(frame, pos, frame_len, own, ap) : -1;
}
inline int wlan_conn_fils_decrypt(uint8_t* frame, uint8_t* pos, uint32_t frame_len, const uint8_t* own,
                                  const uint8_t* ap) {
  const wlan_conn_suppl_ops* o = g_wlan_conn_suppl_ops;
  return o && o->fils_decrypt ? o->fils_decrypt(frame, pos, frame_len, own, ap) : -1;
}
// Nothing registered: refused (9).
inline uint32_t wlan_conn_fils_start(const wlan_conn_fils_start_req* req) {
  const wlan_conn_suppl_ops* o = g_wlan_conn_suppl_ops;
  return o && o->fils_start ? o->fils_start(req) : 9u;
}
// Nothing registered: the cache is left as it is.
inline void wlan_conn_update_ssid_pmk_cache(wlan_vdev* vdev, const uint8_t* peer, const uint8_t* ssid, uint32_t len) {
  const wlan_conn_suppl_ops* o = g_wlan_conn_suppl_ops;
  if (o && o->update_ssid_pmk_cache) o->update_ssid_pmk_cache(vdev, peer, ssid, len);
}
