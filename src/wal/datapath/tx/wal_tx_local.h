// The transmit path as locally generated frames reach it: the local
// fragment and management descriptor as its senders fill it, the
// transmit request a frame is queued with, the enqueue on a peer's TID, the
// buffer free and management completion of the transmit context, and the
// slot through which the completion path hands a finished local frame back
// to its sender (the lower MAC's local-frame module registers it).
#pragma once
#include <stdint.h>

#include "buf/wlan_buf.h"

struct wal_pdev;
struct wal_peer;

enum : uint32_t {
  WAL_TX_DESC_BYTES = 72,               // a descriptor of the SoC's descriptor pool
  WAL_TX_DESC_KIND_LOCAL_FRAG = 17,
  WAL_TX_DESC_KIND_MGMT = 18,
  WAL_TX_REQ_KIND_LOCAL = 3,
  WAL_TX_REQ_MGMT_BIT = 1u << 27,       // queue word: a management frame
  WAL_TX_REQ_HDR_EXT = 0x20000,         // request flag: the 8-byte header extension
  WAL_TX_ENQ_OPT_4 = 4,                 // enqueue options
  WAL_TX_ENQ_OPT_16 = 16,
  WAL_TX_COMPL_INFO_BYTES = 12,
  WAL_TX_BUF_FLAG_WORD_OFFSET = 8,      // the flag word of a frame's buffer block (bit 27: the caller keeps it)
  // wal_local_frag_desc::flag_word of a taken descriptor: the frame is in
  // the sender's buffer, or only its header word is stored (frame_control).
  WAL_LOCAL_DESC_F_BUF_VALID = 1u << 0,
  WAL_LOCAL_DESC_F_HDR_STORED = 1u << 1,
};

// A local fragment or management descriptor (72 bytes on the target) of the
// SoC's descriptor pool (zn_wal_tx_send.h). While free, word 0 links it to
// the next free descriptor by index; its taker clears it and writes the
// rest, which belongs to the local-frame senders.
struct wal_local_frag_desc {
  union {
    uint32_t link;                      // free: the next free descriptor's index (0 ends the list)
    uint32_t flag_word;                 // taken: bit 0 set; bits 16-31 the frame's sequence number
  };
  uint32_t rate;                        // fixed rate, 0xffffffff none
  uint32_t paddr_lo;                    // the frame's physical address, low word
  uint32_t len_word;                    // bits 0-4 address bits 32-36, bits 16-31 the frame length
  wlan_buf_desc* buf;
  void* completion_arg;
  void* completion_fn;                  // the sender's callback (the transmit path only hands it back)
  uint16_t frame_control;
  uint16_t host_desc_id;                // management frames: the host's descriptor id
  uint32_t frame_flags;
  uint32_t desc_word;                   // management frames: the caller's descriptor word
  uint32_t kind;                        // WAL_TX_DESC_KIND_*
  uint32_t tx_options;
  const uint8_t* frame;                 // the frame's first bytes as the sender sees them
  wal_pdev* pdev;
  wal_peer* peer;
  uint8_t tid;
  uint8_t by_ref;                       // a management frame given by reference
  uint8_t data;                         // a data frame
  uint8_t in_use;                       // queued or in flight: set by the enqueue, cleared by its completion
};

// The transmit request a frame is queued with.
struct wal_tx_request {
  wal_local_frag_desc* desc;
  uint16_t frame_control;
  uint16_t frame_len;
  uint32_t queue_word;                  // descriptor index | TID << 16 | WAL_TX_REQ_MGMT_BIT
  uint32_t kind;                        // WAL_TX_REQ_KIND_LOCAL
  uint32_t flags;
  uint32_t hdr_word;
  uint32_t hdr_flags;
  struct wal_tx_msdu_record* msdu;      // a host frame (desc null): its MSDU record
};

// The completion record of a local frame (the body of thread message 35).
struct wal_local_completion_rec {
  wal_pdev* pdev;
  wal_peer* peer;                       // null when the peer is being deleted
  wlan_buf_desc* buf;
  uint32_t tx_options;
  void* completion_arg;
  void* completion_fn;
  uint32_t status;                      // 2: not sent
  uint8_t info[WAL_TX_COMPL_INFO_BYTES];  // the first 4 bytes are the rate information
  uint32_t tid;
};

