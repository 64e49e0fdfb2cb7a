// Interim definitions of the WLAN abstraction layer core, until it lands.
#include "wal/core/interim.h"

#include "os/cmnos_plat_if.h"
#include "os/wlan_data.h"
#include "wal/core/wal_cold_boot_cal.h"

WLAN_BSS uint32_t interim_wal_cold_boot_cal_calls;

// Stands in for the cold-boot calibration plan: nothing to calibrate yet, so
// it ends at once by raising the platform thread's end-of-calibration bit.
void wal_cold_boot_cal_setup(void*, uint32_t, uint64_t, void*, void*) {
  ++interim_wal_cold_boot_cal_calls;
  cmnos_plat_service_signal(CMNOS_PLAT_SIG_COLD_BOOT_DONE);
}
