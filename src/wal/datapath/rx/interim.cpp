// Interim definitions of the lower-MAC receive rings, until the receive data path lands.
#include "wal/datapath/rx/wal_rx_ring.h"

#include "os/wlan_data.h"

WLAN_BSS uint32_t wal_rx_ring_interim_posted;

// Stands in for the receive-ring post: the ring keeps the buffers (no receive hardware yet).
void wal_rx_ring_reque_buffers(void* ring, buf_pool_chain* chain) {
  if (chain) wal_rx_ring_interim_posted += chain->count;
}
