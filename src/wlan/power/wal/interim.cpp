// Interim definitions of the lower-MAC side of power management, until it lands.
#include "wlan/power/wal/interim.h"

#include "os/wlan_data.h"
#include "wlan/power/wal/wal_css.h"
#include "wlan/power/wal/wal_pm_req.h"

WLAN_BSS interim_wal_pm_misc_state interim_wal_pm_misc;

namespace {
int32_t interim_wal_pm_slot(void* pdev) {
  for (int32_t i = 0; i < 2; ++i)
    if (interim_wal_pm_misc.pdevs[i] == pdev) return i;
  for (int32_t i = 0; i < 2; ++i)
    if (!interim_wal_pm_misc.pdevs[i]) {
      interim_wal_pm_misc.pdevs[i] = pdev;
      return i;
    }
  return 0;
}
}  // namespace

// Stand in for the station power save's CCK blocker and its configuration:
// the knobs, by the device's slot.
void wal_ps_sta_disable_cck_blocker(void* pdev, uint32_t value) { interim_wal_pm_misc.cck_lifted[interim_wal_pm_slot(pdev)] = value; }
uint64_t wal_ps_sta_get_cck_cfg(void* pdev) { return interim_wal_pm_misc.cck_cfg[interim_wal_pm_slot(pdev)]; }
