// Firmware statistics (event 0x1d004 and its side events 0x1d010 and
// 0x1d00f, the PER summary 0x16001) and link-layer statistics (events
// 0x16002 to 0x16004, 0x16007, 0x16008, 0x1600a, 0x5015).
//
// The host asks once or periodically; the device's statistics context keeps
// the last request, the periods that make kinds of records periodic, and
// the cursors of the pass under way. A pass is a run of 0x1d004 events, each
// at most 372 bytes, that together carry every requested kind; the last one
// has bit 0 of its flag word set. Everything runs in "WLAN RT".
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"

struct wlan_dev;
struct wlan_vdev;
struct wal_vdev;
struct wal_pdev;
struct wal_pdev_event;
struct wmi_event_buf;
struct wmitlv_array_entry;

// ---- the request and the event's layout -------------------------------------------------

// The request as the host sends it (24 bytes; word 0 is its TLV header).
struct wlan_stats_req {
  uint32_t w0;
  uint32_t stats_flags;
  uint32_t vdev_id;
  uint32_t mac_lo;       // peer MAC bytes 0 to 3
  uint32_t mac_hi;       // peer MAC bytes 4 and 5
  uint32_t req_pdev;     // 0 all MACs, else MAC index + 1
};
static_assert(sizeof(wlan_stats_req) == 24, "the statistics request is 24 bytes");

// `stats_flags` bits.
enum : uint32_t {
  WLAN_STATS_PEER = 1u << 0,
  WLAN_STATS_PDEV = 1u << 2,
  WLAN_STATS_VDEV = 1u << 3,
  WLAN_STATS_BCNFLT = 1u << 4,
  WLAN_STATS_VDEV_LIST = 1u << 5,
  WLAN_STATS_REACH = 1u << 6,
  WLAN_STATS_VDEV_EXT = 1u << 8,
  WLAN_STATS_PEER_EXT = 1u << 10,
  WLAN_STATS_VDEV_SHORT = 1u << 11,
  WLAN_STATS_VDEV_RESET = 1u << 12,
  WLAN_STATS_PEER_EXT2 = 1u << 13,
  WLAN_STATS_KEPT_AFTER_LIST = 0x1f,   // bits 0 to 4 survive the vdev-list event
};

enum : uint32_t {
  WLAN_STATS_EVENT_MAX = 372,           // the payload of one event
  WLAN_STATS_FIXED_BYTES = 88,          // header, byte-array header, the 0x220 TLV and three array headers
  WLAN_STATS_HDR_BYTES = 64,            // the 0x46 structure with its TLV header
  WLAN_STATS_PDEV_REC = 240,
  WLAN_STATS_VDEV_REC = 164,
  WLAN_STATS_VDEV_SHORT_REC = 12,
  WLAN_STATS_PEER_REC = 20,
  WLAN_STATS_PEER_EXT_REC = 44,
  WLAN_STATS_BCNFLT_REC = 24,
  WLAN_STATS_VDEV_EXT_REC = 80,         // with its TLV header
  WLAN_STATS_PEER_EXT2_REC = 44,        // with its TLV header
  WLAN_STATS_PDEV_STAT_BYTES = 212,
  WLAN_STATS_HDR_LAST = 1u << 0,        // header word 48: the last event of a pass
  WLAN_STATS_HDR_ALWAYS = 1u << 31,
  WLAN_STATS_SNR_MAX = 95,
  WLAN_STATS_SNR_MAX_5G = 93,
  WLAN_STATS_RSSI_NF = 96,              // dBm = RSSI - 96
  WLAN_STATS_RECENT_US = 4999999,
  WLAN_STATS_REACH_TRIES = 3,
  WLAN_STATS_REACH_TRIES_MAX = 16,      // a host's larger count is lowered to this
};

