// Interim definitions of rate control, until it lands.
#include "wal/datapath/ratectrl/ratectrl_api.h"

// Stands in for the device-level rate-control set-up: success.
int RATE_PdevInit(void*) { return 0; }

#include "os/wlan_data.h"

WLAN_BSS uint32_t interim_wal_rc_dyn_bw_calls;
WLAN_BSS uint32_t interim_wal_rc_dyn_bw_last;
// Stands in for the dynamic-bandwidth switch: counted, the last value kept.
void wal_rc_enable_dyn_bw(wal_pdev*, uint32_t enable) {
  ++interim_wal_rc_dyn_bw_calls;
  interim_wal_rc_dyn_bw_last = enable;
}

// The vdev's rate-control mode state: one record per lower-MAC vdev, found
// by its address; the block-ack retry threshold a knob.
WLAN_DATA uint32_t interim_wal_rc_ba_sw_retries = 4;

namespace {
constexpr uint32_t INTERIM_RC_VDEVS = 16;
struct interim_rc_vdev {
  void* vdev;
  wal_rc_vdev_mode mode;
};
WLAN_BSS interim_rc_vdev interim_rc_vdevs[INTERIM_RC_VDEVS];
}  // namespace

// Stands in for the lower-MAC vdev's rate-control fields: a zeroed record per vdev.
wal_rc_vdev_mode* wal_rc_vdev_mode_of(void* vdev) {
  if (!vdev) return nullptr;
  interim_rc_vdev* free_rec = nullptr;
  for (interim_rc_vdev& r : interim_rc_vdevs) {
    if (r.vdev == vdev) return &r.mode;
    if (!r.vdev && !free_rec) free_rec = &r;
  }
  if (!free_rec) return nullptr;
  *free_rec = {vdev, {}};
  return &free_rec->mode;
}
// Stands in for the pdev's retry threshold: the knob.
uint32_t wal_rc_pdev_ba_sw_retry_threshold(void*) { return interim_wal_rc_ba_sw_retries; }
