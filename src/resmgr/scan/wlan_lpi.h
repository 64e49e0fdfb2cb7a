// The low-power scan-result relay: scan results for a client on the
// low-power application processor instead of the host. The client picks the
// fields of each per-BSS record with a 32-bit mask; results go out as
// message 0x102b001, status codes as 0x102b002 (both routed to the
// WLAN-service server). The client may run scans of its own (requester 49)
// or switch on relay mode, in which every scan's results are relayed.
#pragma once
#include <stdint.h>

#include "resmgr/scan/wlan_scan.h"

struct wlan_dev;
struct wlan_scan_sch_ctxt;
struct wlan_vdev;
struct wmi_dispatch_table;

enum : uint32_t {
  WLAN_LPI_REQUESTER = 49,
  WLAN_LPI_CLIENT = 16,               // offload manager non-data client
  WLAN_LPI_FRAME_MASK = 0x300,        // beacons and probe responses
  WLAN_LPI_BUF_BYTES = 1176,          // result records (with the channel list) of one message
  WLAN_LPI_MSG_BYTES = 1200,
  WLAN_LPI_MAX_CHANNELS = 68,
  WLAN_LPI_MAX_RECORDS = WLAN_LPI_BUF_BYTES / 8,
  WLAN_LPI_NO_REQUEST = 0xffffffffu,
  // Messages and their TLVs.
  WLAN_LPI_RESULTS_MSG = 0x102b001,
  WLAN_LPI_STATUS_MSG = 0x102b002,
  WLAN_LPI_TAG_RESULTS = 299,
  WLAN_LPI_TAG_STATUS = 337,
  WLAN_LPI_STATUS_BYTES = 12,
  // Commands.
  WMI_LPI_RELAY_CMDID = 0x2b001,
  WMI_LPI_SCAN_CMDID = 0x2b002,
  WMI_LPI_STOP_CMDID = 0x2b003,
  WMI_LPI_TAG_RELAY = 296,
  WMI_LPI_TAG_SCAN = 297,
  WMI_LPI_TAG_STOP = 298,
  WMI_LPI_RELAY_BYTES = 16,
  WMI_LPI_SCAN_BYTES = 88,
  WMI_LPI_STOP_BYTES = 20,
};

// Status codes of 0x102b002.
enum : uint32_t {
  WLAN_LPI_ST_OK = 0,
  WLAN_LPI_ST_START_FAILED = 1,       // also: too many SSIDs, BSSIDs or element bytes
  WLAN_LPI_ST_BAD_CHANNELS = 2,
  WLAN_LPI_ST_NO_STA_VDEV = 4,
  WLAN_LPI_ST_TIMED_OUT = 5,
  WLAN_LPI_ST_BUSY = 6,
  WLAN_LPI_ST_CYCLE_END = 7,
};
// Record field bits of the mask (bits 25-27 and 31 select nothing).
enum : uint32_t {
  WLAN_LPI_F_BSSID = 1u << 0,
  WLAN_LPI_F_FREQ = 1u << 4,
  WLAN_LPI_F_AGE = 1u << 9,
  WLAN_LPI_F_VALID = 0x71ffffffu,
};

struct lpi_ctx {
  // Relay mode.
  uint32_t relay_enabled;
  uint32_t relay_mask;
  // The own scan.
  uint8_t scan_active;
  uint8_t client_registered;
  uint32_t scan_mask;                 // command word 4
  uint32_t requester_id;
  uint32_t scan_id;
  uint32_t vdev_id;
  uint32_t scan_requested;            // queued, not yet started
  uint32_t handler_registered;
  // Results.
  uint8_t buf[WLAN_LPI_BUF_BYTES];
  uint32_t used;
  uint16_t rec_off[WLAN_LPI_MAX_RECORDS];
  uint32_t nrec;
  alignas(4) uint8_t msg[12 + WLAN_LPI_MSG_BYTES];  // 12 bytes in front for the WMI headers
  uint32_t lpi_field_mask;
  uint32_t nchan;
  uint32_t chans[WLAN_LPI_MAX_CHANNELS];
  uint32_t msg_in_flight;
  // Scans on a foreign channel (the extended scan's frame rule).
  uint32_t on_foreign;
  wlan_dev* dev;
};

// Device initialisation: the context from RAM arena 3 (null when there is no room).
lpi_ctx* wlan_lpi_init(wlan_dev* dev);
lpi_ctx* wlan_lpi_get_ctx(void);
void* wlan_lpi_alloc(uint32_t size);
// The stack start: the command table (0x2b001-0x2b003). Until the device's
// modules are initialised (wlan_lpi_init) the commands are logged and ignored.
void wlan_lpi_register(void);
extern wmi_dispatch_table wlan_lpi_dispatch_table;

void wlan_lpi_cmd_handler(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
void wlan_lpi_scan_event_handler(wlan_scan_sch_ctxt* sch, wlan_scan_event* ev, void* arg, uint32_t slot);
// The offload manager's client: 1 when the frame is taken (an own scan has the client registered).
uint32_t wlan_lpi_frame_handler(lpi_ctx* c, const uint8_t* frame, uint32_t len, uint32_t rx_mhz, uint32_t rssi);
// Appends one record of the frame; false when it did not fit (results sent, record withdrawn).
bool wlan_lpi_append(lpi_ctx* c, const uint8_t* frame, uint32_t len, uint32_t rx_mhz, uint32_t rssi);
void _wlan_lpi_send_result(lpi_ctx* c);
void wlan_lpi_msg_done(void* arg);
// Vdev deletion: the vdev's LPI scan, when active, leaves the scheduler.
void wlan_lpi_vdev_delete(wlan_vdev* vdev);
