// The lower MAC's receive records as the data-receive module and the host
// data path (HTT) reach them: the receive MSDU record, the host-buffer
// source of the receive rings and the return of MSDUs. The data-receive
// module's callbacks are wal/datapath/datarx/data_rx_module.h.
#pragma once
#include <stdint.h>

struct wal_pdev;

// Status word bits 2-15: the MSDU's length in bytes.
constexpr uint32_t WAL_RX_MSDU_LEN_SHIFT = 2;
constexpr uint32_t WAL_RX_MSDU_LEN_MASK = 0x3fffu << WAL_RX_MSDU_LEN_SHIFT;
enum : uint32_t {
  WAL_RX_MSDU_CLASS_SHIFT = 20,   // status word bits 20-22: the MSDU's class
  WAL_RX_MSDU_CLASS_MASK = 0x7,
  WAL_RX_MSDU_MARK = 1u << 27,    // status bit 27: the lower MAC marks the MSDU
  WAL_RX_MSDU_DROP_BITS = 0x0c,   // flag byte bits 2-3
  WAL_RX_MSDU_STEER = 0x02,       // flag byte bit 1 (first delivery mode): steered
  WAL_RX_POISON = 0xcafebabe,     // address of an MSDU buffer already handed on
  WAL_RX_BUF_SOURCE_IPA = 4,      // remote-ring provider id of the IP accelerator's buffers
  WAL_RX_BUF_SOURCE_HOST = 5,     // remote-ring provider id of the host's buffers (HTT's refill)
  WAL_RX_DESC_PARTS = 10,
};

// The receive MSDU record: one per status-ring entry, paired for life with
// the status buffer of the same index, handed over as one MSDU of a delivery.
struct wlan_buf_desc;
struct wal_rx_msdu {
  wal_rx_msdu* next;     // free list and MSDU chains
  uint32_t paddr_lo;     // the remote-ring buffer's physical address (low word; in
  uint32_t paddr_hi;     // remote-ring mode the entry index); both WAL_RX_POISON when none
  uint32_t status;       // flag word: error bit 1, length bits 2-15, buffers held bits 16-19,
                         // class (drop reason) bits 20-22, mark bit 27, pdev bits 25-26,
                         // processing state bits 28-30
  uint8_t flags;         // drop bits 2-3 (bit 2: the buffers went back to the ring), steering bit 1
  uint8_t provider;      // the remote-ring provider whose buffer holds the MSDU (WAL_RX_BUF_SOURCE_*)
  uint8_t route_flags;   // bit 0: the offload route passed it up as a wake frame
  uint8_t pad;
  uint32_t selector;     // steering selector (first delivery mode)
  const uint8_t* rx_desc;  // the status buffer (second delivery mode: marks at byte 32, selector at 28)
  // Ring side: the first record after this record's chain, the buffers that
  // hold the MSDU (linked through `next`), the held-buffer count beyond the
  // four bits of `status`, and the writable status buffer.
  wal_rx_msdu* chain_end;
  wlan_buf_desc* buf_head;
  wlan_buf_desc* buf_tail;
  uint16_t bufs_held;
  uint8_t* status_buf;
};

// Returns an MSDU's buffers to its pdev's receive ring.
void wal_rx_msdu_free(wal_rx_msdu* msdu);

// Receive ring set-up: wal_rx_ring_setup (wal_rx_ring.h).

// ---- remote-ring buffer providers and the host path's indication operations ----------------
// A provider is called with (its argument, destination array of 64-bit
// buffer addresses, count wanted, out count accepted, argument of the
// delivery); it writes what it has at once (its result) or accepts entries
// that it fills later and then reports through the delivery function with
// (delivery argument, count delivered).
typedef void (*wal_rx_buf_deliver_fn)(void* arg, uint32_t count);
typedef uint32_t (*wal_rx_msdu_handler_fn)(void* ctx, uint64_t* dest, uint32_t wanted, uint32_t* out_count,
                                           void* arg);
// Adds a buffer provider of the remote receive ring (ring 2) of every pdev:
// providers are asked in ascending order of `id` (1 reorder buffers, 2 the
// receive offload, 4 the IP accelerator, 5 the host's buffers); the same id
// and function again is kept once. The function is called with (`arg`, the
// first free ring entry, entries wanted, out entries accepted, the ring) and
// returns the entries it wrote at once; what it only accepted it delivers
// later through *deliver (the ring's refill completion), called with (the
// ring, count), on "WLAN BE".
void wal_rx_register_refill_provider(uint32_t id, wal_rx_msdu_handler_fn fn, void* arg, wal_rx_buf_deliver_fn* deliver);
// The ring keeps which provider lent each entry's buffer (the one asked, by
// default). A provider that hands back buffers another owner lent the ring
// (buffers that came back to it with their MSDUs) names that owner for the
// entry it writes, during its call: `ring` as the call gave it, `entry` in
// its destination array.
void wal_rx_ring_set_entry_owner(void* ring, const uint64_t* entry, uint32_t owner);
// The receive-buffer offset word: a received frame starts 4 x this many
// bytes into a buffer of the remote ring (the word offset of the frame
// component in the first pdev's remote ring; 0 before that ring is set up).
uint32_t wal_rx_buf_offset_words(void);
// The length in bytes of a buffer of that remote ring, the most the MAC
// writes into one (0 before the ring is set up).
uint32_t wal_rx_buf_bytes(void);
// The receive-indication operations of the host data path, used in the order
// alloc, fill, adjust (only when fewer entries were written than allocated),
// commit; commit(null, 0) flushes. is_suspended non-zero: nothing is taken.
struct wal_rx_ind_ops {
  void* (*alloc)(uint32_t count);
  void (*fill)(void* area, uint32_t index, uint32_t addr_lo, uint32_t addr_hi, uint32_t len, uint32_t vdev_id,
               uint32_t flags);
  int (*adjust)(void* area, uint32_t count);
  void (*commit)(void* area, uint32_t count);
  int (*is_suspended)(void);
};
// Registers the operations (kept, not copied; null clears them). The host
// path's default delivery hands them the MSDUs received into the IP
// accelerator's buffers.
void wal_rx_register_ind_ops(const wal_rx_ind_ops* ops);
// The registered operations, or null.
const wal_rx_ind_ops* wal_rx_get_ind_ops(void);

// ---- receive control around a channel change ----------------------------------------------
struct wal_pdev;
// Stops PCU receive and the receive rings of the pdev for `requester`:
// 1 stopped, 2 already idle, 3 to 6 failed.
uint32_t rx_suspend(wal_pdev* pdev, uint32_t requester, uint32_t arg);
// Reprograms and enables the receive rings and restarts PCU receive.
void rx_resume(wal_pdev* pdev, uint32_t requester, uint32_t delayed);
// Stops (1) or starts (0) the MAC's receive PCU under the pdev's receive
// lock, unless reception is suspended; 0 when a stop failed.
uint32_t wal_rx_pcu_enable(wal_pdev* pdev, uint32_t stop);
// Processes the pdev's receive ring; non-zero while entries remain.
uint32_t wal_rx_process_ring(wal_pdev* pdev);
