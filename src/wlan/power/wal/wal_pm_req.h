// Keeping a MAC awake around register work (wal_pm_arbiter.h: the named
// power requests of a MAC, the fast wake of the SoC) and the parameters
// (wal_wmac_pm.h) as the device parameters set them; the upper-MAC
// arbiter's renewals and the power-debug configuration they forward.
#pragma once
#include <stdint.h>

#include "wlan/power/wal/wal_pm_arbiter.h"
#include "wlan/power/wal/wal_wmac_pm.h"

// Renews the MAC's arbiter request with the MAC flag; the arbiter request of
// the MAC's first link-speed requester at a level.
void wal_pm_arbiter_renew(void* pdev, uint32_t mac_flag);
void wal_pm_link_speed_request(void* pdev, uint32_t level);
// The power-debug configuration of the host.
void wal_power_debug_change_config(uint32_t pdev_id, uint32_t module, uint32_t value);
