// Lower-MAC receive rings: the calls of other subsystems into them.
#pragma once
#include <stdint.h>

#include "buf/buf_pool.h"
#include "os/cmnos_timer.h"

// Posts the chain's network buffers (linked through `link`) into a MAC
// receive ring. Called directly only for the first chain of each MAC type,
// afterwards through thread message 0 on "WLAN BE".
void wal_rx_ring_reque_buffers(void* ring, buf_pool_chain* chain);

enum : uint32_t {
  WAL_RX_RINGS_MAX = 2,            // one host-buffer ring per MAC
  // Receive ring numbers of a pdev: the status ring, the local-buffer ring
  // and the remote ring that the host's buffers fill.
  WAL_RX_RING_STATUS = 0,
  WAL_RX_RING_LOCAL = 1,
  WAL_RX_RING_REMOTE = 2,
};

// Gives a chain of receive buffers (linked through `link`) back to the
// buffer layer: the hook each ring calls for buffers it is done with.
typedef void (*wal_rx_ring_return_fn)(buf_pool_chain* chain);

// The lower MAC's receive-ring context as the device initialisation fills
// it: the beacon-offload vdev count (in both bytes), the host-buffer rings
// and the buffer layer's return hook of each.
struct wal_rx_ring_ctxt {
  uint16_t bcn_offload_vdevs;
  uint32_t ring_count;
  void* ring[WAL_RX_RINGS_MAX];
  wal_rx_ring_return_fn return_hook[WAL_RX_RINGS_MAX];
};

// The receive-ring context of the lower MAC.
wal_rx_ring_ctxt* wal_rx_ring_get_ctxt(void);
// Sets up receive ring `ring` of the lower-MAC device `pdev` with buffers of
// `buf_size` bytes whose components start `status_offset_words` words into
// the data; `comp_list` (component numbers ending in 0xff) and
// `comp_offsets` (word offsets per component) may be null for the ring's
// defaults. The ring gets the smallest power of two above `highest_index`
// entries (at least 2). Returns the ring (the handle of
// wal_rx_ring_reque_buffers).
struct wal_pdev;
struct wal_rx_ring;
wal_rx_ring* wal_rx_ring_setup(wal_pdev* pdev, uint32_t ring, uint32_t buf_size, uint32_t status_offset_words,
                               const uint8_t* comp_list, const uint16_t* comp_offsets, uint32_t highest_index);

struct wal_pdev_event;
enum : uint32_t { WAL_RX_ATTACH_MSG = 3 };
// Registers the receive path's thread-message handlers (message 3, the
// receive attach of a pdev on "WLAN BE").
void wal_rx_thread_register(void);
// Message 3: attaches the receive path of the pdev `ptr1`, stores its
// context through `ptr2`'s first word, and meets the attaching thread at the
// two-party barrier when `val` is 1 (the attach was posted from another thread).
void wal_rx_attach_msg_hdlr(void* arg, uint32_t msg_id, uint64_t val, void* ptr1, void* ptr2);

// Dumps the read and write indices of the pdev's receive rings to the log;
// the dump's summary word (the stall monitor reports it).
struct wal_pdev;
uint32_t wal_rx_ring_dump_indices(wal_pdev* pdev);

enum : uint32_t {
  WAL_RX_RING_COMP_LIST = 11,   // ten components and the 0xff end
  WAL_RX_MONITOR_RING = 2,      // the ring monitor mode widens
};
// Monitor-mode reception of the pdev: ring 2 receives every component and
// the receive filter takes bit 0x10 (a type-3 vdev's start). Asked for
// before the rings have started, ring 2 gets every component when it is
// programmed.
void wal_rx_setup_monitor_mode(wal_pdev* pdev);
// The component programming the receive path keeps for one of its rings:
// the packet-select bits 0-7 and the 0xff-ended component list (what a
// monitor vdev's stop gives ring 2 back). Null for a ring not set up.
struct wal_rx_ring_comp {
  uint8_t select;
  uint8_t list[WAL_RX_RING_COMP_LIST];
};
const wal_rx_ring_comp* wal_rx_ring_get_components(wal_pdev* pdev, uint32_t ring);
