// Keeping a MAC awake around register work: the fast-wake request of the
// SoC (all MACs) and the named power-management request of one MAC; the
// power-management parameters and arbiter requests the device parameters set.
#pragma once
#include <stdint.h>

// Fast wake of the SoC: 1 request, 0 release.
void wal_soc_fast_wake(uint32_t request);
struct wal_pdev;
// The requests and the requesters of a MAC's power vote.
enum : uint32_t {
  WAL_PM_REQ_RELEASE = 1,
  WAL_PM_REQ_HOLD = 2,
  WAL_PM_ARB_REQ_ID_WLAN_PM_ARB = 3,   // the upper-MAC power arbiter (the pdev's power state)
  WAL_PM_ARB_REQ_ID_WAL_CLIENT = 4,    // the lower MAC's own register work (counting)
};
// The power vote of requester `requester` (0 to 5) on a MAC's lower-MAC
// device: `op` 2 holds the MAC awake and its registers reachable, 1
// releases; `caller` and `line` name who asks; `apply` 0 defers the vote
// while the MAC is awake between beacons.
void wal_pm_request(wal_pdev* pdev, uint32_t op, uint32_t requester, const char* caller, uint32_t line,
                    uint32_t apply);
// Sets power-management parameter `param` of a MAC's lower-MAC device. 0 on success.
int wal_pm_set_param(void* pdev, uint32_t param, uint32_t value);
// Renews the MAC's arbiter request with the MAC flag; the arbiter request of
// the MAC's first link-speed requester at a level.
void wal_pm_arbiter_renew(void* pdev, uint32_t mac_flag);
void wal_pm_link_speed_request(void* pdev, uint32_t level);
// The power-debug configuration of the host.
void wal_power_debug_change_config(uint32_t pdev_id, uint32_t module, uint32_t value);
