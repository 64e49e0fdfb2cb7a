// The PHY's board data and noise-immunity state as the device commands read
// them: the rate power of a rate and the noise-immunity (ANI) state of a
// channel (the CTL regulatory domain: halphy/halphy_api.h).
#pragma once
#include <stdint.h>

// Board-data rate power for the four arguments of the request.
uint32_t halphy_bdf_GetRatePower(uint32_t a, uint32_t b, uint32_t c, uint32_t d);
// The ANI state of `mhz` on MAC `mac`: true with the state, false when the
// MAC has no PHY state or none for that channel.
bool halphy_ani_GetChanAniState(uint32_t mac, uint32_t mhz, uint32_t* state);

