// Interim definitions of what the vdev start and down call in the
// concurrency and receive modules, until they land.
#include "wal/core/interim.h"
#include "wal/core/wal_modules.h"
#include "wal/core/wal_pdev_cfg.h"
#include "wal/core/wal_phy_dev.h"
#include "whal/whal_reset.h"

// Stands in for the BSS slot programming: the slot's BSSID and association
// id straight into the MAC (slots 0 to 3).
void wal_set_bss_associd(wal_pdev* pdev, uint32_t bss_slot, const uint8_t* bssid, uint32_t aid) {
  if (!pdev || !bssid || bss_slot > 3) return;
  whalSetBssidAndAid(pdev->mac_ctx, bss_slot, bssid, aid);
}
// Stands in for the receive filter's clear: the bits leave the kept filter.
void wal_rx_filter_clear_bits(wal_pdev* pdev, uint32_t bits) {
  if (pdev) interim_wal_soc.pdev[pdev->pdev_id % WAL_MAX_MACS].rx_filter &= ~bits;
}
