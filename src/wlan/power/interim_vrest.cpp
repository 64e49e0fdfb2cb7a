// Interim definitions of the arbiter calls a vdev's MAC migration makes,
// until the power-management arbiter lands.
#include "os/wlan_data.h"
#include "wlan/power/interim.h"
#include "wlan/power/power_api.h"

WLAN_BSS uint32_t interim_wlan_pm_moves;

// Stands in for a requester's move between arbiters: the interim arbiter
// keeps one list for both MACs, so only the move is counted.
void wlan_pm_arbiter_move_instance(void*, void*, void* requester) {
  if (requester) ++interim_wlan_pm_moves;
}
