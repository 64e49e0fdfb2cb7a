// Test-only vdev records of the lower MAC, until the vdev code creates
// lower-MAC vdevs: the host data path needs a vdev id that exists before
// any vdev is brought up. Kept apart from interim.h; it goes when the vdev
// code lands (tests then create their vdevs through it).
#pragma once
#include <stdint.h>

// Marks vdev `vdev_id` present (a zeroed lower-MAC vdev record on pdev 0,
// entered in the SoC's and pdev 0's vdev tables) or absent (the record taken
// out again). Ids outside the SoC's table, a missing SoC, an id another vdev
// already holds, or removing a vdev this helper did not enter, do nothing.
void wal_soc_interim_vdev_mark(uint32_t vdev_id, int present);
