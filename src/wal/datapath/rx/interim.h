// Knobs and counters of the interim definitions of this folder (interim.cpp);
// they go with the definitions when the owner lands.
#pragma once
#include <stdint.h>

// Network buffers handed to the interim receive-ring post.
extern uint32_t interim_wal_rx_ring_posted;
// What each ring was set up with (a ring never set up is all zero); the
// address of a record is the ring's handle.
struct interim_wal_rx_ring_rec {
  void* pdev;
  uint32_t kind;
  uint32_t buf_bytes;
  uint32_t msg_id;
  uint32_t ring_size;
};
extern interim_wal_rx_ring_rec interim_wal_rx_rings[];
// Receive attaches of the interim receive path.
extern uint32_t interim_wal_rx_attaches;

#include "wal/datapath/rx/data_rx_api.h"

// What the interim data-receive module holds: the registered callbacks, the
// MSDUs returned to it and the host-buffer ring set-ups.
struct interim_data_rx_state {
  uint32_t created;
  data_rx_deliver_fn deliver;
  data_rx_event_fn event;
  data_rx_frag_ind_fn frag_ind;
  data_rx_ppdu_rcvd_fn ppdu_rcvd;
  wal_rx_buf_source_fn buf_source;
  void* buf_source_ctx;
  uint32_t msdus_freed;
  uint32_t ring_setups;
};
extern interim_data_rx_state interim_data_rx;
