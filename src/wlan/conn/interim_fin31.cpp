// Interim definition of the MLME status post, until connection management
// lands: counted, the last status kept.
#include "os/wlan_data.h"
#include "wlan/conn/conn_api.h"

WLAN_BSS interim_mlme_stat_rec interim_mlme_stat;

void wlan_mlme_set_stat_mt(wlan_vdev*, const uint8_t*, uint32_t status) {
  ++interim_mlme_stat.posts;
  interim_mlme_stat.last_status = status;
}
