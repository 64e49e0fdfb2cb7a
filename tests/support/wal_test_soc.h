// A lower-MAC SoC of the real types for tests that run a subsystem above
// the lower MAC without its attach (no threads, no MAC hardware): `macs`
// pdevs with their MAC index, their event lists and handler pools, and a
// vdev table of kTestSocVdevs ids shared by the SoC and the pdevs. The
// records are statics of the program; each call makes them afresh and
// points g_wal_soc at them (the pools come from the current arenas).
#pragma once
#include <cstdint>

#include "wal/core/obj/wal_phy_dev.h"
#include "wal/core/obj/wal_soc.h"
#include "wal/core/obj/wal_soc_dev.h"
#include "wal/core/obj/wal_vdev.h"

namespace wal_test_soc {

constexpr uint32_t kTestSocVdevs = 16;

inline wal_soc* attach(uint32_t macs) {
  static wal_soc soc;
  static wal_pdev pdevs[WAL_SOC_MAX_PDEVS];
  static wal_vdev* vdev_by_id[kTestSocVdevs];
  if (macs > WAL_SOC_MAX_PDEVS) return nullptr;
  soc = {};
  for (wal_vdev*& v : vdev_by_id) v = nullptr;
  soc.num_macs = macs;
  soc.cfg.max_vdevs = kTestSocVdevs;
  soc.cfg.max_event_handlers = 16;
  soc.vdev_by_id = vdev_by_id;
  for (uint32_t m = 0; m < macs; ++m) {
    wal_pdev& p = pdevs[m];
    p = {};
    p.pdev_id = m;
    p.soc = &soc;
    p.vdev_by_id = vdev_by_id;
    p.max_vdevs = (uint8_t)kTestSocVdevs;
    p.handler_pool = wal_soc_pool_init(sizeof(wal_pdev_event_handler), soc.cfg.max_event_handlers, 9);
    wal_event_list_init(&p.events);
    soc.pdev[m] = &p;
  }
  g_wal_soc = g_wal_soc_handle = &soc;
  return &soc;
}

}  // namespace wal_test_soc
