// Interim definitions of the resource manager, until it lands.
#include "resmgr/interim.h"

#include "os/wlan_data.h"
#include "resmgr/resmgr_api.h"

// Stands in for the resource manager's pending channel users: none, the start goes on.
int resmgr_ocs_vdev_start_req(void*, uint32_t, uint32_t, uint32_t) { return 0; }
// Stands in for the removal from the resource manager's pending list: nothing is pending.
void resmgr_ocs_vdev_start_cancel(void*, uint32_t) {}

// ---- the channel-load weight of a link ----

WLAN_BSS uint32_t interim_resmgr_load_weight;

uint32_t resmgr_link_load_weight(const resmgr_link*) {
  return interim_resmgr_load_weight > 10 ? 10 : interim_resmgr_load_weight;
}

// ---- the shared timing value and what the scheduler keeps per channel ----

WLAN_BSS interim_resmgr_ch_state interim_resmgr_ch;

// Stands in for the scheduler's shared timing value: kept.
void resmgr_ocs_set_shared_time(uint32_t value) { interim_resmgr_ch.shared_time = value; }
