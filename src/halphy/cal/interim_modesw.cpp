// Interim definition of the cold-boot calibration entry, until the
// calibration subsystem lands.
#include "halphy/cal/halphy_cal.h"

// Stands in for the cold-boot calibration: the state machine run in the
// cold-boot context, the context idle afterwards.
void halphy_cal_ColdBootCal(halphy_phy_handle* phy) {
  halphy_cal_calling_context = HALPHY_CAL_CTX_COLD_BOOT;
  halphy_cal_sm_Run(phy, HALPHY_CAL_CTX_COLD_BOOT);
  halphy_cal_calling_context = HALPHY_CAL_CTX_IDLE;
}
