// Interim definitions of the lower-MAC receive rings, until the receive data path lands.
#include "wal/datapath/rx/interim.h"

#include "os/wlan_data.h"
#include "wal/datapath/rx/wal_rx_ring.h"

WLAN_BSS uint32_t interim_wal_rx_ring_posted;

// Stands in for the receive-ring post: the ring keeps the buffers (no receive hardware yet).
void wal_rx_ring_reque_buffers(void* ring, buf_pool_chain* chain) {
  if (chain) interim_wal_rx_ring_posted += chain->count;
}
