// Interim definitions of the parts of the platform that are not built yet
// (the WLAN-service server) and of the power
// management and PHY calibration calls that the platform makes.
#include "platform/interim_platform.h"

#include "os/wlan_data.h"
#include "os/plat_mem_region.h"
#include "platform/interim.h"
#include "platform/plat_ctxt.h"
#include "platform/plat_init.h"
#include "platform/plat_main.h"
#include "platform/plat_soc.h"
#include "tovu_mem.h"

WLAN_PERSIST interim_platform_counts interim_platform_calls;

// Stands in for the WLAN-service server stop.
void wls_server_stop(void) { ++interim_platform_calls.wls_stop; }

// Stands in for the power manager's latency request.
void _wal_spm_update_latency(uint32_t) { ++interim_platform_calls.latency; }
// Stands in for the power manager's battery-voltage update.
void wal_spm_vbatt_update(uint32_t level) {
  ++interim_platform_calls.vbatt;
  interim_platform_calls.last_vbatt = level;
}
// Stands in for the PHY calibration context's status word (no calibration context yet).
uint32_t halphy_cal_status_word(void) { return 0; }

// Stands in for opening the DCVS driver.
void platform_dcvs_open(void) {}

// Stands in for the RF chip driver's chip information: the cached chip id, variant and revision 0.
void halphy_rfa_GetChipInfo(uint32_t* variant, uint32_t* chip_id, uint32_t* revision) {
  if (variant) *variant = 0;
  if (chip_id) *chip_id = halphy_rfa_config_device_GetChipId();
  if (revision) *revision = 0;
}
