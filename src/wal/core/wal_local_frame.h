// The lower MAC's send paths for frames the upper MAC hands it whole:
// locally generated management and control frames (with or without a rate),
// local data frames, the host's management frames (completed through the
// pdev's host-management completion) and beacons, with the per-vdev beacon
// state the upper MAC reads and writes around a host beacon.
//
// A frame travels in a network buffer whose block carries its transmit
// descriptor word (block offset 8): the TID and access category the caller
// chose, and the flags below.
#pragma once
#include <stdint.h>
#include <string.h>

#include "buf/wlan_buf.h"
#include "wal/core/wal_phy_dev.h"
#include "wal/core/wal_vdev.h"

// The transmit descriptor word of a frame's block.
enum : uint32_t {
  WAL_TX_DESC_OFFSET = 8,
  WAL_TX_DESC_TID_MASK = 0x1f,
  WAL_TX_DESC_LOCAL = 1u << 20,       // a locally generated frame
  WAL_TX_DESC_AC_SHIFT = 21,
  WAL_TX_DESC_BIT19 = 1u << 19,       // a frame the NAN and NDI vdevs must never send
  WAL_TX_DESC_KEEP = 1u << 27,        // the caller keeps the buffer when the send is refused
  WAL_RATE_DEFAULT = 0xffffffffu,     // no rate: the lower MAC's own choice
};
inline uint32_t wal_tx_desc_get(const wlan_buf_desc* b) {
  uint32_t v;
  memcpy(&v, b->block + WAL_TX_DESC_OFFSET, sizeof v);
  return v;
}
inline void wal_tx_desc_set(wlan_buf_desc* b, uint32_t v) { memcpy(b->block + WAL_TX_DESC_OFFSET, &v, sizeof v); }

// Completions the upper MAC installs in every pdev: a host management frame
// (descriptor id, lower status, lower value, immediate flag, PPDU value), and
// a locally generated frame reported with its 64-byte record and the frame.
typedef void (*wal_mgmt_txcomp_fn)(uint32_t desc_id, uint32_t status, uint32_t value, uint32_t immediate,
                                   uint32_t ppdu);
typedef void (*wal_local_txcomp_evt_fn)(const uint8_t* record64, wlan_buf_desc* frame);
void wal_pdev_set_mgmt_txcomp_handlers(wal_pdev* pdev, wal_mgmt_txcomp_fn host, wal_local_txcomp_evt_fn local);

// The completion context a caller may pass with a local frame: once the
// lower MAC is done with an accepted frame it calls `done` (arg, status 0
// sent, else not acknowledged or dropped). A refused frame is never completed.
struct wal_local_txcomp_ctx {
  void (*done)(void* arg, uint32_t status);
  void* arg;
};
// A local frame (queue id = the lower MAC's TID): 0 accepted (the buffer is
// the lower MAC's), non-zero refused (the caller still owns the buffer). The
// completion context is a wal_local_txcomp_ctx or null.
int wal_local_frame_send(wal_pdev* pdev, void* wal_peer, uint32_t tid, wlan_buf_desc* buf, uint32_t bit7, void* ctx,
                         uint32_t desc_flags);
int wal_local_frame_send_with_rate(wal_pdev* pdev, void* wal_peer, uint32_t tid, wlan_buf_desc* buf, uint32_t bit7,
                                   void* ctx, uint32_t rate, uint32_t desc_flags);
int wal_local_data_frame_send_with_rate(wal_pdev* pdev, void* wal_peer, uint32_t tid, wlan_buf_desc* buf,
                                        uint32_t rate, uint32_t retries, void* ctx);
// A host management frame: completed later through the pdev's host
// completion with `desc_id`. 0 accepted.
int wal_mgmt_frame_send_with_rate(wal_pdev* pdev, void* wal_peer, uint32_t queue, uint32_t desc_id,
                                  const uint8_t* frame, uint32_t frame_len, uint32_t rate, wlan_buf_desc* cmd_buf,
                                  uint32_t conn_mgmt);
