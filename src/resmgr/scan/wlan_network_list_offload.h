// The network-list offload: a sleeping host hands the firmware up to 16
// preferred networks; the firmware scans on its own on a fast-then-slow
// schedule (requester 29, or through channel prediction), watches every
// beacon and probe response of those scans for a listed network and tells
// the host (event 0x18001) or wakes it. In ePNO mode the list only serves
// the matching during extended scan's scans. Commands 0x18001 and 0x18004
// arrive on "WLAN RT", where the scan events, sensor reports and the timer
// run too.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "resmgr/scan/wlan_scan.h"
#include "resmgr/scan/wlan_scan_sch.h"

struct wlan_dev;
struct wmi_dispatch_table;

enum : uint32_t {
  WLAN_NLO_MAX_NETWORKS = 16,
  WLAN_NLO_RECORDS = 1,
  WLAN_NLO_REQUESTER = 29,
  WLAN_NLO_EXTSCAN_REQUESTER = 50,
  WLAN_NLO_CLIENT = 3,              // the offload manager's non-data client
  WLAN_NLO_FRAME_MASK = 0x300,
  WLAN_NLO_UT_MODULE = 29,
  WLAN_NLO_WAKE_EVT_MATCH = 7,      // wake-on-WLAN events
  WLAN_NLO_WAKE_EVT_EPNO = 25,
  WLAN_NLO_WAKE_REASON_MATCH = 0,
  WLAN_NLO_WAKE_REASON_EPNO = 29,
};
// Command flags (and the phase bits the firmware keeps in them).
enum : uint32_t {
  WLAN_NLO_F_STOP = 1u << 0,
  WLAN_NLO_F_START = 1u << 1,
  WLAN_NLO_F_SLOW = 1u << 4,
  WLAN_NLO_F_FAST = 1u << 5,
  WLAN_NLO_F_DIRECT_SSID_ONLY = 1u << 6,
  WLAN_NLO_F_EPNO = 1u << 7,
  WLAN_NLO_F_PASSIVE = 1u << 8,
  WLAN_NLO_F_CONNECTED = 1u << 13,
};

// One network, the same 76 bytes in the command and in the record.
struct wlan_nlo_network {
  uint32_t tlv_hdr;
  uint32_t ssid_valid, ssid_len;
  uint8_t ssid[32];
  uint32_t cipher_valid, cipher;
  uint32_t auth_valid, auth;        // ePNO: a mask of seen classes
  uint32_t rssi_valid;
  int32_t rssi_thresh;              // dBm
  uint32_t flags_valid, flags;
};
static_assert(sizeof(wlan_nlo_network) == 76, "a network entry is 76 bytes");

struct wlan_nlo_record {
  uint8_t vdev_id;
  uint8_t active;
  uint8_t stopped;
  uint8_t queued;                   // the scan request sits at the scheduler
  uint32_t flags;
  uint16_t max_cycles;
  uint16_t multiplier;
  uint32_t fast_ms, slow_ms;
  uint32_t mawc_on;
  uint32_t mawc_state;
  uint32_t mawc_growth, mawc_init_ms, mawc_max_ms;
  uint32_t mawc_interval_ms;
  cmnos_timer timer;
  uint32_t scan_id;
  wlan_nlo_network nets[WLAN_NLO_MAX_NETWORKS];
  wlan_scan_req req;
  uint16_t fast_cycles;
  uint8_t rescan_pending;
  uint8_t net_count;
  uint8_t match_sent;
  uint32_t delay_ms;
  uint32_t in_use;
  uint32_t pred_on;
  int32_t rel_rssi, band1, band2;
  uint16_t pred_repeat_probe;       // the repeat-probe time prediction replaced
};

struct wlan_nlo_ctx {
  wlan_nlo_record* records;
  wlan_scan_sch_ctxt* sch;
  uint32_t count;
  wlan_dev* dev;
  // The frame the last ePNO match marked (extended scan reads the mark).
  const uint8_t* epno_marked;
};

// Device initialisation: the context and its one record, the scan-event
// handler, the records' timers; the unit-test module. Null without memory
// or scheduler.
wlan_nlo_ctx* wlan_nlo_init(wlan_dev* dev);
// The device's context (null before init).
wlan_nlo_ctx* wlan_nlo_get_ctx(void);
// The command table (0x18001, 0x18004), registered by the device's start.
extern wmi_dispatch_table wlan_nlo_dispatch_table;
void wlan_nlo_wmi_dispatch(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
void wlan_network_list_offload_config_handle(void* tlvs);
void wlan_nlo_mawc_config_handle(void* tlvs);

void wlan_nlo_start_cycle(wlan_nlo_ctx* ctx, wlan_nlo_record* r);
void wlan_nlo_stop(wlan_nlo_ctx* ctx, wlan_nlo_record* r);
int wlan_nlo_submit_scan(uint32_t pred_on, wlan_scan_sch_ctxt* sch, wlan_scan_req* req, uint32_t* scan_id);
void wlan_nlo_timer_handler(cmnos_timer* timer, void* record);
void wlan_nlo_scan_event_handler(wlan_scan_sch_ctxt* sch, wlan_scan_event* ev, void* ctx, uint32_t slot);
void wlan_nlo_mawc_sensor_cb(uint32_t client_id, uint32_t state, void* record);
// Event 0x18001 or 0x18002 with the vdev id: 0 sent.
int wlan_nlo_send_event(uint32_t event_id, uint32_t vdev_id);

// ---- frame matching ----
// A beacon or probe response during a network-list (or ePNO) scan, from
// its 802.11 header, `len` with the FCS, heard on `rx_mhz` with the
// receive descriptor's RSSI byte `rssi`: 1 not for the host, 0 passed on to
// the host's management path, 2 the host was woken.
int wlan_nlo_match_frame(wlan_nlo_record* r, wlan_nlo_ctx* ctx, const uint8_t* frame, uint32_t len, uint32_t rx_mhz,
                         uint32_t rssi);
// Non-data client 3: the record the scan runs for.
int wlan_nlo_rx_frame(void* ctx, const uint8_t* frame, uint32_t len, uint32_t rx_mhz, uint32_t rssi);
// A network without a valid SSID matches every SSID element; otherwise the
// element must be non-empty and equal to the network's SSID.
bool wlan_nlo_ssid_match(const uint8_t* ssid_ie, const wlan_nlo_network* net);
// The suite type at byte `pos` of element `ie` when its OUI is `oui`
// (00-0F-AC or 00-50-F2 as a 24-bit big-endian value) and its type is 1, 2,
// 4 or 5; otherwise `*out` is left alone.
void wlan_nlo_cipher_suite_type(const uint8_t* ie, uint32_t pos, uint32_t oui, uint8_t* out);
// Extended scan's SSID provider: the record's hidden-network SSIDs (ePNO
// networks with flag bit 0) into `out`, at most `max`; their count.
uint32_t wlan_nlo_get_hidden_ssids(void* ctx, wlan_scan_ssid* out, uint32_t max);

// The unit-test module 29 (sub-commands 1 start, 2 stop, 3 motion-aided).
void wlan_nlo_unit_test(uint32_t argc, const uint32_t* args, uint8_t vdev_id, uint32_t token);
