// Software beacon alert and beacon timing (wal_swba.cpp): the SWBA of
// access-point and IBSS vdevs in its three modes, the beacons the upper
// MAC sends by reference, station beacon timers and the vdev-level TBTT
// and TSF helpers.
#pragma once
#include <stdint.h>

#include "buf/wlan_buf.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_vdev.h"

struct wal_vdev;
struct wal_peer;

enum : uint32_t {
  WAL_SWBA_MODE_NONE = 0,
  WAL_SWBA_MODE_STAGGERED = 1,   // one vdev per alert, the interval divided evenly
  WAL_SWBA_MODE_BURST = 2,       // every beaconing vdev at each alert
  WAL_SWBA_MODE_SPACED = 3,      // staggered with an explicit spacing
  WAL_PDEV_BEACON_MODE_BURST = 1,   // the pdev's beacon mode byte
  WAL_PDEV_BEACON_MODE_SPACED = 2,
  WAL_SWBA_INTR = 0x10,          // logical interrupt bit 4
  WAL_SWBA_ALERT_LEAD_US = 5120,
  WAL_SWBA_MIN_LEAD_US = 6144,   // a first TBTT nearer than this moves one interval on
  WAL_SWBA_MAX_VDEVS = 16,
  WAL_SWBA_PERIOD_ONCE = 0xffffffff,
  WAL_PDEV_EVT_SWBA = 0x800,     // payload {pdev id, vdev mask}
  WAL_BEACON_TID = 18,
  WAL_BEACON_CALLBACKS = 3,
  WAL_BEACON_TXPOWER_NONE = 255,
  WAL_BEACON_MIN_INTERVAL_US = 1024,   // one TU: the shortest interval the configuration accepts
  WAL_BEACON_STATUS_DROPPED = 3,
};

// The SWBA configuration of a pdev.
struct wal_swba_cfg {
  uint32_t mode;
  uint32_t interval;       // microseconds
  uint32_t spacing;        // microseconds between staggered vdevs
  uint32_t tbtt_offset;
};
struct wal_swba_ctx {
  wal_swba_cfg cfg;
  uint32_t mask;           // vdev slots that beacon at the next alert
  uint8_t count;           // beaconing vdevs
};
typedef void (*wal_beacon_done_fn)(wal_vdev* vdev, uint32_t status, void* arg);
struct wal_beacon_done_cb {
  wal_beacon_done_fn fn;
  void* arg;
};
struct wal_beacon_record {
  uint32_t txq;                  // the MAC's beacon queue (WAL_BEACON_NO_TXQ: none)
  uint32_t txq_params[3];        // aifsn, cw_min, cw_max
  uint8_t cb_count;
  uint8_t outstanding;           // beacons handed to the transmit path, not yet completed
  wal_peer* last_peer;
  wal_beacon_done_cb cb[WAL_BEACON_CALLBACKS];
  uint64_t last_addr;            // the last beacon by reference: its address and length
  uint16_t last_len;
  uint32_t unreadable;           // beacons whose frame lay outside the firmware's memory
};
enum : uint32_t { WAL_BEACON_NO_TXQ = 0xff };

// The beacon configuration of a vdev, 16 words.
enum : uint32_t {
  WAL_BCN_CFG_TBTT_LO = 0,       // access point, IBSS: the TBTT offset
  WAL_BCN_CFG_TBTT_HI = 1,
  WAL_BCN_CFG_INTERVAL = 4,      // microseconds
  WAL_BCN_CFG_LISTEN = 5,
  WAL_BCN_CFG_DTIM = 6,          // microseconds
  WAL_BCN_CFG_BMISS = 7,
  WAL_BCN_CFG_VALUE = 8,
  WAL_BCN_CFG_TIME_OFFSET = 13,
  WAL_BCN_CFG_WORDS = 16,
};
struct wal_beacon_config {
  uint32_t w[WAL_BCN_CFG_WORDS];
};

