// Partial power save: the partial association id.
#include "wlan/power/wlan_pps.h"

#include "wlan/device/obj/wlan_vdev.h"

uint16_t wlan_pps_compute_partial_aid(wlan_vdev* v, const uint8_t* bssid, uint32_t aid, uint32_t direction) {
  if (!v || !bssid) return 0;
  const uint32_t b4 = bssid[4], b5 = bssid[5];
  const uint16_t by_bssid = (uint16_t)(((b5 << 1) | (b4 >> 7)) & 0x1ff);
  const uint16_t by_aid = (uint16_t)((aid + ((b5 ^ (b5 >> 4)) << 5)) % 512);
  if (v->type == WLAN_VDEV_TYPE_STA) return direction ? by_bssid : by_aid;
  if (v->type == WLAN_VDEV_TYPE_AP) return direction ? by_aid : by_bssid;
  return 0;
}
