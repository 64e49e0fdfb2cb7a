// What the scan offloads (network-list offload, channel prediction) need
// of the modules above the scan module, one record per owner: the
// wake-on-WLAN state and host wake of the offload manager (registered by
// _offldmgr_init), roaming's BSSID filter (registered by
// wlan_roam_module_init), and the device's sensor relay, beacon RSSI and
// register dump (registered by wlan_dev_init). Each record is kept, not copied; null
// clears it. Every operation is reached through the inline wrapper below
// it, which says what happens while nothing is registered.
#pragma once
#include <stdint.h>

struct wlan_dev;
struct wlan_vdev;

// ---- wake-on-WLAN ----------------------------------------------------------------------
struct wlan_scan_wow_ops {
  // The host-asleep byte (`wlan_wow_get_state`: 1 while the host is suspended).
  uint8_t (*get_state)(wlan_dev* dev) = nullptr;
  // Whether the host enabled wake event `id` (`_wow_is_evt_enabled`).
  int (*is_evt_enabled)(uint32_t id) = nullptr;
  // The host's wake-up (`_wow_wakeup_host`: flag, reason, vdev id).
  void (*wakeup_host)(uint32_t flag, uint32_t reason, uint32_t vdev_id) = nullptr;
};
void wlan_scan_wow_register(const wlan_scan_wow_ops* ops);
extern const wlan_scan_wow_ops* g_wlan_scan_wow_ops;
// Nothing registered: the host is awake (0).
inline uint8_t wlan_scan_wow_get_state(wlan_dev* dev) {
  const wlan_scan_wow_ops* o = g_wlan_scan_wow_ops;
  return o && o->get_state ? o->get_state(dev) : 0;
}
// Nothing registered: no wake event is enabled (0).
inline int wlan_scan_wow_evt_enabled(uint32_t id) {
  const wlan_scan_wow_ops* o = g_wlan_scan_wow_ops;
  return o && o->is_evt_enabled ? o->is_evt_enabled(id) : 0;
}
// Nothing registered: nobody to wake.
inline void wlan_scan_wow_wakeup_host(uint32_t flag, uint32_t reason, uint32_t vdev_id) {
  const wlan_scan_wow_ops* o = g_wlan_scan_wow_ops;
  if (o && o->wakeup_host) o->wakeup_host(flag, reason, vdev_id);
}

// ---- roaming ---------------------------------------------------------------------------
struct wlan_scan_roam_ops {
  // `wlan_roam_is_bssid_listed` (vdev, BSSID): in the vdev's roam BSSID filter list.
  int (*is_bssid_listed)(wlan_vdev* vdev, const uint8_t* bssid) = nullptr;
};
void wlan_scan_roam_register(const wlan_scan_roam_ops* ops);
extern const wlan_scan_roam_ops* g_wlan_scan_roam_ops;
// Nothing registered: no BSSID is listed (0).
inline int wlan_scan_roam_is_bssid_listed(wlan_vdev* vdev, const uint8_t* bssid) {
  const wlan_scan_roam_ops* o = g_wlan_scan_roam_ops;
  return o && o->is_bssid_listed ? o->is_bssid_listed(vdev, bssid) : 0;
}

// ---- the device ------------------------------------------------------------------------
// A sensor client's report (client id, motion state, context).
typedef void (*wlan_scan_mawc_cb)(uint32_t client_id, uint32_t state, void* ctx);
// Roaming's beacon-RSSI requester: the vdev and the crossing (1 low, 2 high).
typedef void (*wlan_scan_brssi_cb)(wlan_vdev* vdev, uint32_t kind);
// A traffic-monitor client's report (client id, requester id, receive
// status and bytes per second, transmit status and bytes per second,
// argument); a status is 0 low, 1 high (at or above the threshold), 2 idle.
typedef void (*wlan_scan_traffic_cb)(uint32_t client_id, uint32_t req_id, uint32_t rx_status, uint32_t rx_value,
                                     uint32_t tx_status, uint32_t tx_value, uint32_t arg);
