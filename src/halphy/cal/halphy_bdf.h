// The PHY's board data and noise-immunity state as the device commands read
// them: the regulatory CTL selection, the rate power of a rate and the
// noise-immunity (ANI) state of a channel.
#pragma once
#include <stdint.h>

void halphy_bdf_SetCtlRegDomain(uint32_t domain, uint32_t ctl_2g, uint32_t ctl_5g);
// Board-data rate power for the four arguments of the request.
uint32_t halphy_bdf_GetRatePower(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
// The ANI state of `mhz` on MAC `mac`: true with the state, false when the
// MAC has no PHY state or none for that channel.
bool halphy_ani_GetChanAniState(uint32_t mac, uint32_t mhz, uint32_t* state);

// What the interim definitions keep (interim.cpp).
struct interim_halphy_bdf_state {
  uint32_t domain, ctl_2g, ctl_5g, ctl_calls;
};
extern interim_halphy_bdf_state interim_halphy_bdf;
