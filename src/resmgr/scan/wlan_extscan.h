// Extended scan: a standing scan plan of up to 6 buckets of channels, each
// with its own period on a common base period (requester 50 at the scan
// scheduler), results kept per cycle and merged into a BSS cache with a
// sighting history, threshold and period reports, a BSSID hotlist of 128
// and an SSID hotlist of 8 entries, and a significant-change monitor of 16
// BSSIDs. Commands 0x2c001 to 0x2c00a, events 0x2c001 to 0x2c008. Only one
// extended scan runs per device; everything but the frame intake runs on
// "WLAN RT".
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "resmgr/scan/wlan_scan.h"
#include "resmgr/scan/wlan_scan_sch.h"

struct wlan_dev;
struct wlan_vdev;
struct wmi_dispatch_table;

enum : uint32_t {
  XBK_REQUESTER = 50,
  XBK_CLIENT = 14,              // the offload manager's non-data client
  XBK_FRAME_MASK = 0x300,
  XBK_MAX_BUCKETS = 6,
  XBK_MAX_CHANNELS = 40,
  XBK_MAX_SSIDS = 17,
  XBK_MAX_BSSIDS = 5,
  XBK_MIN_BASE_MS = 5000,
  XBK_PROVIDERS = 4,
  XBK_PROVIDER_SSIDS = 16,
  XBK_RESULTS = 32,
  XBK_CACHE = 256,
  XBK_CHAINS = 32,
  XBK_SIGHTINGS = 512,
  XBK_HOTLIST_BSSIDS = 128,
  XBK_HOTLIST_SSIDS = 8,
  XBK_CHANGE_ENTRIES = 16,
  XBK_UT_MODULE = 50,
  XBK_WAKE_EVT = 25,
  XBK_WAKE_REASON = 29,
  XBK_END16 = 0xffff,
};
// Configuration flags, report flags, operation event types.
enum : uint32_t { XBK_CFG_NO_RESULTS = 1u << 1 };
enum : uint32_t { XBK_REPORT_DISPATCH = 1u << 0, XBK_REPORT_CYCLE = 1u << 1 };
enum : uint32_t {
  XBK_OP_DISPATCHED = 1, XBK_OP_RESULTS = 2, XBK_OP_BUCKET_STARTED = 4, XBK_OP_BUCKET_COMPLETED = 8,
  XBK_OP_BUCKET_FAILED = 16, XBK_OP_CYCLE_OVERRUN = 32, XBK_OP_PERIOD = 64, XBK_OP_THRESHOLD = 128,
};
// Status words of event 0x2c001.
enum : uint32_t { XBK_STATUS_STARTED = 1, XBK_STATUS_STOPPED = 2, XBK_STATUS_REJECTED = 3 };

struct extscan_bucket {
  uint8_t id, band;
  uint32_t period_ms, max_period_ms;
  uint8_t exponent;
  uint16_t steps;
  uint32_t cur_period_ms;
  uint32_t scans;                 // since start
  uint32_t next_due_ms;           // since start
  uint32_t unused[4];
  uint8_t nchan, first;
  uint8_t fwd_flags;              // bit 0: every frame of this bucket's scans to the host
  uint8_t result_flags;           // bit 0: store this bucket's results
  uint32_t w10;
  uint8_t report_flags;           // bits 0-1 report flags, 2 start, 3 complete, 4 start-failure events
};

typedef uint32_t (*xbk_nlo_ssid_provider_fn)(void* arg, wlan_scan_ssid* out, uint32_t max);
struct xbk_provider {
  xbk_nlo_ssid_provider_fn fn;
  void* arg;
};

struct extscan_ctx {
  // The start configuration.
  uint32_t request_id, requester_id, table_id, vdev_id;
  uint32_t base_ms;
  uint32_t cfg_flags, report_flags, priority;
  uint16_t max_results;
  uint8_t threshold_pct, report_n, nbuckets, nchan;
  extscan_bucket buckets[XBK_MAX_BUCKETS];
  uint16_t chans[XBK_MAX_CHANNELS];
  wlan_scan_req req;
  wlan_scan_ssid own_ssids[XBK_MAX_SSIDS];
  uint8_t own_nssids;
  // The run.
  uint32_t running;
  uint32_t scan_id_counter;       // 12 bits, never 0
  uint32_t scan_ids[XBK_MAX_BUCKETS];
  uint32_t scan_start_ms[XBK_MAX_BUCKETS];
  uint32_t last_evt;
  uint32_t fwd_flags;             // of the bucket being scanned
  cmnos_timer tick_timer;
  uint32_t tick;
  uint32_t running_mask, completed_mask;
  uint32_t scan_active;
  uint32_t cycle_count;
  uint8_t cycle_no;
  uint64_t start_us;
  uint8_t client_regs;
  // Motion.
  uint32_t motion_on, motion_state, divisor, countdown[XBK_MAX_BUCKETS];
  uint32_t motion_vdev_registered, motion_sensor_registered;
  xbk_provider providers[XBK_PROVIDERS];
  wlan_scan_sch_ctxt* sch;
  wlan_dev* dev;
  uint32_t timer_set;
};

