// Interim definitions of the lower-MAC receive rings, until the receive data path lands.
#include "wal/datapath/rx/interim.h"

#include "os/cmnos_thread.h"
#include "os/cmnos_thread_msg.h"
#include "os/wlan_data.h"
#include "os/wlan_thread.h"
#include "wal/datapath/rx/wal_rx_ring.h"

WLAN_BSS uint32_t interim_wal_rx_ring_posted;
WLAN_BSS interim_wal_rx_ring_rec interim_wal_rx_rings[WAL_RX_RINGS_MAX];

namespace {
WLAN_DATA wal_rx_ring_ctxt interim_wal_rx_ring_ctxt = {0, WAL_RX_RINGS_MAX, {}, {}};
}  // namespace
WLAN_BSS uint32_t interim_wal_rx_attaches;

// Stands in for the receive-ring post: the ring keeps the buffers (no receive hardware yet).
void wal_rx_ring_reque_buffers(void* ring, buf_pool_chain* chain) {
  if (chain) interim_wal_rx_ring_posted += chain->count;
}
// Stands in for the lower MAC's receive-ring context: one host-buffer ring per MAC.
wal_rx_ring_ctxt* wal_rx_ring_get_ctxt(void) { return &interim_wal_rx_ring_ctxt; }
// Stands in for the ring set-up: the ring keeps its arguments.
void* wal_rx_ring_setup(void* pdev, uint32_t ring, uint32_t kind, uint32_t buf_bytes, uint32_t msg_id,
                        uint32_t ring_size) {
  if (ring >= WAL_RX_RINGS_MAX || !ring_size) return nullptr;
  interim_wal_rx_rings[ring] = {pdev, kind, buf_bytes, msg_id, ring_size};
  return &interim_wal_rx_rings[ring];
}

// Stands in for the receive path's message registrations: the receive attach.
void wal_rx_thread_register(void) {
  wlan_thread_msg_handler_register_dval_dptr1_dptr2(WAL_RX_ATTACH_MSG, wal_rx_attach_msg_hdlr);
}
// Stands in for the receive attach of a pdev: no receive context yet; it
// releases the attaching thread.
void wal_rx_attach_msg_hdlr(void*, uint32_t, uint64_t val, void*, void* out) {
  ++interim_wal_rx_attaches;
  if (out) *static_cast<void**>(out) = nullptr;
  if (val) _wlan_thread_barrier_wait_pair();
}
// Stand in for the reorder release and its timer: nothing is held yet.
void wal_rx_reorder_release(void*) {}
void wal_rx_reorder_timer_fn(cmnos_timer*, void*) {}
// Stands in for the receive path's pdev event handler: nothing to update yet.
void data_rx_pdev_event(void*, wal_pdev_event*, void*) {}
