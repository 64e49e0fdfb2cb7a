// Keeping a MAC awake around register work: the fast-wake request of the
// SoC (all MACs) and the named power-management request of one MAC; the
// power-management parameters and arbiter requests the device parameters set.
#pragma once
#include <stdint.h>

// Fast wake of the SoC: 1 request, 0 release.
void wal_soc_fast_wake(uint32_t request);
// A named power-management request on a MAC's lower-MAC device (`pdev`):
// 1 hold awake, 0 release.
void wal_pm_request(void* pdev, const char* requester, uint32_t hold);
// Sets power-management parameter `param` of a MAC's lower-MAC device. 0 on success.
int wal_pm_set_param(void* pdev, uint32_t param, uint32_t value);
// Renews the MAC's arbiter request with the MAC flag; the arbiter request of
// the MAC's first link-speed requester at a level.
void wal_pm_arbiter_renew(void* pdev, uint32_t mac_flag);
void wal_pm_link_speed_request(void* pdev, uint32_t level);
// The power-debug configuration of the host.
void wal_power_debug_change_config(uint32_t pdev_id, uint32_t module, uint32_t value);
