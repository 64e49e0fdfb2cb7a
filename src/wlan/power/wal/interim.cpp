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

WLAN_BSS interim_wal_pm_param_rec interim_wal_pm_params;

// Stands in for the lower-MAC power-management parameters: recorded.
int wal_pm_set_param(void*, uint32_t param, uint32_t value) {
  if (param < 1 || param > 11) return -1;
  ++interim_wal_pm_params.calls;
  interim_wal_pm_params.last_param = param;
  interim_wal_pm_params.last_value = value;
  return 0;
}