// The descriptors are taken and returned through the SoC's descriptor pool (zn_wal_tx_send.h).
// Fills the header summary (`hdr_info`) of the request's MSDU record from
// the frame's first `frame_bytes` bytes (nothing beyond them is read; a
// field they do not hold stays 0); `encap` is the record's encapsulation
// word, `proto` the summary's last half-word. A request without an MSDU
// record (a locally generated frame) has no summary.
void wal_tx_fill_hdr_info(const uint8_t* frame, uint32_t frame_bytes, wal_tx_request* req, uint32_t encap,
                          wal_peer* peer, uint32_t proto);
// Queues the request on the peer's TID context. A request with an MSDU
// record: 0 queued or (host frame) discarded, 2 a firmware-built frame was
// discarded (its caller completes it), 4 a firmware-built frame whose peer
// has no vdev. A locally generated frame's request (`desc`, no record)
// goes to tx_send_local_frame_enque.
uint32_t zn_wal_tx_q_enque(wal_peer* peer, void* tid_ctx, wal_tx_request* req, uint32_t options);
// The local-frame road of the enqueue: a request with a local fragment or
// management descriptor becomes one MPDU on the TID (its own transmit
// descriptor, marked local, naming the local descriptor): 0 queued, 1
// refused (bad request, no vdev, not the TID's thread; logged), 2 no
// transmit descriptor left. The caller runs on the TID's thread.
uint32_t tx_send_local_frame_enque(wal_peer* peer, void* tid_ctx, wal_tx_request* req, uint32_t options);
// The thread whose descriptor list and completion a TID's frames use:
// "WLAN RT" (0) for TIDs 17-22 and 24-30, "WLAN BE" (1) for the others.
struct wal_peer_tid;
uint32_t wal_tx_tid_thread(const wal_peer_tid* tid);
// The transmit context's buffer free: the buffer goes back where it came from.
void tx_send_buf_free(wal_pdev* pdev, wlan_buf_desc* buf);

// What the completion path calls above it, registered by the lower MAC's
// local-frame module: the completion of a local frame (the record goes to
// the buffer's owner thread; 0 posted, 2 no message buffer) and of a
// management frame given by reference (the host's descriptor id with the
// lower status and values of its completion).
struct wal_tx_local_ops {
  uint32_t (*completion_post)(const wal_local_completion_rec* rec);
  // The completion run at once, on the buffer's owner thread (the caller).
  void (*completion_handle)(const wal_local_completion_rec* rec);
  void (*mgmt_completion)(wal_pdev* pdev, uint32_t desc_id, uint32_t status, uint32_t value, uint32_t immediate,
                          uint32_t ppdu);
  // The local-frame trace: appends a record of `kind` (the completion
  // writes 7 when it takes a frame and 10 when its descriptor went back).
  uint32_t (*trace)(wal_pdev* pdev, uint32_t kind, uint32_t thread, uint32_t tid, wlan_buf_desc* buf, uint32_t a,
                    uint32_t b, uint32_t c, uint32_t d);
};
enum : uint32_t { WAL_TX_LOCAL_TRACE_COMPL = 7, WAL_TX_LOCAL_TRACE_RETURNED = 10 };
void wal_tx_register_local_ops(const wal_tx_local_ops* ops);
extern const wal_tx_local_ops* g_wal_tx_local_ops;
// Nothing registered: the record is not posted (2).
inline uint32_t wal_tx_local_completion_post(const wal_local_completion_rec* rec) {
  const wal_tx_local_ops* o = g_wal_tx_local_ops;
  return o && o->completion_post ? o->completion_post(rec) : 2;
}
// Nothing registered: the record is posted (or dropped) as above.
inline void wal_tx_local_completion_handle(const wal_local_completion_rec* rec) {
  const wal_tx_local_ops* o = g_wal_tx_local_ops;
  if (o && o->completion_handle)
    o->completion_handle(rec);
  else
    (void)wal_tx_local_completion_post(rec);
}
// Nothing registered: no trace.
inline void wal_tx_local_trace(wal_pdev* pdev, uint32_t kind, uint32_t thread, uint32_t tid, wlan_buf_desc* buf,
                               uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
  const wal_tx_local_ops* o = g_wal_tx_local_ops;
  if (o && o->trace) (void)o->trace(pdev, kind, thread, tid, buf, a, b, c, d);
}
// Nothing registered: the host hears nothing of the frame.
inline void wal_tx_local_mgmt_completion(wal_pdev* pdev, uint32_t desc_id, uint32_t status, uint32_t value,
                                         uint32_t immediate, uint32_t ppdu) {
  const wal_tx_local_ops* o = g_wal_tx_local_ops;
  if (o && o->mgmt_completion) o->mgmt_completion(pdev, desc_id, status, value, immediate, ppdu);
}
