// Management frames to the host: the host filter of the frames the offload
// manager's clients did not consume, and the management-rx event (0x7001)
// that carries a frame up.
#pragma once
#include <stdint.h>

#include "wlan/device/obj/wlan_resmgr_ops.h"

struct wal_peer;
struct wal_pdev;

enum : uint32_t {
  WLAN_MGMT_RX_EVT_HDR_BYTES = 76,   // receive header and the byte array's TLV header
  WLAN_MGMT_RX_MAX_HOST_BYTES = 2035,  // frame and header: larger frames are dropped
  WLAN_MGMT_RX_MACS = 2,
  WLAN_MGMT_RX_DEVICE = 0xff,        // wlan_mgmt_rx_set_fwd_to_host: the device's flag
};

// Start (from the offload manager's): the frame events' buffers, the flags
// off, the deauthentication counts cleared.
void wlan_mgmt_rx_host_init(void);
// A vdev comes up: its deauthentication count starts again.
void wlan_mgmt_rx_vdev_up(uint32_t vdev_id);
// Runs the host filter over a received frame (its buffer length includes
// the 4-byte FCS) and sends it up as 0x7001 when the host wants it (or its
// vdev forwards everything, then with status bit 0x40). 0 sent, -1 not sent
// (filtered, malformed, too long or no event).
int _wlan_mgmt_rx_frame_handler(wal_peer* peer, wal_pdev* pdev, const offldmgr_mgmt_buf* buf);
// Sends the frame (FCS excluded) with the receive status word; 0 or -1.
int _wlan_send_mgmt_to_host(wal_pdev* pdev, const offldmgr_mgmt_buf* buf, uint32_t status);
int _wmi_send_mgmt_rx_event(wal_pdev* pdev, const offldmgr_mgmt_buf* buf, uint32_t frame_len, uint32_t status);
// The host's wish for management frames (beacons, probe responses and the
// frames the filter leaves to it): of the device (WLAN_MGMT_RX_DEVICE) or
// of one MAC. Both start off.
void wlan_mgmt_rx_set_fwd_to_host(uint32_t mac_id, uint32_t on);
// Frames sent up and frames the filter or the limits kept back.
uint32_t wlan_mgmt_rx_sent_count(void);
uint32_t wlan_mgmt_rx_dropped_count(void);
