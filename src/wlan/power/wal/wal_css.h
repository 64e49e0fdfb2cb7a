// The WLAN core power domain as the register accessors and the lower MAC's
// attaches reach it: the register-access guard and the software-DTIM
// module's set-up; the SPM (wal_spm.h) and the MAC's power context
// (wal_wmac_pm.h) come with them.
#pragma once
#include <stdint.h>

#include "wlan/power/wal/wal_spm.h"
#include "wlan/power/wal/wal_wmac_pm.h"

struct wal_pdev;
struct wal_pdev_event;

// True while the WLAN core's registers may be touched: the power-domain
// context does not exist yet or no wake-up of the domain has failed.
int wal_css_reg_access_allowed(void);

// The software-DTIM module of the SoC and its MAC record.
void* wal_sw_dtim_module_init(const void* cfg);
void* wal_sw_dtim_pdev_attach(wal_pdev* pdev);
// The software-DTIM record of a vdev (station vdevs) and its release.
struct wal_vdev;
void wal_sw_dtim_vdev_attach(wal_vdev* vdev);
void wal_sw_dtim_vdev_detach(wal_vdev* vdev);
// The core power-domain context's mode byte and its flag word (the low
// byte differs from 3), set by pdev parameter 50.
void wal_css_set_mode(uint32_t value);

// The MAC's five activity counters (read into `out`) and their restart.
void whal_css_activity_counter_read(uint32_t mac_id, uint32_t out[5]);
void whal_css_activity_monitor_pulse(uint32_t mac_id);
