// Interim definitions of the offload manager's calls that the vdev
// commands and the beacon-miss offload make, until it lands.
#include "os/wlan_data.h"
#include "wlan/offload/offldmgr_api.h"

WLAN_BSS uint32_t interim_offldmgr_pkt_filter_clears;

// Stands in for the removal of a vdev's packet filter: counted.
void wlan_vdev_clear_packet_filter(uint32_t, uint32_t) { ++interim_offldmgr_pkt_filter_clears; }

WLAN_BSS interim_offldmgr_state interim_offldmgr;

// Stand in for the management-frame clients of the offload manager.
int _offldmgr_register_nondata_offload(uint32_t client, offldmgr_nondata_fn fn, void* ctx, uint32_t) {
  if (client >= INTERIM_OFFLDMGR_CLIENTS) return -1;
  interim_offldmgr.fn[client] = fn;
  interim_offldmgr.ctx[client] = ctx;
  return 0;
}
void _offldmgr_deregister_nondata_offload(uint32_t client) {
  if (client >= INTERIM_OFFLDMGR_CLIENTS) return;
  interim_offldmgr.fn[client] = nullptr;
  interim_offldmgr.ctx[client] = nullptr;
}
void interim_offldmgr_rx_mgmt(const uint8_t* frame, uint32_t len, uint32_t rx_mhz, uint32_t rssi) {
  for (uint32_t i = 0; i < INTERIM_OFFLDMGR_CLIENTS; ++i)
    if (interim_offldmgr.fn[i] && interim_offldmgr.fn[i](interim_offldmgr.ctx[i], frame, len, rx_mhz, rssi) == 2) return;
}
