// Interim definitions of the beacon slot the channel change reads and of
// rate control's chain masks, until those modules of the lower MAC land.
#include <string.h>

#include "os/wlan_data.h"
#include "wal/core/interim_chan.h"
#include "wal/core/wal_channel_change.h"
#include "wal/core/wal_local_frame.h"
#include "wal/core/obj/wal_vdev.h"
#include "wal/core/zn_wal_phy_dev_chainmask.h"

WLAN_BSS interim_wal_chan_state interim_wal_chan;

// Stands in for rate control's chain masks of a pdev: the last call kept.
void wal_rc_set_pdev_chainmask(wal_pdev*, uint32_t bands, uint32_t band_word) {
  ++interim_wal_chan.rc_chainmask_sets;
  interim_wal_chan.rc_bands = bands;
  interim_wal_chan.rc_band_word = band_word;
}

// Stands in for the beacon slot of the concurrency module: an access point
// beacons from slot 0, other vdevs have none.
uint32_t wal_vdev_get_beacon_slot(const wal_vdev* vdev) {
  return vdev && vdev->type == WAL_VDEV_TYPE_AP ? 0 : 0xff;
}
