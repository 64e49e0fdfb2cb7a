// Interim definitions of the vdev's rate-control mode state, until rate
// control lands: one record per lower-MAC vdev, found by its address.
#include "os/wlan_data.h"
#include "wal/datapath/ratectrl/ratectrl_api.h"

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
