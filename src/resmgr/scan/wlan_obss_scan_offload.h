// The OBSS scan offload: a station vdev associated with a 40 MHz BSS on
// 2.4 GHz scans the band's channels at an interval for overlapping BSSs
// (requester type 18), collects the channels of BSSs without HT
// capabilities and the 40 MHz intolerant indications, and after each scan
// sends its access point a 20/40 BSS coexistence management frame when
// there is something to report.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"

struct wlan_dev;
struct wlan_vdev;
struct pool_ctxt;
struct wlan_scan_sch_ctxt;
struct wlan_scan_event;

enum : uint32_t {
  WLAN_OBSS_MAX_VDEVS = 2,
  WLAN_OBSS_MAX_PAIRS = 50,
  WLAN_OBSS_MAX_CHANNELS = 14,
  WLAN_OBSS_REQUESTER = 18,
  WLAN_OBSS_CLIENT = 21,              // offload manager client
  WLAN_OBSS_FRAME_MASK = 0x300,       // beacons and probe responses
  WLAN_OBSS_PRIORITY = 2,
  WLAN_OBSS_CFG_BYTES = 536,
};

// A vdev's configuration (from command 0x2a001; the vdev points to it).
struct obss_vdev_cfg {
  uint32_t scan_type;                 // 0 passive, else active
  uint32_t chan_freq[WLAN_OBSS_MAX_CHANNELS];
  uint16_t vdev_id;
  uint16_t dwell_passive;             // ms
  uint16_t dwell_active;              // ms
  uint16_t interval_s;
  uint16_t value[4];                  // words 6-9; value[1] is twice the probe spacing
  uint16_t ie_len;                    // not filled
  uint8_t ie[454];
  uint8_t chan_count;
  uint8_t op_class;
  uint8_t enabled;
  uint8_t intolerant;
};
static_assert(sizeof(obss_vdev_cfg) == WLAN_OBSS_CFG_BYTES, "a vdev's OBSS configuration is 536 bytes");

// One channel heard without HT capabilities, with its operating class.
struct obss_pair {
  uint8_t chan;
  uint8_t op_class;
};

// The device's context (set up by the module initialisation).
struct obss_scan_ctx {
  cmnos_timer timer;
  pool_ctxt* pool;                    // WLAN_OBSS_MAX_VDEVS configurations
  obss_pair* pairs;                   // WLAN_OBSS_MAX_PAIRS, 100 bytes of arena 3
  uint32_t intolerant_count;
  uint32_t enabled_count;
  wlan_scan_sch_ctxt* sch;
  uint32_t scan_id;
  uint16_t interval_s;
  uint8_t pair_count;
  wlan_dev* dev;
};

// Module initialisation: the context, its pool, pair list and timer; null
// when memory could not be had.
obss_scan_ctx* wlan_obss_scan_offload_init(wlan_dev* dev, wlan_scan_sch_ctxt* sch);
obss_scan_ctx* wlan_obss_scan_offload_get_ctx(void);
// The command table (0x2a001 enable, 0x2a002 disable).
void wlan_obss_scan_offload_register(void);
void wlan_obss_scan_offload_cmd_handler(void* ctx, uint32_t cmd_id, void* tlvs, uint32_t len);
// Disable: the vdev's configuration back to the pool; the last one stops
// the scans. Also run at vdev deletion.
void wlan_obss_scan_offload_stop(wlan_vdev* vdev);
// The scan of the first enabled vdev's configuration; 0, or the scheduler's status.
int wlan_obss_submit_scan(obss_scan_ctx* c);
void wlan_obss_timer_handler(cmnos_timer* timer, void* arg);
void wlan_obss_scan_event_handler(wlan_scan_sch_ctxt* sch, wlan_scan_event* ev, void* arg, uint32_t slot);
// A received beacon or probe response (FCS included in `len`); always 1.
uint32_t wlan_obss_frame_handler(obss_scan_ctx* c, const uint8_t* frame, uint32_t len, uint32_t rx_mhz);
bool wlan_obss_report_needed(const obss_scan_ctx* c, const obss_vdev_cfg* cfg);
// The 20/40 coexistence frame of `vdev` to its BSS peer; 0 sent.
int _wlan_obss_scan_form_2040coex_action_frame(obss_scan_ctx* c, wlan_vdev* vdev);
