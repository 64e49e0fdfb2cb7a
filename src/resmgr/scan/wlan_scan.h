// The records every scan requester and the scan machinery share: the scan
// request descriptor, the scan event record, and the host's scan commands
// (0x3001 to 0x3008) with the scan event (0x3001) and the per-channel
// statistics event (0x4002) that scans produce.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct wlan_dev;
struct wlan_scan_sch_ctxt;

enum : uint32_t {
  WLAN_SCAN_REQ_BYTES = 1280,
  WLAN_SCAN_MAX_CHANNELS = 68,       // the descriptor's list
  WLAN_SCAN_HOST_MAX_CHANNELS = 67,  // what a start-scan command may name
  WLAN_SCAN_MAX_SSIDS = 17,          // the descriptor's list (extended scan)
  WLAN_SCAN_HOST_MAX_SSIDS = 16,
  WLAN_SCAN_MAX_BSSIDS = 5,          // the descriptor's list (extended scan)
  WLAN_SCAN_HOST_MAX_BSSIDS = 4,
  WLAN_SCAN_SSID_MAX_LEN = 32,
  WLAN_SCAN_MAX_IE_LEN = 512,
  WLAN_SCAN_MAX_VENDOR_OUIS = 32,
  WLAN_SCAN_VENDOR_OUI_BYTES = 8,    // bytes 4-7: the OUI and type as in a vendor element
  WLAN_SCAN_IE_BITMAP_BYTES = 32,    // one bit per element id
};

// Bits of the descriptor's scan flag word with a meaning fixed here and in
// the scheduler; the others go to the scan state machine as the host set them.
enum : uint32_t {
  WLAN_SCAN_F_PASSIVE = 1u << 0,
  WLAN_SCAN_F_ADD_BCAST = 1u << 1,     // wildcard SSID and broadcast BSSID at start
  WLAN_SCAN_F_CHAN_STATS = 1u << 4,    // per-channel statistics to the host (event 0x4002)
  WLAN_SCAN_F_NO_DFS = 1u << 6,
  WLAN_SCAN_F_RANDOM_MAC = 1u << 12,
  WLAN_SCAN_F_ROAM = 1u << 18,         // a roaming request: no forced repeat-probe time
  WLAN_SCAN_F_FILTER_IES = 1u << 20,   // filter the IE bytes by the allowed-IE bitmap and OUI list
  WLAN_SCAN_F_RANDOM_SEQ = 1u << 24,   // probe requests start at a random 11-bit sequence number
  WLAN_SCAN_F_EXT_BIT2 = 1u << 25,     // extended host flag bit 2
};

struct wlan_scan_ssid {
  uint8_t len;
  uint8_t ssid[WLAN_SCAN_SSID_MAX_LEN];
};

// The scan request descriptor (zero-filled before use; fields in order).
struct wlan_scan_req_fields {
  uint16_t vdev_id;
  uint16_t dwell_active;      // ms
  uint16_t dwell_passive;     // ms
  uint16_t min_rest;          // ms
  uint16_t max_rest;          // ms
  uint16_t repeat_probe;      // ms
  uint16_t probe_spacing;     // ms
  uint16_t idle_time;         // ms
  uint16_t max_scan_time;     // ms; also the longest wait in the queue
  uint16_t probe_delay;       // ms
  uint16_t num_chan;
  uint16_t ie_len;
  uint8_t num_ssids;
  uint8_t num_bssids;
  uint32_t chan_list[WLAN_SCAN_MAX_CHANNELS];  // centre frequencies, MHz
  const uint8_t* ie;                           // the requester's bytes; the scheduler copies them
  wlan_scan_ssid ssids[WLAN_SCAN_MAX_SSIDS];
  uint8_t bssids[WLAN_SCAN_MAX_BSSIDS][6];
  uint32_t flags;                              // the scan flag word
  uint32_t burst_duration;
  uint16_t probe_count;
  uint8_t dwell_mode;
  uint8_t rand_addr[6];
  uint8_t rand_mask[6];
  uint8_t allowed_ie[WLAN_SCAN_IE_BITMAP_BYTES];
  uint32_t num_vendor_ouis;
  uint8_t vendor_ouis[WLAN_SCAN_MAX_VENDOR_OUIS][WLAN_SCAN_VENDOR_OUI_BYTES];
  uint8_t ext_flags;           // bits 0-1
  uint8_t oce_attr65;          // OCE attribute 0x65 present (the scheduler's IE walk)
  uint8_t oce_attr69_off;      // offset of attribute 0x69 within the OCE element
  uint8_t oce_attr69_n;        // attribute 0x69 length / 6
  uint16_t oce_ie_off;         // offset of the OCE vendor element in the IE bytes
  uint16_t dwell_active_2g;    // ms; 0: the active dwell time
  uint8_t absent_ie[WLAN_SCAN_IE_BITMAP_BYTES];
  uint32_t ext_ie_off;         // data of extension element 255 with extension id 2
  uint32_t ext_ie_present;     // bit 0
};
struct wlan_scan_req : wlan_scan_req_fields {
  uint8_t reserved[WLAN_SCAN_REQ_BYTES - sizeof(wlan_scan_req_fields)];
};
static_assert(sizeof(wlan_scan_req) == WLAN_SCAN_REQ_BYTES, "the scan request descriptor is 1280 bytes");

