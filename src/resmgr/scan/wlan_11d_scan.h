// The 11d country scan offload: bound to one station vdev, it runs a
// periodic background scan, counts the countries the access points heard
// announce in their Country element (each access point once per scan) and,
// at the end of each scan, tells the host of a country other than the
// current one (WMI event 0x3a002), waking a sleeping host when it allows it.
// The host then sets the country through the regulatory commands.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"

struct wlan_dev;
struct wlan_vdev;
struct wlan_vdev_event;
struct pool_ctxt;
struct wlan_scan_sch_ctxt;
struct wlan_scan_event;

enum : uint32_t {
  WLAN_11D_MAX_COUNTRIES = 25,
  WLAN_11D_MAX_BSSIDS = 50,
  WLAN_11D_REQUESTER = 30,          // the scan scheduler's requester module
  WLAN_11D_P2P_LO_REQUESTER = 66,   // the P2P listen offload's
  WLAN_11D_CLIENT = 26,             // non-data offload client
  WLAN_11D_FRAME_MASK = 0x300,      // beacons and probe responses
  WLAN_11D_PRIORITY = 2,
  // Instance states.
  WLAN_11D_ST_WAIT = 1,             // waiting for the next period
  WLAN_11D_ST_SCAN = 2,             // scan running
  // Instance flags.
  WLAN_11D_F_QUEUED = 1u << 0,
  // Context flag word: country count, "US" heard, BSSID count.
  WLAN_11D_CF_COUNTRIES_MASK = 0xffu,
  WLAN_11D_CF_US = 1u << 9,
  WLAN_11D_CF_BSSIDS_SHIFT = 16,
  WLAN_11D_CF_BSSIDS_MASK = 0xffu << 16,
  // Stop kinds.
  WLAN_SCAN_OFFLOAD_KIND_11D = 0,
  WLAN_SCAN_OFFLOAD_KIND_P2P_LO = 1,
  // The host wake for a new country.
  WLAN_11D_WOW_EVENT = 34,
  WLAN_11D_WOW_REASON = 47,
  // The record of wlan_11d_scan_offload_cmd.
  WLAN_11D_OP_START = 0,
  WLAN_11D_OP_STOP = 1,
};

// One entry of the country list: votes and the three country characters.
struct wlan_11d_country {
  uint8_t votes;
  uint8_t code[3];
};
static_assert(sizeof(wlan_11d_country) == 4, "a country entry is 4 bytes");

struct wlan_11d_scan_ctxt;

// The offload's instance (one at a time, from the context's pool).
struct wlan_11d_scan_vdev {
  wlan_11d_scan_ctxt* ctxt;
  uint32_t vdev_id;
  uint32_t state;
  uint32_t period_ms;
  uint32_t scan_id;
  uint32_t flags;
  cmnos_timer timer;
};

// The device's 11d context (wlan_dev::d11_scan).
struct wlan_11d_scan_ctxt {
  wlan_dev* dev;
  wlan_11d_country countries[WLAN_11D_MAX_COUNTRIES];
  uint8_t bssids[WLAN_11D_MAX_BSSIDS][6];
  pool_ctxt* pool;
  wlan_11d_scan_vdev* inst;
  uint32_t flags;
};

// The record of the second entry.
struct wlan_11d_scan_offload_rec {
  uint32_t op;
  uint32_t period_ms;
};

// Device start-up: the context with its one-node pool, then the command
// table (0x3a002 start, 0x3a003 stop).
void wlan_11d_scan_init(wlan_dev* dev);
// The device's context, or null before wlan_11d_scan_init.
wlan_11d_scan_ctxt* wlan_11d_scan_get_ctxt(void);

void wlan_11d_scan_wmi_cmd_handler(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
// The start command {vdev id, period}: refused with a log when the vdev is
// missing, free or refuses scans; ignored while an instance runs.
void wlan_11d_scan_vdev_start_handler(uint32_t vdev_id, uint32_t period_ms);
void wlan_11d_scan_offload_cmd(wlan_11d_scan_ctxt* ctx, const wlan_11d_scan_offload_rec* rec, uint32_t vdev_id);
// Stops the vdev's scan offload of `kind` (0 the 11d offload, 1 the P2P
// listen offload); 0.
int wlan_scan_offload_vdev_stop(uint32_t vdev_id, uint32_t kind);
// Takes the instance's request back from the scheduler; state 1, timer
// disarmed. `inst` is a wlan_11d_scan_vdev for kind 0.
void wlan_scan_offload_stop_periodic_scan(void* inst, uint32_t kind);
wlan_11d_scan_vdev* wlan_11d_scan_vdev_init(wlan_11d_scan_ctxt* ctx, uint32_t vdev_id);
void wlan_11d_scan_vdev_deinit(wlan_11d_scan_vdev* inst);
void wlan_11d_scan_request(wlan_11d_scan_vdev* inst);
void wlan_11d_scan_timer_handler(cmnos_timer* timer, void* arg);
void wlan_11d_scan_event_handler(wlan_scan_sch_ctxt* sch, wlan_scan_event* ev, void* arg, uint32_t slot);
void wlan_11d_scan_vdev_notif_handler(wlan_vdev* vdev, wlan_vdev_event* ev, void* arg);
// A received beacon or probe response (FCS included in `len`); always 0.
uint32_t wlan_11d_scan_rx_frame(wlan_11d_scan_ctxt* ctx, const uint8_t* frame, uint32_t len);
// The answer of a completed scan (sent when it differs from the current
// country).
void wlan_11d_scan_decide_country(wlan_11d_scan_ctxt* ctx);
