// Lower-MAC receive rings: the calls of other subsystems into them.
#pragma once
#include <stdint.h>

#include "buf/buf_pool.h"
#include "os/cmnos_timer.h"

// Posts the chain's network buffers (linked through `link`) into a MAC
// receive ring. Called directly only for the first chain of each MAC type,
// afterwards through thread message 0 on "WLAN BE".
void wal_rx_ring_reque_buffers(void* ring, buf_pool_chain* chain);

struct wal_pdev_event;
enum : uint32_t { WAL_RX_ATTACH_MSG = 3 };
// Registers the receive path's thread-message handlers (message 3, the
// receive attach of a pdev on "WLAN BE").
void wal_rx_thread_register(void);
// Message 3: attaches the receive path of the pdev `ptr1`, stores its
// context through `ptr2`'s first word, and meets the attaching thread at the
// two-party barrier when `val` is 1 (the attach was posted from another thread).
void wal_rx_attach_msg_hdlr(void* arg, uint32_t msg_id, uint64_t val, void* ptr1, void* ptr2);
// The reorder release function and the reorder timer's handler.
void wal_rx_reorder_release(void* entry);
void wal_rx_reorder_timer_fn(cmnos_timer* timer, void* list);
// The receive path's pdev event handler (events 0x2 to 0x10 on "WLAN BE").
void data_rx_pdev_event(void* pdev, wal_pdev_event* ev, void* arg);
