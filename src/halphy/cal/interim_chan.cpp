// Interim definitions of the calibration state machine, its calling context
// and the calibration-time query, until the PHY calibration lands.
#include <string.h>

#include "halphy/cal/halphy_cal.h"
#include "halphy/cal/interim_chan.h"
#include "os/wlan_data.h"

WLAN_BSS uint32_t halphy_cal_calling_context;
WLAN_BSS interim_halphy_cal_chan_state interim_halphy_cal_chan;

// Stands in for the state machine: counted with the context it ran in.
void halphy_cal_sm_Run(halphy_phy_handle*, uint32_t ctx) {
  ++interim_halphy_cal_chan.runs;
  interim_halphy_cal_chan.last_ctx = halphy_cal_calling_context != 0 ? halphy_cal_calling_context : ctx;
}
// Stands in for the calibration database's time query: the knob.
void combCalReqTimeToCal(const void* chan, uint32_t* out) {
  uint16_t mhz;
  memcpy(&mhz, chan, sizeof mhz);
  const interim_halphy_cal_chan_state& s = interim_halphy_cal_chan;
  if (s.due_us && (!s.due_mhz || s.due_mhz == mhz)) *out = s.due_us;
}
