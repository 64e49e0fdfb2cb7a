// Interim definitions of PHY calibration, until it lands: each does the
// least its callers rely on and records its call for the tests (interim.h).
#include "halphy/cal/interim.h"

#include <string.h>

#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/halphy_core_paprd.h"
#include "os/cmnos_plat_if.h"
#include "os/wlan_data.h"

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
