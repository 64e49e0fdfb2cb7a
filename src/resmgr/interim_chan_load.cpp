// Interim: the channel-load weight of a link (see interim_chan_load.h).
#include "resmgr/interim_chan_load.h"

#include "os/wlan_data.h"

WLAN_BSS uint32_t interim_resmgr_load_weight;

uint32_t resmgr_link_load_weight(const resmgr_link*) {
  return interim_resmgr_load_weight > 10 ? 10 : interim_resmgr_load_weight;
}
