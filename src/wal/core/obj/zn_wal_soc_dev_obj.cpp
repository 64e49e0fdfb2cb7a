// The SoC record: its global pointers and the lookups of its vdevs by id and
// of its pdevs by MAC. The attach that fills it is zn_wal_soc_dev.cpp.
#include "os/cmnos_assert.h"
#include "os/cmnos_allocram.h"
#include "os/pool_mgr_api.h"
#include "os/wlan_data.h"
#include "wal/core/obj/wal_pdev_cfg.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_vdev.h"

CMNOS_ASSERT_FILE("zn_wal_soc_dev_obj");

WLAN_BSS wal_soc* g_wal_soc;
WLAN_BSS wal_soc* g_wal_soc_handle;
WLAN_BSS uint32_t g_wal_soc_band_mask;
WLAN_BSS uint32_t wal_dev_wide_values[2];

void wal_set_dev_wide_values(uint32_t value) {
  if (!value) return;
  wal_dev_wide_values[0] = value;
  wal_dev_wide_values[1] = value >> 16;
}

void wal_soc_store_vdev(wal_vdev* vdev, uint32_t id) {
  wal_soc* soc = g_wal_soc;
  A_ASSERT(id < soc->cfg.max_vdevs);
  A_ASSERT(soc->vdev_by_id[id] == nullptr);
  soc->vdev_by_id[id] = vdev;
}

wal_vdev* wal_soc_get_vdev_by_id(uint32_t id) {
  wal_soc* soc = g_wal_soc;
  A_ASSERT(id < soc->cfg.max_vdevs);
  return soc->vdev_by_id[id];
}

void wal_soc_remove_vdev(wal_vdev* vdev, uint32_t id) {
  wal_soc* soc = g_wal_soc;
  A_ASSERT(id < soc->cfg.max_vdevs);
  A_ASSERT(soc->vdev_by_id[id] == vdev);
  soc->vdev_by_id[id] = nullptr;
}

wal_pdev* wal_soc_get_pdev_handle(uint32_t mac_id) {
  A_ASSERT(mac_id < g_wal_soc->num_macs);
  return g_wal_soc->pdev[mac_id];
}

void zn_wal_vdev_free_record(wal_vdev* v) {
  A_ASSERT(v && v->pdev);
  // The record's lock leaves the registry of locks before the record is reused.
  cmnos_rmutex_destroy(&v->events.lock);
  cmnos_rmutex_destroy(&v->notif_lock);
  _pool_free(v->pdev->vdev_pool, v);
}
