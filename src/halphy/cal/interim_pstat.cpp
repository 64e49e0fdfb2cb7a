// Interim definitions of the calibration database and the cold-boot range
// calibrations, until the calibration subsystem lands.
#include "halphy/cal/interim_pstat.h"

#include "os/cmnos_plat_if.h"
#include "os/wlan_data.h"

WLAN_BSS interim_halphy_cal_pstat_state interim_halphy_cal_pstat;
WLAN_BSS halphy_caldb_t halphy_caldb;
WLAN_BSS uint32_t interim_halphy_cal_timing[HALPHY_CAL_TIMING_WORDS];

// Stands in for the calibration subsystem's timing record: a buffer of the interim's.
uint32_t* halphy_cal_timing_record(void) { return interim_halphy_cal_timing; }
// Stands in for the range calibrations: recorded.
void halphy_cal_ColdBootCalRange(uint32_t type, uint32_t sub_band, uint32_t flag) {
  interim_halphy_cal_pstat_state& s = interim_halphy_cal_pstat;
  if (s.range_calls < INTERIM_HALPHY_CAL_RANGE_CALLS) {
    s.range_args[s.range_calls][0] = type;
    s.range_args[s.range_calls][1] = sub_band;
    s.range_args[s.range_calls][2] = flag;
  }
  ++s.range_calls;
}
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
