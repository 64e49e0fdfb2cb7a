// Interim definitions of the WLAN abstraction layer core, until it lands.
#include "wal/core/interim.h"

#include "os/cmnos_plat_if.h"
#include "os/wlan_data.h"
#include "wal/core/wal_cold_boot_cal.h"

WLAN_BSS uint32_t interim_wal_cold_boot_cal_calls;
WLAN_BSS uint32_t interim_wal_cold_boot_cal_file_bytes[WAL_COLD_BOOT_CAL_FILES];

// Stands in for the cold-boot calibration plan: it restores the calibration
// files the host holds (the platform asks the host only for those), has
// nothing to calibrate yet and ends by raising the platform thread's
// end-of-calibration bit.
void wal_cold_boot_cal_setup(void*, uint32_t, uint64_t, void*, void*) {
  ++interim_wal_cold_boot_cal_calls;
  for (uint32_t f = 0; f < WAL_COLD_BOOT_CAL_FILES; ++f) {
    uint32_t size = 0;
    cmnos_plat_cal_file_fetch(f, &size);
    interim_wal_cold_boot_cal_file_bytes[f] = size;
  }
  cmnos_plat_service_signal(CMNOS_PLAT_SIG_COLD_BOOT_DONE);
}
