// Interim definitions of the lower-MAC calls of the vdev reports, the
// beacon-miss offload and the vdev MAC migration, until the lower MAC
// grows them.
#include "os/cmnos_time.h"
#include "os/wlan_data.h"
#include "wal/core/interim.h"
#include "wal/core/obj/wal_vdev.h"

WLAN_BSS interim_wal_bmiss_state interim_wal_bmiss;

namespace {
uint32_t pmac(const wal_pdev* p) { return p ? p->pdev_id % WAL_MAX_MACS : 0; }
}  // namespace

// Stand in for the MAC's beacon statistics of the beacon-miss offload:
// kept per MAC for the tests.
void _wal_avg_bmiss_get_bcn_stats(wal_pdev* p, uint32_t* count, uint32_t hist[8], uint32_t) {
  const uint32_t m = pmac(p);
  *count = interim_wal_bmiss.count[m];
  if (hist)
    for (uint32_t i = 0; i < 8; ++i) hist[i] = interim_wal_bmiss.hist[m][i];
}
void _wal_avg_bmiss_set_bcn_stats(wal_pdev* p, uint8_t count, uint8_t missed, const uint32_t hist[8]) {
  const uint32_t m = pmac(p);
  ++interim_wal_bmiss.stats_sets;
  interim_wal_bmiss.count[m] = count;
  interim_wal_bmiss.missed[m] = missed;
  for (uint32_t i = 0; i < 8; ++i) interim_wal_bmiss.hist[m][i] = hist[i];
}
void wal_vdev_bcn_stats_read(wal_vdev*, uint32_t*, uint32_t) { ++interim_wal_bmiss.stats_reads; }
uint32_t wal_hwbmiss_missed_checks(wal_pdev* p) { return interim_wal_bmiss.missed_checks[pmac(p)]; }
uint32_t wal_pdev_bmiss_power_flag(wal_pdev* p) { return interim_wal_bmiss.power_flag[pmac(p)]; }
uint64_t wal_pdev_get_cck_cfg(wal_pdev* p) { return interim_wal_bmiss.cck_cfg[pmac(p)]; }
void wal_pdev_cck_blocker(wal_pdev* p, uint32_t lift) { interim_wal_bmiss.cck_lifted[pmac(p)] = lift; }

WLAN_BSS interim_wal_migrate_state interim_wal_migrate;

// Stand in for the beacon state a migration carries over: the knobs.
uint32_t wal_vdev_keeps_bcn_timing(const wal_vdev* v) {
  return v && v->vdev_id < INTERIM_WAL_VDEVS ? interim_wal_migrate.keeps_timing[v->vdev_id] : 0;
}
uint32_t wal_vdev_get_avg_bcn_rssi(wal_vdev* v) {
  return v && v->vdev_id < INTERIM_WAL_VDEVS ? interim_wal_migrate.avg_rssi[v->vdev_id] : 0;
}
void wal_vdev_set_bcn_rssi_threshold(wal_vdev* v, uint32_t rssi) {
  if (v && v->vdev_id < INTERIM_WAL_VDEVS) interim_wal_migrate.rssi_threshold[v->vdev_id] = rssi;
}
void wal_pdev_set_low_power_flags(wal_pdev* p) { ++interim_wal_migrate.low_power_sets[pmac(p)]; }
void wal_pdev_all_bcn_requester(wal_pdev* p, uint32_t, uint32_t on) { interim_wal_migrate.all_bcn[pmac(p)] = on; }
void wal_pdev_sta_migrated(wal_pdev* p) { ++interim_wal_migrate.sta_resets[pmac(p)]; }
