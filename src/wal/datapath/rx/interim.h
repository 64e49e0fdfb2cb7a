// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

// Network buffers handed to the interim receive-ring post.
extern uint32_t interim_wal_rx_ring_posted;
// Receive attaches of the interim receive path.
extern uint32_t interim_wal_rx_attaches;
