// The lower-MAC vdev as the SoC, the pdevs and event delivery reach it:
// its id, its pdev, its link in the pdev's vdev list and its event handlers.
#pragma once
#include <stdint.h>

#include "wal/core/wal_phy_dev.h"

struct wal_vdev {
  uint32_t vdev_id;
  wal_pdev* pdev;
  wal_vdev* next_on_pdev;
  wal_event_list events;
};
