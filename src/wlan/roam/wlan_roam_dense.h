// Dense roaming and the data-RSSI check of a station vdev (state kept in its
// roam context). See wlan_roam_dense.cpp.
#pragma once
#include <stdint.h>

struct wlan_roam_vdev;

enum : uint32_t {
  WLAN_ROAM_DENSE_APS = 8,                // roamable APs listed at most
  WLAN_ROAM_DENSE_TRAFFIC_UNIT = 1024,    // the host's traffic threshold counts kilobytes per second
  // Flags byte.
  WLAN_ROAM_DENSE_F_ENABLED = 1u << 0,
  WLAN_ROAM_DENSE_F_PENDING = 1u << 1,    // a dense scan waits for traffic
  WLAN_ROAM_DENSE_F_TRAFFIC = 1u << 2,    // traffic above a threshold was seen
  WLAN_ROAM_DENSE_F_ARMED = 1u << 3,      // the host enabled it (it outlives a roam restart)
  // Data-RSSI flags: bit 0 the low-RSSI trigger, bit 1 the background use
  // of other requesters' scans.
  WLAN_ROAM_DATA_RSSI_F_LOW_RSSI = 1u << 0,
  WLAN_ROAM_DATA_RSSI_F_BG_SCAN = 1u << 1,
  WLAN_ROAM_DATA_RSSI_MARGIN = 5,         // the data RSSI must beat the beacon RSSI by more than this
};

// The dense-roaming parameters and state. While dense roaming is enabled
// (and switched in) the roam threshold T is the dense threshold and
// `thresh` keeps the normal one; otherwise `thresh` holds the configured
// dense threshold. The roamable-AP list counts the distinct APs a scan
// found roamable; it is emptied at the start of every scan.
struct wlan_roam_dense_ctx {
  uint32_t thresh;                  // the value that trades places with T
  uint32_t cfg_thresh;              // roam threshold + offset, as configured
  uint32_t rx_traffic, tx_traffic;  // the traffic monitor's last levels (bytes per second)
  uint32_t rx_thresh, tx_thresh;    // bytes per second
  uint32_t rssi_offset;             // 0: dense roaming off
  uint32_t roamable_cnt;
  uint32_t min_roamable;
  uint8_t flags;                    // WLAN_ROAM_DENSE_F_*
  uint8_t switched;                 // T is the dense threshold now
  uint8_t tm_registered;            // the traffic monitor has the client
  uint8_t trigger_dir;              // the direction of the last traffic trigger: 1 receive, 2 transmit, 3 both
  uint8_t aps[WLAN_ROAM_DENSE_APS][6];
};

// The data-RSSI check's host parameters (0xb002's data-RSSI TLV).
struct wlan_roam_data_rssi_cfg {
  uint16_t flags;                   // WLAN_ROAM_DATA_RSSI_F_*
  uint32_t thresh;                  // RSSI units
  uint32_t rx_inactivity_ms;
};

// 0xb002's dense TLV: RSSI offset (0 disables), minimum roamable-AP count,
// traffic-monitor enable and traffic threshold (kilobytes per second).
void wlan_roam_dense_config(wlan_roam_vdev* r, uint32_t offset, uint32_t min_aps, uint32_t tm_enable,
                            uint32_t traffic_thresh);
// 0xb002's data-RSSI TLV: flags (low 16 bits), threshold, receive inactivity (ms).
void wlan_roam_config_data_rssi(wlan_roam_vdev* r, uint32_t flags, uint32_t thresh, uint32_t rx_inactivity_ms);
// Swaps the roam threshold with the dense one (enable 1) or back (0);
// threshold 1 and the monitor's thresholds follow. Idempotent.
void wlan_roam_dense_switch(wlan_roam_vdev* r, uint32_t enable);
// The roam scan set-up chose the band's threshold: the configured dense
// threshold follows it, and an enabled dense roaming raises T again.
void wlan_roam_dense_refresh(wlan_roam_vdev* r);
// Roaming starts: a dense roaming the host did not arm ends; one that is
// still enabled takes the traffic monitor.
void wlan_roam_dense_start(wlan_roam_vdev* r);
// Roaming stops: the traffic monitor goes and the traffic state is cleared.
void wlan_roam_dense_stop(wlan_roam_vdev* r);
// Trigger 7 was enabled (1) or disabled (0) by the trigger masks.
void wlan_roam_dense_trigger_update(wlan_roam_vdev* r, uint32_t enabled);
// The traffic monitor's report (client type 5).
void wlan_roam_dense_traffic_cb(uint32_t client_id, uint32_t req_id, uint32_t rx_status, uint32_t rx_value,
                                uint32_t tx_status, uint32_t tx_value, uint32_t arg);
// An AP a scan found roamable joins the list (while the offset is nonzero).
void wlan_roam_dense_add_ap(wlan_roam_vdev* r, const uint8_t* bssid);
// A scan event of any requester: the roamable-AP count is reset at its
// start; its completion enables or disables dense roaming. `own` is set
// for this vdev's own roam scan.
void wlan_roam_dense_scan_event(wlan_roam_vdev* r, uint32_t requester, uint32_t type, bool own);
// A low-RSSI trigger's scan is due with `*reason`: false when dense
// roaming holds it back for traffic (the pending flag is set); with
// traffic seen the reason becomes 7.
bool wlan_roam_dense_low_rssi(wlan_roam_vdev* r, uint32_t rssi, uint32_t* reason);
// A roam scan completed without a candidate: the minimum-interval clock
// restarts when dense roaming found no roamable AP (outside an invoke).
void wlan_roam_dense_no_candidate(wlan_roam_vdev* r);
// Whether the full scan that follows a partial dense scan is left out:
// reason 7, L at or above the normal roam threshold, roamable APs seen.
bool wlan_roam_dense_suppress_final_scan(wlan_roam_vdev* r, uint32_t reason);
// The data-RSSI check: true when the data frames of the BSS peer are
// received well (data RSSI more than 5 above the beacon RSSI and above the
// host's threshold, the last data within the receive-inactivity time), so
// that the beacon RSSI alone does not call for a scan. `use` is the flag
// (WLAN_ROAM_DATA_RSSI_F_...) of the caller; false when it is not set.
bool wlan_roam_data_rssi_good(wlan_roam_vdev* r, uint32_t use, uint32_t bcn_rssi);
