// The lower-MAC vdev record's own fields and counters: the fields the upper
// MAC writes and the per-AC counters summed over a pdev's vdevs. The vdev's
// lifecycle is zn_wal_vdev.cpp.
#include <stdint.h>

#include "os/cmnos_assert.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_vdev.h"

CMNOS_ASSERT_FILE("zn_wal_vdev_obj");

// Counter (idx - 1) of every AC record of the pdev's vdevs. Index 0 has no
// counter: it is refused with the indexes past the last.
uint32_t wal_vdev_per_ac_stats_sum(wal_pdev* pdev, uint32_t idx, uint32_t dir) {
  const uint32_t count = dir ? WAL_VDEV_RX_AC_COUNTERS : WAL_VDEV_TX_AC_COUNTERS;
  A_ASSERT(idx >= 1 && idx <= count);
  if (!pdev || !pdev->max_vdevs) return 0;
  uint32_t sum = 0;
  for (const wal_vdev* v = pdev->vdev_head; v; v = v->next_on_pdev)
    for (uint32_t ac = 0; ac < WAL_VDEV_STATS_ACS; ++ac)
      sum += dir ? v->rx_ac_stats[ac][idx - 1] : v->tx_ac_stats[ac][idx - 1];
  return sum;
}
// ---- fields the upper MAC writes --------------------------------------------------------
void wal_vdev_field_set(wal_vdev* v, uint32_t field, uint32_t value) {
  if (v && field < WAL_VDEV_FIELDS) v->fields[field] = value;
}
uint32_t wal_vdev_field_get(const wal_vdev* v, uint32_t field) {
  return v && field < WAL_VDEV_FIELDS ? v->fields[field] : 0;
}

uint32_t wal_vdev_tx_per_ac_stats(wal_pdev* pdev, uint32_t idx) { return wal_vdev_per_ac_stats_sum(pdev, idx, 0); }
uint32_t wal_vdev_rx_per_ac_stats(wal_pdev* pdev, uint32_t idx) { return wal_vdev_per_ac_stats_sum(pdev, idx, 1); }
