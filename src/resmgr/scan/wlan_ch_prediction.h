// Channel prediction: shortens the periodic scans of one requester (the
// network-list offload). It remembers on which channels that requester's
// scans heard access points and how strongly, scans only those channels
// for a while, measures after each short scan how much the signal levels
// changed, and then accepts the short scan or scans the remaining channels
// too. Every full-scan period it scans all channels and learns the list
// again. It stands in for the owner's scan-event handler at the scan
// scheduler and counts beacons and probe responses as non-data offload
// client 20 while the owner's scans run. Everything runs on "WLAN RT".
#pragma once
#include <stdint.h>

#include "os/cmnos_timer.h"
#include "resmgr/scan/wlan_scan.h"
#include "resmgr/scan/wlan_scan_sch.h"

enum : uint32_t {
  WLAN_CH_PRED_NO_OWNER = 115,
  WLAN_CH_PRED_OWNER_NLO = 29,     // the only requester whose stop is honoured
  WLAN_CH_PRED_N_MIN = 3,
  WLAN_CH_PRED_N_MAX = 7,
  WLAN_CH_PRED_SLOTS = 256,
  WLAN_CH_PRED_NODES = 68,
  WLAN_CH_PRED_END = 255,          // end of a slot or node chain
  WLAN_CH_PRED_STORE_BYTES = 2060,
  WLAN_CH_PRED_CLIENT = 20,        // the offload manager's non-data client
  WLAN_CH_PRED_FRAME_MASK = 0x300, // beacons and probe responses
  WLAN_CH_PRED_SCAN_ID_BITS = 0xccdd0000,
};
// Flag bits.
enum : uint8_t {
  WLAN_CH_PRED_F_FULL = 1u << 0,
  WLAN_CH_PRED_F_PREDICTED = 1u << 1,
  WLAN_CH_PRED_F_NO_COMPARE = 1u << 2,  // predicted after a scan without sightings
  WLAN_CH_PRED_F_BUSY = 1u << 3,        // a scan of the owner runs
};

// The BSS slot store (from the general arena): 256 BSSIDs, then two RSSI
// arrays of one byte per slot (previous and current scan; they swap).
struct wlan_ch_pred_store {
  uint8_t bssid[WLAN_CH_PRED_SLOTS][6];
  uint8_t rssi[2][260];
  uint8_t pad[4];
};
static_assert(sizeof(wlan_ch_pred_store) == WLAN_CH_PRED_STORE_BYTES, "the slot store is 2060 bytes");

// The slot index list: a next index per slot (the free list and the
// channels' BSS chains share it), the free list's head, tail and count.
struct wlan_ch_pred_slot_list {
  uint8_t next[WLAN_CH_PRED_SLOTS];
  uint8_t head, tail, count;
};
static_assert(sizeof(wlan_ch_pred_slot_list) == 259, "the slot list is 259 bytes");

// A channel node (8 bytes).
struct wlan_ch_pred_node {
  uint8_t next;                    // node index, 255 = end
  uint8_t in_use;
  uint16_t mhz;
  uint8_t bss_count;               // of the current scan
  uint8_t first_slot;              // the channel's BSS chain, 255 = none
  uint16_t pad;
};
static_assert(sizeof(wlan_ch_pred_node) == 8, "a channel node is 8 bytes");

struct wlan_ch_pred_list {
  uint8_t head, tail, count;
};

typedef void (*wlan_ch_pred_owner_fn)(wlan_scan_sch_ctxt* sch, wlan_scan_event* ev, void* arg, uint32_t slot);

struct wlan_ch_pred_ctx {
  uint32_t owner;                  // requester module, 115 = none
  uint8_t n;                       // channel limit
  uint32_t threshold;              // percent
  uint32_t full_needed;            // the next owner scan scans all channels
  wlan_scan_sch_ctxt* sch;
  wlan_ch_pred_owner_fn owner_fn;
  void* owner_arg;
  wlan_scan_event kept_event;
  uint32_t priority, scan_id, requester_id;
  wlan_scan_req desc;              // the owner's descriptor
  wlan_scan_req work;              // the copy that is queued
  uint32_t full_period_us;
  uint64_t last_full_us;
  cmnos_timer timer;               // starts the remaining-channel scan
  uint32_t timer_set;
  wlan_ch_pred_slot_list slots;
  wlan_ch_pred_store* store;
  uint8_t prev_rssi, cur_rssi;     // which store array is which
  wlan_ch_pred_node* nodes;        // the pool
  uint8_t node_free;               // the pool's free list
  wlan_ch_pred_list list;          // the prediction list, highest BSS count first
  uint8_t cur_chan[2];             // nodes of the channels being visited (255 = free)
  uint8_t sightings;
  uint8_t flags;
};

// Scan-module init: clears the context (no owner) and allocates the slot
// store and node pool. 0, or -1 when the general arena has no room for them.
int wlan_ch_prediction_init(void);
// 1 started; 0 refused (N outside 3-7, an owner already set, or the owner's
// handler not registered with the scheduler), each logged.
uint32_t wlan_ch_prediction_start(uint32_t owner, uint32_t n, uint32_t threshold, uint32_t period_ms,
                                  wlan_scan_sch_ctxt* sch, wlan_ch_pred_owner_fn owner_fn, void* owner_arg);
// Only while module 29 owns prediction: gives the owner its handler back.
void wlan_ch_prediction_stop(void);
// The owner's scan call: the scheduler's status, or -1 when an argument is
// missing, the requester is not the owner, or an owner scan runs.
int wlan_ch_prediction_scan(wlan_scan_sch_ctxt* sch, const wlan_scan_req* req, uint32_t requester,
                            uint32_t requester_id, uint32_t priority, uint32_t* scan_id);
// The scan-event handler that stands in for the owner's.
void wlan_ch_prediction_handle_scan_event(wlan_scan_sch_ctxt* sch, wlan_scan_event* ev, void* ctx, uint32_t slot);
// Non-data client 20: a beacon or probe response during an owner scan.
int wlan_ch_prediction_rx_frame(void* ctx, const uint8_t* frame, uint32_t len, uint32_t rx_mhz, uint32_t rssi);
// The context (tests and the owner's checks).
wlan_ch_pred_ctx* wlan_ch_prediction_ctx(void);