// WMI events and tags.
enum : uint32_t {
  WMI_UPDATE_STATS_EVENTID = 0x1d004,
  WMI_VDEV_LIST_EVENTID = 0x1d010,
  WMI_MIB_STATS_EVENTID = 0x1d00f,
  WMI_PER_SUMMARY_EVENTID = 0x16001,
  WMI_LL_IFACE_EVENTID = 0x16002,
  WMI_LL_PEER_EVENTID = 0x16003,
  WMI_LL_RADIO_EVENTID = 0x16004,
  WMI_PEER_REACH_EVENTID = 0x16007,
  WMI_BIN_COUNTERS_EVENTID = 0x16008,
  WMI_STATS_PEER_VALUE_EVENTID = 0x1600a,
  WMITLV_TAG_STATS_EVENT = 0x46,
  WMITLV_TAG_VDEV_EXT_COUNT = 0x220,
  WMITLV_TAG_VDEV_EXT_STATS = 0x221,
  WMITLV_TAG_PEER_EXT2_STATS = 0x2f8,
  WMITLV_TAG_VDEV_LIST = 0x153,
  WMITLV_TAG_VDEV_LIST_ENTRY = 0x154,
  WMITLV_TAG_MIB_STATS = 0x113,
  WMITLV_TAG_PER_SUMMARY_HDR = 0x10c,
  WMITLV_TAG_PER_SUMMARY = 0x110,
  WMITLV_TAG_PEER_REACH = 0x1d6,
  WMITLV_TAG_PEER_VALUE = 0x259,
  WMITLV_TAG_LL_IFACE_HDR = 0x11f,
  WMITLV_TAG_LL_IFACE = 0x127,
  WMITLV_TAG_LL_AC = 0x126,
  WMITLV_TAG_LL_TABLE = 0x27b,
  WMITLV_TAG_LL_PEER_HDR = 0x121,
  WMITLV_TAG_LL_PEER = 0x125,
  WMITLV_TAG_LL_RATE = 0x124,
  WMITLV_TAG_LL_RADIO_HDR = 0x120,
  WMITLV_TAG_LL_RADIO = 0x123,
  WMITLV_TAG_LL_CHANNEL = 0x122,
  WMITLV_TAG_BIN_COUNTERS = 0x216,
  WMI_VDEV_BIG_DATA_EVENTID = 0x5015,
  WMITLV_TAG_VDEV_BIG_DATA = 0x369,
};

// ---- link-layer statistics ------------------------------------------------------------

enum : uint32_t {
  WLAN_LL_MAX_CHANNELS = 40,
  WLAN_LL_SCAN_SLOTS = 6,     // modules 46, 50, 5, 29, 49, 16
  WLAN_LL_IFACE_TABLE = 8,
  WLAN_LL_BIG_DATA_WORDS = 21,
  WLAN_LL_PEERS_PER_EVENT = 2,
  WLAN_LL_RATES = 10,
  WLAN_LL_BIN_COUNTERS = 180,
  WLAN_LL_BIN_CHUNK = 448,
};

// One channel the radio was on (times in units of 1024 us).
struct wlan_ll_chan {
  wlan_ll_chan* next;
  uint16_t width;
  uint16_t freq;
  uint16_t center0;
  uint16_t center1;
  uint32_t on_ms;
  uint32_t cca_busy_ms;
  uint32_t c3_ms;
  uint32_t rx_ms;
};
// The current channel as the radio record keeps it.
struct wlan_ll_chan_copy {
  uint16_t freq, center0, center1, width;
  uint32_t phy_mode;
  uint32_t valid;
  uint32_t spare;
};
static_assert(sizeof(wlan_ll_chan_copy) == 20, "the channel copy is 20 bytes");

// Per-MAC radio record.
struct wlan_ll_radio {
  wlan_ll_chan* head;
  wlan_ll_chan* tail;
  uint32_t radio_on_ms;
  uint64_t chan_start;        // 0: no channel open
  uint32_t chan_count;
  uint32_t scan_total_ms;
  uint64_t scan_start;
  uint32_t scan_ms[WLAN_LL_SCAN_SLOTS];
  uint64_t scan_slot_start[WLAN_LL_SCAN_SLOTS];
  uint32_t reserved20;
  uint32_t mib_c1, mib_c3;    // the first and third MIB counters at the last reading
  uint32_t busy_acc;
  uint32_t rx_counter;        // the MAC receive-time counter at the last reading
  wlan_ll_chan_copy cur;
  uint32_t cur_freq;          // the frequency of the last channel change
  uint8_t radio_in_progress;
  uint16_t bin_progress;      // 0 to 180
};

// A channel-load sample of a vdev's home channel (its resource-manager
// link): the MAC's microsecond counter and the first and third MIB
// counters at the start, and the average load in percent.
struct wlan_chan_load {
  uint8_t running;
  uint64_t start_us;
  uint32_t c1, c3;
  uint32_t avg;
};

