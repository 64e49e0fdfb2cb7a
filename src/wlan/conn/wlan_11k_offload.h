// Neighbor reports (802.11k) asked of the connected access point by the
// firmware itself: when the beacon RSSI falls below a threshold derived
// from roaming's, on beacon miss, on a roam-scan trigger, once per access
// point after a delay, or when the host asks (WMI 0x3d002). The report's
// candidates fill the vdev's neighbor cache (the BSS-transition request
// record), the roam channel map and the roam statistics. The host
// configures the offload per vdev (WMI 0x3d001); roaming enables it per
// connection.
#pragma once
#include <stdint.h>

#include "hostif/wmi/wmi_svc.h"
#include "os/cmnos_timer.h"
#include "wal/core/wal_local_frame.h"

struct wlan_vdev;
struct wal_peer;
struct offldmgr_mgmt_buf;

enum : uint32_t {
  WLAN_11K_SSID_MAX = 32,
  WLAN_11K_PARAM_WORDS = 15,
  WLAN_11K_OFF = 0xffffffffu,          // a parameter that is off (or unlimited)
  WLAN_11K_MGMT_CLIENT = 30, WLAN_11K_MGMT_MASK = 0x4000,
  WLAN_11K_CHAN_BITMAP_BYTES = 24,     // channel numbers 0-169
  WLAN_11K_CHAN_LIMIT = 170,
  // The last automatic attempt.
  WLAN_11K_LAST_BTM_QUERY = 1, WLAN_11K_LAST_REPORT_REQ = 2,
  // RSSI trigger state.
  WLAN_11K_RSSI_LOW_ARMED = 1u << 0, WLAN_11K_RSSI_HIGH_ARMED = 1u << 1,
  WLAN_11K_RSSI_HIGH_MARGIN = 20,
  WMI_11K_CFG_FIXED_BYTES = 12, WMI_11K_PARAMS_BYTES = 64, WMI_11K_NBR_REQ_BYTES = 48,
};

// The host's parameters, as WMI 0x3d001 carries them.
struct wlan_11k_params {
  uint32_t periodic_s;                 // -1 off
  uint32_t rssi_offset;                // -1 off; low byte used
  uint32_t bmiss_trigger;              // 1 on
  uint32_t roam_scan_param;            // -1 off; low byte used
  uint32_t cache_lifetime_s;           // -1 no cache
  uint32_t max_auto_requests;          // -1 unlimited
  uint32_t ssid_len;
  uint8_t ssid[WLAN_11K_SSID_MAX];
};
static_assert(sizeof(wlan_11k_params) == 4 * WLAN_11K_PARAM_WORDS, "the 15 parameter words");

// The vdev's context (fields in the order of the record).
struct wlan_11k_ofld_ctx {
  wlan_vdev* vdev;
  uint32_t flags;
  uint8_t enabled;
  uint8_t token;
  wlan_11k_params p;
  cmnos_timer periodic_timer;
  uint32_t auto_left;
  uint8_t chan_bitmap[WLAN_11K_CHAN_BITMAP_BYTES];
  uint32_t last_result;
  uint32_t last_time;
  uint32_t rssi_state;
  uint32_t last_rsp_time;
  uint32_t stat_chan_count;
  uint8_t stat_bitmap[WLAN_11K_CHAN_BITMAP_BYTES];
  // Not part of the record: the triggers armed and the send completion.
  uint8_t triggers_on;
  wal_local_txcomp_ctx sent;
};

// The 0x3d001 and 0x3d002 table, registered from WMI start-up's row 46;
// it also makes the pool of contexts.
void wlan_11k_offload_wmi_register(void);
void wlan_handle_11k_offload_config_param(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
void wlan_11k_offload_nbr_rpt_req_cmd(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
// Roaming allows the offload for the connection and starts it.
void wlan_11k_offload_enable(wlan_vdev* vdev);
void wlan_11k_offload_vdev_deinit(wlan_vdev* vdev);
// 1 when a cached report may be used.
uint32_t wlan_11k_offload_nbr_rpt_is_valid(wlan_vdev* vdev);
// (Re)arms the RSSI events of `mode` (bit 0 low, bit 1 high).
void wlan_11k_offload_setup_rssi_events(wlan_vdev* vdev, uint32_t mode);
// 0 sent or nothing to do, 2 no frame, -1 not possible or not sent.
int32_t wlan_11k_offload_send_nbr_rpt_req(wlan_vdev* vdev, const uint8_t* ssid, uint32_t ssid_len,
                                          uint32_t from_host);
void wlan_11k_offload_report_stats(wlan_vdev* vdev);
// The channels of the neighbor reports (bit n = channel number n, 0-169)
// into `out` while a cached report may be used: 1; else 0 with `out` cleared.
uint32_t wlan_11k_offload_nbr_chan_bitmap(wlan_vdev* vdev, uint8_t out[WLAN_11K_CHAN_BITMAP_BYTES]);
// An automatic request (the beacon-miss, roam-scan, RSSI and periodic triggers).
void wlan_11k_offload_trigger(wlan_vdev* vdev);
// The beacon-RSSI monitor's event of requester 3 (1 low, 2 high crossed).
void wlan_11k_offload_rssi_event(wlan_vdev* vdev, uint32_t kind);
// Management client 30: a Neighbor Report Response (1 consumed, 0 passed on).
uint32_t wlan_11k_offload_rx_response(void* ctx, wal_peer* peer, offldmgr_mgmt_buf* buf);
// The response's body after category and action, from the dialog token on
// (exposed for the fuzz target): as wlan_11k_offload_rx_response.
uint32_t wlan_11k_offload_process_response(wlan_vdev* vdev, const uint8_t* body, uint32_t len);
