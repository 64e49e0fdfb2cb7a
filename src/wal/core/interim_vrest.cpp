// Interim definitions of the lower-MAC calls of the vdev reports, the
// beacon-miss offload and the vdev MAC migration, until the lower MAC
// grows them.
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "wal/core/interim.h"
#include "wal/core/wal_vdev.h"

WLAN_BSS int64_t interim_wal_tsf_offset[WAL_MAX_MACS];

namespace {
uint32_t mac_of(const wal_vdev* v) { return v && v->pdev ? v->pdev->pdev_id % WAL_MAX_MACS : 0; }
}  // namespace

// Stand in for the MAC's TSF: the platform time plus the MAC's offset.
uint64_t wal_vdev_get_tsf64(wal_vdev* v) {
  return cmnos_get_time_us64() + (uint64_t)interim_wal_tsf_offset[mac_of(v)];
}
uint32_t wal_vdev_get_tsf32(wal_vdev* v) { return (uint32_t)wal_vdev_get_tsf64(v); }
