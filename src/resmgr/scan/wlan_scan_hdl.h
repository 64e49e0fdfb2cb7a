// The per-MAC scan handle: the scan channel table the host sets (WMI
// 0x3003) and the queries other subsystems make of it, the start and stop
// of a queued request on one MAC (dwell bounds, wildcard SSID, scan id,
// visit orders, randomisation, IE copy, maximum scan time), and the three
// marks that age on the table (beacon found, radar, passive DFS turned
// active). The scan state machine's own fields land beside these.
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "os/sm_engine.h"
#include "resmgr/scan/wlan_scan.h"
#include "resmgr/virtual_channel.h"
#include "wal/core/wal_local_frame.h"

struct wlan_dev;
struct wlan_pdev;
struct wlan_vdev;
struct wlan_scan_sch_ctxt;
struct ocs_ch_req;
struct resmgr_link;
struct wlan_scan_hdl;

enum : uint32_t {
  WLAN_SCAN_CHAN_TABLE_MAX = 68,
  WLAN_SCAN_CHAN_ENTRY_BYTES = 36,
  WLAN_SCAN_HDL_IE_BYTES = 512,
  WLAN_SCAN_PHY_MODE_MAX = 15,
  WLAN_SCAN_MAX_BW_DEFAULT = 3,
  WLAN_SCAN_HDL_PM_REQUESTER = 9,
  WLAN_SCAN_HDL_PM_OWNER = 255,
  WLAN_SCAN_HDL_ALT_REC_BYTES = 20,  // one requester-alternation record per vdev
  WLAN_SCAN_FREQ_2G_MAX = 2999,
  WLAN_SCAN_FREQ_5G_MIN = 4901,      // above 4900 MHz
  WLAN_SCAN_RADAR_HOLD_US = 1800000000u,  // 30 minutes
  WLAN_SCAN_RADAR_AGE_MS = 1799999,
  WLAN_SCAN_DFS_PROBE_US = 2000,     // first probe on a passive DFS channel a beacon turned active
  WLAN_SCAN_DIAG_EVENT_ORDER = 2759,
  WLAN_SCAN_DIAG_EVENT_BYTES = 24,
  WLAN_SCAN_DIAG_MAX_CHANS = 10,
};

// Flags byte of a channel entry.
enum : uint8_t {
  WLAN_SCAN_CHAN_PASSIVE = 1u << 0,         // is_passive
  WLAN_SCAN_CHAN_HT = 1u << 1,              // is_ht_allowed
  WLAN_SCAN_CHAN_VHT = 1u << 2,             // is_vht_allowed
  WLAN_SCAN_CHAN_BCN_FOUND = 1u << 3,       // is_bcn_found
  WLAN_SCAN_CHAN_DFS = 1u << 4,             // is_dfs_ch
  WLAN_SCAN_CHAN_RADAR = 1u << 5,           // is_radar_detected
  WLAN_SCAN_CHAN_NAN_OFF = 1u << 6,         // NAN not allowed
};

// One entry of the scan channel table (36 bytes, fields in order).
struct wlan_scan_chan_entry {
  uint16_t mhz;
  uint16_t cf1;
  uint16_t cf2;
  uint16_t pad0;
  uint32_t phy_mode;
  uint8_t reg_power;           // byte 2 of the host's first regulatory word
  uint8_t power2;              // left 0 by the host command
  uint16_t flags2;             // bit 0 host info bit 14, bit 1 host info bit 15
  uint8_t max_txpwr;           // half-dB steps
  uint8_t pad1[3];
  uint32_t last_bcn_timestamp; // ms
  uint32_t csa_recv_timestamp; // ms
  uint8_t flags;
  uint8_t pad2[3];
  uint32_t max_bw;             // maximum bandwidth code
};
static_assert(sizeof(wlan_scan_chan_entry) == WLAN_SCAN_CHAN_ENTRY_BYTES, "a scan channel entry is 36 bytes");

