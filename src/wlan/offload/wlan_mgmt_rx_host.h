// Management frames to the host: the host filter of the frames the offload
// manager's clients did not consume, the management-rx event (0x7001) that
// carries a frame up, the phy-error event (0x4003) and the beamforming-capture
// event (0x1e002).
#pragma once
#include <stdint.h>

#include "hostif/wmi/wmi_wire.h"
#include "wlan/device/obj/wlan_resmgr_ops.h"

// Phy-error event 0x4003, little-endian words, written in front of the
// report: byte offsets in the event payload.
//   [TLV tag 39, length 32] [reports: 1] [pdev TSF low] [pdev TSF high]
//   [report length + 40] [pdev id = MAC id + 1] [code word] [second status word] [0]
//   [TLV tag 17, length = event length - 40]
//   [report TSF] [channel: MHz bits 0-15, the pdev's two channel bytes bits 16-31]
//   [combined signal bits 0-7, bandwidth code bits 8-15] [4 chain signal words]
//   [2 noise-floor words: two 16-bit -96 each] [report length] [report, padded to 4]
enum : uint32_t {
  WMI_PHYERR_EVENTID = 0x4003,
  WMITLV_TAG_PHYERR_HDR = 39,
  WMI_PHYERR_HDR_LEN = 32,
  WMI_PHYERR_OFF_NUM_REPORTS = 4,
  WMI_PHYERR_OFF_TSF_LO = 8,
  WMI_PHYERR_OFF_TSF_HI = 12,
  WMI_PHYERR_OFF_BUF_LEN = 16,
  WMI_PHYERR_OFF_PDEV_ID = 20,
  WMI_PHYERR_OFF_CODE = 24,
  WMI_PHYERR_OFF_STATUS2 = 28,
  WMI_PHYERR_OFF_RESERVED = 32,
  WMI_PHYERR_OFF_ARRAY_TLV = 36,
  WMI_PHYERR_OFF_REPORT_TSF = 40,
  WMI_PHYERR_OFF_CHAN = 44,
  WMI_PHYERR_OFF_RSSI_BW = 48,
  WMI_PHYERR_OFF_CHAIN_RSSI = 52,
  WMI_PHYERR_OFF_NOISE_FLOOR = 68,
  WMI_PHYERR_OFF_REPORT_LEN = 76,
  WMI_PHYERR_OFF_REPORT = 80,
  WMI_PHYERR_RECORD_BYTES = 40,      // the record in the byte array ahead of the report
  WMI_PHYERR_NOISE_FLOOR_WORD = 0xffa0ffa0,  // two 16-bit -96
  WLAN_PHYERR_MAX_REPORT_BYTES = 1956,       // longer reports are dropped
};
static_assert(WMI_PHYERR_OFF_ARRAY_TLV == WMITLV_HDR_LEN + WMI_PHYERR_HDR_LEN, "the fixed record, then the array");
static_assert(WMI_PHYERR_OFF_REPORT_TSF == WMI_PHYERR_OFF_ARRAY_TLV + WMITLV_HDR_LEN, "the array's record first");
static_assert(WMI_PHYERR_OFF_NOISE_FLOOR == WMI_PHYERR_OFF_CHAIN_RSSI + 4 * OFFLDMGR_RX_CHAINS, "four chain words");
static_assert(WMI_PHYERR_OFF_REPORT_LEN == WMI_PHYERR_OFF_NOISE_FLOOR + 8, "two noise-floor words");
static_assert(WMI_PHYERR_OFF_REPORT - WMI_PHYERR_OFF_REPORT_TSF == WMI_PHYERR_RECORD_BYTES, "40-byte record");
// The event's length for a report of `n` bytes (the report padded to 4).
constexpr uint32_t wmi_phyerr_event_len(uint32_t n) { return (n + WMI_PHYERR_OFF_REPORT + 3) & ~3u; }
static_assert(wmi_phyerr_event_len(1) == 84 && wmi_phyerr_event_len(4) == 84, "(report length + 83) rounded down to 4");

// Beamforming-capture event 0x1e002: [TLV tag 193, length 8] [the 8 bytes
// the receive path keeps in front of the frame: the PPDU's two timestamps]
// [TLV tag 17, length = event length - 16] [the frame as received, padded to 4].
enum : uint32_t {
  WMI_BF_CAPTURE_EVENTID = 0x1e002,
  WMITLV_TAG_BF_CAPTURE_HDR = 193,
  WMI_BF_CAPTURE_HDR_LEN = 8,
  WMI_BF_CAPTURE_OFF_ARRAY_TLV = 12,
  WMI_BF_CAPTURE_OFF_FRAME = 16,
  WLAN_BF_CAPTURE_MAX_BYTES = 2036,          // longer frames are dropped
};
static_assert(WMI_BF_CAPTURE_OFF_ARRAY_TLV == WMITLV_HDR_LEN + WMI_BF_CAPTURE_HDR_LEN, "header, then the array");
static_assert(WMI_BF_CAPTURE_OFF_FRAME == WMI_BF_CAPTURE_OFF_ARRAY_TLV + WMITLV_HDR_LEN, "the frame in the array");
constexpr uint32_t wmi_bf_capture_event_len(uint32_t n) { return (n + WMI_BF_CAPTURE_OFF_FRAME + 3) & ~3u; }
static_assert(wmi_bf_capture_event_len(1) == 20, "(frame length + 19) rounded down to 4");

