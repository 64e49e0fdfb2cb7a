// Interim definitions of the connection-management records of BSS peers,
// until connection management lands.
#include "os/wlan_data.h"
#include "wlan/conn/conn_api.h"

WLAN_BSS int32_t interim_wlan_mlme_peer_sessions;

// Stand in for the record of a BSS peer: counted.
void wlan_mlme_peer_delete_session(wlan_vdev*, const uint8_t*) {
  if (interim_wlan_mlme_peer_sessions > 0) --interim_wlan_mlme_peer_sessions;
}
void wlan_mlme_peer_assoc_session(wlan_vdev*, void*, uint32_t) { ++interim_wlan_mlme_peer_sessions; }
