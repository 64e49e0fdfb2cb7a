// Scan scheduler and the scan offloads: what the device initialisation calls.
#pragma once
#include <stdint.h>

struct wlan_dev;

// Creates the scan scheduler into *out with the scheduler limit and the
// value `n`; 0 on success.
int wlan_scan_sch_init(void** out, wlan_dev* dev, uint32_t limit, uint32_t n, uint32_t flags);
// The low-power scan relay's allocation routine; null when it cannot be had.
void* wlan_lpi_alloc(uint32_t size);
