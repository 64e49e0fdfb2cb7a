// Interim definition of the NAN data path's peer notice, until NAN lands.
#include "nan/nan_api.h"
#include "os/wlan_data.h"

WLAN_BSS interim_nan_notice_state interim_nan_notice;

// Stands in for the NDP peer notice: counted, the last one kept.
void wlan_nan_ndp_peer_notice(uint32_t reason, uint16_t peer_id) {
  ++interim_nan_notice.count;
  interim_nan_notice.last_reason = reason;
  interim_nan_notice.last_peer = peer_id;
}
