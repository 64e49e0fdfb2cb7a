// Lower-MAC receive rings: the calls of other subsystems into them.
#pragma once
#include <stdint.h>

#include "buf/buf_pool.h"

// Posts the chain's network buffers (linked through `link`) into a MAC
// receive ring. Called directly only for the first chain of each MAC type,
// afterwards through thread message 0 on "WLAN BE".
void wal_rx_ring_reque_buffers(void* ring, buf_pool_chain* chain);