// The per-MSDU record mode of the pdev (2 or 3: completions carry records)
// and its current 64-byte record after storing `value`.
uint32_t wal_mgmt_record_mode(wal_pdev* pdev);
const uint8_t* wal_mgmt_current_record(wal_pdev* pdev, uint32_t value);

// Beacons of host-managed vdevs.
enum : uint32_t { WAL_BCN_FLAG_GROUP = 1u << 2 };  // beacon flag: group traffic buffered
struct wal_vdev_beacon_state {
  uint32_t waiting_host_beacon;   // the vdev waits for the host's next beacon
  uint32_t beacon_flags;          // bit 2: the bitmap control's group bit
  uint64_t next_dtim_tsf;
  uint32_t bintval;               // the stored beacon interval (microseconds)
  uint32_t self_beacons;          // the vdev sends beacons itself
  uint32_t fixed_mgmt_rate;       // 255: none
};
wal_vdev_beacon_state* wal_vdev_beacon_state_of(wal_vdev* vdev);
// Sends a beacon held in `buf` with queue 18; the beacon-sent callback
// gives the buffer back. 0 accepted.
int wal_beacon_send(wal_vdev* vdev, wlan_buf_desc* buf);
int wal_beacon_vdev_send_beacon_by_ref(wal_vdev* vdev, uint64_t addr, uint16_t len, uint8_t value);
// Transmit chains for a rate (local frames and host frames).
uint32_t wal_rc_get_tx_chainmask(wal_pdev* pdev, uint32_t rate);
uint32_t wal_rc_get_pdev_tx_chainmask_4_rc(wal_pdev* pdev, uint32_t rate);
// The probe-request receive filter of a requester.
void wal_set_probe_req_filter(wal_pdev* pdev, uint32_t requester, uint32_t enable);

// The MAC's crypto engine as the crypto-test command drives it: the
// completion callback (vdev id, processed data, length), the engine mode
// (0 or 1; other values are not usable), the engine preparation for a
// request mode, and the request itself: the 152-byte key entry, the frame
// (header of `hdr_len` bytes, then the data) and the packet number.
typedef void (*wal_crypto_test_cb)(uint32_t vdev_id, const uint8_t* data, uint32_t len);
void wal_crypto_test_set_callback(wal_crypto_test_cb cb);
uint32_t wal_crypto_engine_mode(wal_pdev* pdev);
void wal_crypto_engine_prepare(wal_pdev* pdev, uint32_t req_mode);
int wal_crypto_test_post(wal_pdev* pdev, uint32_t vdev_id, uint32_t req_mode, const uint8_t* key_entry152,
                         const uint8_t* frame, uint32_t hdr_len, uint32_t data_len, uint64_t pn);

// ---- the lower-MAC peer as key installation reaches it (bits of its flag word) ----
struct wal_peer;
enum : uint32_t {
  WAL_PEER_F_KEY_EXCHANGE = 1u << 1,    // the peer's key exchange runs through the firmware
  WAL_PEER_F_KEYED = 1u << 4,
  WAL_PEER_F_EAPOL_PENDING = 1u << 19,  // an EAPOL exchange is still pending
  WAL_PEER_DATA_EV_EAPOL_DONE = 0x4000000,
  WAL_PEER_DATA_EV_KEY_REMOVED = 4096,
};
// A data-event notifier of one peer: fn(peer, event, ctx) for the events of `mask`.
typedef void (*wal_peer_data_notif_fn)(wal_peer* peer, uint32_t event, void* ctx);
int wal_peer_register_data_notif(wal_peer* peer, uint32_t mask, wal_peer_data_notif_fn fn, void* ctx);
int wal_peer_unregister_data_notif(wal_peer* peer, uint32_t mask, wal_peer_data_notif_fn fn, void* ctx);
// Delivers data event `event` of the peer with its record to the peer's notifiers.
void wal_peer_deliver_data_event(wal_peer* peer, uint32_t event, const void* record);
