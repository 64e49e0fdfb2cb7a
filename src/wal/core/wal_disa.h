// The DISA frame test: one frame built by a test command is sent as a PHY
// PPDU; on completion the transmitted bytes are read back from the
// transmit PCU buffer and their CRC-32 appended.
#pragma once
#include <stdint.h>

struct wal_pdev;
struct cmnos_barrier_t;

enum : uint32_t {
  WAL_DISA_MSG = 75,
  // The read-back takes (length + 3) / 4 words and the buffer holds at most
  // 0x7fe of them: 8184 bytes.
  WAL_DISA_MAX_FRAME = 8184,
  WAL_DISA_CRC_BYTES = 4,
  WAL_DISA_BUF_DESC_WORDS = 10,
  WAL_DISA_RING_DESC_WORDS = 14,
  WAL_DISA_RING_ENTRY_WORDS = 3,
  WAL_DISA_RX_RESUME_REASON = 5,
  // Results of the send.
  WAL_DISA_OK = 0, WAL_DISA_REFUSED = 1,
};

// The buffer must hold the frame rounded up to whole words plus the CRC.
inline uint32_t wal_disa_buf_bytes(uint32_t len) { return ((len + 3) & ~3u) + WAL_DISA_CRC_BYTES; }

// Completion: (argument, buffer, length with the CRC); buffer and length 0
// for a failed transmission.
typedef void (*wal_disa_done_fn)(void* arg, uint8_t* buf, uint32_t len);
struct wal_disa_req {
  uint16_t len;                           // the frame's length
  uint8_t* buf;                           // the frame, and its read-back with the CRC
  uint32_t buf_size;
  uint32_t* buf_desc;                     // WAL_DISA_BUF_DESC_WORDS words
  uint32_t* ring_desc;                    // WAL_DISA_RING_DESC_WORDS words
  uint32_t* ring;                         // the SoC's descriptor ring (three words an entry)
  uint32_t ring_entries;
  uint32_t ring_index;
  wal_disa_done_fn cb;
  void* cb_arg;
  cmnos_barrier_t* barrier;               // the two-party barrier the sender waits on (null: none)
  volatile uint32_t busy;
};

// The CRC-32 of IEEE 802.3 (reflected, initial 0xffffffff, final
// complement); 0 for length 0.
uint32_t wal_disa_crc32(uint32_t len, const uint8_t* bytes);
// Thread message 75 (ptr1: the pdev): sends the pdev's request.
void wal_disa_msg_hdlr(void* arg, uint32_t msg_id, uint64_t val, void* pdev, void* ptr2);
// Fills the descriptors and sends the PPDU on the PHY queue (on the pdev's
// transmit thread, where its completion runs). WAL_DISA_REFUSED (logged,
// nothing sent) for a length above WAL_DISA_MAX_FRAME, a buffer smaller than
// wal_disa_buf_bytes, missing descriptors, a ring index outside the ring, or
// a PPDU the transmit path did not post.
uint32_t wal_disa_send_frame(wal_pdev* pdev, wal_disa_req* req);
// The transmit completion while the request is busy: status 0 reads back,
// appends the CRC and reports the frame; another status reports none.
void wal_disa_tx_done_check(wal_pdev* pdev, int32_t status);
// The PHY queue's completion while a test frame may wait for it: 1 when one
// was busy (and took the completion), else 0.
uint32_t wal_disa_loopback_done(wal_pdev* pdev, int32_t status);
