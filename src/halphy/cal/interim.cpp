// Interim definitions of PHY calibration, until it lands.
#include "halphy/cal/halphy_cal.h"

// Stands in for the PHY calibration context's status word (no calibration context yet).
uint32_t halphy_cal_status_word(void) { return 0; }

#include "halphy/cal/halphy_bdf.h"
#include "os/wlan_data.h"

// Stands in for the board-data rate power: a value derived from the arguments.
uint32_t halphy_bdf_GetRatePower(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return (a + b + c + d) & 0xff; }
// Stands in for the ANI state: level (MHz / 5) mod 8 on 5 GHz channels of
// MAC 0 with 0x10 above it (only the low 4 bits are the level), none on 2.4 GHz.
bool halphy_ani_GetChanAniState(uint32_t mac, uint32_t mhz, uint32_t* state) {
  if (mac != 0 || mhz < 5000) return false;
  *state = 0x10 | ((mhz / 5) % 8);
  return true;
}