// Scan event types (one bit each) and the scheduler's reasons.
enum : uint32_t {
  WLAN_SCAN_EVT_STARTED = 0x1,
  WLAN_SCAN_EVT_COMPLETED = 0x2,
  WLAN_SCAN_EVT_BSS_CHANNEL = 0x4,      // back on the home channel
  WLAN_SCAN_EVT_FOREIGN_CHANNEL = 0x8,
  WLAN_SCAN_EVT_DEQUEUED = 0x10,        // removed from the queue before it ran
  WLAN_SCAN_EVT_PREEMPTED = 0x20,
  WLAN_SCAN_EVT_START_FAILED = 0x40,
  WLAN_SCAN_EVT_RESTARTED = 0x80,
  WLAN_SCAN_EVT_FOREIGN_CHANNEL_EXIT = 0x100,
  WLAN_SCAN_EVT_SUSPENDED = 0x200,
  WLAN_SCAN_EVT_RESUMED = 0x400,
};
enum : uint32_t {
  WLAN_SCAN_REASON_REMOVED = 1,
  WLAN_SCAN_REASON_PREEMPTED = 2,
  WLAN_SCAN_REASON_TIMEDOUT = 3,
  WLAN_SCAN_REASON_START_FAILED = 4,
  WLAN_SCAN_REASON_SUSPENDED = 5,
  WLAN_SCAN_REASON_FIRST_START = 7,
  WLAN_SCAN_REASON_SILENT = 255,        // neither the handlers nor the host hear of it
};
// Scan ids: host scans carry both bits 0xa000; the firmware's own 0xc000.
enum : uint32_t { WLAN_SCAN_ID_HOST_BITS = 0xa000, WLAN_SCAN_ID_FW_BITS = 0xc000 };
// The host's requester module.
enum : uint32_t { WLAN_SCAN_REQUESTER_HOST = 16, WLAN_SCAN_REQUESTER_ROAM = 5 };
// Word 13 bit 26: do not start the next queued request after this completion.
enum : uint32_t { WLAN_SCAN_EVT_W13_NO_NEXT = 1u << 26 };
// Word 9 of the events the scheduler makes up itself.
enum : uint32_t { WLAN_SCAN_EVT_SYNTHETIC = 2 };

// The scan event record (17 words; word 8 is a pointer).
struct wlan_scan_event {
  uint32_t type;              // 0
  uint32_t reason;            // 1
  uint32_t chan_freq;         // 2, MHz
  uint32_t requester;         // 3: the requester module
  uint32_t requester_id;      // 4: the host's request id for host scans
  uint32_t scan_id;           // 5
  uint32_t vdev_id;           // 6
  uint32_t num_chan;          // 7
  const uint32_t* chan_list;  // 8
  uint32_t synthetic;         // 9
  uint32_t w10;
  uint32_t mac_id;            // 11
  uint32_t host_word;         // 12: word 7 of the host event (the scan manager's)
  uint32_t w13;               // 13: bit 26 no next start
  uint32_t w14;
  uint32_t sched_value;       // 15: a synthetic start's scheduling value
  uint32_t extra;             // 16: logged with types 4 and 8
};

// WMI scan event 0x3001 (32 bytes) and channel statistics 0x4002 (92 bytes).
enum : uint32_t {
  WMI_SCAN_EVENTID = 0x3001,
  WMI_SCAN_EVENT_TAG = 0x24,
  WMI_SCAN_EVENT_BYTES = 32,
  WLAN_SCAN_CHAN_STATS_WORDS = 13,
  WLAN_SCAN_CHAN_INFO_BYTES = 92,
  WLAN_SCAN_NOISE_FLOOR = (uint32_t)-96,
};

// WMI 0x3003's channel records: {TLV header, frequency, first and second
// centre frequency, info, two regulatory words}.
enum : uint32_t { WMI_SCAN_CHAN_REC_BYTES = 28 };

// The scan channel table of the first MAC: whether `mhz` is listed, and
// its frequencies of `kind` (0 all in table order; 1 2.4 GHz; 2 above 3000
// MHz; 3 kind 1 then 2; 4 kind 2 then 1), at most `size`.
uint32_t wlan_scan_is_chan_supported(uint32_t mhz);
uint32_t _wlan_scan_get_support_ch(wlan_scan_sch_ctxt* sch, uint32_t kind, uint32_t* out, uint32_t size);
// The OCE scan results of an event of a vdev with OCE on.
void wlan_scan_process_scan_results(const wlan_scan_event* ev);

// The WMI scan command table (0x3001-0x3004, 0x3006-0x3008); the device's
// start registers it.
void wlan_scan_wmi_register(void);

// The per-channel statistics handler, the scheduler's first event handler.
void wlan_scan_chan_stats_event_handler(wlan_scan_sch_ctxt* sch, wlan_scan_event* ev, void* arg, uint32_t slot);

// The global dwell override bytes (0: the request's own times).
extern uint8_t g_wlan_scan_dwell_override;
extern uint8_t g_wlan_scan_dwell_override_2g;
