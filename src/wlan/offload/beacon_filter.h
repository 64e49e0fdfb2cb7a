// The beacon filter: a station's host names the element ids of its access
// point's beacons that matter; beacons whose watched elements and beacon
// interval did not change since the last one passed on are dropped here.
#pragma once
#include <stdint.h>

#include "wlan/device/obj/wlan_resmgr_ops.h"

struct wlan_dev;
struct wlan_vdev;
struct wal_peer;
struct wmi_dispatch_table;

enum : uint32_t {
  BEACON_FILTER_CLIENT = 2,           // the offload manager's management client id
  BEACON_FILTER_FRAME_MASK = 0x200,   // beacons
  BEACON_FILTER_FREE_VDEV = 255,
  BEACON_FILTER_IE_WORDS = 8,
  BEACON_FILTER_SCAN_REQUESTER = 16,  // beacons seen while its scan runs are not filtered
  BEACON_FILTER_WAKE_EVENT = 22,
  BEACON_FILTER_WAKE_REASON = 26,
};

struct beacon_filter_rec {
  uint32_t vdev_id;     // 255 when free
  uint32_t crc_valid;
  uint32_t in_use;
  uint32_t active;      // the vdev is up and not paused
  uint32_t crc;         // of the last beacon passed on
  uint32_t dropped;
  uint32_t passed;
  uint32_t ie_map[BEACON_FILTER_IE_WORDS];  // bit (id % 32) of word (id / 32): element id watched
};

struct beacon_filter_ctx {
  beacon_filter_rec* recs;  // one per device vdev
  uint32_t in_use;
  uint32_t dropped, seen, passed;
  uint16_t count;
  wlan_dev* dev;
};

// The device's context (null before beacon_filter_init).
beacon_filter_ctx* beacon_filter_get_ctx(void);
// Client 2 of the offload manager on beacons (context: the device): 0 not
// mine, 1 dropped, 2 passed on to the host.
uint32_t beacon_filter_handler(void* device, wal_peer* peer, offldmgr_mgmt_buf* buf);
// 0x12001 and 0x12002 ("WLAN RT").
void beacon_filter_wmi_handler(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
extern wmi_dispatch_table beacon_filter_dispatch_table;
// The diagnostic packet log of a beacon passed on (vdev, frame header,
// header length, receive frequency, RSSI), registered by the device.
typedef void (*beacon_filter_diag_log_fn)(wlan_vdev* vdev, const uint8_t* frame, uint32_t len, uint32_t rx_mhz,
                                          uint32_t rssi);
void beacon_filter_register_diag_log(beacon_filter_diag_log_fn fn);
