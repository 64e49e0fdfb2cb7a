// Keeping a MAC awake around register work (wal_pm_arbiter.h: the named
// power requests of a MAC, the fast wake of the SoC) and the parameters
// (wal_wmac_pm.h) as the device parameters set them; the power-debug
// command they forward (wal_power_debug.h).
#pragma once
#include <stdint.h>

#include "wlan/power/wal/wal_pm_arbiter.h"
#include "wlan/power/wal/wal_power_debug.h"
#include "wlan/power/wal/wal_wmac_pm.h"