// Makes the pdev's records and binds the SWBA interrupt (the upper MAC's
// beacon module calls it per pdev).
void wal_swba_init(wal_pdev* pdev);
void wal_swba_set_and_fire(wal_vdev* vdev, const wal_swba_cfg* cfg);
uint32_t wal_swba_intr_callback(wal_pdev* pdev);
void wal_swba_intr_enable(whal_mac_ctx* mac);
void wal_swba_intr_disable(whal_mac_ctx* mac);
uint32_t wal_swba_get_next_vdev_id(wal_vdev** table, uint32_t count, uint32_t current);
void wal_swba_get_vdevs_for_burst(wal_pdev* pdev, uint32_t* count, uint32_t mask[4]);
// True for a vdev that is up and beaconing (flag bits 0 and 21).
bool wal_swba_vdev_beacons(const wal_vdev* vdev);

wal_peer* wal_beacon_pdev_beacon_enque(wal_pdev* pdev, wal_peer* peer);
// Holds (on != 0) or releases the scheduling of the peer's beacon queue,
// TID 18: a scheduler message for the TID with the flag. Nothing without
// the peer or its TID 18.
void wal_peer_tid18_sched_ctrl(wal_peer* peer, uint32_t on);
// A beacon built by the upper layer at `addr` (its physical address): 0
// handed to the transmit path; non-zero when it was not sent (the previous
// beacon still outstanding is counted in the vdev's skipped beacons).
int wal_beacon_vdev_send_beacon_by_ref(wal_vdev* vdev, uint64_t addr, uint16_t len, uint8_t flags);
// A beacon the host gave in the network buffer `buf` (its frame at
// buf->data, buf->length bytes): sent on the vdev's own peer's beacon queue,
// TID 18, as a local frame whose completion is the beacon-sent callback
// (wal_beacon_tx_done: the vdev may send its next beacon; the buffer goes
// back to its owner). The caller clears the vdev's beacon-ready flag
// first. 0 accepted; non-zero refused (no peer, or the local send's
// status): the ready flag is set again and the caller keeps the buffer.
int wal_beacon_send(wal_vdev* vdev, wlan_buf_desc* buf);
void wal_beacon_tx_done(wal_vdev* vdev, uint32_t status);
// Up to three completion callbacks per pdev; 0, or -1 when all are taken.
int wal_beacon_register_tx_done_cb(wal_pdev* pdev, wal_beacon_done_fn fn, void* arg);
// 0, or -1 for a configuration refused (logged): an interval below one TU,
// or a DTIM period that is no multiple of the interval.
int wal_beacon_vdev_set_beacon_config(wal_vdev* vdev, const wal_beacon_config* cfg);
// A station's last beacon timing (its beacon configuration) written again
// into the beacon timers of the vdev's BSS slot; nothing before a
// configuration, for another vdev type or a slot without timers.
void wal_vdev_reprogram_beacon_timers(wal_vdev* vdev);
void wal_beacon_vdev_set_brssi_config(wal_vdev* vdev, uint32_t averaging, uint32_t a, uint32_t b);
uint32_t wal_pdev_get_avg_beacon_rssi(wal_vdev* vdev);
void wal_vdev_program_txq_props(wal_vdev* vdev, uint32_t aifsn, uint32_t cw_min, uint32_t cw_max);
void wal_vdev_swba_refire(wal_vdev* vdev);
uint64_t wal_vdev_get_next_tbtt(whal_mac_ctx* mac, uint32_t slot);
// The recorded TBTT of the vdev's tracking slot, advanced by whole beacon
// intervals to the vdev's TSF; unchanged while the interval is 0.
uint64_t wal_vdev_calc_next_tbtt(wal_vdev* vdev);
uint64_t wal_vdev_get_tsf_plus_offset(wal_vdev* vdev, uint32_t offset);

// Hardware beacon-miss threshold of the vdev in checks (0 off).
void wal_beacon_vdev_set_bmiss_threshold(wal_vdev* vdev, uint32_t checks);
// Bit 0 of the MAC's TSF slot entry `slot`.
uint32_t wal_pdev_tsf_slot_flag(wal_pdev* pdev, uint32_t slot);
// Stops beacon transmission unless another beaconing vdev remains on the MAC.
void wal_vdev_stop_beacon_hw_if_last(wal_vdev* vdev);   // wal_swba.cpp