// Diag event 2750 of a received connection frame (30 bytes, little-endian):
//   [0] MAC id + 1  [1] vdev id of the addressed vdev, 255 for none
//   [2-3] channel number  [4-7] signal (the combined signal byte, signed)
//   [8-9] the two frame-control bytes  [10] 1 when the frame went to the host
//   [11] 0  [12-13] sequence number  [14-15] 0  [16-19] frame length (no FCS)
//   [20-25] sender address (address 2)  [26-29] 0
enum : uint32_t {
  WLAN_MGMT_RX_DIAG_CONN_EVENT = 2750,
  WLAN_MGMT_RX_DIAG_CONN_BYTES = 30,
  WLAN_MGMT_RX_DIAG_OFF_PDEV = 0,
  WLAN_MGMT_RX_DIAG_OFF_VDEV = 1,
  WLAN_MGMT_RX_DIAG_OFF_CHAN = 2,
  WLAN_MGMT_RX_DIAG_OFF_SIGNAL = 4,
  WLAN_MGMT_RX_DIAG_OFF_FC = 8,
  WLAN_MGMT_RX_DIAG_OFF_DELIVERED = 10,
  WLAN_MGMT_RX_DIAG_OFF_SEQ = 12,
  WLAN_MGMT_RX_DIAG_OFF_LEN = 16,
  WLAN_MGMT_RX_DIAG_OFF_TA = 20,
  WLAN_MGMT_RX_DIAG_NO_VDEV = 255,
};
static_assert(WLAN_MGMT_RX_DIAG_OFF_TA + 6 + 4 == WLAN_MGMT_RX_DIAG_CONN_BYTES, "sender address, then a zero word");
// Diag log packets of received frames (a frame record of
// wlan_mgmt_rx_diag_log_fill): 6465 association responses, 6477
// reassociation responses, 6469 probe requests (at most 748 frame bytes, as
// the transmit side logs them), 6470 probe responses and 6473 action frames
// (at most 750 bytes for all but probe requests).
enum : uint32_t {
  WLAN_MGMT_RX_LOG_ASSOC_RESP = 6465,
  WLAN_MGMT_RX_LOG_PROBE_REQ = 6469,
  WLAN_MGMT_RX_LOG_PROBE_RESP = 6470,
  WLAN_MGMT_RX_LOG_ACTION = 6473,
  WLAN_MGMT_RX_LOG_REASSOC_RESP = 6477,
  WLAN_MGMT_RX_LOG_PROBE_REQ_MAX = 748,
  WLAN_MGMT_RX_LOG_FRAME_MAX = 750,
  WLAN_MGMT_RX_LOG_HDR_BYTES = 20,   // diag log header (12) and frame record header (8)
};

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
// vdev forwards everything, then with status bit 0x40). A phy-error report
// (receive-status flags bit 1) is beamforming feedback for the beamforming
// store or goes up as 0x4003; a frame marked for beamforming capture
// (status byte 67 bit 5) goes up as 0x1e002 while the host asked for
// management frames and capture is on. 0 sent (or the feedback stored), -1
// not (filtered, malformed, too long or no event).
int _wlan_mgmt_rx_frame_handler(wal_peer* peer, wal_pdev* pdev, const offldmgr_mgmt_buf* buf);
// Sends the frame (FCS excluded) with the receive status word; 0 or -1.
int _wlan_send_mgmt_to_host(wal_pdev* pdev, const offldmgr_mgmt_buf* buf, uint32_t status);
int _wmi_send_mgmt_rx_event(wal_pdev* pdev, const offldmgr_mgmt_buf* buf, uint32_t frame_len, uint32_t status);
// The host's wish for management frames (beacons, probe responses and the
// frames the filter leaves to it): of the device (WLAN_MGMT_RX_DEVICE) or
// of one MAC. Both start off.
void wlan_mgmt_rx_set_fwd_to_host(uint32_t mac_id, uint32_t on);
// A phy-error report (receive-status flags bit 1) as event 0x4003 in front
// of the report: dropped (-1, logged) without the receive-status words,
// when the code word has neither bit 24 nor bit 26 and the pdev's phy-error
// reporting is off, when both status words are 0, while the host is
// suspended unless the code word has bit 2 or bit 24, for a report longer
// than 1956 bytes, or with no event; 0 sent.
int wlan_phyerr_wmi_send_phyerr_rx_event(wal_pdev* pdev, const offldmgr_mgmt_buf* buf);
// Frames sent up and frames the filter or the limits kept back.
uint32_t wlan_mgmt_rx_sent_count(void);
uint32_t wlan_mgmt_rx_dropped_count(void);
// VHT NDP announcements (subtype 5) and beamforming report polls (4) heard
// for one of our beamforming vdevs; 0 for other subtypes.
uint32_t wlan_mgmt_rx_txbf_ctrl_count(uint32_t subtype);
