// The device-wide peer table: one `wlan_peer` row per station, access point,
// BSS or self address a vdev talks to.
//
// A row is free while its address is all zero, live while its reference
// count is at least 1 and its deleted bit is clear, and being deleted from
// the last dropped reference until the lower MAC confirms (thread message 11)
// that its own peer is gone; the confirmation zeroes the row. Rows never
// move; a row's index is stored in it. The table holds at most 255 rows.
//
// Creates and reference drops run on "WLAN RT"; the confirmation arrives on
// the thread of the peer's pdev. Taking a free row, dropping a reference and
// zeroing a row are serialised by one lock over the table.
#pragma once
#include <stdint.h>

struct wlan_dev;
struct wlan_vdev;
struct wal_peer;
struct wmi_ba_peer;

// Peer types.
enum : uint8_t {
  WLAN_PEER_TYPE_SELF = 0,
  WLAN_PEER_TYPE_BSS = 1,
  WLAN_PEER_TYPE_STA = 2,         // refers to the vdev's BSS peer
  WLAN_PEER_TYPE_INTERNAL = 0x80, // keeps its own MAC id
  WLAN_PEER_TYPE_HIDDEN = 0x81,   // no PM requester, no rate node, no notifications, not counted
};
// Delete flags.
enum : uint8_t { WLAN_PEER_DEL_HOST_PENDING = 0x1, WLAN_PEER_DEL_DELETED = 0x2 };
// State bits.
enum : uint16_t {
  WLAN_PEER_STATE_ASSOC_MASK = 0x000f,
  WLAN_PEER_STATE_ASSOCIATED = 3,
  WLAN_PEER_STATE_SS_A_SHIFT = 4,   // bits 4-5
  WLAN_PEER_STATE_SS_B_SHIFT = 6,   // bits 6-7 (MIMO power save, parameters 1 and 5)
  WLAN_PEER_STATE_SS_C_SHIFT = 8,   // bits 8-9
};
// Flag-word bits the table and the commands test.
enum : uint32_t {
  // Management-frame protection negotiated with the peer (the frame
  // parser and builders protect its robust frames when its keys are in).
  WLAN_PEER_MFP_NEGOTIATED = 1u << 3,
};

enum : uint32_t {
  WLAN_PEER_F_PARAM3 = 1u << 0,
  WLAN_PEER_F_NO_BSS_PARAM0 = 1u << 1,
};
// wlan_peer::flags bits key management sets: a group key, a pairwise key installed.
enum : uint32_t { WLAN_PEER_FLAG_GROUP_KEY = 1u << 3, WLAN_PEER_FLAG_PAIRWISE_KEY = 1u << 6 };

// One row of the peer table (fields in the order of the record).
struct wlan_peer {
  uint8_t mac_addr[6];
  uint16_t assoc_id;
  uint16_t ref_count;
  uint32_t flags;
  void* rc_node;                 // rate-control node
  wlan_vdev* vdev;               // owner
  wal_peer* wal;                 // lower-MAC peer (null: none)
  uint16_t capability;
  uint16_t ht_caps;
  uint32_t vht_caps;
  uint32_t max_ampdu_len;
  uint32_t min_mpdu_spacing;
  void* pm_req;                  // power-management arbiter requester
  uint8_t delete_flags;          // WLAN_PEER_DEL_*
  uint8_t type;                  // WLAN_PEER_TYPE_*
  uint16_t state;
  uint16_t row_index;
  uint16_t width;
  uint32_t param7_value;         // peer parameter 7
  uint32_t param8_value;         // peer parameter 8
  uint32_t info_value;           // reported in the peer-info event
  uint32_t req_value;            // reported by command 0x600a
  uint8_t mac_id;
  uint8_t nss;                   // stream count (word 13 of the assoc)
  uint64_t create_time;
  uint64_t delete_req_time;
  uint64_t delete_conf_time;
  uint8_t kind;                  // 1 for type 0x80
  uint8_t internal;              // the delete did not come from the host
  // The last beacon of an IBSS peer (wlan_vdev_check_ssid_beacon).
  uint64_t last_bcn_us;
  uint8_t last_rssi;
  uint32_t avg_rssi;             // 0: no sample yet
  // Inactivity (wlan_vdev_keepalive.cpp): 0xffff given up, 0xfffe reported.
  int16_t inact_count;
  uint16_t ndp_idle_secs;        // NAN data peers; 0xffff after the idle notice
  // Link-speed estimate (wlan_estimate_linkspeed.cpp): the lower-MAC time and
  // byte counters at the last run, and the smoothed estimate in kbit/s.
  uint32_t ls_last_time;
  uint32_t ls_last_bytes;
  uint32_t ls_estimate_kbps;
  // A BSS peer whose rate node serves group-addressed frames: the HT/VHT
  // capability bits its group-cast rates were set up for, and whether they
  // were (the group-cast update).
  uint32_t gc_caps;
  uint8_t gc_set;
  uint8_t mfp_flags;             // WLAN_PEER_MFP_*
  void* tdls_row;                // a TDLS peer's row in its instance's table (wlan_tdls.h), or null
};

