// The management-frame log shared by the local-frame path and the host
// frames: the frame sequence counter, the frame records and the diag log
// packets of the frames, and the diag events of connection frames.
#pragma once
#include <stdint.h>

struct wlan_vdev;
struct wlan_peer;

enum : uint32_t {
  WLAN_MGMT_LOG_TAG_LOCAL = 0x86898001,
  WLAN_MGMT_LOG_TAG_HOST_CMD = 0x86898002,
  WLAN_MGMT_LOG_TAG_DATA = 0x86898004,
  WLAN_MGMT_LOG_TAG_SCAN = 0x8486802c,
  WLAN_MGMT_LOG_TAG_HOST = 0x86898001,   // 0x7006 frames are logged as local frames
  WLAN_MGMT_LOG_BUF_BYTES = 768,
  WLAN_MGMT_LOG_HDR_BYTES = 20,          // the diag log header (12) and the frame record header (8)
  WLAN_MGMT_LOG_FRAME_MAX = 748,
  WLAN_MGMT_LOG_PROBE_REQ = 6468, WLAN_MGMT_LOG_PROBE_RESP = 6471, WLAN_MGMT_LOG_BEACON = 6467,
  WLAN_MGMT_LOG_ACTION = 6472, WLAN_MGMT_LOG_OTHER = 6476,
  WLAN_MGMT_DIAG_CONN_TX = 3156, WLAN_MGMT_DIAG_SSID = 3159, WLAN_MGMT_DIAG_HOST_CONN = 2748,
  WLAN_MGMT_BEACON_LOG_FLAG = 0x80,
  WLAN_MGMT_LOG_NO_VDEV = 255,
};
void wlan_mgmt_log_init(void);
// Logs one frame of the vdev (peer may be null) sent with queue `tid`.
void wlan_mgmt_log_frame(wlan_vdev* vdev, wlan_peer* peer, uint32_t tid, const uint8_t* frame, uint32_t len,
                         uint32_t tag);
// Diag event 2748 of a host connection-management frame.
void wlan_mgmt_diag_conn_frame(wlan_vdev* vdev, uint32_t queue, uint32_t rate, uint32_t desc_id, const uint8_t* frame,
                               uint32_t len);
// Whether the frame (its first frame-control byte) is a connection frame:
// an association or reassociation request or response, an authentication,
// a deauthentication or a disassociation. `vdev` may be null.
bool wlan_mgmt_is_conn_mgmt_frame(const wlan_vdev* vdev, uint8_t fc0);
// Fills the diag log record of a received frame into `rec` (`cap` bytes):
// the 12-byte diag log header room, the 8-byte frame record header
// {version, `mac_id` + 1, channel number, vdev id (255: none), type | subtype
// << 4 of `vdev` (0: none), frame-control byte, logged length (16 bits)}
// and at most `max` bytes of the frame. Returns the record's length, or 0
// (nothing written) when `cap` cannot hold the header.
uint32_t wlan_mgmt_rx_diag_log_fill(uint8_t* rec, uint32_t cap, uint32_t mac_id, const wlan_vdev* vdev,
                                    const uint8_t* frame, uint32_t len, uint32_t max);
// Counters of what the log saw (beacons, action frames).
struct wlan_mgmt_log_counts {
  uint32_t beacons, actions, log_packets;
};
extern wlan_mgmt_log_counts g_wlan_mgmt_log_counts;
