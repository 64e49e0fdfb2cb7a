// Interim definition of the NAN unaligned wake windows the vdev scheduling
// code stops, until NAN lands.
#include "nan/nan_api.h"
#include "os/wlan_data.h"

#include <stdint.h>

WLAN_BSS uint32_t interim_nan_ulw_stops;

// Stands in for the periodic unaligned wake windows: stops counted.
void wlan_nan20_start_stop_periodic_ulw(wlan_vdev*, uint32_t start, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                        uint32_t) {
  if (!start) ++interim_nan_ulw_stops;
}