// ---- lookups ----------------------------------------------------------------------------
// The live row of `vdev` for `mac` (owner and MAC id match; on an
// access-point or NDI vdev a type-0x81 row does not), or null; null for the
// all-zero address.
wlan_peer* wlan_vdev_find_peer(wlan_vdev* vdev, const uint8_t* mac);
// The first row in index order with address `mac`, whatever its vdev; null
// for the all-zero address or no match.
wlan_peer* wlan_find_peer_by_mac(wlan_dev* dev, const uint8_t* mac);
// Row `index` of the table (used or free), or null beyond the table.
wlan_peer* wlan_peer_table_row(wlan_dev* dev, uint32_t index);
// The number of rows of the table.
uint32_t wlan_peer_table_rows(const wlan_dev* dev);
// Calls `fn` for every used row owned by `vdev` in index order (every used
// row when `vdev` is null); a non-zero return stops the walk.
typedef int (*wlan_peer_iter_fn)(wlan_peer* peer, void* ctx);
void wlan_vdev_iterate_peers(wlan_dev* dev, wlan_vdev* vdev, wlan_peer_iter_fn fn, void* ctx);

// ---- vdev views ---------------------------------------------------------------------------
// Rows owned by the vdev, not its BSS peer, not of type 0x81, not deleted.
uint8_t wlan_vdev_get_peer_count(wlan_vdev* vdev);
// Whether a used row of the vdev is associated with flag bit 1 clear.
bool wlan_vdev_any_assoc_peer_without_flag(wlan_vdev* vdev);
// Flag bit 1 and lower-MAC parameter 0 of the BSS peer from the test above.
void wlan_vdev_update_bss_peer_param0(wlan_vdev* vdev, wlan_peer* bss_peer);

// ---- events -------------------------------------------------------------------------------
// One record of the peer command history: kind 1 create or 2 delete, the
// address, the peer type (65535: no peer), the vdev and two bytes (create:
// the internal flag and 255; delete: 1 and the host flag).
enum : uint32_t { WLAN_PEER_HIST_CREATE = 1, WLAN_PEER_HIST_DELETE = 2, WLAN_PEER_HIST_NO_PEER = 65535 };
void wlan_peer_history_record(wlan_dev* dev, uint32_t kind, const uint8_t* mac, uint32_t type, wlan_vdev* vdev,
                              uint8_t a, uint8_t b);

// ---- what the vdev code uses ----------------------------------------------------------------
// The first used row (live or in teardown) that names the vdev, or -1.
int wlan_peer_find_row_of_vdev(wlan_dev* dev, wlan_vdev* vdev);
// Vdev notifications about a peer (codes 4 to 7 and 13) carry the peer's
// row index in `arg` and the vdev id in `arg2`.

// ---- the peer WMI commands (wlan_peer_cmd.cpp) ------------------------------------------------
struct wmi_dispatch_table;
struct wmitlv_array_entry;
// Peer parameters of 0x6004.
enum : uint32_t {
  WLAN_PEER_PARAM_MIMO_PS = 1, WLAN_PEER_PARAM_AUTHORIZE = 3, WLAN_PEER_PARAM_CHWIDTH = 4, WLAN_PEER_PARAM_NSS = 5,
  WLAN_PEER_PARAM_6 = 6, WLAN_PEER_PARAM_7 = 7, WLAN_PEER_PARAM_8 = 8, WLAN_PEER_PARAM_9 = 9,
  WLAN_PEER_PARAM_11 = 11, WLAN_PEER_PARAM_13 = 13, WLAN_PEER_PARAM_14 = 14, WLAN_PEER_PARAM_15 = 15,
  WLAN_PEER_PARAM_19 = 19, WLAN_PEER_PARAM_29 = 29, WLAN_PEER_PARAM_LAST = 29,
};
struct wlan_peer_cmd_counts {
  uint32_t create, del;
};
