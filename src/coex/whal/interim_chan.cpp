// Interim definitions of the coexistence hardware's band calls, until the
// coexistence hardware layer has them: the values are kept.
#include "coex/whal/interim_chan.h"
#include "coex/whal/whal_coex.h"
#include "os/wlan_data.h"

WLAN_BSS interim_whal_coex_chan_state interim_whal_coex_chan;

void whal_coex_set_mac_states(uint32_t mac0, uint32_t mac1) {
  interim_whal_coex_chan.mac_states[0] = mac0;
  interim_whal_coex_chan.mac_states[1] = mac1;
}
void whal_coex_band_apply(uint32_t code, uint32_t, uint32_t) {
  ++interim_whal_coex_chan.band_applies;
  interim_whal_coex_chan.last_band_code = code;
}
