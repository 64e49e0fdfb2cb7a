// Interim definitions that the transmit side of the MAC hardware abstraction
// (whal_hwsch, whal_xmit) uses until their owners land: the beacon and TSF
// registers' global counter and the reset shadow's IFS values.
#include "os/wlan_data.h"
#include "whal/interim.h"
#include "whal/whal_main.h"

// 5-GHz full-rate values: slot count - 1, SIFS 16, SIFS + slot, SIFS + 2
// slots, acknowledge time-out, slot 9, band timing word, rate shift.
WLAN_DATA uint32_t interim_whal_xmit_ifs[2][8] = {{8, 16, 25, 34, 64, 9, 0, 0}, {8, 16, 25, 34, 64, 9, 0, 0}};

// Stands in for the MAC's global counter: 0 (no TSF model yet).
uint64_t whalGetGlobalCount(whal_mac_ctx*) { return 0; }
// Stands in for the reset shadow's ifs values: the knob's, per MAC.
const uint32_t* whal_reset_get_ifs(const whal_mac_ctx* mac) { return interim_whal_xmit_ifs[mac->mac_id & 1]; }