// A received management frame as the statistics see it: the frame (802.11
// header first), its length, the receive RSSI (replaced by the converted
// value + 96 when the vdev has a BSS channel) and the receive flags.
enum : uint32_t { WLAN_MGMT_RX_F_DUP = 1u << 0, WLAN_MGMT_RX_F_ERR = 1u << 1, WLAN_MGMT_RX_MIN_BYTES = 20 };
constexpr int32_t WLAN_STATS_RSSI_INVALID = 128;  // a receive RSSI that was not measured
struct wlan_mgmt_rx_rec {
  wlan_vdev* vdev;
  const uint8_t* frame;
  uint32_t len;
  int32_t rssi;
  uint32_t flags;
};

// Per-vdev interface record.
struct wlan_ll_iface {
  uint32_t iface_w0;
  uint32_t ps_word;
  uint32_t iface_w[5];        // iface_w1 to iface_w5
  uint32_t word7;
  uint32_t iface_w6;
  uint32_t unassoc_time_ms;
  uint32_t assoc_time_ms;
  uint64_t assoc_start;       // the current associated period (0 none)
  uint64_t unassoc_start;     // the current unassociated period (0 none)
  uint32_t table[WLAN_LL_IFACE_TABLE][3];
  uint32_t big_data[WLAN_LL_BIG_DATA_WORDS];
  uint32_t rtt_init_ms, rtt_resp_ms;
  // Management receive counters of a station.
  uint32_t mgmt_rssi_avg, mgmt_count, bcn_count, action_count;
};

// The statistics context of the device (one, made at module initialisation).
struct wlan_stats_ctx {
  wlan_stats_req req;
  uint32_t period_ms;
  cmnos_timer stats_timer;
  uint32_t pdev_period_ms;
  uint32_t vdev_period_ms;
  uint32_t peer_period_ms;
  uint32_t bcnflt_period_ms;
  uint32_t vdev_list_period_ms;
  uint32_t mib_event;
  uint32_t tx_percent;
  uint8_t pdev_cursor;
  uint8_t vdev_cursor;
  uint8_t peer_cursor;
  uint8_t bcnflt_cursor;
  uint8_t vdev_list_count;
  uint8_t vdev_ext_cursor;
  uint8_t peer_ext_cursor;
  uint32_t reach_tries;
  uint32_t reach_max;
  wlan_stats_req reach_req;
  wlan_dev* dev;
  // Link-layer statistics.
  wlan_ll_radio radio[2];
  wlan_ll_iface iface[16];
  wlan_ll_chan* chan_nodes;     // WLAN_LL_MAX_CHANNELS x 2 nodes
  uint8_t* ll_buf;              // the static event buffer of the class-0 events
  uint32_t ll_buf_bytes;
  uint32_t ll_req[4];           // the last link-layer request's words 1 to 3
  wlan_chan_load chan_load[16]; // by vdev id
};

// ---- firmware statistics --------------------------------------------------------------

// Module initialisation: the context and the link-layer buffers from RAM
// arenas 3 and 1, stored in the device; the timer bound to wlan_stats_tmr_fn;
// the pdev event handler of every MAC. Allocation failure asserts.
void wlan_stats_init(wlan_dev* dev);
// The device's context (null before initialisation).
wlan_stats_ctx* wlan_stats_get_ctx(wlan_dev* dev);
// The statistics request. Asserts without a context. A request whose
// vdev-directed bits (6; 11 and 12 with a MAC) name a vdev outside the
// slots or a free slot is refused with a log. Bit 6 starts the reachability
// probe; any other bits are kept and one pass runs to its end. `second`
// (may be null): a word array whose word 0 is the probe's maximum tries.
void wlan_stats_wmi_request(wlan_dev* dev, const wlan_stats_req* req, const wmitlv_array_entry* second);
// One 0x1d004 event of the pass, then the side events.
void wlan_stats_processor(wlan_dev* dev);
// Processor calls until the pass ended (all cursors 0).
void wlan_stats_run(wlan_dev* dev);
// The periodic timer: a pass, and the timer re-armed for period_ms.
void wlan_stats_tmr_fn(cmnos_timer* timer, void* dev);
// Pdev parameters 30 to 33 and 59 (periods, ms), 58 (MIB event flag) and
// 213 (transmit percentage). The timer takes the smallest non-zero period.
void wlan_stats_set_period(wlan_stats_ctx* ctx, uint32_t param, uint32_t value);
// 1 when the vdev's BSS peer had data on any category within 5 s.
uint32_t wlan_stats_recent_data(wal_vdev* vdev);
// 0x16001 for vdev `vdev_index` (the vdev command 0x16003).
void wlan_stats_per_summary_event(uint32_t vdev_index);
// An event buffer of class 2 (null when none).
wmi_event_buf* wlan_stats_alloc_event(uint32_t size);