struct wlan_scan_dev_ops {
  // `wlan_mawc_register_client` / `wlan_mawc_deregister_client` (client id,
  // callback, context): 0 on success.
  int (*mawc_register)(uint32_t client_id, wlan_scan_mawc_cb cb, void* ctx) = nullptr;
  int (*mawc_deregister)(uint32_t client_id, wlan_scan_mawc_cb cb, void* ctx) = nullptr;
  // `brssi_mon_get_bcn_rssi` (vdev): the current beacon RSSI above the noise floor.
  uint32_t (*bcn_rssi)(wlan_vdev* vdev) = nullptr;
  // Roaming's requester of the beacon-RSSI monitor: flags (bit 0 low, bit 1
  // high) with the two thresholds, 0 on success; and its removal.
  int (*brssi_roam_add)(wlan_vdev* vdev, uint32_t flags, uint32_t low, uint32_t high, wlan_scan_brssi_cb cb) = nullptr;
  void (*brssi_roam_remove)(wlan_vdev* vdev) = nullptr;
  // Roaming's idle-trigger requester (requester 5): flags (bit 0 low, bit 1
  // high) at one threshold, 0 on success; and its removal.
  int (*brssi_idle_add)(wlan_vdev* vdev, uint32_t flags, uint32_t thresh, wlan_scan_brssi_cb cb) = nullptr;
  void (*brssi_idle_remove)(wlan_vdev* vdev) = nullptr;
  // Roaming's client (requester 5) of the vdev's traffic monitor
  // (`wlan_traffic_mon_vdev_register`): client id, callback, argument,
  // receive and transmit thresholds in bytes per second; 0 on success.
  // And its removal (`wlan_traffic_mon_vdev_deregister`).
  uint32_t (*traffic_register)(wlan_vdev* vdev, uint32_t client_id, wlan_scan_traffic_cb cb, uint32_t arg,
                               uint32_t rx_thresh, uint32_t tx_thresh) = nullptr;
  void (*traffic_deregister)(wlan_vdev* vdev, uint32_t client_id, wlan_scan_traffic_cb cb) = nullptr;
  // The pdev register dump the host's channel-utilisation query asks for
  // (`wlan_pdev_reg_dump`, sent in 0x27007 segments): 0 when sent.
  int (*pdev_reg_dump)(wlan_dev* dev) = nullptr;
  // `wlan_pdev_pcl_is_chan_in_group` (device, frequency, group 0-4): whether
  // the host's preferred-channel list puts the channel in the group (group
  // 0: disallowed).
  bool (*pcl_is_chan_in_group)(const wlan_dev* dev, uint32_t mhz, uint32_t group) = nullptr;
};
void wlan_scan_dev_register(const wlan_scan_dev_ops* ops);
extern const wlan_scan_dev_ops* g_wlan_scan_dev_ops;
// Nothing registered: no dump (-1).
inline int wlan_scan_pdev_reg_dump(wlan_dev* dev) {
  const wlan_scan_dev_ops* o = g_wlan_scan_dev_ops;
  return o && o->pdev_reg_dump ? o->pdev_reg_dump(dev) : -1;
}
// Nothing registered: no sensor reports (-1).
inline int wlan_scan_mawc_register(uint32_t client_id, wlan_scan_mawc_cb cb, void* ctx) {
  const wlan_scan_dev_ops* o = g_wlan_scan_dev_ops;
  return o && o->mawc_register ? o->mawc_register(client_id, cb, ctx) : -1;
}
inline int wlan_scan_mawc_deregister(uint32_t client_id, wlan_scan_mawc_cb cb, void* ctx) {
  const wlan_scan_dev_ops* o = g_wlan_scan_dev_ops;
  return o && o->mawc_deregister ? o->mawc_deregister(client_id, cb, ctx) : -1;
}
// What `bcn_rssi` reads for a vdev without a beacon RSSI monitor.
enum : uint32_t { WLAN_SCAN_BCN_RSSI_NONE = 128 };
// Nothing registered: no beacon RSSI (0).
inline uint32_t wlan_scan_bcn_rssi(wlan_vdev* vdev) {
  const wlan_scan_dev_ops* o = g_wlan_scan_dev_ops;
  return o && o->bcn_rssi ? o->bcn_rssi(vdev) : 0;
}

