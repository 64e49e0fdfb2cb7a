// Interim definitions of the pdev's spectral sync and of the beacon slot
// the channel change reads, until those modules of the lower MAC land.
#include <string.h>

#include "os/wlan_data.h"
#include "wal/core/interim_chan.h"
#include "wal/core/wal_channel_change.h"
#include "wal/core/wal_local_frame.h"
#include "wal/core/wal_vdev.h"

WLAN_BSS interim_wal_chan_state interim_wal_chan;

// Stands in for the spectral receive setting: counted.
void wal_pdev_spectral_sync(wal_pdev*) { ++interim_wal_chan.spectral_syncs; }

// Stands in for the beacon slot of the concurrency module: an access point
// beacons from slot 0, other vdevs have none.
uint32_t wal_vdev_get_beacon_slot(const wal_vdev* vdev) {
  return vdev && vdev->type == WAL_VDEV_TYPE_AP ? 0 : 0xff;
}
