// Lower-MAC power management as the platform and the device start-up reach
// it: the set-up, the parameters and the PHY state recorder
// (wal_wmac_pm.h); the station power save's CCK blocker.
#pragma once
#include <stdint.h>

#include "wlan/power/wal/wal_wmac_pm.h"

// The station power save's CCK blocker of the MAC (`pdev`): 1 lifts it
// (CCK reception allowed), 0 restores it; and its 64-bit configuration.
void wal_ps_sta_disable_cck_blocker(void* pdev, uint32_t value);
uint64_t wal_ps_sta_get_cck_cfg(void* pdev);
