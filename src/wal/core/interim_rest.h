// What the interim rate-control vdev defaults and receive rings saw
// (interim_rest.cpp); they go with the definitions when their owners land.
#pragma once
#include <stdint.h>

#include "wal/core/wal_modules.h"

struct interim_wal_rest_state {
  uint32_t rc_vdev_inits;            // wal_rc_init_vdev_rc_params calls
  const void* rc_last_vdev;
  wal_rx_ring_comp ring2[WAL_MAX_MACS];   // ring 2's components, per MAC
};
extern interim_wal_rest_state interim_wal_rest;
