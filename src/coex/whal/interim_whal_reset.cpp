// Interim definitions of the coexistence layer's reset notification, until
// the coexistence layer lands.
#include "coex/whal/interim.h"

#include "coex/whal/whal_coex.h"
#include "os/wlan_data.h"

WLAN_BSS uint32_t interim_coex_reset_notifies[2][2];

// Stands in for the coexistence reset notification: counted per MAC, begin and end.
void whal_coex_reset_notify(uint32_t mac_id, uint32_t begin) {
  ++interim_coex_reset_notifies[mac_id & 1][begin ? 1 : 0];
}
