// Interim definition of the partial-AID computation, until partial power save lands.
#include "wlan/power/power_api.h"

// Stands in for the partial AID: the association id's low 9 bits plus the
// address's last byte, within 9 bits (0 for no address).
uint16_t wlan_pps_compute_partial_aid(wlan_vdev*, const uint8_t* mac, uint32_t aid, uint32_t) {
  return mac ? (uint16_t)((aid + mac[5]) & 0x1ff) : 0;
}