// Scan state bits of a handle.
enum : uint16_t {
  WLAN_SCAN_HDL_ST_SCANNING = 1u << 0,
  WLAN_SCAN_HDL_ST_STOP_REQ = 1u << 1,
  WLAN_SCAN_HDL_ST_BCN_TIMER = 1u << 2,
  WLAN_SCAN_HDL_ST_RADAR_TIMER = 1u << 3,
  WLAN_SCAN_HDL_ST_UP_ON_2G = 1u << 4,     // an up vdev works on the visited 2.4 GHz channel
  WLAN_SCAN_HDL_ST_UP_ON_5G = 1u << 5,     // an up vdev works on the visited 5 GHz channel
  WLAN_SCAN_HDL_ST_BIT6 = 1u << 6,
  WLAN_SCAN_HDL_ST_SPOOF_2G = 1u << 7,     // a spoofed address is programmed on the 2.4 GHz channel's pdev
  WLAN_SCAN_HDL_ST_SPOOF_5G = 1u << 8,     // ... on the 5 GHz channel's pdev
};
// Cancel flags of a handle (the scan state machine's flag word).
enum : uint32_t {
  WLAN_SCAN_HDL_REST_EXT = 1u << 0,        // the rest extension runs
  WLAN_SCAN_HDL_CANCELLED = 1u << 1,
  WLAN_SCAN_HDL_TIMED_OUT = 1u << 2,
  WLAN_SCAN_HDL_CHAN_LIST_REPLACE = 1u << 3,
};
// Stop kinds.
enum : uint32_t { WLAN_SCAN_STOP_CANCEL = 0, WLAN_SCAN_STOP_TIMEOUT = 1 };
// The channel kinds of _wlan_scan_get_support_ch.
enum : uint32_t {
  WLAN_SCAN_SUPP_ALL = 0, WLAN_SCAN_SUPP_2G = 1, WLAN_SCAN_SUPP_5G = 2, WLAN_SCAN_SUPP_2G_5G = 3,
  WLAN_SCAN_SUPP_5G_2G = 4,
};
// wlan_scan_get_chan_scan_type's answers.
enum : uint32_t { WLAN_SCAN_TYPE_NONE = 0, WLAN_SCAN_TYPE_PASSIVE = 1, WLAN_SCAN_TYPE_ACTIVE = 2 };
// Scan flag bit 9: a passive DFS channel keeps passive probing.
enum : uint32_t { WLAN_SCAN_F_KEEP_PASSIVE = 1u << 9 };

// Adaptive dwell's per-visit state and host settings (wlan_scan_adaptive.cpp).
struct wlan_scan_adaptive_blk {
  wlan_scan_hdl* hdl;
  uint8_t mode;                // of the current visit, 0 to 2
  uint8_t band;                // 0 the 2.4 GHz channel, 1 the 5 GHz channel
  uint32_t base[5];            // cycle counters at the step start: 2nd, 1st, 3rd, 4th, 5th output
  uint32_t frames;             // beacons and probe responses since the last step end
  uint8_t frames_seen;
  uint8_t busy;                // smoothed busy share, percent
  uint8_t step;
  uint8_t armed;
  uint8_t measuring;
  uint8_t start_on_probe;      // the next sent probe starts the measurement
  cmnos_timer step_timer;
  uint32_t enable;
  uint8_t default_mode;        // 3: off
  uint8_t weight;              // smoothing weight, percent
  uint8_t third;
  uint32_t fourth;
};
// The probe-request element blocks (written by the probe sender, read by
// the frame builder through the scan manager).
enum : uint32_t { WLAN_SCAN_PROBE_BLK1_BYTES = 3, WLAN_SCAN_PROBE_BLK2_BYTES = 4 };

