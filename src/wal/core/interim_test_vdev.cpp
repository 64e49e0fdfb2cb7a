// Test-only vdev records of the lower MAC (see interim_test_vdev.h).
#include "wal/core/interim_test_vdev.h"

#include "os/wlan_data.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"

namespace {
enum : uint32_t { INTERIM_TEST_VDEVS = 16 };
}
WLAN_BSS wal_vdev interim_test_vdevs[INTERIM_TEST_VDEVS];

void wal_soc_interim_vdev_mark(uint32_t vdev_id, int present) {
  wal_soc* soc = g_wal_soc;
  if (!soc || !soc->vdev_by_id || vdev_id >= soc->cfg.max_vdevs || vdev_id >= INTERIM_TEST_VDEVS) return;
  wal_vdev* v = &interim_test_vdevs[vdev_id];
  wal_pdev* pdev = soc->num_macs ? soc->pdev[0] : nullptr;
  wal_vdev** pdev_table = pdev && vdev_id < pdev->max_vdevs ? pdev->vdev_by_id : nullptr;
  if (present) {
    if (soc->vdev_by_id[vdev_id]) return;
    *v = {};
    v->vdev_id = vdev_id;
    v->pdev = pdev;
    wal_event_list_init(&v->events);
    wal_soc_store_vdev(v, vdev_id);
    if (pdev_table) pdev_table[vdev_id] = v;
  } else if (soc->vdev_by_id[vdev_id] == v) {
    wal_soc_remove_vdev(v, vdev_id);
    if (pdev_table && pdev_table[vdev_id] == v) pdev_table[vdev_id] = nullptr;
  }
}
