// The lower MAC's send paths for frames the upper MAC hands it whole:
// locally generated management and control frames (with or without a rate),
// local data frames, the host's management frames (completed through the
// pdev's host-management completion); beacons go through wal_swba.h.
//
// A frame travels in a network buffer whose block carries its transmit
// descriptor word (block offset 8): the TID and access category the caller
// chose, and the flags below.
#pragma once
#include <stdint.h>
#include <string.h>

#include "buf/wlan_buf.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/wal_swba.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/obj/wal_peer.h"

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
// ---- locally generated frames (zn_wal_local_frames_wifi_ip02.cpp) ----------------------
// A frame is sent on a peer's TID queue on the thread that owns the
// transmit path for its kind ("WLAN RT" local and management frames, "WLAN
// BE" data frames); other threads post the request as thread message 34.
// Once accepted, exactly one completion reaches the buffer's owner thread
// (thread message 35): the callback runs, then the buffer is freed unless
// its flag word (the transmit descriptor word, WAL_TX_DESC_KEEP) keeps it.
struct wal_peer;
enum : uint32_t {
  WAL_LOCAL_FRAME_REQ_MSG = 34,
  WAL_LOCAL_FRAME_COMPL_MSG = 35,
  // Statuses of the sends.
  WAL_LOCAL_OK = 0,
  WAL_LOCAL_NO_RESOURCE = 2,        // no descriptor, message buffer or TID context, or the enqueue refused
  WAL_LOCAL_REFUSED = 3,            // the pdev is suspended (TIDs 18, 19, 21, 22), or tx_flags bit 3 unmet
  WAL_LOCAL_NO_BEACON_SLOT = 4,     // a beacon-queue frame of a vdev without a beacon slot
  WAL_LOCAL_BAD_ARG = 7,            // no buffer, peer, frame, or a frame too short for what is read
  // tx_flags bits.
  WAL_LOCAL_TXF_FINAL_HDR = 1u << 2,
  WAL_LOCAL_TXF_NEED_PEER_BIT6 = 1u << 3,
  WAL_LOCAL_TXF_DESC_BIT6 = 1u << 12,
  WAL_LOCAL_TXF_FINAL_HDR2 = 1u << 18,
  WAL_LOCAL_TXF_ENQ_16 = 1u << 24,
  WAL_LOCAL_TXF_SEQ_A = 1u << 25,
  WAL_LOCAL_TXF_SEQ_B = 1u << 26,
  // Frame lengths a send requires before it reads the frame.
  WAL_LOCAL_MIN_FRAME = 10,         // frame control, duration, address 1
  WAL_LOCAL_MIN_PSPOLL = 16,
  WAL_LOCAL_MIN_MGMT_DATA = 24,
  WAL_LOCAL_MIN_ACTION = 26,        // the category and action bytes
  WAL_LOCAL_TRACE_RING = 32,        // entries of each trace ring
};
// The completion callback: (argument, peer, buffer, status, the 12 bytes of
// completion information, whose first 4 are the rate information).
typedef void (*wal_local_completion_fn)(void* completion_arg, wal_peer* peer, wlan_buf_desc* buf, uint32_t status,
                                        const uint8_t* info);
// The completion pair.
struct wal_local_completion {
  void* completion_arg;
  wal_local_completion_fn completion_fn;   // null: no callback
};
// A local (non-data) frame on TID 17 to 22 (a TID outside is a broken
// invariant). Returns WAL_LOCAL_* (0 queued or posted).
uint32_t wal_local_frame_send(wal_pdev* pdev, wal_peer* peer, uint32_t tid, wlan_buf_desc* buf, uint32_t tx_options,
                              wal_local_completion completion, uint32_t tx_flags);
uint32_t wal_local_frame_send_with_rate(wal_pdev* pdev, wal_peer* peer, uint32_t tid, wlan_buf_desc* buf,
                                        uint32_t tx_options, wal_local_completion completion, uint32_t rate,
                                        uint32_t tx_flags);
// A data frame on TID 0 to 16 or 23.
uint32_t wal_local_data_frame_send_with_rate(wal_pdev* pdev, wal_peer* peer, uint32_t tid, wlan_buf_desc* buf,
                                             uint32_t tx_options, wal_local_completion completion, uint32_t rate,
                                             uint32_t tx_flags);
// A management frame given by reference: `hdr` holds the frame's first
// `frame_len` bytes as the sender sees them; `paddr` its physical address (0:
// the buffer's). On a refusal the host's descriptor is also completed as
// failed. `desc_kind_word` must be nonzero.
uint32_t wal_mgmt_frame_send_with_rate(wal_pdev* pdev, wal_peer* peer, uint32_t tid, uint16_t host_desc_id,
                                       const uint8_t* hdr, uint64_t paddr, uint32_t frame_len,
                                       wal_local_completion completion, uint32_t desc_word, uint32_t desc_kind_word,
                                       wlan_buf_desc* buf, uint32_t local_desc);
