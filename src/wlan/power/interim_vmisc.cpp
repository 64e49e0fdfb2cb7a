// Interim definitions of station power save, the rogue-AP list and the
// MAC power flag that the vdev helpers and the beacon-RSSI monitor reach,
// until power management lands.
#include "os/wlan_data.h"
#include "wlan/power/power_api.h"

WLAN_BSS interim_ps_vmisc_state interim_ps_vmisc;

// Stands in for the station power-save flags: one word for every station.
void wlan_ps_sta_set_flag(wlan_vdev*, uint32_t flag, uint32_t on) {
  uint32_t& f = interim_ps_vmisc.sta_flags;
  f = on ? f | flag : f & ~flag;
}
// Stands in for the power-save re-evaluation: counted.
void wlan_ps_sta_reevaluate(wlan_vdev*) { ++interim_ps_vmisc.reevaluations; }
// Stands in for the host's rogue-AP list: what the test put there.
uint32_t wlan_ps_get_rogue_ap_list(wlan_dev*, const uint8_t** entries) {
  *entries = &interim_ps_vmisc.rogue[0][0];
  return interim_ps_vmisc.rogue_count < INTERIM_PS_ROGUE_AP_MAX ? interim_ps_vmisc.rogue_count
                                                                : INTERIM_PS_ROGUE_AP_MAX;
}
// Stands in for the MAC power flag: what the test set (0: readable).
uint32_t wal_pm_get_mac_pm_flag(wal_pdev*) { return interim_ps_vmisc.mac_pm_flag; }
