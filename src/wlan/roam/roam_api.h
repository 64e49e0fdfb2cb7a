// Roaming: what the device initialisation calls.
#pragma once
#include <stdint.h>

// Creates the roaming context from the two roaming limits of the resource
// configuration and the device's scan scheduler.
void* wlan_roam_module_init(uint32_t limit_a, uint32_t limit_b, void* scan_sch);