// Nothing registered: no monitor (-1), nothing to remove.
inline int wlan_scan_brssi_roam_add(wlan_vdev* vdev, uint32_t flags, uint32_t low, uint32_t high, wlan_scan_brssi_cb cb) {
  const wlan_scan_dev_ops* o = g_wlan_scan_dev_ops;
  return o && o->brssi_roam_add ? o->brssi_roam_add(vdev, flags, low, high, cb) : -1;
}
inline void wlan_scan_brssi_roam_remove(wlan_vdev* vdev) {
  const wlan_scan_dev_ops* o = g_wlan_scan_dev_ops;
  if (o && o->brssi_roam_remove) o->brssi_roam_remove(vdev);
}

inline int wlan_scan_brssi_idle_add(wlan_vdev* vdev, uint32_t flags, uint32_t thresh, wlan_scan_brssi_cb cb) {
  const wlan_scan_dev_ops* o = g_wlan_scan_dev_ops;
  return o && o->brssi_idle_add ? o->brssi_idle_add(vdev, flags, thresh, cb) : -1;
}
inline void wlan_scan_brssi_idle_remove(wlan_vdev* vdev) {
  const wlan_scan_dev_ops* o = g_wlan_scan_dev_ops;
  if (o && o->brssi_idle_remove) o->brssi_idle_remove(vdev);
}

// Nothing registered: no preferred-channel list, no channel in any group.
inline bool wlan_scan_pcl_is_chan_in_group(const wlan_dev* dev, uint32_t mhz, uint32_t group) {
  const wlan_scan_dev_ops* o = g_wlan_scan_dev_ops;
  return o && o->pcl_is_chan_in_group ? o->pcl_is_chan_in_group(dev, mhz, group) : false;
}

// Nothing registered: no traffic monitor (1, refused), nothing to remove.
inline uint32_t wlan_scan_traffic_register(wlan_vdev* vdev, uint32_t client_id, wlan_scan_traffic_cb cb, uint32_t arg,
                                           uint32_t rx_thresh, uint32_t tx_thresh) {
  const wlan_scan_dev_ops* o = g_wlan_scan_dev_ops;
  return o && o->traffic_register ? o->traffic_register(vdev, client_id, cb, arg, rx_thresh, tx_thresh) : 1u;
}
inline void wlan_scan_traffic_deregister(wlan_vdev* vdev, uint32_t client_id, wlan_scan_traffic_cb cb) {
  const wlan_scan_dev_ops* o = g_wlan_scan_dev_ops;
  if (o && o->traffic_deregister) o->traffic_deregister(vdev, client_id, cb);
}

// ---- the P2P listen offload ------------------------------------------------------------
struct wlan_scan_p2p_ops {
  // `wlan_p2p_lo_vdev_stop` of the vdev's listen offload instance.
  void (*lo_vdev_stop)(uint32_t vdev_id) = nullptr;
};
void wlan_scan_p2p_register(const wlan_scan_p2p_ops* ops);
extern const wlan_scan_p2p_ops* g_wlan_scan_p2p_ops;
// Nothing registered: no listen offload runs.
inline void wlan_scan_p2p_lo_vdev_stop(uint32_t vdev_id) {
  const wlan_scan_p2p_ops* o = g_wlan_scan_p2p_ops;
  if (o && o->lo_vdev_stop) o->lo_vdev_stop(vdev_id);
}