// Posts a completion record to the buffer's owner thread: 0, or 2 without a message buffer.
struct wal_local_completion_rec;
uint32_t wal_local_buffer_completion_post(const wal_local_completion_rec* rec);
// Handlers of thread messages 34 and 35.
void wal_local_buffer_send_with_rate_msg_handler(void* arg, void* buf, uint16_t len);
void wal_local_buffer_completion_msg_handler(void* arg, void* buf, uint16_t len);
// Fills the 4-byte rate information of a completion from its rate code
// (0xff: none) and short-guard-interval flag.
void wal_local_frame_fill_rate_info(uint8_t* info4, uint32_t rate_code, uint32_t sgi);
// The power-management bit of an outgoing frame (`frame`: its first bytes,
// `len` of them) of a peer on a vdev of type 1 or 2.
void wal_local_frame_set_pm_bit(wal_vdev* vdev, wal_peer* peer, uint8_t* frame, uint32_t len);
// One record of the pdev's trace rings; returns the record's sequence number.
uint32_t wal_local_trace(wal_pdev* pdev, uint32_t kind, uint32_t thread, uint32_t tid, wlan_buf_desc* buf, uint32_t a,
                         uint32_t b, uint32_t c, uint32_t d);
struct wal_local_trace_rec {
  uint32_t seq;
  uint32_t kind;
  uint8_t owner_thread;
  uint8_t thread;
  uint8_t tid;
  wlan_buf_desc* buf;
  uint8_t hdr[3];
  uint8_t frag_byte;
  uint32_t a, b, c, d;
};
// Ring `ring` (0 A, 1 B, 2 C, 3 D) of the pdev and its next index.
const wal_local_trace_rec* wal_local_trace_ring(const wal_pdev* pdev, uint32_t ring, uint32_t* next);
// The local-frame module's registrations (thread messages 34 and 35 and the
// completion path's slot); from the WAL init.
void wal_local_frames_init(void);
// The pdev's host-management completion and its local-frame completion
// with frame (installed by the upper MAC; null: none, or no such pdev).
wal_mgmt_txcomp_fn wal_pdev_get_mgmt_txcomp_handler(wal_pdev* pdev);
wal_local_txcomp_evt_fn wal_pdev_get_local_txcomp_handler(wal_pdev* pdev);
// The vdev's beacon slot (255: none).
uint32_t wal_vdev_get_beacon_slot(const wal_vdev* vdev);

// The per-MSDU record mode of the pdev (2 or 3: completions carry records)
// and its current 64-byte record after storing `value`.
uint32_t wal_mgmt_record_mode(wal_pdev* pdev);
const uint8_t* wal_mgmt_current_record(wal_pdev* pdev, uint32_t value);

// Beacons of host-managed vdevs (wal_beacon_send) and by reference: wal_swba.h.
// Transmit chains for a rate: wal_rc_get_tx_chainmask (ratectrl_api.h).
// The probe-request receive filter of a requester (wal_concurrency.cpp).
void wal_set_probe_req_filter(wal_pdev* pdev, uint32_t requester, uint32_t enable);

// The MAC's crypto engine as the crypto-test command drives it: the
// completion callback (vdev id, processed data, length), the engine mode
// (0 or 1; other values are not usable), the engine preparation for a
// request mode, and the request itself: the 152-byte key entry, the frame
// (header of `hdr_len` bytes, then the data) and the packet number.
typedef void (*wal_crypto_test_cb)(uint32_t vdev_id, const uint8_t* data, uint32_t len);
// The engine as this MAC keeps it: its mode register (0 or 1 usable), the
// register writes of the last preparation (the mode register and one per
// engine-memory word), the requests posted and the last one's key entry,
// header and data lengths and packet number, and the completion slot.
enum : uint32_t { WAL_CRYPTO_KEY_ENTRY_BYTES = 152 };
struct wal_crypto_engine_state {
  uint32_t mode;
  uint32_t prep_writes;
  uint32_t posts;
  uint8_t key_entry[WAL_CRYPTO_KEY_ENTRY_BYTES];
  uint32_t hdr_len, data_len;
  uint64_t pn;
  wal_crypto_test_cb completion;
};
extern wal_crypto_engine_state wal_crypto_engine;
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

// The transmit sequence's set-up of a local frame while the peer's PM bit
// (flag word bit 30: frames to it carry the PM bit) is set: on a vdev of
// type 1 or 2 the PM bit of the frame's header (in its buffer, or its
// stored header word) follows that bit, for the frame kinds whose PM bit
// follows the peer at the send.
struct wal_local_frag_desc;
void wal_peer_sync_frame_pm_bit(wal_vdev* vdev, wal_peer* peer, wal_local_frag_desc* l);
