// Interim definitions of the offload manager's calls that the vdev
// commands and the beacon-miss offload make, until it lands.
#include "os/wlan_data.h"
#include "wlan/offload/offldmgr_api.h"

WLAN_BSS uint32_t interim_offldmgr_pkt_filter_clears;

// Stands in for the removal of a vdev's packet filter: counted.
void wlan_vdev_clear_packet_filter(uint32_t, uint32_t) { ++interim_offldmgr_pkt_filter_clears; }
