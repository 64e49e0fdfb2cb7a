// Interim definitions of the lower-MAC side of power management, until it lands.
#include "wlan/power/wal/interim.h"

#include "os/wlan_data.h"
#include "wlan/power/wal/wal_pm.h"
#include "wlan/power/wal/wal_spm.h"

WLAN_PERSIST interim_wal_spm_counts interim_wal_spm_calls;

// Stands in for the power manager's latency request.
void _wal_spm_update_latency(uint32_t) { ++interim_wal_spm_calls.latency; }
// Stands in for the power manager's battery-voltage update.
void wal_spm_vbatt_update(uint32_t level) {
  ++interim_wal_spm_calls.vbatt;
  interim_wal_spm_calls.last_vbatt = level;
}
// Stands in for the lower-MAC power-management set-up: nothing to set up yet.
void wal_pm_init(void) {}
