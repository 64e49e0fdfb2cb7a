// Interim definitions of PHY calibration, until it lands: each does the
// least its callers rely on and records its call for the tests (interim.h).
#include "halphy/cal/interim.h"

#include <string.h>

#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "os/cmnos_plat_if.h"
#include "os/wlan_data.h"
#include "tovu.h"

// ---- The calibrations the framework runs, and the database it asks

WLAN_BSS interim_halphy_cal_run_state interim_halphy_cal_runs;

namespace {
// Records a calibration's run; 1 (success) unless the knob fails its type.
uint32_t ran(uint32_t type, const void* first) {
  interim_halphy_cal_run_state& s = interim_halphy_cal_runs;
  if (s.count < INTERIM_HALPHY_CAL_RUN_LOG) {
    s.type[s.count] = (uint8_t)type;
    s.first[s.count] = first;
  }
  ++s.count;
  if (type < 32) ++s.per_type[type];
  if (s.busy_us && (!s.busy_mask || (type < 32 && (s.busy_mask >> type & 1)))) tovu_busywait(s.busy_us);
  return (s.fail_mask >> type & 1) ? 0 : 1;
}
}  // namespace

// Stand in for the module entries of the TPC calibration on the channel
// (19) and memory-DPD (the last record).
uint32_t halphy_common_device_TpcCalModule(halphy_phy_handle* phy) { return ran(19, phy); }
uint32_t halphy_common_device_ModuleReady(halphy_phy_handle*) { return 1; }

// ---- Calibration database

WLAN_BSS interim_halphy_cal_pstat_state interim_halphy_cal_pstat;
// Stands in for the database's completion: it restores the calibration
// files the host holds (the platform asks the host only for those) and
// records their sizes; nothing is measured yet to copy.
void halphy_caldb_CopyMissingEntries(void) {
  interim_halphy_cal_pstat_state& s = interim_halphy_cal_pstat;
  ++s.copy_missing_calls;
  for (uint32_t f = 0; f < INTERIM_HALPHY_CAL_FILES; ++f) {
    uint32_t size = 0;
    cmnos_plat_cal_file_fetch(f, &size);
    s.file_bytes[f] = size;
  }
}
