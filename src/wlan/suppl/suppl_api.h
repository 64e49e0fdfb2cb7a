// Supplicant offload: what the device initialisation calls.
#pragma once
#include <stdint.h>

struct wlan_dev;

// The supplicant's allocation routine (arena 3); null when it cannot be had.
void* suppl_mem_alloc(uint32_t size);
// Fills the supplicant's operation tables and opens it for the device;
// returns the supplicant handle the device keeps.
void* wlan_suppl_module_init(wlan_dev* dev);
