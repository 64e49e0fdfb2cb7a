// Interim definitions of PHY calibration, until it lands.
#include "halphy/cal/halphy_cal.h"

// Stands in for the PHY calibration context's status word (no calibration context yet).
uint32_t halphy_cal_status_word(void) { return 0; }