// ---- results and cache ----
struct extscan_bss_entry {
  uint32_t next;                  // cache chain link (XBK_END16: end)
  uint8_t bssid[6];
  uint8_t ssid_len;
  uint8_t ssid[32];
  uint8_t chan;
  uint32_t time_ms;
};
static_assert(sizeof(extscan_bss_entry) == 48, "a BSS record is 48 bytes");
struct extscan_sighting {
  uint8_t chain, pos;
  int8_t rssi;
  uint8_t cycle;
  uint8_t bucket_mask;
  uint8_t pad[3];
  uint32_t time_ms;
};
static_assert(sizeof(extscan_sighting) == 12, "a sighting is 12 bytes");
struct xbk_results {
  extscan_bss_entry table[XBK_RESULTS];
  extscan_sighting table_sight[XBK_RESULTS];
  uint8_t count, limit;
  extscan_bss_entry cache[XBK_CACHE];
  uint16_t free_head;
  uint16_t chain_head[XBK_CHAINS];
  uint16_t cache_free, cache_threshold, cache_used;
  uint32_t cache_flags;           // bit 0 threshold reached
  uint8_t cache_pending_wake;
  extscan_sighting sightings[XBK_SIGHTINGS];
  uint16_t sight_used, sight_threshold;
  uint32_t sight_flags;           // bit 1 threshold reached
  uint8_t pend_woken, pend_period, pend_threshold;
  uint8_t resetting;
  // The cached-results retry.
  cmnos_timer retry_timer;
  uint32_t retry_set, retry_armed;
  uint32_t retry_words[6];
  uint32_t retry_next;
};

// ---- hotlists ----
struct extscan_hotlist_entry {
  uint8_t bssid[6];
  uint8_t flags;                  // bit 0 found
  int8_t rssi_thresh;
  uint8_t misses;
  uint16_t chan_mhz;
  uint32_t last_seen_ms;
};
struct extscan_ssid_hotlist_entry {
  uint8_t ssid_len;
  uint8_t ssid[32];
  uint32_t band;                  // 0 any, 1 2.4 GHz, 2 active 5 GHz, 4 passive 5 GHz
  uint8_t flags;                  // bit 0 found, bit 7 seen on another channel
  uint8_t misses;
  int32_t low_rssi, high_rssi;
  uint16_t chan_mhz;
  uint32_t last_seen_ms;
  uint8_t bucket_mask;
};
struct xhl_wake_record {
  uint32_t pending;
  uint16_t chans[XBK_MAX_CHANNELS];
  uint32_t nchan;
  uint32_t scan_start_ms;
  uint32_t nbuckets, bucket;
};
struct xhl_list_hdr {
  uint32_t request_id, requester_id, table_id;
  uint8_t echo;
  uint16_t count, max;
  uint8_t lost_threshold;
};
struct xhl_bssid_list {
  xhl_list_hdr h;
  extscan_hotlist_entry e[XBK_HOTLIST_BSSIDS];
  xhl_wake_record wake;
};
struct xhl_ssid_list {
  xhl_list_hdr h;
  extscan_ssid_hotlist_entry e[XBK_HOTLIST_SSIDS];
  xhl_wake_record wake;
};

// ---- significant change ----
struct extscan_change_entry {
  uint8_t bssid[6];
  uint16_t chan_mhz;
  uint8_t low, high;              // dBm as unsigned bytes
  uint8_t misses;                 // 255: counts as lost, not incremented
  uint8_t flags;                  // bit 0 changed
  uint16_t sum;
  uint8_t index, count;
  uint32_t last_seen_ms;
  uint8_t samples[8];
};
static_assert(sizeof(extscan_change_entry) == 28, "a change entry is 28 bytes");
struct xwc_monitor {
  uint32_t request_id, requester_id, table_id;
  uint8_t echo, count, max, n, lost_threshold, bound2, min_changed, changed;
  extscan_change_entry e[XBK_CHANGE_ENTRIES];
};

