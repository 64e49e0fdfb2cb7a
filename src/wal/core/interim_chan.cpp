// Interim definitions of the pdev's spectral sync and of the packet-info
// records the channel change writes, until those modules of the lower MAC
// land (neither belongs to this round's other branches).
#include <string.h>

#include "os/wlan_data.h"
#include "wal/core/interim_chan.h"
#include "wal/core/wal_channel_change.h"
#include "wal/core/wal_local_frame.h"
#include "wal/core/wal_vdev.h"

WLAN_BSS interim_wal_chan_state interim_wal_chan;
WLAN_BSS wal_pkt_info_wide_mode interim_wal_wide_mode[WAL_SOC_MAX_PDEVS];

// Stands in for the spectral receive setting: counted.
void wal_pdev_spectral_sync(wal_pdev*) { ++interim_wal_chan.spectral_syncs; }
// Stands in for a packet-info record: the last one kept.
bool wal_soc_pkt_info_record_copy(uint32_t, const void* data, uint32_t len, uint32_t, uint32_t tag, uint32_t) {
  ++interim_wal_chan.pkt_records;
  interim_wal_chan.last_pkt_tag = tag;
  interim_wal_chan.last_pkt_len = len;
  memcpy(interim_wal_chan.last_pkt, data, len < sizeof interim_wal_chan.last_pkt ? len : sizeof interim_wal_chan.last_pkt);
  return true;
}
// Stands in for the per-MAC sample record's wide-mode fields.
wal_pkt_info_wide_mode* wal_soc_pkt_info_wide_mode(uint32_t mac_id) {
  return &interim_wal_wide_mode[mac_id % WAL_SOC_MAX_PDEVS];
}

// Stands in for the beacon slot of the concurrency module: an access point
// beacons from slot 0, other vdevs have none.
uint32_t wal_vdev_get_beacon_slot(const wal_vdev* vdev) {
  return vdev && vdev->type == WAL_VDEV_TYPE_AP ? 0 : 0xff;
}
