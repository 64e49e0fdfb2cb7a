// Interim definitions of the device layer, until it lands.
#include "wlan/device/wlan_init.h"

#include <stdint.h>

#include "os/wlan_data.h"

WLAN_BSS uint32_t interim_wlan_main_part1_calls;

// Stands in for the WLAN stack start (device context, HTC, WMI, HTT, the WLAN threads).
void wlan_main_part1(void) { ++interim_wlan_main_part1_calls; }