// The device's extended scan (static storage) and its stores.
extscan_ctx* xbk_ctx(void);
xbk_results* xbk_results_get(void);
xhl_bssid_list* xhl_bssids(void);
xhl_ssid_list* xhl_ssids(void);
xwc_monitor* xwc_get(void);

// Device initialisation: the context, the cache, the command table's
// owner state, the unit-test module 50.
void wlan_extscan_init(wlan_dev* dev);
extern wmi_dispatch_table wlan_extscan_dispatch_table;
// Timer off, running 0, every bucket's queued scan removed, the frame
// client dropped as often as it was registered.
void wlan_extscan_stop(extscan_ctx* c);
// Milliseconds since the extended scan started.
uint32_t xbk_time_ms(void);

// Events: 0x2c001 (status) and 0x2c002 (operation).
void extscan_send_start_stop_event(uint32_t request_id, uint32_t requester_id, uint32_t cmd_id, uint32_t status,
                                   uint32_t last_word);
void xbk_send_operation_event(extscan_ctx* c, uint32_t type);
// An event buffer from class 2, else class 3 (null: none, logged).
struct wmi_event_buf;
wmi_event_buf* xbk_alloc_event(uint32_t len);

// ---- scheduling (wlan_extscan_bucket.cpp) ----
void xbk_tick(cmnos_timer* timer, void* ctx);
void xbk_scan_event_handler(wlan_scan_sch_ctxt* sch, wlan_scan_event* ev, void* ctx, uint32_t slot);
uint32_t xbk_cycle_ends_with(const wlan_scan_event* ev);
void xbk_motion_config_handle(void* tlvs);
void xbk_motion_start(extscan_ctx* c);
void xbk_motion_stop(extscan_ctx* c);
void extscan_vdev_notif(wlan_vdev* vdev, struct wlan_vdev_event* ev, void* ctx);
void xbk_mawc_cb(uint32_t client_id, uint32_t state, void* ctx);
int xbk_nlo_ssid_provider_add(xbk_nlo_ssid_provider_fn fn, void* arg);
void xbk_nlo_ssid_provider_remove(xbk_nlo_ssid_provider_fn fn, void* arg);

// ---- results (wlan_extscan_cache.cpp) ----
int extscan_frame_handler(void* ctx, const uint8_t* frame, uint32_t len, uint32_t rx_mhz, uint32_t rssi);
void xbk_flush_scan_results(extscan_ctx* c);
void xbk_cache_init(void);
// Cache and sighting table emptied; thresholds from `percent` (clamped to
// 100), or kept with 0xeeee.
void xbk_cache_configure(uint32_t percent);
void xbk_results_new_cycle(extscan_ctx* c);
void xbk_get_cached_results_cmd(void* tlvs);
void xbk_send_cached_results(const uint32_t words[6], uint32_t first);
void xbk_send_cache_full_event(void);
// The frame the last forwarding marked for the host (the receive
// descriptor's forward bit).
extern const uint8_t* g_xbk_forward_marked;

// ---- hotlists (wlan_extscan_hotlist.cpp) ----
void xhl_bssid_config_cmd(void* tlvs);
void xhl_ssid_config_cmd(void* tlvs);
void xhl_frame(extscan_ctx* c, const uint8_t* bssid, const uint8_t* ssid, uint32_t ssid_len, uint32_t mhz, int32_t rssi);
void xhl_check_bssid_lost(const uint16_t* chans, uint32_t nchan, uint32_t scan_start_ms);
void xhl_check_ssid_lost(const uint16_t* chans, uint32_t nchan, uint32_t scan_start_ms, uint32_t nbuckets,
                         uint32_t bucket);
// The host-wake replay of a pending lost check.
void xhl_host_wake_replay(void);

// ---- significant change (wlan_extscan_wlan_change.cpp) ----
void xwc_config_cmd(void* tlvs);
void xwc_get_results_cmd(void* tlvs);
void xwc_frame(const uint8_t* bssid, int32_t rssi);
void xwc_after_scan(const uint16_t* chans, uint32_t nchan, uint32_t scan_start_ms);
void xwc_notify_wlan_change(const uint32_t echo[3]);

// The unit-test module 50.
void wlan_extscan_unit_test(uint32_t argc, const uint32_t* args, uint8_t vdev_id, uint32_t token);
