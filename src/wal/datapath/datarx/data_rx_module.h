// The data-receive module as the host data path (HTT) and the WAL core reach
// it: the callbacks through which data receive hands in-order MSDUs, peer and
// key events, fragments and end-of-PPDU notices to the host side, the module
// set-up, the receive statistics and the 802.11 header-length helpers.
#pragma once
#include <stdint.h>

#include "wal/datapath/rx/wal_rx_msdu.h"

struct wal_pdev;

// Delivery of `count` MSDU records of one peer and TID of MAC `mac`, walked
// through `next` (records flagged with WAL_RX_MSDU_DROP_BITS are skipped);
// `mode` is the origin (1 data receive, 2 the reorder buffer). The receiver
// poisons the buffer words of what it hands on; the first MSDU it sets aside
// comes back through *kept, and every record it neither hands on nor frees
// keeps its buffers, which data receive then returns to a ring.
typedef void (*data_rx_deliver_fn)(uint32_t mac, uint16_t peer_id, uint8_t vdev_id, uint8_t tid,
                                   wal_rx_msdu* list, uint32_t count, wal_rx_msdu** kept, uint32_t mode);
// A receive event: kind 2 key installation (security indication), 3 peer id
// mapped, 4 unmapped.
struct data_rx_event {
  uint32_t kind;
  uint16_t peer_id;
  uint8_t vdev_id;
  uint8_t mac_addr[6];
  uint8_t unicast;
  uint8_t sec_type;
  uint32_t value1;
  uint32_t value2;
  uint8_t key[16];
};
enum : uint32_t { DATA_RX_EV_KEY = 2, DATA_RX_EV_PEER_MAP = 3, DATA_RX_EV_PEER_UNMAP = 4 };
typedef void (*data_rx_event_fn)(void* ctx, uint16_t peer_id, const data_rx_event* ev);
typedef void (*data_rx_frag_ind_fn)(uint8_t vdev_id, uint16_t peer_id, uint8_t tid, wal_rx_msdu* msdus,
                                    uint32_t count);
typedef void (*data_rx_ppdu_rcvd_fn)(uint32_t mac);
// The offload-remote callback: (the 28-byte remote delivery record, the
// frame's status words); it may rewrite the record's words 4 and 6.
typedef void (*data_rx_offload_remote_fn)(uint8_t* record, const uint32_t* status);

// Allocates the data-receive block, its peer pool and the refill source,
// installs the MPDU handler (the pass-through one when every frame arrives
// in remote-ring buffers), the peer flush and the pdev event handler on
// every pdev, and registers thread message 78. Needs the attached SoC.
void data_rx_module_init(void);
// The calls of data receive up into the WAL core (the vdev's signal
// history) go through the core's registration (wal/core/obj/wal_core_ops.h).
// Setters of the block's callbacks (the block must exist: assert).
void data_rx_register_deliver_cb(data_rx_deliver_fn fn);
void data_rx_register_event_cb(data_rx_event_fn fn);
void data_rx_register_frag_ind_cb(data_rx_frag_ind_fn fn);
void data_rx_register_ppdu_rcvd_cb(data_rx_ppdu_rcvd_fn fn);
void data_rx_register_offload_remote_cb(data_rx_offload_remote_fn fn);
// Hands a frame of a remote-ring buffer to the offload-remote callback with
// its delivery record and status words (the host interface's remote
// delivery); false when no block or no callback is there.
bool data_rx_offload_remote(uint8_t* record, const uint32_t* status);
// The receive status of a management MPDU or a phy-error report as the
// status buffer gave it (the MAC's words, not interpreted here):
// - flags: DATA_RX_MGMT_F_PHY_ERR for a phy-error report (attention bit 5),
//   whose buffer holds the PHY's report instead of a frame;
// - capture: status byte 67 (bit 5: the MAC captured the frame's channel
//   for beamforming);
// - the per-chain signal words 26-29 and the combined signal byte of word 30;
// - the phy-error code word and the second phy-error status word (the PPDU
//   error words 64 and 65);
// - the PPDU's two timestamps (words 54 and 55);
// - the words the MAC adds for the firmware's own frames: the receive rate
//   in kb/s (word 37), the PHY mode (word 38, bits 0-15), the receive error
//   status (byte 92: bit 0 CRC, 3 decryption, 4 MIC, 5 key-cache miss) and
//   the receive flags (byte 94).
// A null or QoS-null data frame (attention bit 7) of a sender without
// receive state is offered too: its sender gets a deauthentication.
enum : uint32_t {
  DATA_RX_MGMT_F_PHY_ERR = 1u << 1,
  DATA_RX_MGMT_CAPTURE = 1u << 5,   // in `capture`
  DATA_RX_MGMT_CHAINS = 4,
};
struct data_rx_mgmt_status {
  uint32_t flags;
  uint32_t rssi_comb;
  uint32_t chain_rssi[DATA_RX_MGMT_CHAINS];
  uint32_t phyerr_code;
  uint32_t phyerr_status;
  uint32_t tsf[2];
  uint8_t capture;
  uint8_t err_status;
  uint8_t rx_flags;
  uint32_t rate_kbps;
  uint32_t phy_mode;
};
// A received management MPDU or phy-error report, offered before its
// buffers go back to the ring: (receiving pdev, the frame from its frame
// control on or the report, its length, the combined RSSI, its receive
// status). The callee copies what it keeps. Nothing registered: the frame is
// dropped as before.
typedef void (*data_rx_mgmt_fn)(wal_pdev* pdev, const uint8_t* frame, uint32_t len, uint32_t rssi,
                                const data_rx_mgmt_status* status);
void data_rx_register_mgmt_cb(data_rx_mgmt_fn fn);
// Delivers one frame the receive offload inspected (its 28-byte remote
// delivery record) to the host through a delivery element: 0, or -1 when
// no element could be had after one release of the reorder buffers.
int data_rx_offload_deliver_msdu(const uint8_t* record);
// Calls the registered event callback (nothing when none is registered):
// the peer module reports the host's peer ids through it.
void data_rx_event_notify(uint16_t peer_id, const data_rx_event* ev);

// The 228-byte receive statistics record of `pdev` (null: every pdev) into
// `buf`: 228 with *out_len 228, or 0 (nothing written, *out_len 0) for a
// buffer shorter than 228 bytes.
enum : uint32_t { DATA_RX_STATS_BYTES = 228 };
uint32_t data_rx_get_stats(wal_pdev* pdev, void* buf, uint32_t len, uint32_t* out_len);
// Zeroes the data-receive counters of `pdev` (null: every pdev); 0.
uint32_t data_rx_reset_stats(wal_pdev* pdev);

// 802.11 header length from the two frame-control bytes; 0 for a frame of
// type 3 (reserved), which has no header length.
uint32_t wlan_get_80211_hdr_len(uint8_t fc0, uint8_t fc1);
// The same, rounded up to a multiple of 4 when `desc_flags` has bit 19.
uint32_t wlan_get_80211_hdr_len_padded(uint32_t desc_flags, uint8_t fc0, uint8_t fc1);