// ---- link-layer statistics --------------------------------------------------------------

// The link-layer commands of the statistics group: 0x16004 request,
// 0x16006 clear, 0x1600b peer value (the vdev exists; the dispatcher checked).
void wlan_stats_vdev_cmd(uint32_t cmd_id, uint32_t vdev_id, void* tlvs, uint32_t len);
// Builders; `req` is the request's words 0 to 3 (word 0 the TLV header).
void wlan_stats_iface_event(const uint32_t* req, wlan_vdev* vdev);
void wlan_stats_peer_event(const uint32_t* req, wlan_vdev* vdev);
void wlan_stats_radio_event(const uint32_t* req);
// The next chunk of MAC `mac`'s bin counters (0x16008, at most 448 words);
// the last one's completion ends the MAC's radio report.
void wlan_stats_bin_counters_send(uint32_t mac);
// The clear command: bits 4 to 7 interface, 0x320 peers, 0 to 3 radio;
// `peer_mac` (may be null) names the peer of bit 9.
void wlan_stats_ll_clear(uint32_t mask, wlan_vdev* vdev, const uint8_t* peer_mac);
// 0x5015: the vdev's 21-word big-data block (logged; dropped without a buffer).
void wlan_send_big_data_to_host(wlan_vdev* vdev);
// 0x1600a: one WAL peer parameter of (vdev, MAC), kinds 1 to 4.
void wlan_stats_peer_value_event(uint32_t vdev_id, const uint8_t* mac, uint32_t kind);
// The lower-MAC pdev events 0x100, 0x200 and 0x400 (channel changes, MAC power).
void wlan_stats_radio_pdev_event(void* pdev, wal_pdev_event* event, void* ctx);
// Close and open the current channel of MAC `mac` at `now` (us).
void wlan_stats_chan_close(wal_pdev* pdev, uint32_t mac, uint64_t now);
void wlan_stats_chan_open(wal_pdev* pdev, uint32_t mac, const wlan_ll_chan_copy* chan, uint64_t now);
// Scan start (8) and completion (256) of requester `module` on MAC `mac`.
void wlan_stats_scan_event(uint32_t event, uint32_t mac, uint32_t module, uint64_t now);
// Connection time: kind 1 a peer removed, 2 a peer associated, 0 no peer.
void wlan_stats_conn_time_update(wlan_vdev* vdev, void* peer, uint32_t kind);
void wlan_stats_conn_time_read(wlan_vdev* vdev, uint64_t now, uint32_t* assoc_ms, uint32_t* unassoc_ms);
// The WAL vdev clear request: thread message 50 {mask, WAL vdev}.
void wlan_stats_vdev_clear_post(wal_vdev* vdev, uint32_t mask);
// Thread messages 50 and 51: the WAL vdev and WAL peer clears.
enum : uint32_t { WLAN_THREAD_MSG_STATS_VDEV_CLEAR = 50, WLAN_THREAD_MSG_STATS_PEER_CLEAR = 51 };
void wlan_stats_ll_init(wlan_dev* dev, wlan_stats_ctx* ctx);
// The reachability probe of the request kept in the context (0x16007).
void wlan_stats_peer_probe_start(wlan_dev* dev, wlan_stats_ctx* ctx);
// The probe frame's completion (status 0 sent): a failure tries again until
// the maximum tries, then reports result 0; a success reports 1.
void wlan_stats_peer_probe_done(void* dev, uint32_t status);

// ---- channel load and management receive counters ----------------------------------------

// Starts a sample of the vdev's home channel (once: a running sample is
// kept). Nothing without a link or a lower-MAC vdev.
void wlan_chan_load_sample_start(wlan_vdev* vdev);
// Microseconds since the sample started, 0 when none runs.
uint32_t wlan_chan_load_sample_elapsed(wlan_vdev* vdev);
// Ends a running sample: the load over it, folded into the average with
// the link's weight when it is at most 100 %, and the power save told.
void wlan_chan_load_sample_update(wlan_vdev* vdev);
void wlan_chan_load_sample_stop(wlan_vdev* vdev);
// The average load in percent, -1 without a link.
int32_t wlan_chan_load_get_avg(wlan_vdev* vdev);
// Counts a received management frame of a station vdev with a BSS peer.
void wlan_stats_mgmt_rx_update(wlan_mgmt_rx_rec* rec);
