// The lower-MAC station power-save record of a station's WAL vdev: what the
// upper-MAC station engine tells the receive path (in power save, U-APSD
// masks, dozing, kpower, TWT service period, TDLS buffer listen mode), and
// the two receive filters that decide which received frames are copied up to
// the engine.
#pragma once
#include <stdint.h>

struct wal_vdev;
struct wal_peer;
struct pool_ctxt;

enum : uint32_t {
  WAL_PS_STA_TRIG_MASK = 0xff,            // bits 0-7: trigger-enabled TIDs
  WAL_PS_STA_DELIV_SHIFT = 8,             // bits 8-15: delivery-enabled TIDs
  WAL_PS_STA_DELIV_MASK = 0xff00,
  WAL_PS_STA_F_DATA_HINT = 1u << 16,
  WAL_PS_STA_F_KPOWER = 1u << 17,
  WAL_PS_STA_F_DOZE = 1u << 18,
  WAL_PS_STA_F_LONG_GAP = 1u << 19,
  WAL_PS_STA_F_PS = 1u << 20,
  WAL_PS_STA_F_TWT_SP = 1u << 21,
  WAL_PS_STA_F_TWT_MORE_DATA = 1u << 22,
  WAL_PS_STA_F_HOST_ENABLE = 1u << 23,
  WAL_PS_STA_LONG_GAP_MS = 100,
  // TDLS buffer filter modes.
  WAL_PS_STA_MODE_NONE = 0, WAL_PS_STA_MODE_AWAKE = 1, WAL_PS_STA_MODE_SLEEP = 2,
  // Thread message 6 sub-types the filters produce.
  WAL_PS_STA_MSG_TDLS_REPORT = 9, WAL_PS_STA_MSG_RX_COPY = 10, WAL_PS_STA_MSG_TWT_EARLY_TERM = 14,
};

struct wal_ps_sta_record {
  wal_vdev* vdev;
  pool_ctxt* pool;
  uint32_t flags;
  uint32_t filter_mode;       // TDLS buffer role: 0 none, 1 awake, 2 asleep
  uint32_t last_mode;         // the last mode reported
  uint32_t last_seq;          // last downlink sequence word while dozing
  uint32_t dl_count;          // downlink frames while dozing
  uint32_t reserved[2];       // reserved[0] bits 0-2: more-data history of the TWT periods
  uint64_t doze_ms;           // when the doze began
  uint32_t wake_count;        // frames seen since it was last cleared
  uint32_t rx_filters;        // WAL_PS_STA_FILTER_*: the filters the engine registered
};

enum : uint32_t { WAL_PS_STA_FILTER_DOWNLINK = 1u << 0, WAL_PS_STA_FILTER_DESC = 1u << 1 };

// Thread message 6 sub-types 9 and 10: a received frame's event record
// copied up to the station engine.
struct wal_ps_sta_rx_msg {
  uint32_t subtype;
  uint32_t vdev_id;       // the WAL vdev's id
  wal_peer* peer;
  uint32_t record[18];    // the 72 bytes of the event record
};
enum : uint32_t { WAL_PS_STA_REC_HDR = 20, WAL_PS_STA_REC_HDR_BYTES = 52 };

// A received data event as the downlink filter sees it.
struct wal_ps_sta_rx {
  uint16_t fc;          // frame control (little-endian half-word)
  uint16_t qos;         // QoS control (QoS frames)
  uint32_t seq;         // sequence word
  uint32_t retry;       // the frame was a retry
  uint32_t marked;      // event flag bit 0: the data path marked the frame
  uint32_t peer_queued; // the peer has frames queued
  uint64_t now_ms;
};
// What the downlink filter decided.
enum : uint32_t { WAL_PS_STA_RX_DROP = 0, WAL_PS_STA_RX_COPY = 1, WAL_PS_STA_RX_TWT_END = 2 };

// A received frame descriptor as the TDLS buffer filter sees it.
struct wal_ps_sta_desc {
  uint16_t fc;
  uint16_t qos;
  uint32_t desc_flag;     // the event's descriptor flag
  uint32_t tid17_paused;  // the peer's TID 17 is in pause state 5
};

// Makes the record of `vdev` from `pool` and hangs it on the vdev; null when
// the pool is empty (logged). Delete unhooks it and returns it to the pool.
wal_ps_sta_record* wal_ps_sta_record_create(wal_vdev* vdev, pool_ctxt* pool);
void wal_ps_sta_record_delete(wal_vdev* vdev);

// Setters of the engine (no record: nothing).
void wal_ps_sta_set_ps(wal_vdev* vdev, uint32_t on);
void wal_ps_sta_set_uapsd_masks(wal_vdev* vdev, uint32_t trigger_mask, uint32_t delivery_mask);
void wal_ps_sta_set_data_hint(wal_vdev* vdev, uint32_t on);
void wal_ps_sta_set_kpower(wal_vdev* vdev, uint32_t on);
void wal_ps_sta_set_doze(wal_vdev* vdev, uint32_t on, uint64_t now_ms);
void wal_ps_sta_set_host_enable(wal_vdev* vdev, uint32_t on);
void wal_ps_sta_set_twt_sp(wal_vdev* vdev, uint32_t on);
void wal_ps_sta_set_filter_mode(wal_vdev* vdev, uint32_t mode);
// Registers (on non-zero) or removes the filters `which` (WAL_PS_STA_FILTER_*)
// of the vdev's received frames; registering the descriptor filter clears
// the data hint.
void wal_ps_sta_register_rx_filter(wal_vdev* vdev, uint32_t which, uint32_t on);
// The receive path's entry (the data path's station power-save slot): runs
// the registered filters over one received MPDU of `peer` (its event
// record, the 802.11 header at byte 20) and copies what they keep to the
// MAC's upper thread as message 6 (sub-type 10 a downlink copy, 9 a
// descriptor report, 14 the end of a TWT service period). A full message
// ring drops the copy (logged and counted).
void wal_ps_sta_rx_mpdu(wal_peer* peer, const uint32_t* record);
extern uint32_t wal_ps_sta_rx_msgs_dropped;
// 1 when the U-APSD masks are non-zero.
uint32_t wal_ps_sta_has_uapsd(const wal_vdev* vdev);

// The downlink filter of one received data event (WAL_PS_STA_RX_*).
uint32_t wal_ps_sta_rx_filter(wal_ps_sta_record* rec, const wal_ps_sta_rx* rx);
// The TDLS buffer filter of one received descriptor: 0 nothing, else the
// report is due (the mode it reports is in *mode).
uint32_t wal_ps_sta_tdls_rx_filter(wal_ps_sta_record* rec, const wal_ps_sta_desc* d, uint32_t* mode);

// The time in microseconds since the peer's last low-latency frame (kind 1;
// nothing in this system marks one, so the gap is the time since the
// counter's start) or since its last transmit or receive activity on the
// voice access category (kind 0). Another kind is logged and gives 0.
uint64_t wal_peer_get_activity_timestamp_of_ll_frames(uint32_t pdev_index, void* mac, wal_peer* peer, uint32_t kind);