struct wlan_scan_hdl {
  wlan_dev* dev;
  wlan_scan_sch_ctxt* sch;
  void* mgr;                   // the scan manager
  wlan_vdev* vdev;             // the scan's vdev
  uint32_t requester;
  uint32_t requester_id;
  uint32_t scan_id;
  uint32_t priority;
  wlan_scan_req req;           // the running request's descriptor
  uint8_t ie[WLAN_SCAN_HDL_IE_BYTES];
  uint16_t state;              // WLAN_SCAN_HDL_ST_*
  // The machine's timers the passive-DFS switch re-arms (bound by the
  // scan state machine).
  cmnos_timer probe_timer;
  cmnos_timer dwell_timer;
  cmnos_timer dwell2_timer;
  cmnos_timer chan_util_timer;
  // The scan state machine ("SCAN SM", wlan_scan_sm.cpp): its instance and
  // the timers only it arms.
  sm_shared* sm;
  sm_instance sm_inst;
  cmnos_timer check_activity_timer;
  cmnos_timer rest_timer;
  cmnos_timer local_probe_timer;
  cmnos_timer ocs_wd_timer;    // the channel-request watchdog
  uint32_t cancel_flags;       // WLAN_SCAN_HDL_CANCELLED ...
  uint8_t num_chans;
  wlan_scan_chan_entry chans[WLAN_SCAN_CHAN_TABLE_MAX];
  void* pm_req;                // the handle's power-arbiter requester
  uint8_t scanhdl_id;          // the MAC index
  uint8_t order_2g[WLAN_SCAN_CHAN_TABLE_MAX];
  uint8_t order_5g[WLAN_SCAN_CHAN_TABLE_MAX];
  int16_t pos_2g, pos_5g;      // -1 before the first channel
  int16_t start_pos_2g, start_pos_5g;  // where a start begins (the scan manager's resume positions)
  uint8_t cnt_2g, cnt_5g;
  uint32_t start_time;         // ms
  uint32_t max_scan_time;      // ms
  uint32_t bcn_hold_ms;        // beacon-found hold (0: none)
  uint16_t rand_seq;           // 11 bits
  uint8_t rand_addr[3][6];
  uint16_t scan_id_counter;
  cmnos_timer bcn_timer;
  cmnos_timer radar_timer;
  cmnos_timer max_scan_timer;
  uint32_t burst_left;         // ms of burst budget
  uint32_t special_mode;
  uint32_t probe_oui;          // WMI 0x3006
  uint32_t oce_flags;          // the OCE state (bit 2: the channel-utilisation check runs)
  uint8_t* alt_recs;           // requester alternation: 20 bytes per vdev
  // ---- the channel visits of the state machine ----
  ocs_ch_req* ch_req;          // the channel request held (null: none)
  resmgr_link* link_2g;        // the links of the visited channels
  resmgr_link* link_5g;
  resmgr_chan_rec link_rec[2]; // their channel records (the links keep a pointer)
  wlan_pdev* pdev_2g;          // the pdevs of the visited channels (null: none)
  wlan_pdev* pdev_5g;
  int16_t visit_2g, visit_5g;  // table indexes of the channels of the request (-1: none)
  uint32_t last_return_us;     // last return from a foreign channel
  uint32_t dwell_deadline[2];  // us, of the visited 2.4 GHz and 5 GHz channel
  uint8_t filter_word[2];      // receive filters the visit switched on (2.4 GHz, 5 GHz pdev)
  // ---- probe requests of a visit ----
  uint8_t ssid_pos, bssid_pos; // the mode without probe spacing
  uint16_t probes_sent;
  uint16_t passes;             // allowed passes
  uint16_t spacing_idx;        // the mode with probe spacing
  uint16_t max_ch_time[2];     // FILS maximum channel time per visited channel
  uint8_t oce_checks;          // channel-utilisation checks of the deferral
  uint64_t oce_busy_base;      // busy cycles at the last check
  uint16_t seq_counter;        // probe sequence numbers (scan flag bit 24)
  // The completion of the probe that ends the first set of SSID-BSSID
  // pairs of a visit (adaptive dwell measures from it), and whether that
  // probe went out in this visit.
  wal_local_txcomp_ctx probe_done;
  uint8_t first_set_sent;
  uint32_t extra_slots;
  uint8_t* extra;              // 8 bytes per extra slot
  wlan_scan_adaptive_blk adaptive;
  uint8_t probe_blk1[WLAN_SCAN_PROBE_BLK1_BYTES];  // DS Parameter Set element
  uint32_t probe_blk1_len;
  uint8_t probe_blk2[WLAN_SCAN_PROBE_BLK2_BYTES];  // {transmit power, 0}
  uint32_t probe_blk2_len;
};

// Makes the handle of MAC `mac` for the scan manager `mgr`: 0, or 2 when
// memory or the power-arbiter requester cannot be had.
int wlan_scan_hdl_create(void* mgr, wlan_scan_hdl** out, wlan_dev* dev, uint32_t unused, uint32_t extra_slots,
                         uint32_t mac);
// Starts `req` on this MAC: 0 started (or abandoned without a running
// scheduler request), 13 a scan already runs here, 14 a request whose vdev
// does not exist or has type 0 (refused).
int wlan_scan_start(wlan_scan_hdl* h, const wlan_scan_req* req, uint32_t requester, uint32_t requester_id,
                    uint32_t priority, uint32_t* scan_id, uint32_t logged);
// Stops this MAC's scan (kind 0 cancel, 1 time-out, other plain): 0, 14 none runs.
int wlan_scan_stop(wlan_scan_hdl* h, uint32_t requester, uint32_t scan_id, uint32_t kind);
// One MAC's table from a parsed WMI 0x3003; a list beyond the table or with
// a PHY mode above 15 leaves the table as it was.
void wlan_scan_set_chan_list(wlan_scan_hdl* h, const void* tlvs);
// The beacon-found hold time of every MAC's handle.
void wlan_scan_set_pdev_time_param(wlan_dev* dev, uint32_t seconds);
// A beacon or probe response received on `mhz` during a scan.
void wlan_scan_bcn_rx_on_chan(wlan_scan_hdl* h, uint32_t mhz);
// A channel switch announcement: the radar mark of `mhz` on the MAC that
// serves it for the vdev.
void wlan_scan_mark_passive_chan_active(uint32_t mhz, uint32_t vdev_id);

// Queries (the first MAC's table unless said otherwise).
uint32_t wlan_scan_get_chan_scan_type(wlan_scan_sch_ctxt* sch, uint32_t mhz, uint32_t check_req, uint8_t* nan_off);
uint32_t wlan_scan_get_chan_flags(wlan_scan_sch_ctxt* sch, uint32_t mhz, uint32_t* max_bw);
int32_t wlan_scan_get_chan_power_info(wlan_scan_sch_ctxt* sch, uint32_t mhz, uint8_t* max_power, uint8_t* reg_power,
                                      uint8_t* power2);
uint32_t wlan_scan_has_passive_2g(const wlan_scan_hdl* h);
// The table entry of `mhz` in the handle (null: not listed).
wlan_scan_chan_entry* wlan_scan_find_chan(wlan_scan_hdl* h, uint32_t mhz);
