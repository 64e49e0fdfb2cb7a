// Keeping a MAC awake around register work (wal_pm_arbiter.h: the named
// power requests of a MAC, the fast wake of the SoC) and the parameters
// (wal_wmac_pm.h) as the device parameters set them; the power-debug
// configuration they forward.
#pragma once
#include <stdint.h>

#include "wlan/power/wal/wal_pm_arbiter.h"
#include "wlan/power/wal/wal_wmac_pm.h"

// The power-debug configuration of the host.
void wal_power_debug_change_config(uint32_t pdev_id, uint32_t module, uint32_t value);
