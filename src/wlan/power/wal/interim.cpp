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

WLAN_BSS interim_wal_pm_state interim_wal_pm;

namespace {
int32_t interim_wal_pm_slot(void* pdev) {
  for (int32_t i = 0; i < 2; ++i) {
    if (interim_wal_pm.pdevs[i] == pdev) return i;
    if (!interim_wal_pm.pdevs[i]) {
      interim_wal_pm.pdevs[i] = pdev;
      return i;
    }
  }
  return 0;
}
}  // namespace

// Stands in for the SoC's fast wake: counted.
void wal_soc_fast_wake(uint32_t request) { interim_wal_pm.fast_wake += request ? 1 : -1; }
// Stands in for a named power-management request: counted per device.
void wal_pm_request(void* pdev, const char*, uint32_t hold) {
  interim_wal_pm.held[interim_wal_pm_slot(pdev)] += hold ? 1 : -1;
  if (hold) ++interim_wal_pm.requests;
}
// Stands in for the power-management parameters: stored (first device's view).
int wal_pm_set_param(void* pdev, uint32_t param, uint32_t value) {
  (void)interim_wal_pm_slot(pdev);
  if (param < 16) interim_wal_pm.params[param] = value;
  return 0;
}
// Stands in for the arbiter renewals: the last values per device.
void wal_pm_arbiter_renew(void* pdev, uint32_t flag) { interim_wal_pm.arbiter_flag[interim_wal_pm_slot(pdev)] = flag; }
void wal_pm_link_speed_request(void* pdev, uint32_t level) { interim_wal_pm.link_speed[interim_wal_pm_slot(pdev)] = level; }
// Stands in for the power-debug configuration: counted.
void wal_power_debug_change_config(uint32_t, uint32_t, uint32_t) { ++interim_wal_pm.debug_calls; }
