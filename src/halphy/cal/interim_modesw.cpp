// Interim definition of the cold-boot calibration entry, until the
// calibration subsystem lands.
#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/interim_pstat.h"
#include "tovu.h"

// Stands in for the cold-boot calibration: the state machine run in the
// cold-boot context, the context idle afterwards; it takes the knob's time.
void halphy_cal_ColdBootCal(halphy_phy_handle* phy) {
  if (interim_halphy_cal_pstat.cal_us) tovu_busywait(interim_halphy_cal_pstat.cal_us);
  halphy_cal_calling_context = HALPHY_CAL_CTX_COLD_BOOT;
  halphy_cal_sm_Run(phy, HALPHY_CAL_CTX_COLD_BOOT);
  halphy_cal_calling_context = HALPHY_CAL_CTX_IDLE;
}
