// Interim definitions of lower-MAC functions the pdev services call, until
// their modules land (the statistics collector).
#include "wal/core/interim_pdevsvc.h"

#include <string.h>

#include "os/wlan_data.h"
#include "wal/core/obj/wal_phy_dev.h"

// Stands in for the statistics collector's record: zeros, the pdev id in
// its first word.
void wal_pdev_stats_collector_fill(wal_pdev* pdev, uint8_t* out212) {
  memset(out212, 0, 212);
  const uint32_t id = pdev ? pdev->pdev_id : 0;
  memcpy(out212, &id, sizeof id);
}
