// Lower-MAC power management set-up.
#pragma once

// Low-power utilities, the core power-domain state machine, the
// power-management arbiter context and the power thread-message handlers;
// run before the WLAN threads exist.
void wal_pm_init(void);

#include <stdint.h>

// Sets power-management parameter `param` (1 to 11) of a MAC's lower-MAC
// device (`pdev`); parameter 1 is the voltage-corner vote. 0 on success.
int wal_pm_set_param(void* pdev, uint32_t param, uint32_t value);

// The PHY state recorder of a MAC: operation 1 starts it, 2 disables it,
// any other value stops it; the dump writes its entries to diag.
void wal_pm_smrecorder_control(uint32_t mac_id, uint32_t op);
void wal_pm_smrecorder_dump(uint32_t mac_id);

// The station power save's CCK blocker of the MAC (`pdev`): 1 lifts it
// (CCK reception allowed), 0 restores it; and its 64-bit configuration.
void wal_ps_sta_disable_cck_blocker(void* pdev, uint32_t value);
uint64_t wal_ps_sta_get_cck_cfg(void* pdev);

// True while the WMAC of pdev `pdev_id` is in a hardware-DTIM awake state
// (power states 3 and 7).
bool wal_pm_wmac_hw_dtim_awake(uint32_t pdev_id);
// Thread message 7 on the power thread (its first pointer the pdev): the
// receive side has consumed everything the MAC wrote, so the MAC may leave
// its hardware-DTIM awake state.
enum : uint32_t { WAL_PM_MSG_EXIT_HW_DTIM_AWAKE = 7 };
