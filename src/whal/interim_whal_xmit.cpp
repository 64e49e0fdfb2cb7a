// Interim definitions that the transmit side of the MAC hardware abstraction
// (whal_hwsch, whal_xmit) uses until their owners land: the beacon and TSF
// registers' global counter, the reset shadow's IFS values and the rate table.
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
WLAN_BSS uint8_t (*interim_whal_xmit_rix)(uint8_t rate_code, uint32_t bw);
// Stands in for the rate table: none yet; a rate code gives the knob's row, else row 0.
const whal_rate_table* whal_rate_table_get(void) { return nullptr; }
uint8_t rt_get_rix_from_rate_code(const whal_rate_table*, uint8_t rate_code, uint32_t bw) {
  return interim_whal_xmit_rix ? interim_whal_xmit_rix(rate_code, bw) : 0;
}
WLAN_BSS uint8_t (*interim_whal_xmit_row_code)(uint32_t rix);
// Stand in for the rate table's rows: the knob's rate code, else OFDM
// 6 Mb/s (code 3), at 6000 kb/s.
uint8_t whal_rate_row_code(const whal_rate_table*, uint32_t rix) {
  return interim_whal_xmit_row_code ? interim_whal_xmit_row_code(rix) : 3;
}
uint32_t whal_rate_row_kbps_sgi(const whal_rate_table*, uint32_t) { return 6000; }
