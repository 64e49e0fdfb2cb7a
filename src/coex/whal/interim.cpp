// Interim definitions of the coexistence hardware layer's MCI link, reset
// notification, band calls and power cap, until they land (interim.h).
#include "coex/whal/interim.h"

#include "coex/whal/whal_coex.h"
#include "os/wlan_data.h"

// ---- MCI and GPM state

WLAN_BSS uint8_t* whal_mci_gpm_state;
WLAN_BSS static uint8_t interim_mci_gpm_block[WHAL_MCI_GPM_STATE_BYTES];

// Stands in for the MCI and GPM state of the coexistence link: a cleared
// state (the MCI interface serves MAC 0), no GPM ring.
void whal_mci_gpm_init(void) { whal_mci_gpm_state = interim_mci_gpm_block; }

// ---- MAC reset notification

WLAN_BSS uint32_t interim_coex_reset_notifies[2][2];

// Stands in for the coexistence reset notification: counted per MAC, begin and end.
void whal_coex_reset_notify(uint32_t mac_id, uint32_t begin) {
  ++interim_coex_reset_notifies[mac_id & 1][begin ? 1 : 0];
}

// ---- Band calls of the channel change

WLAN_BSS interim_whal_coex_chan_state interim_whal_coex_chan;

// Stand in for the MAC states and the band programming: the values kept.
void whal_coex_set_mac_states(uint32_t mac0, uint32_t mac1) {
  interim_whal_coex_chan.mac_states[0] = mac0;
  interim_whal_coex_chan.mac_states[1] = mac1;
}
void whal_coex_band_apply(uint32_t code, uint32_t, uint32_t) {
  ++interim_whal_coex_chan.band_applies;
  interim_whal_coex_chan.last_band_code = code;
}

// ---- Transmit power cap of the PPDU rate series

// Stands in for the coexistence power cap: no cap.
int32_t whal_coex_tx_power_limit(uint32_t, uint32_t, int32_t power) { return power; }

// ---- Debug history

// Stands in for the coexistence debug history: nothing is kept.
void whal_coex_debug_history_add(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
