// Interim definition of the wake-on-WLAN state that the own-beacon path
// reads, until wake-on-WLAN lands.
#include "os/wlan_data.h"
#include "wlan/offload/offload_api.h"

WLAN_BSS uint8_t interim_wow_state;
// Stands in for the wake-on-WLAN context's state byte: what the test set.
uint8_t wlan_wow_get_state(wlan_dev*) { return interim_wow_state; }
