// Interim definitions of what the vdev start and down call in the
// concurrency and receive modules, until they land.
#include "wal/core/interim.h"
#include "wal/core/wal_modules.h"
#include "wal/core/obj/wal_pdev_cfg.h"
#include "wal/core/obj/wal_phy_dev.h"
#include "whal/whal_reset.h"

// Stands in for the receive filter's clear: the bits leave the kept filter.
void wal_rx_filter_clear_bits(wal_pdev* pdev, uint32_t bits) {
  if (pdev) interim_wal_soc.pdev[pdev->pdev_id % WAL_MAX_MACS].rx_filter &= ~bits;
}
