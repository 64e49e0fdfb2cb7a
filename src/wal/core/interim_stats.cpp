// Interim definitions of the pdev statistics collectors the statistics
// module reads, until they land.
#include "wal/core/interim_stats.h"

#include "os/wlan_data.h"

WLAN_BSS uint32_t interim_wal_bin_counters[180];

// Stands in for the bin-counter copy: the counters the tests set.
uint32_t wal_pdev_stats_copy_bin_counters(void*, uint32_t* out, uint32_t size, uint32_t first_bin) {
  uint32_t n = 0;
  for (uint32_t b = first_bin; b < 180 && size - 4 * n > 3; ++b) out[n++] = interim_wal_bin_counters[b];
  return 4 * n;
}
